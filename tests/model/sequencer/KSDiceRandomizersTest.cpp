/*
 * Checks the random generators of a sequencer lane's dice by drawing many patterns and testing the
 * limits and rules that the results must keep. A test builds a rig with a lane, sets the dice,
 * runs a randomisation in one mode and then reads notes, steps or bends back from the lane. Since
 * a single draw proves little, most checks repeat the draw; where a set of seen values is compared
 * for equality, the extremes must also turn up. Step positions and note lengths are in hundredths
 * of a step, and the riff in use is 32 steps long. The last tests call the dice's selection and
 * pitch helpers directly and pin down how the shuffle generator gets its seed.
 */
#include "KSDiceTestSupport.h"

#include "model/sequencer/KSMinStdRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace KSSequencerTest;
using namespace KSDiceTest;

namespace
{
    // Rounds for the checks that wait for rare extremes to appear; the others run draws / 3, which
    // is 100 rounds.
    constexpr int draws = 300;

    /** One lane whose dice a test configures, randomised under the lane lock as generation
        does it.
    */
    struct RandomRig
    {
        KSSequencer& lane()  { return rig.lane(); }
        KSDice& dice()       { return lane().getDice(); }

        // Holds the lane lock for the whole call. The randomisation takes that lock itself as
        // well, so this relies on the lock being recursive.
        void randomize (KSMode mode)
        {
            const KSRecursiveLock::ScopedLockType sl (lane().getLock());
            dice().randomizePattern (mode);
        }

        /** Every note a whole number of steps long, the way the rhythm plan made it. */
        void planOnly()
        {
            // With articulation on, the last step of a note is shortened or lengthened, so lengths
            // would no longer be multiples of 100.
            dice().setBypassArticulation (true);
        }

        // Appends straight to the lane's list without sorting it. A start of 1050 means halfway
        // through step 10, and a length of 200 ends the note at 1250, inside step 12.
        void addLockedNote (std::uint16_t start, std::uint16_t length, std::uint8_t pitch)
        {
            const KSRecursiveLock::ScopedLockType sl (lane().getLock());
            KSNote note;
            note.step = start;
            note.length = length;
            note.pitch = pitch;
            note.locked = true;
            lane().getNotes().push_back (note);
        }

        Rig rig;
    };

    // Returns a copy, so a test can keep it as a snapshot and compare it with the lane after
    // further randomisations.
    std::vector<KSNote> notesOf (const KSSequencer& lane)
    {
        return { lane.getNotes().begin(), lane.getNotes().end() };
    }

    // Sorted by start because a randomisation may reorder the lane's list; two results can then be
    // compared directly. The order is only defined while no two locked notes start at the same
    // position.
    std::vector<KSNote> lockedNotesOf (const KSSequencer& lane)
    {
        std::vector<KSNote> result;

        for (const auto& note : lane.getNotes())
            if (note.locked)
                result.push_back (note);

        std::sort (result.begin(), result.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });
        return result;
    }

    /** The steps a note occupies in whole steps: start / 100 up to its end rounded up. */
    std::pair<int, int> stepSpan (const KSNote& note)
    {
        // The end is exclusive. A note at 1050 with length 200 gives 10 and (1250 + 99) / 100 =
        // 13, so steps 10, 11 and 12. The max keeps at least one step for a note of length 0.
        const int first = note.step / 100;
        return { first, std::max (first + 1, (note.step + note.length + 99) / 100) };
    }
}

//==============================================================================
TEST (KSDiceRandomizers, theRiffComplexityBoundsTheNumberOfNewNotes)
{
    struct Case { std::uint8_t complexity; int lo, hi; };

    for (const auto& c : { Case { 40, 10, 15 }, Case { 100, 25, 32 }, Case { 0, 1, 2 } })
    {
        RandomRig r;
        r.planOnly();
        r.dice().setNoteLengthPercent (0);   // one-step notes: every planned note fits
        r.dice().setRiffComplexity (c.complexity);

        // An ordered set, so its first and last elements are the smallest and largest note count
        // seen.
        std::set<int> counts;

        for (int i = 0; i < draws; ++i)
        {
            r.randomize (KSMode::pitch);
            counts.insert ((int) r.lane().getNotes().size());
        }

        // Equality, not a bound: at complexity 40 both 10 and 15 notes must occur within the 300
        // draws, so a range that became too narrow fails just like one that became too wide.
        EXPECT_EQ (*counts.begin(), c.lo) << (int) c.complexity;
        EXPECT_EQ (*counts.rbegin(), c.hi) << (int) c.complexity;
    }
}

