#pragma once

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "model/KSManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace widgettest
{
/** A mouse event on a component at a local position, as the framework would deliver it
    from the main mouse source (no window needed).
*/
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1, bool dragged = false, juce::Point<float> downPosition = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition.x < 0.0f ? position : downPosition, now, clicks, dragged };
}

/** A press followed by a release at the same place. */
inline void click (juce::Component& c, juce::Point<float> position)
{
    c.mouseDown (mouseAt (c, position));
    c.mouseUp (mouseAt (c, position, juce::ModifierKeys()));
}

/** Switches the framework's wrapper type for the scope (the standalone application or a
    plug-in), as the deliverable detection reads it.
*/
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }

    ~ScopedWrapperType() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }

private:
    juce::AudioProcessor::WrapperType previous;
};

/** A processor with its model and playhead, without MIDI devices. */
struct ProcessorRig
{
    explicit ProcessorRig (KSProcessor::Deliverable deliverable = KSProcessor::Deliverable::plugin)
        : processor (deliverable, createEmptyMidiDevices())
    {
    }

    KSManager& model() { return processor.getManager(); }
    KSPlayhead& playhead() { return processor.getPlayhead(); }

    KSProcessor processor;
};
} // namespace widgettest
