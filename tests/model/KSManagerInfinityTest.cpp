/*
 * Checks how KSManager evolves the notes and gategrid blocks of the selected lanes from one
 * boundary to the next. A setter arms a mode with a step count, each call of a boundary handler
 * moves a loop counter on, and the last step of the loop regenerates the material, empties it or
 * completes it. InfinityRig records the model's callbacks as text. A handler's callbacks are
 * posted, so tests that compare them use onAudioThread, which also pumps the message queue; tests
 * of state alone may call the handler directly.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Riff and gategrid infinity: the setters and the two boundary handlers.

namespace
{
    using managertest::Rig;
    using Events = std::vector<std::string>;
    using Mode = KSInfinityMode;

    constexpr int numLanes = KSManager::numSequencers;

    // Used by the listener and by the expectations, so both sides share one format: the name, the
    // mode's number, the step count, and on or off.
    std::string state (const char* name, KSInfinityMode mode, std::uint8_t steps, bool active)
    {
        return std::string (name) + " " + std::to_string (int (mode)) + " " + std::to_string (steps) + (active ? " on" : " off");
    }

    class InfinityListener : public KSManager::Listener
    {
    public:
        void riffInfinityChanged (KSInfinityMode mode, std::uint8_t steps, bool active) override      { events.push_back (state ("riff", mode, steps, active)); }
        void riffInfinityLoopChanged (std::uint8_t loop) override                                     { events.push_back ("riffLoop " + std::to_string (loop)); }
        void gategridInfinityChanged (KSInfinityMode mode, std::uint8_t steps, bool active) override  { events.push_back (state ("grid", mode, steps, active)); }
        void gategridInfinityLoopChanged (std::uint8_t loop) override                                 { events.push_back ("gridLoop " + std::to_string (loop)); }
        void gategridInfinitySubdivisionChanged (std::uint8_t value) override                         { events.push_back ("subdivision " + std::to_string (value)); }
        void globalDensityChanged() override                                                          { events.push_back ("density"); }
        void globalBendsChanged() override                                                            { events.push_back ("bends"); }

        Events take()
        {
            auto taken = std::move (events);
            events.clear();
            return taken;
        }

        Events events;
    };

    struct InfinityRig : public Rig
    {
        InfinityRig()
        {
            model->addListener (&infinity);
            model->setGategridPlayMode (KSManager::GategridMode::poly);
        }

        ~InfinityRig() { model->removeListener (&infinity); }

        /** Runs one boundary handler on a thread of its own, as the audio thread would, and
            delivers what it posted.
        */
        void onAudioThread (void (KSManager::*handler)())
        {
            std::thread audio ([this, handler] { (model.get()->*handler)(); });
            // Joined before the pump, so that everything the handler posted is already queued and
            // take() sees the complete result.
            audio.join();
            modeltest::pumpPendingMessages();
        }

        // Replaces the whole set, and writes the flags directly under the lane's lock instead of
        // through a setter, so a test can also switch off a block that is locked.
        void setActiveBlocks (int laneIndex, std::initializer_list<int> blocks)
        {
            auto& l = lane (laneIndex);
            const KSRecursiveLock::ScopedLockType sl (l.getLock());
            auto& flags = l.getGategridBlockActiveFlags();
            flags.fill (false);

            for (auto b : blocks)
                flags[static_cast<std::size_t> (b)] = true;
        }

        // Counts only the blocks inside the current grid; flags past getNumGategridBlocks are left
        // out.
        int activeBlocks (int laneIndex)
        {
            int count = 0;

            for (std::uint8_t b = 0; b < model->getNumGategridBlocks(); ++b)
                count += lane (laneIndex).getGategridBlockActive (b) ? 1 : 0;

            return count;
        }

        InfinityListener infinity;
    };
}

