/*
 * Covers the edits on a single lane: notes, step records, bends, locks, reversing and pitch focus.
 * A typical test fills the lane with setNotes, applies an edit, then compares the note list in its
 * stored order, the step volumes and the notifications. heard().take() returns the recorded calls
 * and empties the record, so it is also called just before an edit to drop what the setup caused.
 * Note starts and lengths are engine steps, 100 to a step, and the default riff is 32 steps, or
 * 3200. The last two tests check that edits on another thread are told later and wait for the lane
 * lock.
 */
#include "KSEditingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace EditingTest;

namespace
{
    /** Fills the lane with count one-step notes at steps 0, 1, ... of pitches 0, 1, ... (the
        start wraps at 128 steps, so any count up to 128 fits).
    */
    void fillLane (KSSequencer& lane, int count)
    {
        Notes notes;

        for (int i = 0; i < count; ++i)
            notes.push_back ({ (i % 128) * 100, 100, i % 128 });

        setNotes (lane, notes);
    }
}

//==============================================================================
TEST (KSSequencerEditing, eraseRestoresTheDefaultStepsAndRemovesNotesBendsAndOverrides)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });
    lane.appendBend (bend (2, 2));
    // Step 3 gets both lock flags set, yet it comes back as a default KSStep: erase does not spare
    // locked steps. What stops it is the lock of the lane, as the next test shows.
    lane.setStep (3, { 10, 4, true, true }, false, false);
    lane.getManualVolumeOverrides()[5] = true;
    l.heard().take();

    lane.erase();

    EXPECT_TRUE (lane.getNotes().empty());
    EXPECT_TRUE (lane.getBends().empty());
    EXPECT_EQ (lane.getSteps()[3], KSStep());
    EXPECT_FALSE (lane.getManualVolumeOverrides()[5]);
    EXPECT_EQ (volumesOf (lane, 0, 4), (std::vector<int> { 80, 80, 80, 80 }));
    EXPECT_EQ (l.heard().take(), (Calls { "steps", "notes", "bends" }));
}

TEST (KSSequencerEditing, eraseLeavesALockedLaneAlone)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });
    lane.setLocked (true);

    lane.erase();

    EXPECT_EQ (lane.getNotes().size(), 1u);
    EXPECT_TRUE (l.heard().calls.empty());
}

TEST (KSSequencerEditing, clearNotesSilencesEveryStepWhileEraseLeavesThemAtEighty)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 400, 60 } });

    // The zeroed volumes are told with "notes" alone. A listener that shows step volumes has to
    // refresh on that call as well, since no "steps" follows.
    lane.clearNotes();

    EXPECT_TRUE (lane.getNotes().empty());
    for (const auto& step : lane.getSteps())
        ASSERT_EQ (step.volume, 0);
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));

    lane.erase();
    for (const auto& step : lane.getSteps())
        ASSERT_EQ (step.volume, 80);
}

//==============================================================================
TEST (KSSequencerEditing, transposeDropsNotesThatWouldLeaveTheMidiRangeAndMovesLockedNotes)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60, false, true }, { 100, 100, 120 } });

    // 60 + 12 = 72 stays in range, while 120 + 12 = 132 is above 127 and the note is dropped
    // rather than clamped.
    lane.transpose (12);

    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 72, false, true } }));
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));

    // 72 - 73 = -1 drops the locked note too, so a lock gives no protection here. The single
    // "notes" call taken below belongs to this transpose; the one by 0 tells nothing.
    lane.transpose (-73);
    EXPECT_TRUE (lane.getNotes().empty());

    lane.transpose (0);
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));
}

//==============================================================================
TEST (KSSequencerEditing, shiftSplitsANoteAcrossTheRiffEndAndTheReverseShiftJoinsItAgain)
{
    Lanes l;
    auto& lane = l.lane();
    // The note ends exactly at the riff end, 3200. One step later it would cover 3150-3300, so it
    // becomes 50 engine steps at the end and 100 at the start, both with the split flag, which is
    // the fourth value in these lists; the fifth is locked and the sixth empty.
    setNotes (lane, { { 3050, 150, 60 } });

    lane.shift (1);
    EXPECT_EQ (notesOf (lane), (Notes { { 3150, 50, 60, true }, { 0, 100, 60, true } }));
    EXPECT_EQ (l.heard().take(), (Calls { "steps", "notes" }));

    lane.shift (-1);
    EXPECT_EQ (notesOf (lane), (Notes { { 3050, 150, 60 } }));
}

