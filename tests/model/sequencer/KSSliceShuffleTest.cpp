/*
 * Tests sliceAndShuffle, which rearranges a lane's notes at random. Since no exact result can be
 * expected, the tests record what must survive, shuffle many times and compare after each run: the
 * locked notes, the pitch and length of the others, and the step record under each note's start.
 * Runs build on one another, so even a small loss would add up. Some tests also collect the
 * positions reached, to prove that notes really move. Times are in hundredths of a step and the
 * riff has 32 steps.
 */
#include "KSDiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace KSSequencerTest;
using namespace KSDiceTest;

namespace
{
    // Enough repetitions for the tests that expect particular positions to turn up; the others use
    // a quarter of them.
    constexpr int runs = 200;

    // A start of 300 with a length of 200 occupies steps 3 and 4. Notes are appended in call
    // order, and the lane lock is held while the list changes.
    void add (KSSequencer& lane, std::uint16_t start, std::uint16_t length, std::uint8_t pitch, bool locked = false)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        KSNote note;
        note.step = start;
        note.length = length;
        note.pitch = pitch;
        note.locked = locked;
        lane.getNotes().push_back (note);
    }

    /** Gives every step of the riff its own record, so that records can be followed. */
    void markSteps (KSSequencer& lane)
    {
        // The first value runs from 10 to 41 without repeating, so no two records are equal and a
        // misplaced one is noticed.
        for (std::uint8_t s = 0; s < 32; ++s)
            lane.setStep (s, { (std::uint8_t) (10 + s), (std::uint8_t) (1 + s % 5), s % 3 == 0, s % 4 == 0 }, false, false);
    }

    std::vector<KSNote> sortedNotes (const KSSequencer& lane, bool locked)
    {
        std::vector<KSNote> result;

        for (const auto& note : lane.getNotes())
            if (note.locked == locked)
                result.push_back (note);

        // Sorting by start makes comparisons independent of the order in the lane's list. Notes
        // with equal starts would have no fixed order, so the locked notes in these tests start at
        // different steps.
        std::sort (result.begin(), result.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });
        return result;
    }

    /** The (pitch, length) of every unlocked note, in pitch order. */
    std::vector<std::pair<int, int>> shapesOf (const KSSequencer& lane)
    {
        // The start is left out because it is the one thing a shuffle may change.
        std::vector<std::pair<int, int>> result;

        for (const auto& note : lane.getNotes())
            if (! note.locked)
                result.push_back ({ note.pitch, note.length });

        std::sort (result.begin(), result.end());
        return result;
    }

    /** The record of each unlocked note's start step, by pitch (pitches are distinct). */
    std::map<int, KSStep> startRecordsOf (const KSSequencer& lane)
    {
        std::map<int, KSStep> result;

        // Dividing by 100 turns a start into its step index, so 2600 reads record 26. Two notes of
        // equal pitch would overwrite each other in the map.
        for (const auto& note : lane.getNotes())
            if (! note.locked)
                result[note.pitch] = lane.getSteps()[note.step / 100];

        return result;
    }

    /** How many notes occupy each step 0-39 (a note from its start step to its end). */
    std::array<int, 40> occupancy (const KSSequencer& lane)
    {
        std::array<int, 40> result {};

        // Adding 99 rounds the end up, so a partly covered step counts as occupied: a note from
        // 300 to 450 gives (450 + 99) / 100 = 5 and covers steps 3 and 4. The limit of 40 keeps
        // long notes inside the array.
        for (const auto& note : lane.getNotes())
            for (int s = note.step / 100; s < (note.step + note.length + 99) / 100 && s < 40; ++s)
                ++result[(std::size_t) s];

        return result;
    }
}

//==============================================================================
TEST (KSSliceShuffle, withoutLockedNotesTheRiffIsReorderedAndEveryNoteKeepsItsStartRecord)
{
    Rig rig;
    auto& lane = rig.lane();
    markSteps (lane);
    add (lane, 0, 100, 60);
    add (lane, 300, 200, 61);
    add (lane, 800, 300, 62);
    add (lane, 1500, 100, 63);
    add (lane, 2600, 400, 64);

    // Both are taken before the first shuffle, so every run is compared with the original riff and
    // not with the run before.
    const auto shapes = shapesOf (lane);
    const auto records = startRecordsOf (lane);
    std::set<int> startsOfFirst;

    for (int i = 0; i < runs; ++i)
    {
        lane.sliceAndShuffle();

        ASSERT_EQ (shapesOf (lane), shapes);
        // A record has to travel with its note: if the note from step 3 lands on step 9, step 9
        // must now hold the record that was on step 3.
        ASSERT_EQ (startRecordsOf (lane), records);

        const auto occupied = occupancy (lane);

        for (std::size_t s = 0; s < occupied.size(); ++s)
        {
            ASSERT_LE (occupied[s], 1) << "notes overlap at step " << s;

            if (s >= 32)
            {
                ASSERT_EQ (occupied[s], 0) << "a note runs past the riff";
            }
        }

        for (const auto& note : lane.getNotes())
            if (note.pitch == 60)
                startsOfFirst.insert (note.step);
    }

    EXPECT_GT (startsOfFirst.size(), 10u);   // the order really changes
}

