/*
 * Pins down what a lane does when its playback settings change: the value it stores after
 * limiting, the listener calls it makes and their order, and the parameters it pushes to the host.
 * Each test typically builds a new fixture, calls setters and compares the recorded call strings
 * with an exact list, so an extra or missing notification fails as surely as a wrong value. Some
 * tests set the lane's inner playback state directly, or render audio, to check how a change acts
 * on a lane in motion. Where a setter takes a final flag, passing false silences the listener but
 * still stores the value.
 */
#include "KSSequencerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KSSequencerTest;

namespace
{
    /** A stopped, un-previewed lane with a recording listener. */
    struct Fixture
    {
        // The playhead is stopped first, so tests begin with a lane that is not heard and must
        // start it themselves to see restart behaviour.
        Fixture()
        {
            rig.playhead.setPlaying (false, false);
            lane.addListener (&listener);
        }

        // The listener member is destroyed before the rig, so it has to be unregistered here or
        // the lane would be left with a pointer to a dead object.
        ~Fixture()
        {
            lane.removeListener (&listener);
        }

        // Keeps the pushes of one parameter in the order they came, so a test can count them
        // without being disturbed by pushes of other parameters.
        std::vector<std::pair<KSMidiCommandId, std::uint8_t>> pushes (const char* identifier) const
        {
            std::vector<std::pair<KSMidiCommandId, std::uint8_t>> result;

            for (const auto& p : rig.host.riffPushes)
                if (p.first == makeMidiCommandId (identifier))
                    result.push_back (p);

            return result;
        }

        Rig rig;
        // Refers into the rig, which must therefore stay declared above it.
        InspectableLane& lane = rig.lane();
        RecordingListener listener;
    };

    using Calls = std::vector<std::string>;
}

//==============================================================================
TEST (KSSequencerPlaybackSettings, theStepCountStaysThirtyTwoAndNothingIsTold)
{
    Fixture f;
    addStepNotes (f.lane, 4);

    // Values below and above 32 are tried, and each is dropped without trimming notes, moving the
    // range or pushing a parameter.
    for (const auto count : { 16, 0, 64, 255 })
        f.lane.setStepsCount (static_cast<std::uint8_t> (count));

    EXPECT_EQ (f.lane.getStepsCount(), 32);
    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 0, 31 }));
    EXPECT_EQ (f.lane.getNotes().size(), 4u);
    EXPECT_TRUE (f.listener.calls.empty());
    EXPECT_TRUE (f.rig.host.riffPushes.empty());
}

TEST (KSSequencerPlaybackSettings, switchingToATripletQuantisationExtendsARangeEndingOnTheLastStep)
{
    Fixture f;

    // The lane starts on value 9 with the range 0 to 31, and 10 is a triplet. The end moves to 32,
    // which makes 33 steps or eleven whole groups of three. The range is reported before the
    // quantisation.
    f.lane.setQuantization (10, true);
    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 0, 32 }));
    EXPECT_EQ (f.lane.getStepsCount(), 32);
    EXPECT_EQ (f.listener.calls, (Calls { "range 0 0 32", "quantization 0 10" }));

    f.listener.calls.clear();
    // Going back to a straight value does not undo the extension, so the end stays on 32 and only
    // the quantisation is told.
    f.lane.setQuantization (9, true);
    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 0, 32 }));
    EXPECT_EQ (f.listener.calls, (Calls { "quantization 0 9" }));
    EXPECT_EQ (f.pushes ("quantization").size(), 2u);
}

TEST (KSSequencerPlaybackSettings, quantisationChangesWithinOneKindNeverTouchTheRange)
{
    struct Case
    {
        KSNoteLength from, to;
    };

    // The first and last pair stay among straight values, the two in the middle among triplets.
    const Case cases[] = { { 9, 7 }, { 4, 6 }, { 10, 12 }, { 13, 0 } };

    for (const auto& c : cases)
    {
        Fixture f;
        // The field is written directly, because reaching a triplet such as 4 through the setter
        // would already extend the range.
        f.lane.quantization = c.from;
        f.lane.setQuantization (c.to, false);
        EXPECT_EQ (f.lane.getQuantization(), c.to);
        EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 0, 31 })) << int (c.from) << " to " << int (c.to);
        EXPECT_TRUE (f.listener.calls.empty());
    }
}

