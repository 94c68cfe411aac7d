#pragma once

// The project's VST3 test instrument, "Ostrel Test Sine" (tests/fixtures/sine-instrument): a
// sine per note, an editor that fills itself with one colour, and one parameter, its level,
// which is part of its state. Executables that host it are built with OSTREL_TEST_VST3_BUNDLE,
// the path of the built bundle (tests/CMakeLists.txt, bench/CMakeLists.txt).

#include "standalone/KSPluginManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fixtureinstrument
{
inline constexpr const char* pluginName = "Ostrel Test Sine";

/** The fixture's description, found through the process-wide plug-in manager's VST3 format;
    an empty one when the bundle cannot be read. Message thread.
*/
inline juce::PluginDescription fixtureDescription()
{
    auto manager = KSPluginManager::getInstance();
    auto& formats = manager->formatManager;

    for (int i = 0; i < formats.getNumFormats(); ++i)
    {
        auto* format = formats.getFormat (i);

        if (format->getName() != "VST3")
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, OSTREL_TEST_VST3_BUNDLE);

        if (! found.isEmpty())
            return *found[0];
    }

    return {};
}

/** The fixture's one parameter, its level (0.5 when new). */
inline juce::AudioProcessorParameter& levelOf (juce::AudioPluginInstance& instance)
{
    return *instance.getParameters()[0];
}

/** The instance's own state blob, as a host would save it. */
inline juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock blob;
    instance.getStateInformation (blob);
    return blob;
}
} // namespace fixtureinstrument