TEST (KSSliceShuffle, lockedNotesStayAndTheOthersChangeSlicesWithinTheFreeSpans)
{
    Rig rig;
    auto& lane = rig.lane();
    markSteps (lane);

    // Locked notes cut the riff into an empty slice at 0, steps 1-9 and steps 12-29.
    add (lane, 0, 100, 40, true);
    add (lane, 1000, 200, 41, true);
    add (lane, 3000, 200, 42, true);

    add (lane, 100, 200, 60);    // slice 1: 2 + 1 + 3 = 6 of 9 steps
    add (lane, 400, 100, 61);
    add (lane, 600, 300, 62);
    add (lane, 1200, 100, 63);   // slice 2: 1 + 2 + 1 = 4 of 18 steps
    add (lane, 1500, 200, 64);
    add (lane, 2500, 100, 65);

    // Whole notes are compared here, so any changed field of a locked note fails, not only a moved
    // start.
    const auto locked = sortedNotes (lane, true);
    const auto shapes = shapesOf (lane);
    const auto records = startRecordsOf (lane);
    std::set<int> slicesOfFirst;

    for (int i = 0; i < runs; ++i)
    {
        lane.sliceAndShuffle();

        ASSERT_EQ (sortedNotes (lane, true), locked);
        ASSERT_EQ (shapesOf (lane), shapes);
        ASSERT_EQ (startRecordsOf (lane), records);

        const auto occupied = occupancy (lane);

        for (std::size_t s = 0; s < occupied.size(); ++s)
            ASSERT_LE (occupied[s], 1) << "a note overlaps another or a locked note at step " << s;

        for (const auto& note : sortedNotes (lane, false))
        {
            // The last free span ends at step 30, where the locked note at 3000 starts. The
            // overlap check alone would miss a note placed after that locked note, from step 32
            // on.
            ASSERT_LE ((note.step + note.length) / 100, 30) << "a note left its slice";

            // Pitch 60 starts out in the first slice; 1000 is the start of the locked note between
            // the two slices.
            if (note.pitch == 60)
                slicesOfFirst.insert (note.step < 1000 ? 1 : 2);
        }
    }

    EXPECT_EQ (slicesOfFirst, (std::set<int> { 1, 2 }));   // notes were exchanged or moved
}

TEST (KSSliceShuffle, aSingleNoteOnlyMovesWithinItsSlice)
{
    Rig rig;
    auto& lane = rig.lane();
    markSteps (lane);
    add (lane, 500, 300, 70);
    // This is a copy, as the shuffle may overwrite step 5 once the note has moved.
    const auto record = lane.getSteps()[5];

    for (int i = 0; i < runs / 4; ++i)
    {
        lane.sliceAndShuffle();

        ASSERT_EQ (lane.getNotes().size(), 1u);
        const auto& note = lane.getNotes()[0];
        ASSERT_EQ (note.pitch, 70);
        ASSERT_EQ (note.length, 300);
        // Without locked notes the slice is the whole riff, so a note of 300 can start at 3200 -
        // 300 = 2900 at the latest.
        ASSERT_LE (note.step, 2900);
        ASSERT_EQ (lane.getSteps()[note.step / 100], record);
    }
}

TEST (KSSliceShuffle, aLaneWithoutNotesShufflesItsStepRecordsAndTellsTheStepPattern)
{
    Rig rig;
    auto& lane = rig.lane();
    RecordingListener listener;
    markSteps (lane);

    std::vector<KSStep> before (lane.getSteps().begin(), lane.getSteps().begin() + 32);
    // Added after markSteps, so that calls caused by setting the records are not mistaken for the
    // shuffle's own.
    lane.addListener (&listener);

    lane.sliceAndShuffle();

    std::vector<KSStep> after (lane.getSteps().begin(), lane.getSteps().begin() + 32);
    EXPECT_NE (after, before);
    EXPECT_TRUE (std::is_permutation (after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_TRUE (lane.getNotes().empty());
    // Stops the test here when nothing was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE (listener.calls.empty());
    EXPECT_EQ (listener.calls.back(), "steps");
    // The listener is destroyed before the rig, so it has to be unregistered while it still
    // exists.
    lane.removeListener (&listener);
}

TEST (KSSliceShuffle, anOverfullSliceKeepsItsNotesAndNotesPastTheRiffEndStay)
{
    Rig rig;
    auto& lane = rig.lane();
    add (lane, 0, 300, 60);
    add (lane, 200, 300, 61);            // 6 steps of notes in a 5-step slice
    add (lane, 500, 100, 40, true);
    add (lane, 2600, 600, 41, true);     // ends the riff
    add (lane, 3150, 100, 62);           // after it: belongs to no slice

    for (int i = 0; i < runs / 4; ++i)
    {
        lane.sliceAndShuffle();

        ASSERT_EQ (lane.getNotes().size(), 5u);
        ASSERT_EQ (shapesOf (lane), (std::vector<std::pair<int, int>> { { 60, 300 }, { 61, 300 }, { 62, 100 } }));
        ASSERT_EQ (sortedNotes (lane, true).size(), 2u);

        // Packed one after the other, the two 3-step notes start at 0 and 300, which is why 300 is
        // the highest start allowed in the first slice. The second slice runs from 600 to 2600.
        // Pitch 62 has to keep its exact start.
        for (const auto& note : lane.getNotes())
        {
            if (note.pitch == 62)
            {
                ASSERT_EQ (note.step, 3150);
            }
            else if (! note.locked)
            {
                // In the first slice (where they may run over the locked note) or moved
                // into the free second one.
                ASSERT_TRUE (note.step <= 300 || (note.step >= 600 && note.step + note.length <= 2600)) << note.step;
            }
        }
    }
}

// A fixed order matters because two threads taking the same two locks in opposite orders can block
// each other for good. The single note makes the call rearrange notes and not bare step records.
TEST (KSSliceShuffle, itTakesTheLaneLockBeforeTheDiceLock)
{
    Rig rig;
    auto& lane = rig.lane();
    add (lane, 0, 100, 60);

    EXPECT_TRUE (waitsForTheLaneLockFirst (lane, [&] { lane.sliceAndShuffle(); }));
    EXPECT_EQ (lane.getNotes().size(), 1u);
}