TEST (KSSequencerPlaybackSettings, theTripletValuesHaveStepGroupsOfThree)
{
    // The loop also covers 14, which setQuantization ignores; the lookups still answer for it, as
    // a straight value with groups of four.
    for (int q = 0; q < 16; ++q)
    {
        const auto triplet = q == 4 || q == 6 || q == 8 || q == 10 || q == 12;
        EXPECT_EQ (KSNoteLengths::isTriplet (static_cast<KSNoteLength> (q)), triplet) << q;
        EXPECT_EQ (KSNoteLengths::getStepGroup (static_cast<KSNoteLength> (q)), triplet ? 3 : 4) << q;
    }

    EXPECT_STREQ (KSNoteLengths::names[KSNoteLengths::sixteenth], "1/16");
    EXPECT_STREQ (KSNoteLengths::names[10], "1/16T");
}

TEST (KSSequencerPlaybackSettings, aTripletSwitchLeavesARangeThatEndsEarlier)
{
    Fixture f;
    // With the end on 15 the range holds 16 steps, which is no multiple of three, and it still
    // stays as it is: the switch does not round a range to whole groups.
    f.lane.setRangeEnd (15, false);
    f.lane.setQuantization (8, false);
    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 0, 15 }));
}

TEST (KSSequencerPlaybackSettings, aQuantisationThatNamesNoNoteLengthIsIgnored)
{
    Fixture f;

    // Such values are dropped, not limited to the nearest length, so the lane keeps its initial 9
    // and neither listener nor host hears of it.
    for (const auto q : { 14, 99, 255 })
        f.lane.setQuantization (static_cast<KSNoteLength> (q), true);

    EXPECT_EQ (f.lane.getQuantization(), 9);
    EXPECT_TRUE (f.listener.calls.empty());
    EXPECT_TRUE (f.rig.host.riffPushes.empty());
}

//==============================================================================
TEST (KSSequencerPlaybackSettings, rangeEdgesThatWouldCrossAreIgnored)
{
    Fixture f;
    f.lane.setRange ({ 4, 20 });
    f.listener.calls.clear();

    // Start 21 would pass the end 20, and end 3 would fall before the start 4. The whole call is
    // dropped; the edge is not moved as far as it could go.
    f.lane.setRangeStart (21, true);
    f.lane.setRangeEnd (3, true);
    f.lane.setRangeEnd (128, true);   // beyond the step records
    f.lane.setRangeStart (4, true);   // unchanged
    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 4, 20 }));
    EXPECT_TRUE (f.listener.calls.empty());

    // A start equal to the end is allowed and gives a range of one step. The following end change
    // is stored but silent, so the one recorded call still shows 20 to 20.
    f.lane.setRangeStart (20, true);
    f.lane.setRangeEnd (127, false);
    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 20, 127 }));
    EXPECT_EQ (f.listener.calls, (Calls { "range 0 20 20" }));
}

TEST (KSSequencerPlaybackSettings, aRangeWithoutStepsIsNeverStored)
{
    Fixture f;

    // An end before the start would give the renderer a range length of 0 or a wrapped one.
    const KSSequencerRange invalid[] = { { 5, 4 }, { 31, 0 }, { 0, 200 }, { 128, 128 }, { 255, 0 } };

    // setRange drops these ranges whole, whereas sanitised() repairs them.
    for (const auto& r : invalid)
    {
        EXPECT_FALSE (r.isValid());
        EXPECT_EQ (r.getLength(), 0);
        f.lane.setRange (r);
    }

    EXPECT_EQ (f.lane.getRange(), (KSSequencerRange { 0, 31 }));
    EXPECT_TRUE (f.listener.calls.empty());

    // The longest range has 128 steps, one more than its largest index.
    f.lane.setRange ({ 0, 127 });
    EXPECT_EQ (f.lane.getRange().getLength(), 128);
    EXPECT_EQ (f.listener.calls, (Calls { "range 0 0 127" }));
}

TEST (KSSequencerPlaybackSettings, aStoredRangeIsSanitisedToTheNearestValidOne)
{
    struct Case
    {
        KSSequencerRange stored, expected;
    };

    // Edges are limited to 127 and reversed ones are swapped, not collapsed to one step: 20 to 3
    // becomes 3 to 20, and 200 to 150 becomes 127 to 127.
    const Case cases[] = {
        { { 0, 31 }, { 0, 31 } },
        { { 5, 4 }, { 4, 5 } },
        { { 20, 3 }, { 3, 20 } },
        { { 0, 200 }, { 0, 127 } },
        { { 200, 150 }, { 127, 127 } },
        { { 7, 7 }, { 7, 7 } },
    };

    for (const auto& c : cases)
    {
        const auto result = c.stored.sanitised();
        EXPECT_EQ (result, c.expected) << int (c.stored.start) << "-" << int (c.stored.end);
        EXPECT_TRUE (result.isValid());
    }
}

