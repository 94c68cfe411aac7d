/*
 * Exercises the operations that move material between two lanes or within one: copying, remixing,
 * swapping and copying a region. A test fills the lanes, attaches a RecordingListener just before
 * the operation and detaches it after, so the recorded calls belong to that operation alone. Note
 * positions are engine steps, 100 to a step, while bends, volumes and regions count whole steps.
 * The last test runs copies and swaps in opposite directions on two threads to show that the two
 * lane locks cannot block each other.
 */
#include "KSSequencerMidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using midilanetest::Rig;
using midilanetest::Span;
using midilanetest::setNotes;
using midilanetest::spansOf;

namespace
{
    // Appends straight to the note list under the lane's lock, so the notes already there stay and
    // no editing method gets to adjust them. The positions are engine steps and must fit the
    // narrow note fields they are cast to.
    void setLockedNote (KSSequencer& lane, int start, int length, int pitch)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        KSNote note;
        note.step = static_cast<std::uint16_t> (start);
        note.length = static_cast<std::uint16_t> (length);
        note.pitch = static_cast<std::uint8_t> (pitch);
        note.locked = true;
        lane.getNotes().push_back (note);
    }

    // Replaces the whole list as given, without the sorting that appendBend does, so pass the
    // bends in the order the test expects to read back.
    void setBends (KSSequencer& lane, const KSBendList& bends)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getBends() = bends;
    }

    std::vector<std::string> notificationsOf (const KSSequencerTest::RecordingListener& listener)
    {
        return listener.calls;
    }
}

//==============================================================================
TEST (KSSequencerCrossLane, aCopyKeepsWhatTheDestinationsLockedBlockAndLockedNotesHold)
{
    Rig rig (2);
    auto& source = rig.lane (0);
    auto& destination = rig.lane (1);

    // Block 0 of 8 over 32 steps is steps 0-3 (engine steps 0-399).
    destination.setGategridBlockLocked (0, true);
    // A percentage other than 0, so that the reset to 0 after the copy shows.
    destination.setNoteDurationPercent (40);
    setNotes (destination, { { 0, 100, 60 }, { 200, 300, 62 }, { 1000, 100, 65 } });
    setLockedNote (destination, 2000, 100, 70);
    setBends (destination, { { 1, 1, 2, 3 }, { 10, 1, 2, 3 } });
    {
        const KSRecursiveLock::ScopedLockType sl (destination.getLock());
        destination.getGeneratedVolumes()[0] = 11;
        destination.getManualVolumeOverrides()[2] = true;
        destination.getManualVolumeOverrides()[20] = true;
    }

    // The note at 100 lies in locked steps 0-3 and the one at 2000 overlaps the destination's
    // locked note of pitch 70, so neither arrives; those at 1200 and 2400 do. Likewise the bend at
    // step 2 is held off and the one at step 20 comes over.
    setNotes (source, { { 100, 100, 50 }, { 1200, 100, 52 }, { 2000, 100, 70 }, { 2400, 100, 55 } });
    setBends (source, { { 2, 1, 5, 1 }, { 20, 2, 5, 1 } });
    {
        const KSRecursiveLock::ScopedLockType sl (source.getLock());
        source.getGeneratedVolumes()[12] = 99;
    }

    KSSequencerTest::RecordingListener listener;
    destination.addListener (&listener);
    destination.copyMidiFromOther (&source);
    destination.removeListener (&listener);

    // Kept: the notes touching steps 0-3 and the locked note; from the source: what neither
    // touches steps 0-3 nor overlaps a kept note of its pitch.
    EXPECT_EQ (spansOf (destination), (std::vector<Span> { { 0, 100, 60 }, { 200, 300, 62 }, { 1200, 100, 52 },
                                                           { 2000, 100, 70 }, { 2400, 100, 55 } }));
    EXPECT_EQ (destination.getBends(), (KSBendList { { 1, 1, 2, 3 }, { 20, 2, 5, 1 } }));

    // The volumes and override flags follow the same rule per step: 0 and 2 are in the locked
    // block and keep the destination's values, while 12 and 20 take the source's. The source has
    // no override at 20, so the flag there is cleared.
    EXPECT_EQ (destination.getGeneratedVolumes()[0], 11);
    EXPECT_EQ (destination.getGeneratedVolumes()[12], 99);
    EXPECT_TRUE (destination.getManualVolumeOverrides()[2]);
    EXPECT_FALSE (destination.getManualVolumeOverrides()[20]);

    EXPECT_EQ (destination.getNoteDurationPercent(), 0);
    EXPECT_EQ (destination.getNoteLengthScaleDepth(), 0);
    EXPECT_EQ (notificationsOf (listener), (std::vector<std::string> { "notes", "bends" }));

    // The source is read, never changed.
    EXPECT_EQ (spansOf (source).size(), 4u);
}