TEST (KSSequencerEditing, shiftEarlierSplitsANoteThatStartsInTheFirstStep)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 50, 100, 60 } });

    // The note covers 50-150. Its first half, 50-100, wraps to 3150-3200 and the rest moves to
    // 0-50.
    lane.shift (-1);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 50, 60, true }, { 3150, 50, 60, true } }));

    // The piece at 0 comes first: the later piece absorbs it, and the joined note moves back.
    lane.shift (1);
    EXPECT_EQ (notesOf (lane), (Notes { { 50, 100, 60 } }));
}

TEST (KSSequencerEditing, shiftMovesByOneStepWhateverTheMagnitude)
{
    struct Case { int direction; int expectedStart; };

    // Only the sign counts: a positive direction moves 500 to 600, and 0 goes with the negative
    // ones to 400. 127 and -128 are the limits of the std::int8_t parameter.
    for (const auto& c : { Case { 5, 600 }, Case { 1, 600 }, Case { 127, 600 }, Case { 0, 400 }, Case { -1, 400 }, Case { -128, 400 } })
    {
        Lanes l;
        setNotes (l.lane(), { { 500, 100, 60 } });
        l.lane().shift (static_cast<std::int8_t> (c.direction));
        EXPECT_EQ (notesOf (l.lane()), (Notes { { c.expectedStart, 100, 60 } })) << "direction " << c.direction;
    }
}

TEST (KSSequencerEditing, shiftKeepsLockedNotesInPlaceWhileTheStepRecordsRotate)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 500, 100, 60, false, true }, { 700, 100, 62 } });
    // Records 0 and 31 are the two edges of the 32-step riff, so both must pass through the wrap:
    // 31 goes to 0 and 0 to 1. The two shifts back make a net move of one step earlier, which puts
    // 11 at 31 and 44 at 30.
    lane.setVolumeForOneStep (0, 11);
    lane.setVolumeForOneStep (31, 44);

    lane.shift (1);

    EXPECT_EQ (notesOf (lane), (Notes { { 500, 100, 60, false, true }, { 800, 100, 62 } }));
    EXPECT_EQ (lane.getSteps()[0].volume, 44);
    EXPECT_EQ (lane.getSteps()[1].volume, 11);

    lane.shift (-1);
    lane.shift (-1);
    EXPECT_EQ (lane.getSteps()[31].volume, 11);
    EXPECT_EQ (lane.getSteps()[30].volume, 44);
}

TEST (KSSequencerEditing, shiftThatWouldNeedMoreThan128NotesChangesNothing)
{
    Lanes l;
    auto& lane = l.lane();
    // 127 notes plus the one added below fill the lane. Shifting would split that last note and
    // need 129, so the whole shift is refused, and the volume at step 0 shows that the step
    // records do not rotate either.
    fillLane (lane, 127);
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes().push_back (N { 3050, 150, 1 }.toNote());   // crosses the riff end once shifted
    }
    const auto before = notesOf (lane);
    lane.setVolumeForOneStep (0, 7);
    l.heard().take();

    lane.shift (1);

    EXPECT_EQ (notesOf (lane), before);
    EXPECT_EQ (lane.getSteps()[0].volume, 7);
    EXPECT_TRUE (l.heard().calls.empty());

    // Without a note to split, a full lane shifts as usual.
    Lanes full;
    fillLane (full.lane(), 128);
    // These notes each cover exactly one whole step, so none straddles the riff edge and the count
    // stays at 128.
    full.lane().shift (-1);
    EXPECT_EQ (full.lane().getNotes().size(), 128u);
    EXPECT_EQ (full.heard().take(), (Calls { "steps", "notes" }));
}

//==============================================================================
TEST (KSSequencerEditing, insertNoteCutsTheOverlappedNoteAndAppendsTheRemainderBeforeTheNewNote)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 400, 60, false, true } });
    lane.setVolumeForOneStep (1, 0);
    l.heard().take();

    // Step 1 is 100-200. The old note keeps its list place and its lock but shrinks to 0-100, and
    // what lay behind the step becomes a new note at 200-400. The step's volume, set to 0 above,
    // returns to 80.
    lane.insertNote (1, 67, false);

    // The locked note is cut like any other; the remainder has its flags clear.
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60, false, true }, { 200, 200, 60 }, { 100, 100, 67 } }));
    EXPECT_EQ (lane.getSteps()[1].volume, 80);
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));
}