TEST (KSDiceRandomizers, theDurationModeChangesNothing)
{
    RandomRig r;
    // Fills the lane first, so that a mode which wrongly cleared or redrew something would show
    // against the snapshots.
    r.randomize (KSMode::all);
    const auto notes = notesOf (r.lane());
    const auto steps = r.lane().getSteps();
    const auto bends = r.lane().getBends();

    r.randomize (KSMode::duration);
    // A raw mode value of 9 must leave the lane alone in the same way.
    r.randomize (static_cast<KSMode> (9));

    EXPECT_EQ (notesOf (r.lane()), notes);
    EXPECT_EQ (r.lane().getSteps(), steps);
    EXPECT_EQ (r.lane().getBends(), bends);
}

TEST (KSDiceRandomizers, theAllModeWithLockedPitchStillDrawsVolumesDensitiesAndBends)
{
    RandomRig r;
    addStepNotes (r.lane(), 4);
    r.dice().setLockPitch (true);
    r.dice().setVolumeRange ({ 10, 20 });
    r.dice().setDensityStepsPercent (100);
    r.dice().setDensityRange ({ 5, 6 });
    r.dice().setBendStepsPercent (100);
    const auto notes = notesOf (r.lane());

    r.randomize (KSMode::all);

    EXPECT_EQ (notesOf (r.lane()), notes);
    // A bend share of 100 percent gives 16 bends, half of the riff's 32 steps.
    EXPECT_EQ (r.lane().getBends().size(), 16u);

    for (std::size_t i = 0; i < 32; ++i)
    {
        EXPECT_GE (r.lane().getSteps()[i].volume, 10);
        EXPECT_LE (r.lane().getSteps()[i].volume, 20);
        EXPECT_GE (r.lane().getSteps()[i].density, 5);
        EXPECT_LE (r.lane().getSteps()[i].density, 6);
    }

    EXPECT_EQ (r.lane().getSteps()[32], KSStep());   // beyond the riff nothing is drawn
}

//==============================================================================
TEST (KSDiceRandomizers, theRhythmPlanFillsTheRiffWithoutOverlapsForEveryNoteLength)
{
    for (std::uint8_t noteLength : { 0, 20, 50, 80, 100 })
    {
        RandomRig r;
        r.planOnly();
        r.dice().setNoteLengthPercent (noteLength);

        for (int i = 0; i < draws / 3; ++i)
        {
            r.randomize (KSMode::pitch);

            // Counts the notes on each step and starts from zero in every round. A note at 300
            // with length 200 adds one to steps 3 and 4.
            std::array<int, 32> occupied {};

            for (const auto& note : r.lane().getNotes())
            {
                ASSERT_EQ (note.length % 100, 0);
                ASSERT_GE (note.length, 100);

                if (noteLength == 0)
                {
                    ASSERT_EQ (note.length, 100);
                }

                for (int s = note.step / 100; s < (note.step + note.length) / 100; ++s)
                {
                    // Has to come before the increment: it ends the test before a note past the
                    // riff could write outside the array.
                    ASSERT_LT (s, 32) << "a note runs past the riff";
                    ++occupied[(std::size_t) s];
                }
            }

            for (auto o : occupied)
                ASSERT_LE (o, 1) << "notes overlap";
        }
    }
}

TEST (KSDiceRandomizers, lockedNotesStayAndNewNotesKeepOffTheirSteps)
{
    RandomRig r;
    r.dice().setRiffComplexity (100);
    // The three locked notes occupy step 0, steps 10 to 12 and step 31, so both edges of the riff
    // and a note that starts between two steps are covered.
    r.addLockedNote (0, 100, 40);
    r.addLockedNote (1050, 200, 41);    // steps 10 to 12
    r.addLockedNote (3100, 100, 42);
    const auto locked = lockedNotesOf (r.lane());

    // The same lane is used for all three percentages, so the locked notes have to survive 300
    // randomisations in a row.
    for (std::uint8_t staccato : { 0, 50, 100 })
    {
        r.dice().setStaccatoStepsPercent (staccato);

        for (int i = 0; i < draws / 3; ++i)
        {
            r.randomize (KSMode::all);
            ASSERT_EQ (lockedNotesOf (r.lane()), locked);

            for (const auto& note : r.lane().getNotes())
            {
                if (note.locked)
                    continue;

                // Only the start step is tested. Articulation is on here, and a lengthened tail
                // may reach into the step after the note.
                const auto first = stepSpan (note).first;
                ASSERT_NE (first, 0);
                ASSERT_FALSE (first >= 10 && first <= 12) << note.step;
                ASSERT_LT (first, 31);
            }
        }
    }
}

