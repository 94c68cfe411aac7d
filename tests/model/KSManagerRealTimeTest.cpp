/*
 * Runs rendering, generation, riff boundaries and undo steps through allocationsOnAudioThread()
 * and expects a count of zero. RealTimeRig::renderBlock() renders the lanes one after another,
 * gathers their boundary counts and then calls the model's handlers, as renderRiffs() repeats it
 * until enough riffs have passed. The rendering and generation tests first run the same kind of
 * work uncounted, because lists may grow on first use, and pump the queued messages before
 * counting. One further test uses the same helper just to generate off the message thread and
 * counts the pattern notifications that arrive.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include "model/KSGlobalSettingsManager.h"
#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <thread>
#include <vector>

// What the audio thread runs must not touch the heap: rendering with the evolving and infinity
// modes, generation for commands and for riff infinity, and what those notify. The model test
// executable's allocator (ModelAllocationCounter.cpp) counts the allocations of a thread that
// holds a ScopedAllocationCount (the test's audio thread); every other thread and test
// allocates as usual. OSTREL_TRACE_ALLOCATIONS=1 prints the stack of each counted allocation.

namespace
{
    using EngineTestSupport::allocationsOnAudioThread;

    /** The model with a playing transport, lanes in 1/64 steps so that riffs pass quickly,
        and MIDI buffers sized as the processor sizes them.
    */
    struct RealTimeRig : public managertest::Rig
    {
        RealTimeRig()
        {
            playhead.sampleRate = 48000.0;
            playhead.setTempo (120.0, false);
            playhead.setPlaying (true, false);

            for (int i = 0; i < KSManager::numSequencers; ++i)
                lane (i).setQuantization (13, false);

            // Space is reserved once, here, so that adding events during a counted block need not
            // grow the buffer. The clear() in renderBlock() keeps that space.
            for (auto& b : buffers)
                b.ensureSize (16384);
        }

        /** One block as the processor renders it, then the boundary handlers the block's
            flags call for. Audio thread.
        */
        void renderBlock (int numSamples)
        {
            // Merged over the lanes: several lanes that end a riff in one block make one riff
            // boundary, and gridPoints takes the highest lane count, not the sum. Lanes reporting
            // 1, 2 and 0 points give 2.
            bool riffBoundary = false;
            int gridPoints = 0;

            for (int i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& l = lane (i);
                auto& buffer = buffers[static_cast<std::size_t> (i)];
                buffer.clear();

                // Held while the buffer is attached, filled and detached and the boundary counts
                // are taken. It is released at the end of each pass, so no lane lock from this
                // loop is held when the model's handlers run.
                const KSRecursiveLock::ScopedLockType sl (l.getLock());
                l.setOutputBuffer (&buffer);
                l.generateMidiMessages (static_cast<std::uint32_t> (numSamples), 0);
                // Detached again so that the lane does not keep a pointer to this buffer between
                // blocks.
                l.setOutputBuffer (nullptr);
                messages += buffer.getNumEvents();

                const auto counts = l.takeBoundaryCounts();
                riffBoundary = riffBoundary || counts.riffBoundary;
                gridPoints = std::max<int> (gridPoints, counts.quarterPointCount);
            }

            // Advanced after the lane loop, so the six lanes are rendered at the same position.
            playhead.position = playhead.position + numSamples;

            // The boundary handlers run under the owner's callback lock, which is taken after the
            // last lane lock is released.
            const juce::ScopedLock cl (playheadOwner.callbackLock);

            // A riff boundary runs the grid handler once by itself, before the loop below adds one
            // call for each grid point. With gridPoints at 2 that makes three grid calls in this
            // block.
            if (riffBoundary)
            {
                ++riffBoundaries;
                model->handleRiffBoundary();
                model->handleGridBoundary();
            }

            for (int p = 0; p < gridPoints; ++p)
                model->handleGridBoundary();
        }

        // Renders until the given number of further riff boundaries has passed. The target is
        // relative, so a second call continues where the first stopped. The block limit ends the
        // loop if boundaries stop coming: 200000 blocks of 64 samples are 12.8 million samples,
        // about 267 seconds at 48 kHz. Reaching it is not reported here, so callers check
        // riffBoundaries.
        void renderRiffs (int riffs)
        {
            const auto target = riffBoundaries + riffs;

            for (int block = 0; block < 200000 && riffBoundaries < target; ++block)
                renderBlock (64);
        }

        // One buffer per lane, kept as a member so that its storage lasts from block to block.
        std::array<juce::MidiBuffer, KSManager::numSequencers> buffers;
        // Counts from construction on, so the uncounted first riff is included.
        long messages = 0;
        int riffBoundaries = 0;
    };

    void switchOnEveryStepInfinity (RealTimeRig& rig)
    {
        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            auto& l = rig.lane (i);
            l.setVolumeInfinitySteps (1);
            l.setPitchInfinitySteps (1);
            l.setBendInfinitySteps (1);
            l.setVolumeInfinityActive (true);
            l.setPitchInfinityActive (true);
            l.setBendInfinityActive (true);
            // Lanes 0, 2 and 4 bypass volume and lanes 1, 3 and 5 do not, so one run covers both
            // settings.
            l.setBypassVolume (i % 2 == 0);
        }
    }
}

