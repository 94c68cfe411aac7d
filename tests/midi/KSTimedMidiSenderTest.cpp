/*
 * Tests a sender that takes a block of MIDI messages with sample positions and passes them to a
 * callback when they are due. The callback fills a mutex-guarded sink, which wakes the waiting
 * test once enough messages are in. One test runs the sender's thread, while the other never
 * starts it, so that the queue can fill up.
 */
#include "MidiTestSupport.h"

#include "generation/neondrive/AllocationCounter.h"
#include "midi/KSTimedMidiSender.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace miditest;

namespace
{
    struct Received
    {
        std::string message;
        double timeMs;
    };

    struct Sink
    {
        std::mutex mutex;
        std::vector<Received> received;
        juce::WaitableEvent arrived;
        // Set this before the sender starts. At 0, each message signals the event.
        std::size_t expected = 0;

        void operator() (const juce::MidiMessage& m)
        {
            const std::scoped_lock sl (mutex);
            received.push_back ({ describe (m), juce::Time::getMillisecondCounterHiRes() });

            if (received.size() >= expected)
                arrived.signal();
        }
    };
}

TEST (KSTimedMidiSender, messagesLeaveInOrderAndNeverBeforeTheirTime)
{
    Sink sink;
    sink.expected = 3;
    KSTimedMidiSender sender ([&sink] (const juce::MidiMessage& m) { sink (m); });
    sender.start();

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block.addEvent (juce::MidiMessage::createSysExMessage ("abcd", 4), 10);   // too long: dropped
    block.addEvent (juce::MidiMessage::noteOff (1, 60), 2400);                // 50 ms at 48 kHz
    block.addEvent (juce::MidiMessage::controllerEvent (2, 7, 99), 2400);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Starts at -1 so that a value never assigned can't pass for a count.
    int queued = -1;
    int allocations = -1;

    {
        // The block is built before this scope and the checks come after it, so only the
        // allocations of queue() are counted.
        EngineTestSupport::ScopedAllocationCount count;
        queued = sender.queue (block, start, 48000.0);
        allocations = count.count();
    }

    EXPECT_EQ (queued, 3);

    if (EngineTestSupport::allocationCountingAvailable())
    {
        EXPECT_EQ (allocations, 0);
    }

    ASSERT_TRUE (sink.arrived.wait (5000));
    sender.stop (5000);

    const std::scoped_lock sl (sink.mutex);
    ASSERT_EQ (sink.received.size(), 3u);
    EXPECT_EQ (sink.received[0].message, "on 1 60 100");
    EXPECT_EQ (sink.received[1].message, "off 1 60");
    EXPECT_EQ (sink.received[2].message, "cc 2 7 99");
    // 2400 samples / 48000 Hz = 50 ms after start, with 1 ms of tolerance.
    EXPECT_GE (sink.received[1].timeMs, start + 50.0 - 1.0);
}

TEST (KSTimedMidiSender, aFullQueueDropsTheRestAndStoppingDropsWhatIsQueued)
{
    Sink sink;
    KSTimedMidiSender sender ([&sink] (const juce::MidiMessage& m) { sink (m); });

    juce::MidiBuffer block;

    // The modulo keeps controller values within 0 to 127, so i = 128 gives 0 again.
    for (int i = 0; i < KSTimedMidiSender::capacity + 10; ++i)
        block.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);

    EXPECT_EQ (sender.queue (block, juce::Time::getMillisecondCounterHiRes() + 60000.0, 48000.0), KSTimedMidiSender::capacity);
    EXPECT_EQ (sender.queue (block, 0.0, 48000.0), 0);

    // Stopping empties the queue, so the next call has room for the full capacity again.
    sender.stop (1000);
    EXPECT_EQ (sender.queue (block, 0.0, 48000.0), KSTimedMidiSender::capacity);
    EXPECT_EQ (sender.queue (block, 0.0, 0.0), 0);   // no sample rate yet: nothing
}
