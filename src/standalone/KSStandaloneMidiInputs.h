#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    The standalone application's MIDI inputs as its holder and the settings page's inputs list
    use them: the list of the system's inputs, whether one is enabled, and enabling one with a
    receiver connected to it or disconnecting the receiver and disabling it. The application
    reaches its MIDI inputs only through this, so that the tests can put inputs of their own
    in their place; the holder's createDeviceManagerMidiInputs() gives the real ones. It sits
    below the user interface, so that the settings page can use it without reaching up into
    the application's host.

    Message thread. The receiver's handleIncomingMidiMessage is called on the input's own
    thread while the input is enabled, and never after setEnabled (..., false, ...) returns.
*/
class KSStandaloneMidiInputs
{
public:
    virtual ~KSStandaloneMidiInputs() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual bool isEnabled (const juce::String& identifier) = 0;
    virtual void setEnabled (const juce::String& identifier, bool enabled, juce::MidiInputCallback& receiver) = 0;
};