//==============================================================================
TEST (KSManagerRealTime, renderingWithEveryEvolvingAndInfinityModeAllocatesNothing)
{
    struct Case
    {
        KSInfinityMode riffMode;
        std::uint8_t riffSteps;
        KSInfinityMode gridMode;
    };

    for (const auto& c : { Case { KSInfinityMode::infinity, 2, KSInfinityMode::infinity },
                           Case { KSInfinityMode::disintegration, 4, KSInfinityMode::disintegration },
                           Case { KSInfinityMode::grow, 4, KSInfinityMode::grow } })
    {
        RealTimeRig rig;
        rig.model->setGategridPlayMode (KSManager::GategridMode::poly);
        switchOnEveryStepInfinity (rig);
        rig.model->setRiffInfinityState (c.riffMode, c.riffSteps, true);
        rig.model->setGategridInfinityState (c.gridMode, 2, true);
        // Delivers what the setup has queued before the rendering starts.
        modeltest::pumpPendingMessages();

        rig.renderRiffs (1);   // the first cycle: the lanes' lists reach their working size

        const auto allocations = allocationsOnAudioThread ([&] { rig.renderRiffs (10); });

        EXPECT_EQ (allocations, 0) << "riff mode " << int (c.riffMode);
        // One warm-up riff plus ten counted ones. Fewer would mean that renderRiffs() stopped at
        // its block limit, and a zero count would then say little.
        EXPECT_GE (rig.riffBoundaries, 11);
        // The infinity case must send more than 100 events; for the other two modes a single event
        // is enough.
        EXPECT_GT (rig.messages, c.riffMode == KSInfinityMode::infinity ? 100 : 0);   // disintegration empties the riffs

        modeltest::pumpPendingMessages();
    }
}

//==============================================================================
TEST (KSManagerRealTime, everyStyleGeneratesA32AndA128StepLaneWithoutAllocating)
{
    // Highest arena use over all styles, lengths and fill settings; it is printed at the end and
    // not checked itself.
    std::size_t peak = 0;

    for (const auto* style : { "Pulse", "Hook", "Guitar", "Lead Arps", "Bass Hooks", "Neon Drive", "Rubycon Loop", "Hybrid" })
    {
        for (const std::uint8_t lastStep : { 31, 127 })
        {
            for (const std::uint8_t rootGhostFill : { 0, 60 })
            {
                RealTimeRig rig;
                rig.model->setStyleName (style);
                auto& l = rig.lane (1);
                l.setRange ({ 0, lastStep });
                l.getDice().setRootGhostFillPercent (rootGhostFill);
                l.generatePattern (KSMode::all);   // the lane's lists reach their working size
                modeltest::pumpPendingMessages();

                long allocations = 0;
                bool generated = true;

                // The call stands on the left of &&, so each round generates even after an earlier
                // one returned false, and one false result stays in generated. The allocations are
                // summed, so one in any round fails the check.
                for (int round = 0; round < 4; ++round)
                    allocations += allocationsOnAudioThread ([&] { generated = l.generatePattern (KSMode::all) && generated; });

                EXPECT_EQ (allocations, 0) << style << ", " << lastStep + 1 << " steps, root ghost fill " << int (rootGhostFill);

                // Headroom: the busiest riff uses well under half of what a lane reserves.
                const auto& arena = l.getGenerationArena();
                EXPECT_LT (arena.getPeak(), arena.getCapacity() / 2) << style;
                peak = std::max (peak, arena.getPeak());
                EXPECT_TRUE (generated) << style;
                EXPECT_FALSE (l.getNotes().empty()) << style;
                modeltest::pumpPendingMessages();
            }
        }
    }

    std::cout << "most scratch memory one generation used: " << peak << " bytes\n";
}