TEST (KSDiceRandomizers, everyNewPitchLiesInTheScaleAndTheRange)
{
    struct Case { std::uint8_t key; std::uint16_t type; int lo, hi; bool repeat; std::uint8_t roots; };

    // The last case allows only pitches 61 to 63 with roots alone. Key 3 has its root at 63,
    // because 63 % 12 = 3, so one root is still available. The third case spans all MIDI pitches.
    for (const auto& c : { Case { 0, 3, 48, 72, true, 35 }, Case { 7, 2, 50, 65, false, 35 },
                           Case { 11, 12, 0, 127, false, 0 }, Case { 3, 4, 61, 63, false, 100 } })
    {
        RandomRig r;
        r.lane().getScale().setKey (c.key);
        r.lane().getScale().setType (c.type);
        r.dice().setPitchRange (c.lo, c.hi);
        r.dice().setRepeatNotes (c.repeat);
        r.dice().setRootNotesPercent (c.roots);
        r.dice().setRiffComplexity (100);

        for (int i = 0; i < draws / 3; ++i)
        {
            r.randomize (KSMode::pitch);

            for (const auto& note : r.lane().getNotes())
            {
                ASSERT_TRUE (r.lane().getScale().isInScale (note.pitch)) << (int) note.pitch;
                ASSERT_GE (note.pitch, c.lo);
                ASSERT_LE (note.pitch, c.hi);
            }
        }
    }
}

TEST (KSDiceRandomizers, aRootPercentageOfOneHundredPlacesOnlyRoots)
{
    RandomRig r;
    r.lane().getScale().setKey (2);
    r.dice().setRootNotesPercent (100);
    // The roots of key 2 inside this range are 50, 62 and 74.
    r.dice().setPitchRange (40, 80);

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::pitch);

        for (const auto& note : r.lane().getNotes())
            ASSERT_EQ (note.pitch % 12, 2);
    }
}

// Pitch 60 is the only candidate, so the rule against repeats has to give way instead of leaving
// notes out. Articulation is bypassed so that neighbouring notes of this one pitch are not merged.
TEST (KSDiceRandomizers, aRangeOfOneRootGivesEveryNoteThatPitchEvenWithoutRepeats)
{
    RandomRig r;
    r.planOnly();
    r.dice().setPitchRange (60, 60);
    r.dice().setRepeatNotes (false);

    r.randomize (KSMode::pitch);

    // Without this check an empty lane would pass the loop below.
    ASSERT_FALSE (r.lane().getNotes().empty());

    for (const auto& note : r.lane().getNotes())
        EXPECT_EQ (note.pitch, 60);
}

TEST (KSDiceRandomizers, withoutRepeatsNoTwoNotesInPlayingOrderShareAPitch)
{
    RandomRig r;
    r.planOnly();
    r.dice().setRepeatNotes (false);
    r.dice().setRootNotesPercent (60);
    r.dice().setRiffComplexity (100);
    // With the key left at C, 60 is the only root between 60 and 67. A root share of 60 percent
    // would often put two roots in a row, so the rule against repeats has to win over the root
    // percentage.
    r.dice().setPitchRange (60, 67);

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::pitch);
        auto notes = notesOf (r.lane());
        std::sort (notes.begin(), notes.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });

        // The pitches are handed out in stretch order, which is start order for a riff
        // without locked notes.
        for (std::size_t n = 1; n < notes.size(); ++n)
            ASSERT_NE (notes[n].pitch, notes[n - 1].pitch) << n;
    }
}

