/*
 * Checks how a lane changes itself from one pass through its range to the next. The counter and
 * remix loader tests render audio through a playhead, so a cycle arrives when the sample position
 * crosses a boundary. The disintegration and growth tests render nothing and call the lane's cycle
 * methods directly, one call per cycle. Some notifications are made during the call and others are
 * posted, so tests look at what arrived at once, then call deliverPostedNotifications and look
 * again.
 */
#include "KSSequencerTestSupport.h"

#include <gtest/gtest.h>

#include <set>

// The lane's evolving modes: the per-step infinity counters, the remix loader, and one cycle
// of disintegration or growth at a time.

namespace
{
    using namespace KSSequencerTest;

    /** Samples per step at 120 BPM, 48 kHz and 1/16 notes. */
    constexpr std::int64_t samplesPerStep = 6000;
    /** The rigs below play steps 0-3, so a cycle is four steps. */
    constexpr std::int64_t samplesPerCycle = 4 * samplesPerStep;

    /** Lanes playing steps 0-3, every lane selected. */
    struct EvolvingRig : public Rig
    {
        explicit EvolvingRig (int numLanes = 1) : Rig (numLanes)
        {
            for (auto& l : lanes)
            {
                // Both ends are included. renderIntoCycle relies on this range, because it counts
                // a cycle as 24000 samples.
                l->setRange ({ 0, 3 });
                setSelected (*l, true);
            }
        }

        static void setSelected (KSSequencer& l, bool selected)
        {
            const KSRecursiveLock::ScopedLockType sl (l.getLock());
            l.setSelected (selected);
        }

        /** Renders until just after the start of the given cycle (cycle 1 starts after the
            first pass through the range), counting on from where the last call ended.
        */
        void renderIntoCycle (int cycle)
        {
            // The extra 100 samples make sure the step that opens the cycle has been processed:
            // cycle 1 ends at 24100, cycle 2 at 48100. Ask for cycles in rising order, since the
            // length is the distance from the current position and would otherwise turn negative.
            const auto target = cycle * samplesPerCycle + 100;
            render (target - playhead.position.load(), 512);
        }
    };

    /** RecordingListener plus the evolving modes' own notifications. */
    struct EvolvingListener : public RecordingListener
    {
        void disintegrationGrowLoopChanged (std::uint8_t lane, std::uint8_t loop) override
        {
            // Lane first, then loop: "growLoop 0 2" is lane 0 at loop 2.
            calls.push_back ("growLoop " + std::to_string (lane) + " " + std::to_string (loop));
        }

        std::vector<std::string> take()
        {
            auto taken = std::move (calls);
            // A moved-from vector is valid but its contents are unspecified, so it is cleared
            // before further use.
            calls.clear();
            return taken;
        }
    };

    /** A one-step note on each listed step, pitch 60 + step. */
    void setNotesOnSteps (KSSequencer& lane, std::initializer_list<int> stepsWithNotes)
    {
        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            lane.getNotes().clear();
        }

        // Note positions count hundredths of a step: step 5 gives position 500, length 100 and
        // pitch 65.
        for (auto s : stepsWithNotes)
            addNote (lane, static_cast<std::uint16_t> (s * 100), 100, static_cast<std::uint8_t> (60 + s));
    }

    std::set<int> stepsWithNotes (const KSSequencer& lane)
    {
        std::set<int> result;

        // Integer division finds the step a position falls in, so 250 counts as step 2. Notes on
        // the same step collapse into one entry, so the size counts occupied steps, not notes.
        for (const auto& note : lane.getNotes())
            result.insert (note.step / 100);

        return result;
    }

    void prepareRiffInfinity (KSSequencer& lane, KSInfinityMode mode, std::uint8_t steps)
    {
        lane.setInfinityMode (mode);
        lane.setInfinitySteps (steps);
    }
}

//==============================================================================
TEST (KSSequencerEvolving, aLaneThatIsNotSelectedNeverAdvancesItsCounters)
{
    EvolvingRig rig;
    auto& lane = rig.lane();
    EvolvingRig::setSelected (lane, false);
    lane.setVolumeInfinityActive (true);
    lane.setPitchInfinityActive (true);
    lane.setBendInfinityActive (true);
    // With two steps, a running counter would stand at 1 after five cycles (5 % 2), so the 0
    // expected below cannot come from a wrap.
    lane.setVolumeInfinitySteps (2);

    rig.renderIntoCycle (5);

    EXPECT_EQ (lane.getVolumeInfinity().loop, 0);
    EXPECT_EQ (lane.getPitchInfinity().loop, 0);
    EXPECT_EQ (lane.getBendInfinity().loop, 0);
    EXPECT_EQ (rig.host.globalVolumeRandomisations, 0);
    EXPECT_EQ (rig.host.globalBendRandomisations, 0);
}