//==============================================================================
TEST (KSManagerInfinity, riffInfinityRegeneratesEveryFourthBoundaryAndCountsTheLoop)
{
    InfinityRig rig;
    rig.model->setRiffInfinityState (Mode::infinity, 4, true);

    for (int i = 0; i < numLanes; ++i)
    {
        EXPECT_TRUE (rig.lane (i).isInfinityActive()) << "lane " << i;
        EXPECT_EQ (rig.lane (i).getInfinitySteps(), 4) << "lane " << i;
    }

    // No pump comes before this take(), so the setter's callbacks have arrived by the time it
    // returns. A changed setting also sets the loop back to 0.
    EXPECT_EQ (rig.infinity.take(), (Events { state ("riff", Mode::infinity, 4, true), "riffLoop 0" }));

    // With four steps the loop runs 1, 2, 3 and back to 0, where the regeneration reports density
    // and bends ahead of the loop; the fifth row shows that the cycle goes on.
    const std::vector<Events> expected {
        { "riffLoop 1" },
        { "riffLoop 2" },
        { "riffLoop 3" },
        { "density", "bends", "riffLoop 0" },   // lane 0's volume bypass keeps the volume lane
        { "riffLoop 1" },
    };

    for (std::size_t boundary = 0; boundary < expected.size(); ++boundary)
    {
        const auto notesBefore = rig.lane (2).getNotes();
        rig.onAudioThread (&KSManager::handleRiffBoundary);

        EXPECT_EQ (rig.infinity.take(), expected[boundary]) << "boundary " << boundary + 1;

        const auto loop = static_cast<std::uint8_t> ((boundary + 1) % 4);
        EXPECT_EQ (rig.model->getRiffInfinityLoop(), loop) << "boundary " << boundary + 1;
        EXPECT_EQ (rig.lane (2).getInfinityLoopValue(), loop) << "boundary " << boundary + 1;

        if (boundary == 3)
            EXPECT_NE (rig.lane (2).getNotes(), notesBefore) << "the fourth boundary regenerates the pitches";
        else
            EXPECT_EQ (rig.lane (2).getNotes(), notesBefore) << "boundary " << boundary + 1;
    }
}

TEST (KSManagerInfinity, inactiveInfinityMakesBothBoundariesChangeAndPostNothing)
{
    InfinityRig rig;
    // A step count of 1 would make every boundary the end of a loop, so only the inactive flag can
    // be what keeps the notes and blocks unchanged.
    rig.model->setRiffInfinityState (Mode::infinity, 1, false);
    rig.model->setGategridInfinityState (Mode::disintegration, 1, false);
    rig.infinity.take();

    const auto notes = rig.lane (0).getNotes();
    const auto flags = rig.lane (0).getGategridBlockActiveFlags();

    for (int i = 0; i < 3; ++i)
    {
        rig.onAudioThread (&KSManager::handleRiffBoundary);
        rig.onAudioThread (&KSManager::handleGridBoundary);
    }

    EXPECT_EQ (rig.infinity.take(), Events {});
    EXPECT_EQ (rig.lane (0).getNotes(), notes);
    EXPECT_EQ (rig.lane (0).getGategridBlockActiveFlags(), flags);
}

TEST (KSManagerInfinity, gridDisintegrationSwitchesTwoOfEightBlocksOffAtEachOfFourBoundaries)
{
    InfinityRig rig;
    rig.model->setSelectedRiff (0);
    rig.setActiveBlocks (0, { 0, 1, 2, 3, 4, 5, 6, 7 });
    rig.setActiveBlocks (1, { 0, 1, 2, 3, 4, 5, 6, 7 });

    rig.model->setGategridInfinityState (Mode::disintegration, 4, true);
    EXPECT_EQ (rig.infinity.take(), (Events { state ("grid", Mode::disintegration, 4, true), "gridLoop 0" }));

    // At the last boundary the mode switches itself off, and that news comes before the loop's
    // return to 0.
    const std::vector<Events> expected {
        { "gridLoop 1" },
        { "gridLoop 2" },
        { "gridLoop 3" },
        { state ("grid", Mode::disintegration, 4, false), "gridLoop 0" },
    };

    for (std::size_t boundary = 0; boundary < expected.size(); ++boundary)
    {
        rig.onAudioThread (&KSManager::handleGridBoundary);
        // Eight blocks over four boundaries is two each, leaving 6, 4, 2 and 0.
        EXPECT_EQ (rig.activeBlocks (0), 6 - 2 * static_cast<int> (boundary)) << "boundary " << boundary + 1;
        EXPECT_EQ (rig.infinity.take(), expected[boundary]) << "boundary " << boundary + 1;
    }

    EXPECT_FALSE (rig.model->isGategridInfinityActive());
    EXPECT_EQ (rig.activeBlocks (1), 8) << "the unselected lane keeps its blocks";

    // Over: further boundaries do nothing.
    rig.onAudioThread (&KSManager::handleGridBoundary);
    EXPECT_EQ (rig.infinity.take(), Events {});
}