TEST (KSSequencerEditing, insertNoteReplacesNotesInsideTheStepAndDissolvesSplitPairs)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 3150, 50, 61, true }, { 0, 100, 61, true }, { 520, 30, 62 }, { 900, 100, 63 } });

    lane.insertNote (5, 70, false);
    EXPECT_EQ (notesOf (lane), (Notes { { 3150, 50, 61, true }, { 0, 100, 61, true }, { 900, 100, 63 }, { 500, 100, 70 } }));

    // The piece at 0 fills step 0 and is removed. Its partner at 3150 stays but loses the split
    // flag, as there is nothing left for it to join. The insert at step 5 above touched neither
    // piece and left both flags set.
    lane.insertNote (0, 71, false);
    EXPECT_EQ (notesOf (lane), (Notes { { 3150, 50, 61 }, { 900, 100, 63 }, { 500, 100, 70 }, { 0, 100, 71 } }));
}

TEST (KSSequencerEditing, insertNoteIgnoresAStepPastTheStepRecords)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });

    // 128 is the first step without a record and 255 the largest value the parameter holds.
    // appendNoteEngineSteps is more lenient and does store a note past the records.
    for (const auto step : { 128, 200, 255 })
        lane.insertNote (static_cast<std::uint8_t> (step), 60, true);

    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60 } }));
    EXPECT_TRUE (l.heard().calls.empty());
}

TEST (KSSequencerEditing, insertNoteIntoAFullLaneIsRefusedUnlessTheCutMakesRoom)
{
    Lanes l;
    auto& lane = l.lane();
    fillLane (lane, 128);

    // The note of step 5 goes, so the new one fits.
    lane.insertNote (5, 90, false);
    EXPECT_EQ (lane.getNotes().size(), 128u);
    EXPECT_EQ (N::of (lane.getNotes().back()), (N { 500, 100, 90 }));

    // Cutting a four-step note leaves a remainder: with the new note that would be 129.
    lane.setNote (0, N { 0, 400, 0 }.toNote(), false);
    const auto before = notesOf (lane);
    l.heard().take();

    lane.insertNote (1, 91, false);

    EXPECT_EQ (notesOf (lane), before);
    EXPECT_TRUE (l.heard().calls.empty());
}

TEST (KSSequencerEditing, insertNoteSwitchesAnInactiveBlockOnAndClearsItsOldNotes)
{
    Lanes l (2);
    auto& lane = l.lane();
    l.host().gategridMono = true;
    setNotes (lane, { { 300, 300, 60 }, { 550, 50, 61 }, { 1000, 100, 62 } });
    lane.setGategridBlockActive (1, false, false, false, false);   // 8 blocks: block 1 is steps 4-7
    l.heard().take();

    // Block 1 covers 400-799. The note from 300 to 600 is cut back to 300-400, the one at 550
    // goes, and the new one stands alone in the block, so of steps 4-7 just step 6 has a volume.
    // The block change is told before the notes.
    lane.insertNote (6, 70, true);

    EXPECT_TRUE (lane.getGategridBlockActiveFlags()[1]);
    EXPECT_EQ (notesOf (lane), (Notes { { 300, 100, 60 }, { 1000, 100, 62 }, { 600, 100, 70 } }));
    EXPECT_EQ (volumesOf (lane, 4, 4), (std::vector<int> { 0, 0, 80, 0 }));
    EXPECT_EQ (l.heard().take(), (Calls { "gategrid 0", "notes" }));
    ASSERT_EQ (l.host().monoEnforcements.size(), 1u);
    EXPECT_EQ (l.host().monoEnforcements[0], (std::pair<std::uint8_t, std::optional<std::uint8_t>> { 1, 0 }));
    EXPECT_TRUE (l.host().gategridMono) << "the other lane plays nothing in the block";
}

TEST (KSSequencerEditing, drawingIntoABlockThatAnotherLanePlaysTurnsTheGategridPoly)
{
    Lanes l (2);
    l.host().gategridMono = true;
    setNotes (l.lane (1), { { 500, 100, 50 } });
    l.lane (0).setGategridBlockActive (1, false, false, false, false);

    // The other lane has a note at 500, inside the same block 1. Here the mode gives way: the host
    // is asked once to switch mono off, and no mono enforcement follows, unlike in the test above,
    // where the other lane was empty.
    l.lane (0).appendNote (5, 1, 70, false, false, true);

    EXPECT_EQ (l.host().monoModeCalls, (std::vector<bool> { false }));
    EXPECT_TRUE (l.lane (0).getGategridBlockActiveFlags()[1]);
    EXPECT_TRUE (l.host().monoEnforcements.empty()) << "poly now: no mono rule";
    EXPECT_EQ (notesOf (l.lane (0)), (Notes { { 500, 100, 70 } }));
}