TEST (KSSequencerCrossLane, aCopiedNoteOnAManuallySetStepTakesThatStepsVolume)
{
    Rig rig (2);
    auto& source = rig.lane (0);
    setNotes (source, { { 500, 100, 60 }, { 600, 100, 62 } });
    {
        const KSRecursiveLock::ScopedLockType sl (source.getLock());
        // Steps 5 and 6 hold the notes at 500 and 600. Both the step volume and the generated
        // volume differ between them, so the result shows which was read: step 5 has the override
        // flag and yields 33, step 6 has none and yields 98 rather than 34.
        source.getSteps()[5].volume = 33;
        source.getSteps()[6].volume = 34;
        source.getGeneratedVolumes()[5] = 99;
        source.getGeneratedVolumes()[6] = 98;
        source.getManualVolumeOverrides()[5] = true;
    }
    ASSERT_TRUE (source.isBypassVolume());

    rig.lane (1).copyMidiFromOther (&source);

    EXPECT_EQ (rig.lane (1).getGeneratedVolumes()[5], 33);   // overridden by hand
    EXPECT_EQ (rig.lane (1).getGeneratedVolumes()[6], 98);   // the generated velocity
}

TEST (KSSequencerCrossLane, remixingALockedLaneOrALaneFromItselfChangesAndTellsNothing)
{
    Rig rig (2);
    setNotes (rig.lane (0), { { 0, 100, 60 }, { 400, 100, 64 } });
    setNotes (rig.lane (1), { { 800, 200, 67 } });

    KSSequencerTest::RecordingListener listener;
    rig.lane (1).addListener (&listener);

    // The calls with the lane itself and with null come before setLocked, so it is not the lane
    // lock that stops them. The last call has a valid source and is stopped by the lock.
    rig.lane (1).remixFromOther (&rig.lane (1));
    rig.lane (1).remixFromOther (nullptr);
    rig.lane (1).setLocked (true);
    rig.lane (1).remixFromOther (&rig.lane (0));

    rig.lane (1).removeListener (&listener);
    EXPECT_EQ (spansOf (rig.lane (1)), (std::vector<Span> { { 800, 200, 67 } }));
    EXPECT_TRUE (listener.calls.empty());
}

TEST (KSSequencerCrossLane, aRemixTakesTheOtherLanesFrameAndDropsTheBendsOutsideLockedBlocks)
{
    Rig rig (2);
    auto& source = rig.lane (0);
    auto& destination = rig.lane (1);

    source.setRange ({ 0, 23 });
    source.setScaleType (5, true);
    source.setKey (3);
    source.getDice().setPitchRange (40, 70);
    setNotes (source, { { 0, 100, 48 }, { 400, 100, 51 }, { 800, 100, 53 }, { 1200, 100, 55 } });

    // Of the three bends, the one at step 5 lies in the locked block and stays; those at 2 and 9
    // go. The source's note at 400 would fall into the same block, so it is not taken over, which
    // leaves starts 0, 800 and 1200.
    destination.setGategridBlockLocked (1, true);   // steps 4-7
    setBends (destination, { { 2, 1, 1, 1 }, { 5, 1, 1, 1 }, { 9, 1, 1, 1 } });

    KSSequencerTest::RecordingListener listener;
    destination.addListener (&listener);
    destination.remixFromOther (&source);
    destination.removeListener (&listener);

    EXPECT_EQ (destination.getBends(), (KSBendList { { 5, 1, 1, 1 } }));
    EXPECT_EQ (destination.getRange(), source.getRange());
    EXPECT_EQ (destination.getScale().getKey(), 3);
    EXPECT_EQ (destination.getScale().getType(), 5);
    EXPECT_EQ (destination.getDice().getPitchRange(), juce::Range<int> (40, 70));

    // The remix re-pitches and re-rolls but never moves a note; the note in locked block 1
    // (400-799) is the destination's own (it had none there).
    std::vector<int> starts;

    for (const auto& s : spansOf (destination))
        starts.push_back (s.start);

    EXPECT_EQ (starts, (std::vector<int> { 0, 800, 1200 }));

    const auto& calls = listener.calls;
    // Just the last three calls are compared, because taking over the range, scale and dice may
    // tell the listener something first.
    const auto tail = std::vector<std::string> (calls.end() - 3, calls.end());
    EXPECT_EQ (tail, (std::vector<std::string> { "steps", "notes", "bends" }));
}