//==============================================================================
TEST (KSDiceRandomizers, theStaccatoPercentageSetsTheTailOfTheLastStep)
{
    // lo and hi bound the length of an unmerged note, which is one step long here and so consists
    // of its tail alone. At 25 percent this runs from 25 to 75.
    struct Case { std::uint8_t staccato; int lo, hi; };

    for (const auto& c : { Case { 0, 25, 25 }, Case { 25, 25, 75 }, Case { 75, 75, 125 } })
    {
        RandomRig r;
        r.dice().setStaccatoStepsPercent (c.staccato);
        r.dice().setPitchRange (20, 110);   // many pitches: merges are rare and only lengthen
        r.dice().setNoteLengthPercent (0);

        std::set<int> tails;

        for (int i = 0; i < draws / 3; ++i)
        {
            r.randomize (KSMode::pitch);

            for (const auto& note : r.lane().getNotes())
                tails.insert (note.length);
        }

        EXPECT_EQ (*tails.begin(), c.lo) << (int) c.staccato;

        // Lengths above 125 are let through because they come from merging: a tail of 100 reaches
        // the next step, and if that note has the same pitch and a tail of 75, the merged note is
        // 175 long. At 25 percent a length of 90 would fail.
        for (auto tail : tails)
            EXPECT_TRUE (tail <= c.hi || tail > 125) << tail;
    }
}

TEST (KSDiceRandomizers, longTailsOfOnePitchMergeIntoSingleNotesSortedByPitch)
{
    RandomRig r;
    r.dice().setStaccatoStepsPercent (100);
    r.dice().setNoteLengthPercent (0);
    r.dice().setRiffComplexity (100);
    r.dice().setPitchRange (60, 62);
    r.lane().getScale().setType (3);   // C major: pitches 60 and 62 only

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::pitch);
        const auto notes = notesOf (r.lane());

        for (std::size_t n = 1; n < notes.size(); ++n)
        {
            const auto& a = notes[n - 1];
            const auto& b = notes[n];
            // The strict comparison also rejects notes that merely touch: pitch 60 at 0 with
            // length 100 followed by pitch 60 at 100 should have become one note.
            ASSERT_TRUE (a.pitch < b.pitch || (a.pitch == b.pitch && a.step + a.length < b.step))
                << "unmerged or unsorted notes at " << a.step << " and " << b.step;
        }
    }
}

TEST (KSDiceRandomizers, bypassedArticulationKeepsWholeStepsAndMergesNothing)
{
    RandomRig r;
    r.planOnly();
    r.dice().setPitchRange (60, 60);
    r.dice().setRiffComplexity (100);
    r.dice().setNoteLengthPercent (0);

    r.randomize (KSMode::pitch);
    auto notes = notesOf (r.lane());
    std::sort (notes.begin(), notes.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });

    // At least 25 one-step notes of one pitch in 32 steps: some touch, and stay apart.
    ASSERT_GE (notes.size(), 25u);
    // With 25 notes in 32 steps at most 7 steps are empty, which splits the notes into at most 8
    // runs. At least 17 notes therefore directly follow another one.
    int touching = 0;

    for (std::size_t n = 0; n < notes.size(); ++n)
    {
        EXPECT_EQ (notes[n].length, 100);

        if (n > 0 && notes[n - 1].step + 100 == notes[n].step)
            ++touching;
    }

    EXPECT_GT (touching, 0);
}

//==============================================================================
TEST (KSDiceRandomizers, volumesAreDrawnWithinTheRangeExceptOnLockedSteps)
{
    RandomRig r;
    r.dice().setVolumeRange ({ 50, 52 });
    // The third value locks the step's volume and the fourth its density. Volume 7 lies outside 50
    // to 52, so any draw on this step would be noticed.
    r.lane().setStep (3, { 7, 1, true, false }, false, false);

    std::set<int> seen;

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::volume);

        for (std::size_t s = 0; s < 32; ++s)
            if (s != 3)
                seen.insert (r.lane().getSteps()[s].volume);

        ASSERT_EQ (r.lane().getSteps()[3].volume, 7);
    }

    // Both ends of the range belong to it, and all three values have to appear.
    EXPECT_EQ (seen, (std::set<int> { 50, 51, 52 }));
}