TEST (KSSequencerPlaybackSettings, aRangeChangeRestartsTheLaneOnlyWhileItIsHeard)
{
    {
        Fixture f;
        // On a stopped lane the range is stored without asking the renderer for anything.
        f.lane.setRange ({ 2, 9 });
        EXPECT_FALSE (f.lane.resyncRequested);
        EXPECT_FALSE (f.lane.flushRequested);
    }

    {
        Fixture f;
        f.rig.playhead.setPlaying (true, false);
        // While playing, both requests are raised: the flush ends notes that are sounding, and the
        // resync makes the lane find its place in the new range. The silent flag does not hold
        // them back.
        f.lane.setRangeStart (2, false);
        EXPECT_TRUE (f.lane.resyncRequested);
        EXPECT_TRUE (f.lane.flushRequested);
    }
}

TEST (KSSequencerPlaybackSettings, aRangeChangeRendersInsideTheNewRange)
{
    Rig rig;
    addStepNotes (rig.lane(), 32);
    // Renders far enough for a note to be sounding, so that the range change has something to
    // flush.
    rig.render (1000);

    rig.lane().setRange ({ 8, 9 });
    const auto events = rig.render (24000);

    std::vector<int> notes;

    for (const auto& e : events)
        if (e.isNoteOn())
            notes.push_back (e.note());

    // The sounding note is flushed and the lane plays steps 8 and 9 from the position it finds.
    ASSERT_FALSE (events.empty());
    EXPECT_TRUE (events[0].isNoteOff());
    // The pitches are 60 plus the step number, so 68 and 69 stand for steps 8 and 9. The
    // alternation shows that the lane loops over just these two steps.
    EXPECT_EQ (notes, (std::vector<int> { 68, 69, 68, 69, 68 }));
}

TEST (KSSequencerPlaybackSettings, aPingPongLaneHoldingAnEndStepTurnsIntoAWiderRange)
{
    Fixture f;
    f.lane.setMotion (KSMotion::pingPong, false);

    // Holding the last step on the way forward: the range grows past it, so the lane goes on.
    f.lane.currentStep = 31;
    // An increment of 0 is the holding state, and the backward flag gives the direction the lane
    // would take afterwards. Moving the end from 31 to 40 cancels the pending turn, so the flag
    // flips to forward and the increment becomes 1.
    f.lane.stepIncrement = 0;
    f.lane.pingPongBackward = true;
    f.lane.setRangeEnd (40, false);
    EXPECT_FALSE (f.lane.pingPongBackward);
    EXPECT_EQ (f.lane.stepIncrement, 1);

    // Holding the first step: the range grows below it, so the lane goes back.
    f.lane.setRange ({ 10, 40 });
    // The mirror case: the lane holds step 10 and is due to go forward. Lowering the start to 5
    // opens steps below it, so it moves on backwards with an increment of -1.
    f.lane.currentStep = 10;
    f.lane.stepIncrement = 0;
    f.lane.pingPongBackward = false;
    f.lane.setRangeStart (5, false);
    EXPECT_TRUE (f.lane.pingPongBackward);
    EXPECT_EQ (f.lane.stepIncrement, -1);

    // A narrower range does not turn it.
    f.lane.currentStep = 5;
    f.lane.stepIncrement = 0;
    // The held step 5 now lies outside the range, and the hold is still left in place.
    f.lane.setRangeStart (6, false);
    EXPECT_EQ (f.lane.stepIncrement, 0);
}

