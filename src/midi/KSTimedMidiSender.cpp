/*
 * Carries short MIDI messages from the thread that renders blocks to one that sends them on time,
 * through a ring of fixed slots. queue() stamps each message with an absolute due time and
 * publishes it; run() looks at the oldest slot, sleeps until it is almost due, sends it and moves
 * on.
 */
#include "midi/KSTimedMidiSender.h"

KSTimedMidiSender::KSTimedMidiSender (std::function<void (const juce::MidiMessage&)> sendFunction)
    : juce::Thread ("Ostrel MIDI output"), send (std::move (sendFunction))
{
}

KSTimedMidiSender::~KSTimedMidiSender()
{
    stopThread (5000);
}

int KSTimedMidiSender::queue (const juce::MidiBuffer& buffer, double startTimeMs, double sampleRate) noexcept
{
    if (sampleRate <= 0.0)
        return 0;

    int queued = 0;

    for (const auto metadata : buffer)
    {
        if (metadata.numBytes <= 0 || metadata.numBytes > 3)
            continue;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 == 0)
            break; // full: the rest of the block is dropped

        auto& event = events[(std::size_t) (size1 > 0 ? start1 : start2)];
        // At 48000 Hz, sample position 480 is due 10 ms after startTimeMs.
        event.timeMs = startTimeMs + 1000.0 * metadata.samplePosition / sampleRate;
        event.size = static_cast<std::uint8_t> (metadata.numBytes);
        std::copy (metadata.data, metadata.data + metadata.numBytes, event.bytes.begin());
        fifo.finishedWrite (1);
        ++queued;
    }

    return queued;
}

void KSTimedMidiSender::start()
{
    startThread (juce::Thread::Priority::high);
}

void KSTimedMidiSender::stop (int timeoutMs)
{
    stopThread (timeoutMs);
    // Comes after the thread has been stopped, because reset() is not synchronised with a reader.
    fifo.reset();
}

void KSTimedMidiSender::run()
{
    while (! threadShouldExit())
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);

        if (size1 + size2 == 0)
        {
            wait (1);
            continue;
        }

        const auto& event = events[(std::size_t) (size1 > 0 ? start1 : start2)];
        const auto due = event.timeMs - juce::Time::getMillisecondCounterHiRes();

        if (due > 0.5)
        {
            // A due time of 35.6 ms waits 20 ms, then looks at the clock again.
            wait (juce::jlimit (1, 20, (int) due));
            continue;
        }

        send (juce::MidiMessage (event.bytes.data(), event.size));
        // The slot is freed only after sending, so queue() cannot overwrite the event while it is
        // read.
        fifo.finishedRead (1);
    }
}