TEST (KSSequencerEvolving, laneZerosVolumeAndBendInfinityRegenerateTheGlobalLanesEveryFourthCycle)
{
    EvolvingRig rig (2);
    EvolvingListener laneOneListener;
    rig.lane (1).addListener (&laneOneListener);

    for (int i = 0; i < 2; ++i)
    {
        rig.lane (i).setVolumeInfinityActive (true);
        rig.lane (i).setVolumeInfinitySteps (4);
        rig.lane (i).setBendInfinityActive (true);
        rig.lane (i).setBendInfinitySteps (4);
    }

    // Whatever the setup posted is delivered and dropped, so the counts at the end cover the nine
    // cycles alone.
    deliverPostedNotifications();
    laneOneListener.take();

    for (int cycle = 1; cycle <= 9; ++cycle)
    {
        rig.renderIntoCycle (cycle);

        // A step inside the cycle changes no counter.
        rig.render (2 * samplesPerStep, 512);

        // Over cycles 1 to 9 the counters read 1, 2, 3, 0, 1, 2, 3, 0, 1, while cycle / 4 is the
        // number of wraps so far.
        EXPECT_EQ (rig.lane (0).getVolumeInfinity().loop, cycle % 4) << "cycle " << cycle;
        EXPECT_EQ (rig.lane (1).getBendInfinity().loop, cycle % 4) << "cycle " << cycle;
        EXPECT_EQ (rig.host.globalVolumeRandomisations, cycle / 4) << "cycle " << cycle << ": only lane 0 regenerates";
        EXPECT_EQ (rig.host.globalBendRandomisations, cycle / 4) << "cycle " << cycle;
    }

    // Lane 1 counted and told every cycle, all of it posted.
    EXPECT_TRUE (laneOneListener.calls.empty());
    deliverPostedNotifications();

    const auto calls = laneOneListener.take();
    // Loop 1 comes up in cycles 1, 5 and 9, loop 0 in cycles 4 and 8. Steps and bends are told
    // once per wrap, although lane 1 leaves the global lanes alone.
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "volumeInfinityLoop 1 1"), 3);
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "volumeInfinityLoop 1 0"), 2);
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "steps"), 2);
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "bends"), 2);

    // The listener was declared after the rig and is destroyed before it, so the lane must let go
    // of it first.
    rig.lane (1).removeListener (&laneOneListener);
}

TEST (KSSequencerEvolving, pitchInfinityRepitchesTheFreeNotesInsideItsRangeAndTheScale)
{
    EvolvingRig rig;
    auto& lane = rig.lane();
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getScale().setType (3);    // C major
    }

    // Pitches start as 60, 61, 62 and 63. 60 is below the range and 63 is outside C major, so the
    // first cycle already has to move both free notes.
    setNotesOnSteps (lane, { 0, 1, 2, 3 });
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // 61 is outside both range and scale, so a repitch of this note could not go unnoticed.
        lane.getNotes()[1].locked = true;
        lane.getNotes()[2].empty = true;
    }

    lane.setPitchInfinityActive (true);
    lane.getDice().setInfinityPitchRange ({ 62, 69 });

    std::set<int> pitchesSeen;

    for (int cycle = 1; cycle <= 12; ++cycle)
    {
        rig.renderIntoCycle (cycle);
        const auto& notes = lane.getNotes();

        EXPECT_EQ (notes[1].pitch, 61) << "the locked note keeps its pitch";
        EXPECT_EQ (notes[2].pitch, 62) << "the empty note keeps its pitch";

        for (std::size_t i : { 0u, 3u })
        {
            EXPECT_GE (notes[i].pitch, 62);
            EXPECT_LE (notes[i].pitch, 69);
            EXPECT_TRUE (lane.getScale().isInScale (notes[i].pitch)) << int (notes[i].pitch);
            pitchesSeen.insert (notes[i].pitch);
        }
    }

    // C major has five pitches from 62 to 69, and two notes over twelve cycles give 24 draws, so
    // this is a loose bound.
    EXPECT_GT (pitchesSeen.size(), 2u) << "the pitches vary";
    deliverPostedNotifications();
}

