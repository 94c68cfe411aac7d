#pragma once

#include "standalone/KSStandaloneMidiInputs.h"

#include <juce_events/juce_events.h>

#include <functional>

/**
    What the standalone application's host hands its settings page, so that the page needs
    nothing of the host itself: the MIDI inputs the "MIDI Inputs" tab lists and enables, the
    receiver an enabled input plays into (the host's player), the text of why no audio plays
    (empty while an output device is open) and the broadcaster that reports every change of
    the audio device (the host's device manager), after which the page reads the text again.

    Everything it points to outlives the page. Message thread.
*/
struct KSStandaloneSettingsLink
{
    KSStandaloneMidiInputs& inputs;
    juce::MidiInputCallback& receiver;
    std::function<juce::String()> audioStatus;
    juce::ChangeBroadcaster& audioChanges;
};