TEST (KSSequencerCrossLane, swappingTwiceRestoresBothLanesExactly)
{
    Rig rig (2);
    auto& a = rig.lane (0);
    auto& b = rig.lane (1);

    setNotes (a, { { 0, 100, 60 }, { 300, 50, 61 } });
    setBends (a, { { 3, 2, 4, 2 } });
    {
        const KSRecursiveLock::ScopedLockType sl (a.getLock());
        a.getGeneratedVolumes()[3] = 7;
        a.getManualVolumeOverrides()[4] = true;
    }
    // Lane a gets a length-scale history and a duration state while b keeps its defaults, so a
    // swap that left either of them behind would show up in stateOf.
    KSSequencer::NoteLengthScaleHistory history;
    history.push_back (a.getNotes());
    a.setNoteLengthScaleState (1, history);
    KSSequencer::NoteDurationState duration;
    duration.percent = 30;
    duration.linked = true;
    duration.notesBeforeDuration = a.getNotes();
    a.restoreNoteDurationState (duration);

    setNotes (b, { { 1600, 400, 72 } });

    // Collects what a swap must carry across. The step records, range and scale are not in the
    // tuple, so this test says nothing about them.
    const auto stateOf = [] (KSSequencer& lane)
    {
        return std::make_tuple (spansOf (lane), lane.getBends(), lane.getGeneratedVolumes(), lane.getManualVolumeOverrides(),
                                lane.getNoteLengthScaleDepth(), lane.getNoteLengthScaleHistory(), lane.getNoteDurationState());
    };

    const auto aBefore = stateOf (a);
    const auto bBefore = stateOf (b);

    a.swapMidiWithOther (&b);
    EXPECT_EQ (stateOf (b), aBefore);
    EXPECT_EQ (stateOf (a), bBefore);

    // The way back is called on b instead of a, so the swap has to work the same from either side.
    b.swapMidiWithOther (&a);
    EXPECT_EQ (stateOf (a), aBefore);
    EXPECT_EQ (stateOf (b), bBefore);

    a.swapMidiWithOther (&a);
    a.swapMidiWithOther (nullptr);
    EXPECT_EQ (stateOf (a), aBefore);
}

TEST (KSSequencerCrossLane, copyingARegionRepeatsItAndReplacesWhatLayInTheDestination)
{
    Rig rig;
    auto& lane = rig.lane();

    for (std::uint8_t s = 0; s < 8; ++s)
        lane.setStep (s, { static_cast<std::uint8_t> (10 + s), 1, false, false }, false, false);

    // The region 0 to 8 excludes its end, so engine steps 0-799 are copied to 800-1599. The note
    // at 700 reaches to 1000: its tail in the destination is cut, leaving 700-800, and its copy at
    // 1500 is also 100 long. The note at 1000 is replaced, and the one at 2000 lies beyond the
    // destination and stays.
    setNotes (lane, { { 0, 100, 60 }, { 300, 200, 62 }, { 700, 300, 64 }, { 1000, 100, 66 }, { 2000, 100, 68 } });
    // The bend at step 2 is copied to step 10. The old bend on steps 9 and 10 lies in the
    // destination and goes.
    setBends (lane, { { 2, 1, 1, 1 }, { 9, 2, 1, 1 } });

    KSSequencerTest::RecordingListener listener;
    lane.addListener (&listener);
    lane.copyRegion ({ 0, 8 }, 8);
    lane.removeListener (&listener);

    EXPECT_EQ (spansOf (lane), (std::vector<Span> { { 0, 100, 60 }, { 800, 100, 60 }, { 300, 200, 62 }, { 1100, 200, 62 },
                                                    { 700, 100, 64 }, { 1500, 100, 64 }, { 2000, 100, 68 } }));
    EXPECT_EQ (lane.getBends(), (KSBendList { { 2, 1, 1, 1 }, { 10, 1, 1, 1 } }));

    for (std::size_t s = 0; s < 8; ++s)
        EXPECT_EQ (lane.getSteps()[s + 8], lane.getSteps()[s]);

    EXPECT_EQ (listener.calls, (std::vector<std::string> { "steps", "notes", "bends" }));
}