TEST (KSSequencerEvolving, aRemixLoaderRunsOnceAtTheNextStepEvenWhenTheLaneIsNotSelected)
{
    EvolvingRig rig;
    EvolvingRig::setSelected (rig.lane(), false);
    rig.render (samplesPerStep / 2, 512);

    struct CountingLoader : KSRemixLoader
    {
        CountingLoader (int& counter, int amount) : runs (counter), step (amount) {}
        void runRemixLoader (KSSequencer&) noexcept override  { runs += step; }
        int& runs;
        int step;
    };

    int runs = 0;
    // The amounts tell the loaders apart in one counter: 1 would mean the first ran, 11 both, and
    // 20 the second twice.
    CountingLoader first (runs, 1), second (runs, 10);
    rig.lane().setRemixLoader (&first);
    rig.lane().setRemixLoader (&second);   // replaces the first
    EXPECT_TRUE (rig.lane().hasRemixLoader());

    rig.render (samplesPerStep / 4, 512);
    EXPECT_EQ (runs, 0) << "still inside the step";

    // The position goes from 4500 to 22500, across the step boundaries at 6000, 12000 and 18000.
    // The loader runs at just one of them, because the lane drops it after the run.
    rig.render (3 * samplesPerStep, 512);
    EXPECT_EQ (runs, 10);
    EXPECT_FALSE (rig.lane().hasRemixLoader());
}

TEST (KSSequencerEvolving, disintegrationClearsAQuarterOfTheStepsPerCycleAndThenEverything)
{
    Rig rig;
    auto& lane = rig.lane();
    EvolvingListener listener;
    lane.addListener (&listener);

    // Sixteen occupied steps over four infinity steps: the first three cycles leave 12, 8 and 4,
    // and the fourth clears the rest.
    setNotesOnSteps (lane, { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 });
    prepareRiffInfinity (lane, KSInfinityMode::disintegration, 4);
    lane.setInfinityActive (true);
    // The host keeps its own mode and step count, set here to match the lane.
    rig.host.riffInfinityMode = KSInfinityMode::disintegration;
    rig.host.riffInfinitySteps = 4;
    listener.take();

    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        lane.disintegrateSequence();
        EXPECT_EQ (stepsWithNotes (lane).size(), 16u - 4u * static_cast<std::size_t> (cycle)) << "cycle " << cycle;
        EXPECT_EQ (lane.getInfinityLoopValue(), cycle);
        // The loop is told during the call itself, ahead of the other notifications, so it is read
        // before the posted ones are delivered.
        EXPECT_EQ (listener.calls.front(), "growLoop 0 " + std::to_string (cycle));
        deliverPostedNotifications();
        listener.take();
    }

    lane.disintegrateSequence();

    EXPECT_TRUE (lane.getNotes().empty());
    EXPECT_FALSE (lane.isInfinityActive());
    EXPECT_EQ (listener.take(), (std::vector<std::string> { "infinityActive 0 0", "infinityLoop 0 0" }))
        << "the final cycle tells no loop of its own";
    EXPECT_TRUE (rig.host.riffInfinityCalls.empty()) << "the model is switched off by a posted call";

    deliverPostedNotifications();

    ASSERT_EQ (rig.host.riffInfinityCalls.size(), 1u);
    EXPECT_EQ (rig.host.riffInfinityCalls[0].mode, KSInfinityMode::disintegration);
    EXPECT_EQ (rig.host.riffInfinityCalls[0].steps, 4);
    EXPECT_FALSE (rig.host.riffInfinityCalls[0].active);
    EXPECT_EQ (listener.take(), (std::vector<std::string> { "steps", "notes" }));

    lane.removeListener (&listener);
}

TEST (KSSequencerEvolving, lockedGategridBlocksSurviveDisintegrationAndGrowth)
{
    for (auto mode : { KSInfinityMode::disintegration, KSInfinityMode::grow })
    {
        Rig rig;
        auto& lane = rig.lane();

        // Eight blocks of four steps: block 0 holds steps 0-3, block 5 steps 20-23.
        setNotesOnSteps (lane, { 0, 2, 5, 9, 13, 21, 26 });
        lane.setGategridBlockLocked (0, true);
        lane.setGategridBlockLocked (5, true);
        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());

            // Volumes run from 90 to 121 with no repeats, so a step that was reset or took
            // another's value fails the comparison below.
            for (int s = 0; s < 32; ++s)
                lane.getSteps()[static_cast<std::size_t> (s)].volume = static_cast<std::uint8_t> (90 + s);
        }

        const auto steps = lane.getSteps();
        prepareRiffInfinity (lane, mode, 4);

        // Four cycles at four infinity steps make a complete run, including the final cycle that
        // clears whatever is not locked.
        for (int cycle = 0; cycle < 4; ++cycle)
        {
            if (mode == KSInfinityMode::grow)
                lane.growSequence();
            else
                lane.disintegrateSequence();
        }

        const auto kept = stepsWithNotes (lane);

        for (int s : { 0, 2, 21 })
            EXPECT_EQ (kept.count (s), 1u) << "mode " << int (mode) << ", step " << s;

        for (int s : { 1, 3, 20, 22, 23 })
            EXPECT_EQ (kept.count (s), 0u) << "mode " << int (mode) << ": nothing new in a locked block, step " << s;

        for (int s : { 0, 1, 2, 3, 20, 21, 22, 23 })
            EXPECT_EQ (lane.getSteps()[static_cast<std::size_t> (s)], steps[static_cast<std::size_t> (s)]) << "mode " << int (mode) << ", step " << s;

        // Disintegration has one possible outcome, the notes in locked blocks. Growth places its
        // notes by chance in the open blocks, so no full set can be expected there.
        if (mode == KSInfinityMode::disintegration)
        {
            EXPECT_EQ (kept, (std::set<int> { 0, 2, 21 }));
        }

        deliverPostedNotifications();
    }
}