//==============================================================================
TEST (KSSequencerEditing, appendedNotesGiveTheirStepsVolumeBack)
{
    Lanes l;
    auto& lane = l.lane();
    // clearNotes sets the volumes to 0, so the steps that an append raises to 80 stand out.
    lane.clearNotes();

    lane.appendNote (0, 1, 60, false, false, false);
    EXPECT_EQ (volumesOf (lane, 0, 3), (std::vector<int> { 80, 0, 0 }));

    lane.clearNotes();
    // The same length as above, given in engine steps, raises two steps: the end position 100
    // already belongs to step 1 and is counted in.
    lane.appendNoteEngineSteps (0, 100, 60, false, true);
    EXPECT_EQ (volumesOf (lane, 0, 3), (std::vector<int> { 80, 80, 0 }));
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60, false, true } }));

    lane.clearNotes();
    // Five steps from 126 would reach step 130. The note keeps its full length of 500, but volumes
    // are restored just for 126 and 127, where the records end.
    lane.appendNote (126, 5, 60, true, false, false);
    EXPECT_EQ (volumesOf (lane, 125, 3), (std::vector<int> { 0, 80, 80 }));
    EXPECT_EQ (notesOf (lane), (Notes { { 12600, 500, 60, false, false, true } }));

    // A step past the records still appends the note, but touches no step.
    lane.clearNotes();
    lane.appendNoteEngineSteps (12850, 100, 61, false, false);
    EXPECT_EQ (lane.getNotes().size(), 1u);
    EXPECT_EQ (lane.getSteps()[127].volume, 0);
}

TEST (KSSequencerEditing, appendingToAFullLaneStopsAt128Notes)
{
    Lanes l;
    auto& lane = l.lane();

    // The pitch equals i, so the last stored pitch, 127, proves that the first 128 appends were
    // kept and the two after them ignored. Several notes may share a start.
    for (int i = 0; i < 130; ++i)
        lane.appendNoteEngineSteps (static_cast<std::uint16_t> ((i % 32) * 100), 100, static_cast<std::uint8_t> (i), false, false);

    EXPECT_EQ (lane.getNotes().size(), 128u);
    EXPECT_EQ (lane.getNotes().back().pitch, 127);

    l.heard().take();
    lane.appendNote (0, 1, 5, false, false, false);
    EXPECT_EQ (lane.getNotes().size(), 128u);
    EXPECT_TRUE (l.heard().calls.empty());
}

//==============================================================================
TEST (KSSequencerEditing, setNoteReplacesOneNoteDissolvesSplitPairsAndSortsOnRequest)
{
    Lanes l;
    auto& lane = l.lane();
    // Volumes start at 0, so the 80s at steps 4 and 5 below come from the replacing note at
    // 400-600.
    lane.clearNotes();
    setNotes (lane, { { 3150, 50, 61, true }, { 0, 100, 61, true }, { 800, 100, 62 } });
    l.heard().take();

    lane.setNote (2, N { 400, 200, 63 }.toNote(), false);
    EXPECT_EQ (notesOf (lane), (Notes { { 3150, 50, 61, true }, { 0, 100, 61, true }, { 400, 200, 63 } }));
    EXPECT_EQ (volumesOf (lane, 3, 4), (std::vector<int> { 0, 80, 80, 0 }));

    // Replacing one piece of the split pair clears the flag on the piece at 0, while the new note
    // keeps the flag it was given. With the last argument true the list is sorted by start; with
    // false, as above, the note stays at its index.
    lane.setNote (0, N { 1000, 100, 64, true }.toNote(), true);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 61 }, { 400, 200, 63 }, { 1000, 100, 64, true } }));
    EXPECT_EQ (l.heard().take(), (Calls { "notes", "notes" }));
}

TEST (KSSequencerEditing, noteAndStepIndicesFromOutsideAreChecked)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });
    const auto steps = lane.getSteps();

    // The lane has one note, so index 1 is the first invalid one.
    lane.setNote (1, N { 0, 100, 10 }.toNote(), true);
    lane.setNote (255, N { 0, 100, 10 }.toNote(), false);
    lane.removeNote (1);
    lane.removeNote (200);
    lane.setNoteLocked (1, true);
    lane.setVolumeForOneStep (128, 1);
    lane.setVolumeForOneStep (255, 1);
    lane.setDensityForOneStep (128, 3);
    // setStep refuses 32, the first step past the default riff, whereas setVolumeForOneStep
    // accepts steps up to 127 and refuses from 128 on.
    lane.setStep (32, { 1, 2, true, true }, true, true);
    lane.setStep (255, { 1, 2, true, true }, true, true);

    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60 } }));
    EXPECT_EQ (lane.getSteps(), steps);
    EXPECT_TRUE (l.heard().calls.empty());
}