TEST (KSManagerRealTime, diceModesRemixAndTheLegacyEngineGenerateWithoutAllocating)
{
    struct Case
    {
        const char* name;
        KSMode mode;
        KSDiceMode diceMode;
        bool legacy;
    };

    const Case cases[] {
        { "pitch", KSMode::pitch, KSDiceMode::random, false },
        { "duration", KSMode::duration, KSDiceMode::random, false },
        { "volume", KSMode::volume, KSDiceMode::random, false },
        { "density", KSMode::density, KSDiceMode::random, false },
        { "bend", KSMode::bend, KSDiceMode::random, false },
        { "remix", KSMode::all, KSDiceMode::remix, false },
        { "legacy dice", KSMode::all, KSDiceMode::random, true },
    };

    for (const auto& c : cases)
    {
        RealTimeRig rig;
        auto& l = rig.lane (1);
        l.setRange ({ 0, 127 });
        l.getDice().setBendStepsPercent (50);
        l.getDice().setDensityStepsPercent (50);
        // Fills the lane while the fresh model's dice mode still applies, so remix and the
        // single-aspect modes below start from an existing pattern.
        l.generatePattern (KSMode::all);
        rig.model->setDiceMode (c.diceMode);
        // The engine belongs to the settings singleton and not to the rig, so each row sets it
        // explicitly rather than relying on what the row before left.
        ASSERT_TRUE (KSGlobalSettingsManager::getInstance()
                         .setRandomizationEngine (c.legacy ? KSGlobalSettingsManager::RandomizationEngine::legacy
                                                           : KSGlobalSettingsManager::RandomizationEngine::presetBased)
                         .wasOk());
        // Warm-up with the same mode, dice mode and engine as the counted rounds, since each
        // combination may need lists of a different size.
        l.generatePattern (c.mode);
        modeltest::pumpPendingMessages();

        long allocations = 0;

        for (int round = 0; round < 4; ++round)
            allocations += allocationsOnAudioThread ([&] { l.generatePattern (c.mode); });

        EXPECT_EQ (allocations, 0) << c.name;
        modeltest::pumpPendingMessages();
    }

    // The last row leaves the legacy engine selected, and the singleton outlives this test, so
    // tests that run later in the process would inherit it.
    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setRandomizationEngine (KSGlobalSettingsManager::RandomizationEngine::presetBased).wasOk());
}

TEST (KSManagerRealTime, aRiffBoundaryRegeneratingSixLanesAllocatesNothing)
{
    for (const std::uint8_t lastStep : { 31, 127 })
    {
        RealTimeRig rig;

        for (int i = 0; i < KSManager::numSequencers; ++i)
            rig.lane (i).setRange ({ 0, lastStep });

        rig.model->setRiffInfinityState (KSInfinityMode::infinity, 1, true);
        rig.model->handleRiffBoundary();   // the lanes' lists reach their working size
        modeltest::pumpPendingMessages();

        // Copied outside the counted call, because copying the notes allocates.
        const auto before = rig.lane (3).getNotes();
        // The handler is called directly instead of through renderBlock(), so the count covers
        // boundary work and no rendering.
        const auto allocations = allocationsOnAudioThread ([&]
        {
            // The same lock that renderBlock() holds around this handler.
            const juce::ScopedLock cl (rig.playheadOwner.callbackLock);

            for (int boundary = 0; boundary < 4; ++boundary)
                rig.model->handleRiffBoundary();
        });

        EXPECT_EQ (allocations, 0) << lastStep + 1 << " steps";
        // Guards the zero above: a boundary that did nothing would not allocate either.
        EXPECT_NE (rig.lane (3).getNotes(), before) << "the lanes were regenerated";
        modeltest::pumpPendingMessages();
    }
}