TEST (KSSequencerEvolving, aRiffLockedLaneIsLeftAsItIs)
{
    Rig rig;
    auto& lane = rig.lane();
    setNotesOnSteps (lane, { 1, 5, 9 });
    lane.setLocked (true);
    const auto notes = lane.getNotes();

    for (auto mode : { KSInfinityMode::disintegration, KSInfinityMode::grow })
    {
        prepareRiffInfinity (lane, mode, 2);

        // Three passes outrun the two infinity steps, so the final cycle, which would switch the
        // mode off and post a call to the host, is covered too.
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            lane.disintegrateSequence();
            lane.growSequence();
        }

        EXPECT_EQ (lane.getNotes(), notes);
        EXPECT_EQ (lane.getInfinityLoopValue(), 0);
    }

    deliverPostedNotifications();
    EXPECT_TRUE (rig.host.riffInfinityCalls.empty());
}

TEST (KSSequencerEvolving, growthBuildsARiffOfFreeOneStepNotesAndThenSwitchesItselfOff)
{
    Rig rig;
    auto& lane = rig.lane();
    EvolvingListener listener;
    lane.addListener (&listener);
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getScale().setType (3);
    }

    lane.getDice().setPitchRange (60, 72);
    prepareRiffInfinity (lane, KSInfinityMode::grow, 4);
    lane.setInfinityActive (true);    // grow mode: the lane starts empty
    rig.host.riffInfinityMode = KSInfinityMode::grow;
    rig.host.riffInfinitySteps = 4;
    ASSERT_TRUE (lane.getNotes().empty());
    listener.take();

    for (int cycle = 1; cycle <= 4; ++cycle)
    {
        const auto before = lane.getNotes().size();
        lane.growSequence();

        // A cycle is allowed to add nothing, so the count merely must not fall.
        EXPECT_GE (lane.getNotes().size(), before) << "cycle " << cycle;
        EXPECT_EQ (listener.calls.back(), "notes");
        listener.take();
    }

    EXPECT_FALSE (lane.getNotes().empty());
    EXPECT_FALSE (lane.isInfinityActive());

    std::set<int> steps;

    for (const auto& note : lane.getNotes())
    {
        EXPECT_EQ (note.length, 100);
        EXPECT_EQ (note.step % 100, 0);
        EXPECT_LT (note.step, 3200);
        EXPECT_GE (note.pitch, 60);
        EXPECT_LE (note.pitch, 72);
        EXPECT_TRUE (lane.getScale().isInScale (note.pitch)) << int (note.pitch);
        // insert reports false for a step already in the set, which exposes two notes on one step.
        EXPECT_TRUE (steps.insert (note.step / 100).second) << "one note per step";
    }

    deliverPostedNotifications();
    ASSERT_EQ (rig.host.riffInfinityCalls.size(), 1u);
    EXPECT_EQ (rig.host.riffInfinityCalls[0].mode, KSInfinityMode::grow);
    EXPECT_FALSE (rig.host.riffInfinityCalls[0].active);

    lane.removeListener (&listener);
}

TEST (KSSequencerEvolving, growthFavoursTheFirstStepsOfAnEmptyRiff)
{
    Rig rig;
    auto& lane = rig.lane();
    int notesInFirstSix = 0;
    int notesInAll = 0;

    for (int round = 0; round < 200; ++round)
    {
        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            lane.getNotes().clear();
        }

        // With one infinity step a single call is a whole growth run, and resetting the loop makes
        // each round start like the first.
        prepareRiffInfinity (lane, KSInfinityMode::grow, 1);
        lane.setInfinityLoopValue (0);
        lane.growSequence();

        for (const auto& note : lane.getNotes())
        {
            notesInFirstSix += note.step < 600 ? 1 : 0;
            ++notesInAll;
        }
    }

    // Guards the division below. The weighting gives the first six steps 18 of 44 entries, about
    // 0.41, while an even spread gives about 0.19; 0.3 separates the two with room for chance.
    ASSERT_GT (notesInAll, 0);

    // Each of steps 0-5 stands three times among 44 entries: well above their 6 / 32 share.
    EXPECT_GT (static_cast<double> (notesInFirstSix) / notesInAll, 0.3);
    deliverPostedNotifications();
}