TEST (KSManagerInfinity, gridDisintegrationOfFewBlocksGoesOneAtATimeAndEndsEmpty)
{
    InfinityRig rig;
    rig.model->setSelectedRiff (3);

    // Which boundaries remove a block is allowed to vary, so ten rounds are played. Each one sets
    // the blocks and arms the mode again, since the round before ended empty and switched off.
    for (int round = 0; round < 10; ++round)
    {
        rig.setActiveBlocks (3, { 2, 6 });
        rig.model->setGategridInfinityState (Mode::disintegration, 8, true);

        for (int boundary = 1; boundary <= 8; ++boundary)
        {
            const auto before = rig.activeBlocks (3);
            rig.model->handleGridBoundary();
            const auto after = rig.activeBlocks (3);

            // Before the eighth boundary at most one block may go; at the eighth all that are left
            // must go, so a fall from 2 to 0 passes there but not earlier. An unchanged count is
            // let through because the lane may already be empty.
            EXPECT_TRUE (after == before || (boundary < 8 ? after == before - 1 : after == 0))
                << "round " << round << ", boundary " << boundary << ": " << before << " -> " << after;
        }

        EXPECT_EQ (rig.activeBlocks (3), 0) << "round " << round;
        EXPECT_FALSE (rig.model->isGategridInfinityActive());
    }

    modeltest::pumpPendingMessages();
}

TEST (KSManagerInfinity, gridGrowthStartsFromTheLockedBlocksAndFillsTheGrid)
{
    InfinityRig rig;
    rig.model->setSelectedRiff (0);
    rig.setActiveBlocks (0, { 0, 1, 2, 3, 4, 5, 6, 7 });
    rig.setActiveBlocks (1, { 0, 1, 2, 3, 4, 5, 6, 7 });
    rig.lane (0).setGategridBlockLocked (3, true);
    rig.lane (0).setGategridBlockLocked (6, true);
    // Leaves one lock of each kind: 3 is locked on and 6 is locked off.
    rig.setActiveBlocks (0, { 0, 1, 2, 3, 4, 5, 7 });   // block 6 locked off

    rig.model->setGategridInfinityState (Mode::grow, 4, true);

    // Arming growth clears the unlocked blocks at once, so only block 3 is left to start from.
    EXPECT_EQ (rig.activeBlocks (0), 1);
    EXPECT_TRUE (rig.lane (0).getGategridBlockActive (3));
    EXPECT_EQ (rig.activeBlocks (1), 8) << "the unselected lane keeps its blocks";

    // Six candidates over four boundaries: 2, 2, 1 (2 of 2 turns), 1.
    const int expectedActive[] = { 3, 5, 6, 7 };

    for (int boundary = 0; boundary < 4; ++boundary)
    {
        rig.model->handleGridBoundary();
        EXPECT_EQ (rig.activeBlocks (0), expectedActive[boundary]) << "boundary " << boundary + 1;
    }

    EXPECT_FALSE (rig.lane (0).getGategridBlockActive (6)) << "the locked block stays off";
    EXPECT_FALSE (rig.model->isGategridInfinityActive());
    modeltest::pumpPendingMessages();
}