TEST (KSSequencerEditing, removeNoteSilencesOnlyStepsThatNoOtherNoteCovers)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 200, 60, true }, { 100, 50, 62 }, { 3150, 50, 63, true } });

    // The removed note lies in step 1, which the note at 0-200 still covers, so the volume stays
    // at 80. Once that note goes too, both steps fall to 0.
    lane.removeNote (1);
    EXPECT_EQ (volumesOf (lane, 0, 2), (std::vector<int> { 80, 80 }));

    lane.removeNote (0);
    EXPECT_EQ (volumesOf (lane, 0, 2), (std::vector<int> { 0, 0 }));
    EXPECT_EQ (notesOf (lane), (Notes { { 3150, 50, 63, true } })) << "split flags stay";
    EXPECT_EQ (l.heard().take(), (Calls { "notes", "notes" }));
}

TEST (KSSequencerEditing, removeNotesIfRemovesTheMatchesAndTellsOnlyWhenOneWent)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 }, { 0, 200, 72 }, { 3150, 50, 61, true }, { 0, 100, 61, true }, { 500, 100, 74 } });

    // No pitch is above 100, so nothing is removed and nothing told.
    lane.removeNotesIf ([] (const KSNote& note) { return note.pitch > 100; });
    EXPECT_TRUE (l.heard().calls.empty());

    // Three notes match, but there is one notification. Step 0 keeps its volume because two notes
    // remain on it; step 1 was covered by the 200-long note alone and falls silent. With the piece
    // at 3150 gone, the piece at 0 loses its split flag.
    lane.removeNotesIf ([] (const KSNote& note) { return note.pitch >= 72 || note.step == 3150; });

    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60 }, { 0, 100, 61 } }));
    EXPECT_EQ (volumesOf (lane, 0, 2), (std::vector<int> { 80, 0 }));
    EXPECT_EQ (lane.getSteps()[5].volume, 0);
    EXPECT_EQ (lane.getSteps()[31].volume, 0);
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));
}

TEST (KSSequencerEditing, getNoteIndexAndForEachNoteWalkTheNotesInListOrder)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 500, 100, 60 }, { 0, 100, 62 }, { 200, 100, 62 } });

    // Two notes have pitch 62; the first in list order is returned, although neither list order
    // nor index follows the start.
    EXPECT_EQ (lane.getNoteIndex ([] (const KSNote& n) { return n.pitch == 62; }), std::optional<std::uint8_t> (1));
    EXPECT_EQ (lane.getNoteIndex ([] (const KSNote& n) { return n.pitch == 1; }), std::nullopt);

    std::vector<int> seen;
    lane.forEachNote ([&] (std::uint8_t i, KSNote& n)
    {
        seen.push_back (i);
        n.pitch = static_cast<std::uint8_t> (n.pitch + 1);

        // Removing a note behind the current one leaves index 1 naming the same note. Index 2 no
        // longer exists when its turn comes, so the callback runs twice.
        if (i == 0)
            lane.removeNote (2);   // the count is read again before each call
    });

    EXPECT_EQ (seen, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (notesOf (lane), (Notes { { 500, 100, 61 }, { 0, 100, 63 } }));
}

//==============================================================================
TEST (KSSequencerEditing, setStepStoresChangedRecordsAndTellsWhatWasAskedFor)
{
    Lanes l;
    auto& lane = l.lane();

    // The first flag asks for the call with the step number and the second for "steps". The
    // repeated record for step 4 changes nothing and is silent, and step 31 is stored without any
    // call.
    lane.setStep (4, { 90, 2, true, false }, true, true);
    lane.setStep (4, { 90, 2, true, false }, true, true);
    lane.setStep (5, { 91, 1, false, false }, false, true);
    lane.setStep (6, { 92, 1, false, false }, true, false);
    lane.setStep (31, { 93, 1, false, false }, false, false);

    EXPECT_EQ (lane.getSteps()[4], (KSStep { 90, 2, true, false }));
    EXPECT_EQ (lane.getSteps()[31].volume, 93);
    EXPECT_EQ (l.heard().take(), (Calls { "step 4", "steps", "steps", "step 6" }));
}

