#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** One opened MIDI output device, as the MIDI manager uses it.

    Threads: sendBlockOfMessages() is called on the audio thread and must neither allocate
    nor wait; the other methods are called on the message thread. The manager never calls
    two methods of one device at the same time except sendMessageNow() on the message thread
    while the audio thread queues a block, which an implementation must allow.
*/
class KSMidiOutputDevice
{
public:
    virtual ~KSMidiOutputDevice() = default;

    /** Sends one message at once. Message thread. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    /** Queues a block for the background sending thread: each event leaves at
        startTimeMs + its sample position / sampleRate (milliseconds of
        juce::Time::getMillisecondCounterHiRes). Audio thread: never allocates or waits; what
        does not fit in the device's queue is dropped.
    */
    virtual void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startTimeMs, double sampleRate) noexcept = 0;

    /** Starts the background sending thread (at high priority). Message thread. */
    virtual void startBackgroundThread() = 0;

    /** Stops the background sending thread, waiting up to timeoutMs for it to end; queued
        messages that have not left are dropped. Message thread.
    */
    virtual void stopBackgroundThread (int timeoutMs) = 0;
};

/** The MIDI devices of the system: the lists of inputs and outputs and the opening of an
    output by identifier. The MIDI manager reaches the devices only through this, so that its
    tests can replace them; createSystemMidiDevices() gives the real ones.

    Message thread.
*/
class KSMidiDevices
{
public:
    virtual ~KSMidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;

    /** The output with that identifier, opened; null when it cannot be opened. */
    virtual std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String& identifier) = 0;
};

/** The system's devices through juce::MidiInput and juce::MidiOutput (ALSA on Linux). */
std::unique_ptr<KSMidiDevices> createSystemMidiDevices();

/** No devices at all: empty lists, nothing opens. For models that must not touch the
    system's MIDI (tests of other parts).
*/
std::unique_ptr<KSMidiDevices> createEmptyMidiDevices();