TEST (KSManagerInfinity, aRiffLockedLaneIsLeftOutOfTheGridEvolution)
{
    InfinityRig rig;
    rig.model->setSelectedRiff (0);
    rig.setActiveBlocks (0, { 0, 1, 2, 3, 4, 5, 6, 7 });
    // Lane 0 is the only one selected, so nothing is left to evolve; the mode still runs out after
    // its two boundaries and switches itself off.
    rig.lane (0).setLocked (true);

    rig.model->setGategridInfinityState (Mode::disintegration, 2, true);
    rig.model->handleGridBoundary();
    rig.model->handleGridBoundary();

    EXPECT_EQ (rig.activeBlocks (0), 8);
    EXPECT_FALSE (rig.model->isGategridInfinityActive());
    modeltest::pumpPendingMessages();
}

TEST (KSManagerInfinity, aStepCountOfZeroCountsAsOne)
{
    InfinityRig rig;
    rig.model->setSelectedRiff (0);
    rig.setActiveBlocks (0, { 1, 2, 5 });

    rig.model->setGategridInfinityState (Mode::disintegration, 0, true);
    EXPECT_EQ (rig.model->getGategridInfinitySteps(), 1);
    // With the count stored as 1 the first boundary is also the last, so all three blocks go at
    // once.
    rig.onAudioThread (&KSManager::handleGridBoundary);

    EXPECT_EQ (rig.activeBlocks (0), 0);
    EXPECT_FALSE (rig.model->isGategridInfinityActive());

    rig.model->setRiffInfinityState (Mode::infinity, 0, true);
    EXPECT_EQ (rig.model->getRiffInfinitySteps(), 1);
    EXPECT_EQ (rig.lane (0).getInfinitySteps(), 1);
    rig.infinity.take();

    rig.onAudioThread (&KSManager::handleRiffBoundary);
    EXPECT_EQ (rig.model->getRiffInfinityLoop(), 0);
    // Only the last event is compared, since a regenerating boundary reports other changes ahead
    // of the loop.
    EXPECT_EQ (rig.infinity.take().back(), "riffLoop 0");
}

TEST (KSManagerInfinity, theSubdivisionIsOneTwoOrFour)
{
    struct Step
    {
        std::uint8_t requested;
        std::uint8_t stored;
        Events events;
    };

    // The rows run in order on one rig. Requests are brought to 1, 2 or 4, so 0 gives 1 while 3
    // and 200 give 4; a real change also restarts the loop, and a repeated value does nothing.
    const Step steps[] = {
        { 3, 4, { "subdivision 4", "gridLoop 0" } },
        { 0, 1, { "subdivision 1", "gridLoop 0" } },
        { 1, 1, {} },
        { 2, 2, { "subdivision 2", "gridLoop 0" } },
        { 2, 2, {} },
        { 200, 4, { "subdivision 4", "gridLoop 0" } },
    };

    InfinityRig rig;

    for (const auto& step : steps)
    {
        rig.owner.hostStateUpdates = 0;
        rig.model->setGategridInfinitySubdivision (step.requested);

        EXPECT_EQ (rig.model->getGategridInfinitySubdivision(), step.stored) << "request " << int (step.requested);
        EXPECT_EQ (rig.infinity.take(), step.events) << "request " << int (step.requested);
        EXPECT_EQ (rig.owner.hostStateUpdates.load(), step.events.empty() ? 0 : 1) << "request " << int (step.requested);
    }
}