TEST (KSSequencerEditing, volumeAndDensitySettersIgnoreTheStepLocks)
{
    Lanes l;
    auto& lane = l.lane();
    // Step 2 has both lock flags set and still takes the volume and density below; the flags
    // themselves survive the setters. The setters for the whole lane reach record 127, well past
    // the riff.
    lane.setStep (2, { 80, 1, true, true }, false, false);

    lane.setVolumeForAllSteps (50);
    lane.setDensityForAllSteps (3);
    lane.setVolumeForOneStep (2, 99);
    lane.setDensityForOneStep (127, 4);

    EXPECT_EQ (lane.getSteps()[2], (KSStep { 99, 3, true, true }));
    EXPECT_EQ (lane.getSteps()[127], (KSStep { 50, 4, false, false }));
    EXPECT_EQ (l.heard().take(), (Calls { "steps", "steps", "steps", "steps" }));
}

TEST (KSSequencerEditing, theStashBringsStepsAndNotesBack)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });
    lane.stashSteps();
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // stashSteps is used for the steps, while the note stash is filled by hand here, so that
        // unstashNotes has something to restore.
        lane.getStashedNotes() = lane.getNotes();
    }

    lane.setVolumeForAllSteps (3);
    lane.clearNotes();
    l.heard().take();

    lane.unstashSteps();
    lane.unstashNotes();

    EXPECT_EQ (lane.getSteps()[0].volume, 80);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60 } }));
    EXPECT_EQ (l.heard().take(), (Calls { "steps", "notes" }));

    lane.setVolumeForAllSteps (3);
    lane.unstashSteps();   // unstashing keeps the stash
    EXPECT_EQ (lane.getSteps()[0].volume, 80);
}

TEST (KSSequencerEditing, bendsAreKeptSortedByStart)
{
    Lanes l;
    auto& lane = l.lane();

    // The bends arrive out of order, so a plain append would leave 8, 1, 4. The fourth "bends"
    // call below comes from clearBends.
    lane.appendBend (bend (8, 2));
    lane.appendBend (bend (1, 1));
    lane.appendBend (bend (4, 3));

    EXPECT_EQ (bendSpans (lane.getBends()), (std::vector<std::pair<int, int>> { { 1, 1 }, { 4, 3 }, { 8, 2 } }));

    lane.clearBends();
    EXPECT_TRUE (lane.getBends().empty());
    EXPECT_EQ (l.heard().take(), (Calls { "bends", "bends", "bends", "bends" }));
}

//==============================================================================
TEST (KSSequencerEditing, noteLocksChangeOnlyOnPlayableNotes)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 }, { 100, 100, 61, false, false, true } });

    // Note 1 is flagged empty and cannot be locked; note 0 is already unlocked. Neither call
    // changes anything, so neither tells.
    lane.setNoteLocked (1, true);
    lane.setNoteLocked (0, false);
    EXPECT_TRUE (l.heard().calls.empty());

    lane.setNoteLocked (0, true);
    EXPECT_TRUE (lane.getNotes()[0].locked);
    EXPECT_FALSE (lane.getNotes()[1].locked);
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));

    lane.resetNoteLocks();
    EXPECT_FALSE (lane.getNotes()[0].locked);
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));
}

TEST (KSSequencerEditing, resetLocksUnlocksNotesAndStepsButNotGategridBlocks)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60, false, true } });
    lane.setStep (7, { 80, 1, true, true }, false, false);
    lane.setGategridBlockLocked (2, true);
    l.heard().take();

    lane.resetLocks();

    EXPECT_FALSE (lane.getNotes()[0].locked);
    EXPECT_EQ (lane.getSteps()[7], KSStep());
    EXPECT_TRUE (lane.isGategridBlockLocked (2));
    EXPECT_EQ (l.heard().take(), (Calls { "notes", "steps" }));
}

TEST (KSSequencerEditing, pitchMinMaxSkipsEmptyNotes)
{
    Lanes l;
    auto& lane = l.lane();

    // 128 is one above the highest MIDI pitch and stands for "no playable note". Callers must not
    // use it as a pitch.
    EXPECT_EQ (lane.getNotePitchMinMax(), (std::pair<std::uint8_t, std::uint8_t> { 128, 128 }));

    setNotes (lane, { { 0, 100, 10, false, false, true }, { 0, 100, 100, false, false, true } });
    EXPECT_EQ (lane.getNotePitchMinMax(), (std::pair<std::uint8_t, std::uint8_t> { 128, 128 }));

    setNotes (lane, { { 0, 100, 10, false, false, true }, { 0, 100, 64 }, { 0, 100, 52 }, { 0, 100, 70 } });
    EXPECT_EQ (lane.getNotePitchMinMax(), (std::pair<std::uint8_t, std::uint8_t> { 52, 70 }));
}