TEST (KSManagerRealTime, aGenerationOffTheMessageThreadTellsEachPatternChangeOnce)
{
    struct PatternCounts : public KSSequencer::Listener
    {
        void stepPatternUpdated() override  { ++steps; }
        void notePatternUpdated() override  { ++notes; }
        void bendPatternUpdated() override  { ++bends; }
        int steps = 0, notes = 0, bends = 0;
    };

    for (const auto* style : { "Pulse", "Hook", "Guitar", "Lead Arps", "Bass Hooks", "Neon Drive", "Rubycon Loop" })
    {
        RealTimeRig rig;
        rig.model->setStyleName (style);
        auto& l = rig.lane (2);
        l.setRange ({ 0, 127 });
        l.getDice().setRootGhostFillPercent (50);
        // Setting the style and range may have queued notifications; they are delivered before the
        // counter listens.
        modeltest::pumpPendingMessages();

        PatternCounts counts;
        l.addListener (&counts);
        // The count is ignored here. The helper serves to run the generation on a thread other
        // than the message thread, so that its notifications are posted.
        allocationsOnAudioThread ([&] { l.generatePattern (KSMode::all); });
        modeltest::pumpPendingMessages();
        // counts is destroyed before the rig, so the lane must let go of it first.
        l.removeListener (&counts);

        EXPECT_EQ (counts.steps, 1) << style;
        EXPECT_EQ (counts.notes, 1) << style;
        EXPECT_EQ (counts.bends, 1) << style;
    }
}

TEST (KSManagerRealTime, anUndoStepOpenedOnTheAudioThreadCopiesTheLanesIntoItsOwnStorage)
{
    RealTimeRig rig;

    for (int i = 0; i < KSManager::numSequencers; ++i)
    {
        auto& l = rig.lane (i);
        l.setRange ({ 0, 127 });
        l.getDice().setBendStepsPercent (100);
        l.generatePattern (KSMode::bend);   // a bend on every other step
    }

    // A full global bend lane too: each step keeps a copy of it.
    rig.model->clearGlobalBends();

    // One entry for each of the 128 steps, so copying this lane during startAction() is real work.
    for (int step = 0; step < 128; ++step)
        rig.model->appendGlobalBend ({ static_cast<std::uint8_t> (step), 1, 0, 1 });

    // A note-length scaling history too, which the history copies beside the snapshots.
    rig.lane (3).scaleNoteLengths (0.5);

    modeltest::pumpPendingMessages();
    // Makes sure that there are bends to copy; empty lanes would pass the allocation check without
    // proving much.
    ASSERT_GE (rig.lane (0).getBends().size(), 10u);

    auto& history = rig.model->getActionManager();
    // The lanes are not changed until after the counted steps, so this is also the content that
    // the last of those steps recorded for lane 4.
    const auto before = captureSequencerSnapshot (rig.lane (4));

    // Unlike in the generation tests, no start and end pair runs ahead of the count, so the first
    // step must already find its storage in place.
    const auto allocations = allocationsOnAudioThread ([&]
    {
        for (int step = 0; step < 3; ++step)
        {
            history.startAction();
            history.endAction();
        }
    });

    EXPECT_EQ (allocations, 0);

    // The copy is whole: undoing the last step after a change brings the lane back.
    rig.lane (4).generatePattern (KSMode::bend);
    history.undo();
    // Compares bends because that is the mode lane 4 was regenerated with after the snapshot.
    EXPECT_EQ (captureSequencerSnapshot (rig.lane (4)).bends, before.bends);
}
