#include "audio/PerformanceTestSupport.h"

#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace performancetest;
using EngineTestSupport::ScopedAllocationCount;

namespace
{
    constexpr int samplesPerStep = 6000;

    /** Lanes with bends and notes, so that every copy has something to copy. */
    void fill (Rig& rig, int value)
    {
        for (int i = 0; i < 6; ++i)
        {
            auto& lane = rig.lane (i);
            lane.setShuffle ((std::uint8_t) (value + i), false);
            lane.clearBends();

            for (int b = 0; b < 5 + value % 7; ++b)
                lane.appendBend ({ (std::uint8_t) (b * 4), 2, 1, 1 });
        }
    }
}

// The key presses run on the test's thread, which is the message thread, so the listener
// lists call their listeners directly: posting a notification from the audio thread is the
// listener list's own business. Everything else is the path the audio thread takes.
TEST (KSPerformanceAllocation, remixKeysOnTheAudioPathAllocateNothing)
{
    if (! EngineTestSupport::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    Rig rig;
    auto& pm = rig.performance();

    // The recording listeners allocate for their records; a panel's do not.
    pm.removeListener (&rig.recorder);
    rig.model->removeListener (&rig.listener);

    fill (rig, 10);
    pm.storeCurrentStateAsRemix (3);
    fill (rig, 20);
    pm.storeCurrentStateAsRemix (4);
    fill (rig, 30);

    {
        const juce::ScopedLock cl (rig.playheadOwner.callbackLock);
        ScopedAllocationCount count;
        pm.handleMidiMessage (on (63));     // load slot 3 at once
        pm.handleMidiMessage (off (63));
        pm.handleMidiMessage (on (70));     // store into the empty slot 10
        pm.handleMidiMessage (on (50));     // a sequencer key
        pm.clearRemixes();
        EXPECT_EQ (count.count(), 0);
    }

    EXPECT_EQ (rig.lane (0).getShuffle(), 10);
    EXPECT_EQ (rig.lane (0).getBends().size(), 8u);

    // Quantised: the press copies the slot, the lane's next step applies it.
    pm.storeCurrentStateAsRemix (4);
    pm.setQuantizeRemixes (true);
    rig.playhead.setPlaying (true, false);
    rig.render (samplesPerStep / 2);

    {
        ScopedAllocationCount count;
        {
            const juce::ScopedLock cl (rig.playheadOwner.callbackLock);
            pm.handleMidiMessage (on (64));
        }
        rig.render (samplesPerStep);
        EXPECT_EQ (count.count(), 0);
    }

    EXPECT_EQ (pm.getActiveRemix(), 4);
    modeltest::pumpPendingMessages();
}

TEST (KSPerformanceAllocation, theGenerationCommandOnTheAudioThreadOnlyRequests)
{
    if (! EngineTestSupport::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    Rig rig;
    auto& pm = rig.performance();
    pm.generateRemixes();   // the first request builds JUCE's message for it
    ASSERT_TRUE (modeltest::pumpUntilRemixesDelivered ([&pm] { return pm.isRemixActive (23); }));
    pm.clearRemixes();

    int allocations = -1;
    std::thread audio ([&]
    {
        ScopedAllocationCount count;
        pm.generateRemixes();
        allocations = count.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (modeltest::pumpUntilRemixesDelivered ([&pm] { return pm.isRemixActive (23); }));
}
