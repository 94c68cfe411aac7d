#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <functional>

/** Sends timed MIDI blocks from a thread of its own, for an output device.

    The audio thread hands blocks over with queue(), which copies each message of at most
    three bytes into a single-producer queue made once: it never allocates and never waits.
    The sending thread (started and stopped on the message thread) sends each message
    through the send function at its time, in the order queued. A message longer than three
    bytes (system exclusive, which the lanes never render) and whatever does not fit into the
    queue are dropped.

    queue() is for one thread at a time (the audio thread); send may also be called by the
    device's owner from another thread, so the owner guards its device itself.
*/
class KSTimedMidiSender : private juce::Thread
{
public:
    static constexpr int capacity = 4096;

    explicit KSTimedMidiSender (std::function<void (const juce::MidiMessage&)> sendFunction);
    ~KSTimedMidiSender() override;

    /** Each event leaves at startTimeMs + 1000 * its position / sampleRate, in milliseconds of
        juce::Time::getMillisecondCounterHiRes. Returns the number of events queued.
    */
    int queue (const juce::MidiBuffer& buffer, double startTimeMs, double sampleRate) noexcept;

    /** Message thread. */
    void start();

    /** Message thread: ends the thread (waiting up to timeoutMs) and drops what is still queued. */
    void stop (int timeoutMs);

private:
    struct Event
    {
        double timeMs = 0.0;
        std::uint8_t size = 0;
        std::array<std::uint8_t, 3> bytes {};
    };

    void run() override;

    const std::function<void (const juce::MidiMessage&)> send;
    // An AbstractFifo of size n holds n - 1 items.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Event, capacity + 1> events {};
};