TEST (KSDiceRandomizers, densitiesGoToTheDrawnShareOfStepsAndTheRangeStartElsewhere)
{
    RandomRig r;
    r.dice().setDensityRange ({ 3, 4 });
    // Density 9 lies outside both ranges used below, so it can only remain if the locked step is
    // skipped.
    r.lane().setStep (5, { 80, 9, false, true }, false, false);

    // The density share is still at its default of 0, so no step gets a draw and the unlocked
    // steps all receive the range start.
    r.randomize (KSMode::density);

    for (std::size_t s = 0; s < 32; ++s)
        if (s != 5)
        {
            EXPECT_EQ (r.lane().getSteps()[s].density, 3) << s;
        }

    EXPECT_EQ (r.lane().getSteps()[5].density, 9);

    // 50 % of 32 steps get a draw from 3..4; the others get 3.
    r.dice().setDensityRange ({ 10, 11 });
    r.dice().setDensityStepsPercent (50);

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::density);
        int drawn = 0;

        for (std::size_t s = 0; s < 32; ++s)
        {
            if (s == 5)
                continue;

            const auto d = r.lane().getSteps()[s].density;
            ASSERT_TRUE (d == 10 || d == 11);
            // A drawn 10 looks the same as a step without a draw, so only the 11s are counted.
            // That makes 16 an upper limit and not the expected number.
            drawn += d == 11;
        }

        ASSERT_LE (drawn, 16);
        ASSERT_EQ (r.lane().getSteps()[5].density, 9);
    }
}

TEST (KSDiceRandomizers, aFullBendShareGivesSixteenSortedBendsOnDistinctStepsFromTheSelectedShapes)
{
    RandomRig r;
    r.dice().setBendStepsPercent (100);
    r.dice().setBendRange ({ 2, 5 });
    r.dice().setSelectedBendShapes (0b1000000010010);   // shapes 1, 4 and 12

    std::set<int> shapes;

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::bend);
        const auto& bends = r.lane().getBends();
        ASSERT_EQ (bends.size(), 16u);

        for (std::size_t b = 0; b < bends.size(); ++b)
        {
            ASSERT_LT (bends[b].step, 32);
            ASSERT_EQ (bends[b].length, 1);
            ASSERT_GE (bends[b].amount, 2);
            ASSERT_LE (bends[b].amount, 5);
            shapes.insert (bends[b].shapeIndex);

            if (b > 0)
            {
                // Strictly rising steps prove the sorting and the absence of duplicates at once.
                ASSERT_LT (bends[b - 1].step, bends[b].step);
            }
        }
    }

    // Equality means that no other shape was used and that each selected one came up at least
    // once.
    EXPECT_EQ (shapes, (std::set<int> { 1, 4, 12 }));

    r.dice().setBendStepsPercent (0);
    // A share of 0 removes the bends left by the previous draw.
    r.randomize (KSMode::bend);
    EXPECT_TRUE (r.lane().getBends().empty());
}

TEST (KSDiceRandomizers, lockedAspectsAreLeftAlone)
{
    RandomRig r;
    addStepNotes (r.lane(), 3);
    r.lane().appendBend ({ 4, 1, 0, 1 });
    r.dice().setLockPitch (true);
    r.dice().setLockVolume (true);
    r.dice().setLockDensity (true);
    r.dice().setLockBend (true);
    // With full shares an ignored lock would rewrite densities or bends, so the comparisons below
    // cannot pass by luck.
    r.dice().setDensityStepsPercent (100);
    r.dice().setBendStepsPercent (100);
    const auto notes = notesOf (r.lane());
    const auto steps = r.lane().getSteps();

    // Runs the aspects one by one and then together, since the combined mode has to respect the
    // same locks.
    for (auto mode : { KSMode::pitch, KSMode::volume, KSMode::density, KSMode::bend, KSMode::all })
        r.randomize (mode);

    EXPECT_EQ (notesOf (r.lane()), notes);
    EXPECT_EQ (r.lane().getSteps(), steps);
    EXPECT_EQ (r.lane().getBends(), (KSBendList { { 4, 1, 0, 1 } }));
}

// Calls the dice directly, because the rig's helper would already hold the lane lock. The second
// check shows that the randomisation did finish once it got the lock.
TEST (KSDiceRandomizers, aRandomisationTakesTheLaneLockBeforeTheDiceLock)
{
    RandomRig r;
    EXPECT_TRUE (waitsForTheLaneLockFirst (r.lane(), [&] { r.dice().randomizePattern (KSMode::all); }));
    EXPECT_FALSE (r.lane().getNotes().empty());
}