//==============================================================================
TEST (KSSequencerPlaybackSettings, motionSetsTheDirectionAndPingPongKeepsItWhilePlaying)
{
    Fixture f;

    // The backward flag and the increment change together here; the renderer state would
    // contradict itself if a setter updated only one of them.
    f.lane.setMotion (KSMotion::backwards, true);
    EXPECT_TRUE (f.lane.pingPongBackward);
    EXPECT_EQ (f.lane.stepIncrement, -1);

    f.lane.setMotion (KSMotion::pingPong, true);   // stopped: starts forward
    EXPECT_FALSE (f.lane.pingPongBackward);
    EXPECT_EQ (f.lane.stepIncrement, 1);

    f.lane.setMotion (KSMotion::backwards, false);
    f.rig.playhead.setPlaying (true, false);
    // The lane was already moving backwards when ping-pong was chosen, and turning it forward in
    // mid-play would make it jump in direction.
    f.lane.setMotion (KSMotion::pingPong, false);   // playing: goes on backwards
    EXPECT_TRUE (f.lane.pingPongBackward);
    EXPECT_EQ (f.lane.stepIncrement, -1);

    f.lane.setMotion (KSMotion::forward, false);
    EXPECT_FALSE (f.lane.pingPongBackward);
    EXPECT_EQ (f.lane.stepIncrement, 1);

    EXPECT_EQ (f.listener.calls, (Calls { "motion 0 1", "motion 0 2" }));
    // Five motion changes give five pushes although just two of them tell the listener: the flag
    // governs the listener, not the host.
    EXPECT_EQ (f.pushes ("motion-direction").size(), 5u);
}

TEST (KSSequencerPlaybackSettings, shuffleSetsTheSplitOfEachDoubleNote)
{
    Fixture f;
    f.lane.setShuffle (100, true);
    // The split is 0.5 plus the shuffle divided by 400: 100 gives 0.75, and 40 gives 0.6.
    EXPECT_EQ (f.lane.getShuffleSplit(), 0.75);
    f.lane.setShuffle (40, false);
    EXPECT_DOUBLE_EQ (f.lane.getShuffleSplit(), 0.6);
    // Repeats the stored value, so it neither tells nor pushes, even with the flag set.
    f.lane.setShuffle (40, true);

    EXPECT_EQ (f.listener.calls, (Calls { "shuffle 0 100" }));
    EXPECT_EQ (f.pushes ("shuffle").size(), 2u);
}

TEST (KSSequencerPlaybackSettings, theTuneOffsetIsLimitedBeforeItIsCompared)
{
    Fixture f;
    f.lane.setTuneOffset (30, true);
    EXPECT_EQ (f.lane.getTuneOffset(), 24);
    // 25 is first limited to 24 and then equals the stored offset, so nothing is told. Comparing
    // before limiting would report a change that did not happen.
    f.lane.setTuneOffset (25, true);
    f.lane.setTuneOffset (-100, false);
    EXPECT_EQ (f.lane.getTuneOffset(), -24);
    EXPECT_EQ (f.listener.calls, (Calls { "tune 0 24" }));
}