//==============================================================================
TEST (KSSequencerEditing, reverseMirrorsNotesStepsAndBends)
{
    Lanes l;
    auto& lane = l.lane();
    // A start becomes 3200 - start - length: 500 with length 250 moves to 2450. The note at 3100
    // is first clipped to 100 and lands on 0. Unlike in a shift, the locked note moves as well,
    // and list order is kept.
    setNotes (lane, { { 0, 100, 60 }, { 500, 250, 62, false, true }, { 3100, 300, 63 }, { 3300, 100, 64 } });
    lane.setVolumeForOneStep (0, 1);
    lane.setVolumeForOneStep (31, 2);
    lane.setVolumeForOneStep (32, 3);
    // Bends mirror in whole steps: 32 - 0 - 2 = 30 and 32 - 20 - 4 = 8. The list is in start order
    // again afterwards, so the two change places.
    lane.appendBend (bend (0, 2));
    lane.appendBend (bend (20, 4));
    l.heard().take();

    lane.reverse();

    // The note reaching past the riff is clipped to it; the one wholly past it stays.
    EXPECT_EQ (notesOf (lane), (Notes { { 3100, 100, 60 }, { 2450, 250, 62, false, true }, { 0, 100, 63 }, { 3300, 100, 64 } }));
    EXPECT_EQ (lane.getSteps()[0].volume, 2);
    EXPECT_EQ (lane.getSteps()[31].volume, 1);
    EXPECT_EQ (lane.getSteps()[32].volume, 3);
    EXPECT_EQ (bendSpans (lane.getBends()), (std::vector<std::pair<int, int>> { { 8, 4 }, { 30, 2 } }));
    EXPECT_EQ (l.heard().take(), (Calls { "notes", "steps", "bends" }));
}

TEST (KSSequencerEditing, reverseSwapsOnlyAsManyStepRecordsAsTheRangeIsLong)
{
    Lanes l;
    auto& lane = l.lane();
    // Both ends count, so the range is 4 steps long. That length alone decides what is swapped:
    // records 0-3 are mirrored even though the range begins at 8, and 4-7 stay.
    lane.setRange ({ 8, 11 });

    for (std::uint8_t s = 0; s < 8; ++s)
        lane.setVolumeForOneStep (s, s);

    lane.reverse();

    EXPECT_EQ (volumesOf (lane, 0, 8), (std::vector<int> { 3, 2, 1, 0, 4, 5, 6, 7 }));
}

//==============================================================================
TEST (KSSequencerEditing, focusedPitchRangeFollowsTheNotes)
{
    // With this table an index equals its pitch, so unfolded cases can be read directly as
    // pitches.
    std::array<std::int32_t, 128> identity {};
    for (int i = 0; i < 128; ++i)
        identity[static_cast<std::size_t> (i)] = i;

    const std::array<std::int32_t, 5> fold { 48, 50, 52, 55, 57 };

    struct Case
    {
        const char* name;
        const std::int32_t* table;
        int size;
        juce::Range<int> current;
        std::pair<std::uint8_t, std::uint8_t> minMax;
        bool fold;
        bool fitExactly;
        // No value means the current range is kept. A range here includes its end: 60 to 72 shows
        // pitch 72.
        std::optional<juce::Range<int>> expected;
    };

    // Without an exact fit, a range that misses the notes keeps its width: 70-90 moves down to
    // start at the lowest note, giving 50-70, and 20-40 moves up to end at the highest, giving
    // 40-60. Folded results are table indices: for 49 the first entry not below is 50 at index 1,
    // and 55 is at index 3. When no entry is high enough, the index is the table size.
    const Case cases[] = {
        { "fit exactly", identity.data(), 128, { 0, 127 }, { 60, 72 }, false, true, juce::Range<int> (60, 72) },
        { "notes wider than the range", identity.data(), 128, { 60, 62 }, { 50, 70 }, false, false, juce::Range<int> (50, 70) },
        { "range shows the notes", identity.data(), 128, { 40, 80 }, { 50, 70 }, false, false, std::nullopt },
        { "range too high moves down", identity.data(), 128, { 70, 90 }, { 50, 60 }, false, false, juce::Range<int> (50, 70) },
        { "range too low moves up", identity.data(), 128, { 20, 40 }, { 50, 60 }, false, false, juce::Range<int> (40, 60) },
        { "no playable notes, fit exactly", identity.data(), 128, { 0, 10 }, { 128, 128 }, false, true, juce::Range<int> (128, 128) },
        { "no playable notes: the range stays", identity.data(), 128, { 45, 81 }, { 128, 128 }, false, false, std::nullopt },
        { "no playable notes, folded: the range stays", fold.data(), 5, { 1, 3 }, { 128, 128 }, true, false, std::nullopt },
        { "folded: indices of the first entries not below", fold.data(), 5, { 0, 4 }, { 49, 55 }, true, true, juce::Range<int> (1, 3) },
        { "folded: past the table", fold.data(), 5, { 0, 4 }, { 58, 60 }, true, true, juce::Range<int> (5, 5) },
        { "empty table", nullptr, 0, { 0, 4 }, { 50, 60 }, true, true, juce::Range<int> (0, 0) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KSSequencer::getFocusedPitchRange (c.table, c.size, c.current, c.minMax, c.fold, c.fitExactly), c.expected) << c.name;
}

TEST (KSSequencerEditing, focusNotesSetsTheDicePitchRange)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 64 }, { 100, 100, 52 } });

    lane.focusNotes (true);
    EXPECT_EQ (lane.getDice().getPitchRange(), juce::Range<int> (52, 64));

    // Without notes the lowest and highest pitch are both 128, which the exact fit passes on to
    // the dice.
    lane.clearNotes();
    lane.focusNotes (true);
    EXPECT_EQ (lane.getDice().getPitchRange(), juce::Range<int> (127, 127)) << "the dice clamps (128, 128)";
}

