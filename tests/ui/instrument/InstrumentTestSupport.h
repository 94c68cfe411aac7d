#pragma once

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "support/KSFixtureInstrument.h"
#include "ui/instrument/KSInstrumentSelector.h"
#include "ui/support/KSHeadlessDesktop.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace instrumenttest
{
using fixtureinstrument::fixtureDescription;

/** The fixture's description pointing at a bundle that is not there. */
inline juce::PluginDescription missingDescription()
{
    auto description = fixtureDescription();
    description.fileOrIdentifier = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gone/Ostrel Gone.vst3").getFullPathName();
    description.name = "Ostrel Gone";
    return description;
}

/** A processor's editor stand-in that holds one instrument slot, as the control panel does. */
struct HostEditor : public juce::AudioProcessorEditor
{
    explicit HostEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        setSize (1024, 768);
    }
};

/** A plug-in processor and an instrument slot inside an editor of that processor. */
struct SlotRig
{
    explicit SlotRig (bool disabled = false, juce::File boundsFile = {})
        : processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices())
        , editor (processor)
        , slot (processor.getManager(), disabled)
    {
        if (boundsFile != juce::File())
            slot.pluginWindowBoundsFile = boundsFile;

        editor.addAndMakeVisible (slot);
        slot.setBounds (800, 300, 190, 60);
    }

    ~SlotRig() { editor.removeChildComponent (&slot); }

    KSAudioTrackManager& track() { return processor.getManager().getAudioTrackManager(); }

    KSProcessor processor;
    HostEditor editor;
    KSInstrumentSelector slot;
};

inline void pump (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace instrumenttest