TEST (KSSequencerCrossLane, copyingARegionOntoItselfLeavesTheLaneAsItWas)
{
    Rig rig;
    auto& lane = rig.lane();
    const std::vector<Span> notes { { 0, 100, 60 }, { 300, 200, 62 }, { 2000, 100, 68 } };
    setNotes (lane, notes);
    setBends (lane, { { 2, 1, 1, 1 }, { 20, 2, 1, 1 } });
    const auto steps = lane.getSteps();

    // With offset 0 the region is its own destination. A copy that emptied the destination before
    // it had read the region would lose the notes at 0 and 300.
    lane.copyRegion ({ 0, 8 }, 0);

    EXPECT_EQ (spansOf (lane), notes);
    EXPECT_EQ (lane.getBends(), (KSBendList { { 2, 1, 1, 1 }, { 20, 2, 1, 1 } }));
    EXPECT_EQ (lane.getSteps(), steps);
}

TEST (KSSequencerCrossLane, aRegionCopyOutsideTheStepRecordsOrBeyondTheNoteLimitIsRefused)
{
    struct Case
    {
        juce::Range<int> region;
        int offset;
    };

    // The step records run from 0 to 127. The first case would end at 132 and the last at 130, the
    // second would start at -4, and the other two have a region that itself leaves the records at
    // the front or at the back.
    for (const auto& c : { Case { { 120, 128 }, 4 }, Case { { 0, 8 }, -4 }, Case { { -2, 4 }, 8 },
                           Case { { 0, 130 }, 0 }, Case { { 100, 110 }, 20 } })
    {
        SCOPED_TRACE (c.region.getStart());
        Rig rig;
        setNotes (rig.lane(), { { 0, 100, 60 }, { 12000, 400, 62 } });
        const auto steps = rig.lane().getSteps();

        KSSequencerTest::RecordingListener listener;
        rig.lane().addListener (&listener);
        rig.lane().copyRegion (c.region, c.offset);
        rig.lane().removeListener (&listener);

        EXPECT_EQ (spansOf (rig.lane()).size(), 2u);
        EXPECT_EQ (rig.lane().getSteps(), steps);
        EXPECT_TRUE (listener.calls.empty());
    }

    // 128 one-step notes inside the region would become 256.
    Rig full;
    std::vector<Span> many;

    // The starts run from 0 to 1524, so the 128 notes end at 1536, inside the 16 steps (1600
    // engine steps) that are copied.
    for (int i = 0; i < 128; ++i)
        many.push_back ({ i * 12, 12, 60 });

    setNotes (full.lane(), many);
    full.lane().copyRegion ({ 0, 16 }, 16);
    EXPECT_EQ (spansOf (full.lane()), many);
}

TEST (KSSequencerCrossLane, lanesCopyingAndSwappingWithEachOtherOnTwoThreadsNeverDeadlock)
{
    Rig rig (2);
    setNotes (rig.lane (0), { { 0, 100, 60 }, { 400, 100, 62 } });
    setNotes (rig.lane (1), { { 800, 100, 64 } });

    // Being constexpr, it can be read in the lambda without a capture.
    constexpr int rounds = 2000;
    std::atomic<int> finished { 0 };

    const auto work = [&rig, &finished] (int self, int other)
    {
        for (int i = 0; i < rounds; ++i)
        {
            rig.lane (self).copyMidiFromOther (&rig.lane (other));
            rig.lane (self).swapMidiWithOther (&rig.lane (other));
        }

        ++finished;
    };

    // The two threads name the lanes in opposite order, which is the pattern that deadlocks if an
    // operation takes its own lane's lock first and then waits for the other's.
    std::thread first (work, 0, 1);
    std::thread second (work, 1, 0);

    // A lane that held its own lock while waiting for the other's would stop both threads.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (finished.load() < 2 && juce::Time::getMillisecondCounter() < deadline)
    {
        KSMessageThreadQueue::getInstance().deliverPending();   // the edits' notifications
        juce::Thread::sleep (5);
    }

    // Joining a blocked thread would hang the test run, and destroying a joinable std::thread ends
    // the program anyway, so the failure is reported first and the process is then aborted.
    if (finished.load() < 2)
    {
        ADD_FAILURE() << "the cross-lane operations deadlocked";
        std::abort();
    }

    first.join();
    second.join();
}