//==============================================================================
TEST (KSDiceRandomizers, randomSelectedStepsSetsTheAskedNumberOfFlags)
{
    RandomRig r;

    // A count of 200 exceeds the 32 steps and is limited to them, so every flag is set.
    for (int count : { 0, 1, 16, 32, 200 })
    {
        const auto flags = r.dice().randomSelectedSteps ((std::uint8_t) count);
        ASSERT_EQ (flags.size(), 32u);
        EXPECT_EQ (std::count (flags.begin(), flags.end(), 1), std::min (count, 32));
        EXPECT_EQ (std::count (flags.begin(), flags.end(), 0), 32 - std::min (count, 32));
    }

    // In random order: over many draws every step is picked at some time.
    std::array<int, 32> picked {};

    for (int i = 0; i < draws; ++i)
    {
        // One pick in each of 300 draws gives about nine picks per step on average.
        const auto flags = r.dice().randomSelectedSteps (1);

        for (std::size_t s = 0; s < 32; ++s)
            picked[s] += flags[s];
    }

    EXPECT_EQ (std::count (picked.begin(), picked.end(), 0), 0);
}

TEST (KSDiceRandomizers, thePitchAndStepHelpersReadTheNotesAndTheScale)
{
    RandomRig r;
    r.lane().getScale().setType (3);   // C major
    r.dice().setPitchRange (59, 72);

    KSNoteList notes;
    notes.push_back ({ 150, 100, 64 });
    notes.push_back ({ 3200, 100, 60 });
    notes.push_back ({ 3199, 100, 64 });
    notes.push_back ({ 0, 100, 61, true });

    using Bytes = std::vector<std::uint8_t>;
    // The start is divided by 100 and the list order is kept: 150 gives 1, 3199 gives 31 and 0
    // gives 0. The note at 3200 would be step 32, past the riff, and is left out.
    EXPECT_EQ (r.dice().getEnabledStepsIndex (notes), (Bytes { 1, 31, 0 }));
    EXPECT_EQ (r.dice().getAvailablePitchRange(), (Bytes { 59, 60, 62, 64, 65, 67, 69, 71, 72 }));
    // Sorted and without duplicates. The note past the riff and the pitch 61, which is not in the
    // scale, still count as used.
    EXPECT_EQ (r.dice().getUsedPitch (notes), (Bytes { 60, 61, 64 }));
    EXPECT_EQ (r.dice().getAvailablePitch (notes), (Bytes { 59, 62, 65, 67, 69, 71, 72 }));
}

TEST (KSDiceRandomizers, foldedRangesAreReadAsPitchesOfTheFoldTable)
{
    RandomRig r;
    r.lane().getScale().setType (3);   // C major
    r.dice().setPitchRange (60, 64);
    r.lane().setFoldActive (true);      // the range now counts in-scale pitches from 60

    // The range covers five places in the scale. Its end, 64, is four places above 60, which is
    // pitch 67.
    EXPECT_EQ (r.dice().getAvailablePitchRange(), (std::vector<std::uint8_t> { 60, 62, 64, 65, 67 }));

    for (int i = 0; i < draws / 3; ++i)
    {
        r.randomize (KSMode::pitch);

        for (const auto& note : r.lane().getNotes())
        {
            ASSERT_GE (note.pitch, 60);
            ASSERT_LE (note.pitch, 67);
        }
    }
}

//==============================================================================
TEST (KSMinStdRandom, shufflesUseTheMinimalStandardGeneratorWithANonZeroSeed)
{
    static_assert (std::minstd_rand::multiplier == 48271);
    static_assert (std::minstd_rand::modulus == 2147483647);

    // The results match the draw modulo 2147483647 with 0 replaced by 1. For example, 0xffffffff
    // is twice the modulus plus 1 and gives 1. A state of 0 would stay 0 under multiplication.
    EXPECT_EQ (KSMinStdRandom::seedFromDraw (0), 1u);
    EXPECT_EQ (KSMinStdRandom::seedFromDraw (2147483647u), 1u);
    EXPECT_EQ (KSMinStdRandom::seedFromDraw (0xffffffffu), 1u);
    EXPECT_EQ (KSMinStdRandom::seedFromDraw (0x80000000u), 1u);
    EXPECT_EQ (KSMinStdRandom::seedFromDraw (12345u), 12345u);

    // The seed comes from the source's first nextInt(), taken as unsigned.
    juce::Random a (99);
    // Two sources with the same seed yield the same sequence, so b predicts what makeEngine takes
    // from a.
    juce::Random b (99);
    auto engine = KSMinStdRandom::makeEngine (a);
    std::minstd_rand expected (KSMinStdRandom::seedFromDraw ((std::uint32_t) b.nextInt()));
    EXPECT_EQ (engine(), expected());
    // Both sources are still in step, so making the engine consumed exactly one draw.
    EXPECT_EQ (a.nextInt(), b.nextInt());
}