TEST (KSSequencerPlaybackSettings, thePlaybackSpeedIsLimitedAndNearlyEqualValuesAreIgnored)
{
    Fixture f;
    // Speeds are held between 0.5 and 2. The later 3.0 also limits to 2 and therefore counts as no
    // change.
    f.lane.setPlaybackSpeedMultiplier (4.0);
    EXPECT_EQ (f.lane.getPlaybackSpeedMultiplier(), 2.0);
    f.lane.setPlaybackSpeedMultiplier (3.0);
    f.lane.setPlaybackSpeedMultiplier (2.0 + 1e-16);
    // NaN is dropped and the old speed stays; a stored NaN would spread through every calculation
    // made with it.
    f.lane.setPlaybackSpeedMultiplier (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (f.lane.getPlaybackSpeedMultiplier(), 2.0);
    f.lane.setPlaybackSpeedMultiplier (0.1);
    EXPECT_EQ (f.lane.getPlaybackSpeedMultiplier(), 0.5);
    EXPECT_EQ (f.listener.calls, (Calls { "speed 0 2", "speed 0 0.5" }));
}

TEST (KSSequencerPlaybackSettings, theOctaveStateMovesTheNotesWhenAsked)
{
    Fixture f;
    addNote (f.lane, 0, 100, 60);

    // The notes move by twelve semitones for each state of difference from the current one: 2 to 3
    // lifts 60 to 72, and 3 to 1 lowers 72 to 48.
    f.lane.setOctaveState (3, true, true);
    EXPECT_EQ (f.lane.getNotes()[0].pitch, 72);
    f.lane.setOctaveState (1, true, false);
    EXPECT_EQ (f.lane.getNotes()[0].pitch, 48);
    // With the second argument false only the state changes, and the pitch stays at 48.
    f.lane.setOctaveState (2, false, true);
    EXPECT_EQ (f.lane.getNotes()[0].pitch, 48);
    EXPECT_EQ (f.lane.getOctaveState(), 2);

    EXPECT_EQ (f.listener.calls, (Calls { "notes", "octave 0 3", "notes", "octave 0 2" }));
}

TEST (KSSequencerPlaybackSettings, transposingRemovesNotesThatWouldLeaveTheMidiRange)
{
    Fixture f;
    addNote (f.lane, 0, 100, 60);
    addNote (f.lane, 100, 100, 120);
    {
        const KSRecursiveLock::ScopedLockType sl (f.lane.getLock());
        // A lock does not shield a note from transposing: this one moves from 60 to 72 and keeps
        // its lock.
        f.lane.getNotes()[0].locked = true;
    }

    // The second note would reach 132, above the MIDI limit of 127, so it is removed; limiting it
    // would change its interval to the others.
    f.lane.transpose (12);
    ASSERT_EQ (f.lane.getNotes().size(), 1u);
    EXPECT_EQ (f.lane.getNotes()[0].pitch, 72);
    EXPECT_TRUE (f.lane.getNotes()[0].locked);

    // A shift of 0 returns without a notification.
    f.lane.transpose (0);
    EXPECT_EQ (f.listener.calls, (Calls { "notes" }));
}

TEST (KSSequencerPlaybackSettings, bypassSwitchesTellAndPushTheirParameters)
{
    Fixture f;
    // The volume bypass is on at first, so switching it off is the change and the repeat is
    // ignored.
    f.lane.setBypassVolume (false);
    f.lane.setBypassVolume (false);
    f.lane.setBypassDensity (true);
    f.lane.setBypassBend (true);
    f.lane.setBypassBend (true);

    EXPECT_EQ (f.listener.calls, (Calls { "bypassVolume 0 0", "bypassDensity 0 1", "bypassBend 0 1" }));
    // Density and bend each push one parameter; the volume bypass tells the listener but pushes
    // nothing.
    EXPECT_EQ (f.rig.host.riffPushes.size(), 2u);
    EXPECT_EQ (f.pushes ("mode-density-bypass").size(), 1u);
    EXPECT_EQ (f.pushes ("mode-bend-bypass").size(), 1u);
}

TEST (KSSequencerPlaybackSettings, theModeAndTheShowScaleSwitchTellTheirListeners)
{
    Fixture f;
    // Repeats of a mode or switch are silent, and neither setting reaches the host as a riff
    // parameter.
    f.lane.setMode (KSMode::bend);
    f.lane.setMode (KSMode::bend);
    f.lane.setShowScaleActive (true);
    f.lane.setShowScaleActive (true);

    EXPECT_EQ (f.lane.getMode(), KSMode::bend);
    EXPECT_TRUE (f.lane.isShowScaleActive());
    EXPECT_EQ (f.listener.calls, (Calls { "mode 0 4", "showScale 0 1" }));
    EXPECT_TRUE (f.rig.host.riffPushes.empty());
}

TEST (KSSequencerPlaybackSettings, aResetByModeClearsOnlyWhatThatModeEdits)
{
    // Fills one note, one bend and a step with both locks set, writing the lists directly so that
    // no listener call mixes with those of the reset.
    const auto prepare = [] (InspectableLane& lane)
    {
        addNote (lane, 0, 100, 60);
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getSteps()[3] = { 50, 4, true, true };
        lane.getBends().push_back ({ 0, 2, 6, 2 });
    };

    {
        Fixture f;
        prepare (f.lane);
        // These modes have nothing of their own to clear, and 9 stands for a value outside the
        // handled ones; each leaves the lane untouched and silent.
        f.lane.setResetByMode (KSMode::all);
        f.lane.setResetByMode (KSMode::duration);
        f.lane.setResetByMode (static_cast<KSMode> (9));
        EXPECT_EQ (f.lane.getNotes().size(), 1u);
        EXPECT_EQ (f.lane.getBends().size(), 1u);
        EXPECT_EQ (f.lane.getSteps()[3].density, 4);
        EXPECT_TRUE (f.listener.calls.empty());
    }

    {
        Fixture f;
        prepare (f.lane);
        f.lane.setResetByMode (KSMode::pitch);
        EXPECT_TRUE (f.lane.getNotes().empty());
        EXPECT_EQ (f.lane.getBends().size(), 1u);
        // The pitch reset removes notes only; the step keeps its volume of 50 and the bend
        // survives.
        EXPECT_EQ (f.lane.getSteps()[3].volume, 50);
        EXPECT_EQ (f.listener.calls, (Calls { "notes" }));
    }

    {
        Fixture f;
        prepare (f.lane);
        f.lane.setResetByMode (KSMode::volume);
        f.lane.setResetByMode (KSMode::density);

        // The resets reach each step, not just the edited one, yet each gives a single
        // notification for the whole lane.
        for (const auto& step : f.lane.getSteps())
        {
            EXPECT_EQ (step.volume, 100);
            EXPECT_EQ (step.density, 1);
        }

        EXPECT_TRUE (f.lane.getSteps()[3].lockVolume);   // locks are not consulted nor changed
        EXPECT_EQ (f.lane.getNotes().size(), 1u);
        EXPECT_EQ (f.listener.calls, (Calls { "steps", "steps" }));
    }

    {
        Fixture f;
        prepare (f.lane);
        f.lane.setResetByMode (KSMode::bend);
        EXPECT_TRUE (f.lane.getBends().empty());
        EXPECT_EQ (f.lane.getNotes().size(), 1u);
        EXPECT_EQ (f.listener.calls, (Calls { "bends" }));
    }
}

//==============================================================================
TEST (KSSequencerPlaybackSettings, riffInfinitySettersTellAndPushTheirParameters)
{
    Fixture f;
    f.lane.setInfinityMode (KSInfinityMode::disintegration);
    f.lane.setInfinityMode (KSInfinityMode::disintegration);
    f.lane.setInfinitySteps (4);
    f.lane.setInfinityLoopValue (3);
    f.lane.setInfinityLoopValue (3);
    // Unlike the setter, a reset tells the listener each time, even when the loop value is already
    // 0.
    f.lane.resetInfinityLoop();
    f.lane.resetInfinityLoop();

    EXPECT_EQ (f.listener.calls, (Calls { "infinityMode 0 1", "infinitySteps 0 4", "infinityLoop 0 3",
                                          "infinityLoop 0 0", "infinityLoop 0 0" }));
    EXPECT_EQ (f.pushes ("infinity-mode").size(), 1u);
    EXPECT_EQ (f.pushes ("infinity-counter").size(), 1u);
}

TEST (KSSequencerPlaybackSettings, anInfinityStepCountOfZeroIsTakenAsOne)
{
    Fixture f;
    f.lane.setInfinitySteps (5);
    // Zero is raised to 1 before the comparison, so the second zero finds 1 stored and stays
    // silent.
    f.lane.setInfinitySteps (0);
    EXPECT_EQ (f.lane.getInfinitySteps(), 1);
    f.lane.setInfinitySteps (0);

    EXPECT_EQ (f.listener.calls, (Calls { "infinitySteps 0 5", "infinitySteps 0 1" }));
}

TEST (KSSequencerPlaybackSettings, switchingGrowOnEmptiesTheLaneWithoutPatternNotifications)
{
    Fixture f;
    addStepNotes (f.lane, 8);
    {
        const KSRecursiveLock::ScopedLockType sl (f.lane.getLock());
        // The step gets locks as well, to show that growing from an empty lane clears locked
        // values too.
        f.lane.getSteps()[2] = { 10, 3, true, false };
    }
    // A loop value other than 0 makes the reset visible below. The mode is chosen before switching
    // on, because it decides whether the pattern is emptied.
    f.lane.setInfinityLoopValue (2);
    f.lane.setInfinityMode (KSInfinityMode::grow);
    f.listener.calls.clear();

    f.lane.setInfinityActive (true);

    EXPECT_TRUE (f.lane.isInfinityActive());
    EXPECT_TRUE (f.lane.getNotes().empty());
    EXPECT_EQ (f.lane.getSteps()[2], KSStep());
    // The notes vanish while one may be sounding, and its note-off would vanish with them, so the
    // lane asks for a flush.
    EXPECT_TRUE (f.lane.flushRequested);
    EXPECT_EQ (f.lane.getInfinityLoopValue(), 0);
    EXPECT_EQ (f.listener.calls, (Calls { "infinityActive 0 1", "infinityLoop 0 0" }));
    EXPECT_EQ (f.pushes ("infinity-active").size(), 1u);
}

TEST (KSSequencerPlaybackSettings, switchingInfinityOnInAnotherModeKeepsThePattern)
{
    Fixture f;
    addStepNotes (f.lane, 8);
    // The first call resets the loop and tells it although it was already 0; the second finds the
    // switch on and does nothing.
    f.lane.setInfinityActive (true);
    f.lane.setInfinityActive (true);
    EXPECT_EQ (f.lane.getNotes().size(), 8u);
    EXPECT_FALSE (f.lane.flushRequested);
    EXPECT_EQ (f.listener.calls, (Calls { "infinityActive 0 1", "infinityLoop 0 0" }));
}

TEST (KSSequencerPlaybackSettings, stepInfinityCountsAreLimitedAndResetTheirLoop)
{
    Fixture f;

    // Counts are limited to 1 to 16, but the argument is compared before limiting: 40 differs from
    // the stored 16 and is told again, while 16 itself is silent. The loop reset is told ahead of
    // the count.
    f.lane.setVolumeInfinitySteps (0);
    EXPECT_EQ (f.lane.getVolumeInfinity().steps, 1);
    f.lane.setVolumeInfinitySteps (40);
    EXPECT_EQ (f.lane.getVolumeInfinity().steps, 16);
    f.lane.setVolumeInfinitySteps (40);   // limits to the stored count but is not equal to it
    f.lane.setVolumeInfinitySteps (16);

    EXPECT_EQ (f.listener.calls, (Calls { "volumeInfinityLoop 0 0", "volumeInfinitySteps 0 1",
                                          "volumeInfinityLoop 0 0", "volumeInfinitySteps 0 16",
                                          "volumeInfinityLoop 0 0", "volumeInfinitySteps 0 16" }));
}

TEST (KSSequencerPlaybackSettings, eachStepInfinityLaneHasItsOwnSwitchAndCount)
{
    Fixture f;
    f.lane.setPitchInfinityActive (true);
    f.lane.setBendInfinityActive (true);
    f.lane.setBendInfinityActive (true);
    f.lane.setPitchInfinitySteps (3);
    f.lane.setBendInfinitySteps (20);
    // This switch is off already, so the call adds nothing to the list.
    f.lane.setVolumeInfinityActive (false);

    EXPECT_TRUE (f.lane.getPitchInfinity().active);
    EXPECT_TRUE (f.lane.getBendInfinity().active);
    EXPECT_FALSE (f.lane.getVolumeInfinity().active);
    EXPECT_EQ (f.lane.getPitchInfinity().steps, 3);
    EXPECT_EQ (f.lane.getBendInfinity().steps, 16);
    // The order differs by setter: a switch is told before its loop reset, a count after it.
    EXPECT_EQ (f.listener.calls, (Calls { "pitchInfinityActive 0 1", "pitchInfinityLoop 0 0",
                                          "bendInfinityActive 0 1", "bendInfinityLoop 0 0",
                                          "pitchInfinityLoop 0 0", "pitchInfinitySteps 0 3",
                                          "bendInfinityLoop 0 0", "bendInfinitySteps 0 16" }));
}

TEST (KSSequencerPlaybackSettings, switchingPitchInfinityOnCopiesTheDicePitchRangeEachTime)
{
    Fixture f;
    auto& dice = f.lane.getDice();
    dice.setPitchRange (40, 70);

    // A range unlike the dice range is planted first, so that a copy can be told from a value that
    // was simply left alone.
    dice.setInfinityPitchRange ({ 5, 9 });
    f.lane.setPitchInfinityActive (true);
    EXPECT_EQ (dice.getInfinityPitchRange(), juce::Range<int> (40, 70));

    // Already on: the range is taken again.
    dice.setInfinityPitchRange ({ 5, 9 });
    f.lane.setPitchInfinityActive (true);
    EXPECT_EQ (dice.getInfinityPitchRange(), juce::Range<int> (40, 70));

    // Switching off leaves the infinity range alone.
    dice.setInfinityPitchRange ({ 5, 9 });
    f.lane.setPitchInfinityActive (false);
    EXPECT_EQ (dice.getInfinityPitchRange(), juce::Range<int> (5, 9));
}

TEST (KSSequencerPlaybackSettings, aShuffleAboveOneHundredIsTakenAsOneHundred)
{
    Fixture f;
    f.lane.setShuffle (250, true);
    EXPECT_EQ (f.lane.getShuffle(), 100);
    // Without the limit, 250 would give a split of 1.125, beyond the end of the double note.
    EXPECT_DOUBLE_EQ (f.lane.getShuffleSplit(), 0.75);
}