//==============================================================================
TEST (KSSequencerEditing, anEditOnAnotherThreadIsToldOnTheMessageThreadLater)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });

    std::thread editor ([&lane] { lane.shift (1); });
    // After the join the edit is complete, yet nothing has been heard: the shift has changed the
    // notes at once and merely posted its notifications, which run when this thread delivers them.
    editor.join();

    EXPECT_TRUE (l.heard().calls.empty());
    deliverPostedNotifications();
    EXPECT_EQ (l.heard().take(), (Calls { "steps", "notes" }));
    EXPECT_EQ (notesOf (lane), (Notes { { 100, 100, 60 } }));
}

TEST (KSSequencerEditing, everyEditWaitsForTheLaneLock)
{
    using namespace std::chrono_literals;

    const std::pair<const char*, std::function<void (KSSequencer&)>> edits[] = {
        { "erase", [] (KSSequencer& lane) { lane.erase(); } },
        { "shift", [] (KSSequencer& lane) { lane.shift (1); } },
        { "insertNote", [] (KSSequencer& lane) { lane.insertNote (3, 60, true); } },
        { "removeNotesIf", [] (KSSequencer& lane) { lane.removeNotesIf ([] (const KSNote&) { return true; }); } },
        { "setGategridBlockActive", [] (KSSequencer& lane) { lane.setGategridBlockActive (1, false, false, true, true); } },
        { "shiftGategridBlocks", [] (KSSequencer& lane) { lane.shiftGategridBlocks (1, true); } },
        { "setNoteDurationPercent", [] (KSSequencer& lane) { lane.setNoteDurationPercent (50); } },
        { "scaleNoteLengths", [] (KSSequencer& lane) { lane.scaleNoteLengths (2.0); } },
    };

    for (const auto& entry : edits)
    {
        // Plain references: clang 14 cannot capture a structured binding in a lambda.
        const auto* name = entry.first;
        const auto& edit = entry.second;
        Lanes l;
        auto& lane = l.lane();
        setNotes (lane, { { 0, 400, 60 } });

        std::atomic<bool> held { false }, release { false }, done { false };

        // Keeps the lane's lock until release is set. The loop on held below ensures the lock is
        // taken before the editor starts; otherwise the edit could finish first and the check
        // would fail.
        std::thread holder ([&]
        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            held = true;

            while (! release)
                std::this_thread::sleep_for (1ms);
        });

        while (! held)
            std::this_thread::yield();

        std::thread editor ([&] { edit (lane); done = true; });
        // An edit that ignored the lock would have this time to finish and set done.
        std::this_thread::sleep_for (20ms);
        EXPECT_FALSE (done) << name;

        // The lock must be released before the joins, since the holder loops until then and the
        // editor waits for the holder. Both threads use locals of this loop by reference, so they
        // have to end before the round does.
        release = true;
        holder.join();
        editor.join();
        EXPECT_TRUE (done) << name;
    }
}