TEST (KSManagerInfinity, theGridLoopRestartsWhenTheSettingsChange)
{
    InfinityRig rig;
    rig.model->setGategridInfinityState (Mode::infinity, 4, true);
    rig.model->handleGridBoundary();
    rig.model->handleGridBoundary();
    // An ASSERT, because the checks below mean nothing if the loop is not away from 0 here.
    ASSERT_EQ (rig.model->getGategridInfinityLoop(), 2);

    rig.model->setGategridInfinityState (Mode::infinity, 4, true);
    EXPECT_EQ (rig.model->getGategridInfinityLoop(), 2) << "nothing changed";

    rig.model->setGategridInfinityState (Mode::infinity, 5, true);
    EXPECT_EQ (rig.model->getGategridInfinityLoop(), 0);

    // Moves the loop off 0 again, so that the restart by the subdivision can be seen.
    rig.model->handleGridBoundary();
    rig.model->setGategridInfinitySubdivision (2);
    EXPECT_EQ (rig.model->getGategridInfinityLoop(), 0);

    // Mode 0 re-randomises the grid when the loop comes round.
    rig.model->setGategridInfinityState (Mode::infinity, 2, true);
    rig.model->handleGridBoundary();
    rig.model->handleGridBoundary();
    EXPECT_EQ (rig.model->getGategridInfinityLoop(), 0);
    // Coming round does not end this mode, unlike disintegration and growth.
    EXPECT_TRUE (rig.model->isGategridInfinityActive());
    modeltest::pumpPendingMessages();
}

TEST (KSManagerInfinity, riffInfinityReachesOnlyTheSelectedLanes)
{
    InfinityRig rig;
    // Bits 1 and 4 select lanes 1 and 4; the others keep the starting mode and step count of 1.
    rig.model->setSelectedRiffsMask (0b010010);
    rig.infinity.take();

    rig.model->setRiffInfinityState (Mode::disintegration, 3, true);

    for (int i = 0; i < numLanes; ++i)
    {
        const bool selected = i == 1 || i == 4;
        EXPECT_EQ (rig.lane (i).isInfinityActive(), selected) << "lane " << i;
        EXPECT_EQ (rig.lane (i).getInfinityMode(), selected ? Mode::disintegration : Mode::infinity) << "lane " << i;
        EXPECT_EQ (rig.lane (i).getInfinitySteps(), selected ? 3 : 1) << "lane " << i;
    }

    EXPECT_EQ (rig.infinity.take(), (Events { state ("riff", Mode::disintegration, 3, true), "riffLoop 0" }));
}

TEST (KSManagerInfinity, riffDisintegrationEmptiesTheLaneAndThenSwitchesRiffInfinityOff)
{
    InfinityRig rig;
    rig.model->setSelectedRiff (0);

    // Only the sixteen notes added here may count, four for each of the four boundaries; their
    // starts run from 0 to 15 * 200 = 3000 engine steps.
    rig.lane (0).clearNotes();

    for (std::uint16_t step = 0; step < 16; ++step)
        rig.lane (0).appendNoteEngineSteps (static_cast<std::uint16_t> (step * 200), 100, 60, false, false);

    rig.model->setRiffInfinityState (Mode::disintegration, 4, true);
    rig.infinity.take();

    const std::size_t notesLeft[] = { 12, 8, 4, 0 };

    for (int boundary = 0; boundary < 4; ++boundary)
    {
        // The pump in here matters at the fourth boundary: the lane has riff infinity switched off
        // by a message, and the model stays active until that is delivered.
        rig.onAudioThread (&KSManager::handleRiffBoundary);
        EXPECT_EQ (rig.lane (0).getNotes().size(), notesLeft[boundary]) << "boundary " << boundary + 1;
    }

    // The lane's posted call switched the model's riff infinity off.
    EXPECT_FALSE (rig.lane (0).isInfinityActive());
    EXPECT_FALSE (rig.model->isRiffInfinityActive());
    EXPECT_EQ (rig.model->getRiffInfinityLoop(), 0);
    // Unlike the endless mode, the loop reports 4 at the last boundary instead of wrapping; the 0
    // comes with the switch-off.
    EXPECT_EQ (rig.infinity.take(), (Events { "riffLoop 1", "riffLoop 2", "riffLoop 3", "riffLoop 4",
                                               state ("riff", Mode::disintegration, 4, false), "riffLoop 0" }));
}
