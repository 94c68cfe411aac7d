/*
 * Checks the scaling of a lane's notes by a factor: 2.0 squeezes the riff into its first half and
 * repeats it, 0.5 spreads the first half over the whole riff. A step away from depth 0 stores the
 * previous notes in a history, and a step back towards 0 restores them from there instead of
 * calculating them. A refused step must leave notes, depth, history and listeners alone. The riff
 * is 3200 long, so its half is 1600.
 */
#include "KSEditingTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace EditingTest;

namespace
{
    // Makes the stored note lists comparable and keeps their order, which is oldest first.
    std::vector<Notes> historyOf (const KSSequencer& lane)
    {
        std::vector<Notes> result;

        for (const auto& entry : lane.getNoteLengthScaleHistory())
            result.push_back (notesOf (entry));

        return result;
    }
}

//==============================================================================
TEST (KSNoteLengthScaling, doublingCompressesAndRepeatsAndHalvingGoesBackFromTheHistory)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 400, 60 } });

    lane.scaleNoteLengths (2.0);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 200, 60 }, { 1600, 200, 60 } }));
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 1);
    EXPECT_EQ (historyOf (lane), (std::vector<Notes> { { { 0, 400, 60 } } }));
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));

    lane.scaleNoteLengths (0.5);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 400, 60 } }));
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());
    EXPECT_EQ (l.heard().take(), (Calls { "notes" }));
}

TEST (KSNoteLengthScaling, halvingStretchesTheFirstHalfAndCutsAtTheRiffEnd)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 1500, 400, 60 }, { 1600, 100, 61 }, { 300, 50, 62 } });

    // 1500 doubles to 3000, and its doubled length of 800 is cut to the 200 left before 3200. The
    // note at 1600 would start exactly at the riff end and drops out.
    lane.scaleNoteLengths (0.5);

    EXPECT_EQ (notesOf (lane), (Notes { { 3000, 200, 60 }, { 600, 100, 62 } }));
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), -1);
}

TEST (KSNoteLengthScaling, halvingThatWouldLeaveNoNotesChangesNothing)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 1600, 100, 60 }, { 3000, 100, 61 } });

    // The starts would become 3200 and 6000, both outside the riff, so the step is refused as a
    // whole.
    lane.scaleNoteLengths (0.5);

    EXPECT_EQ (notesOf (lane), (Notes { { 1600, 100, 60 }, { 3000, 100, 61 } }));
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());
    EXPECT_TRUE (l.heard().calls.empty());
}

TEST (KSNoteLengthScaling, notesOfOnePitchThatTouchAreMergedAndTheResultIsOrderedByPitch)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 200, 200, 60 }, { 0, 200, 60 }, { 100, 100, 50 } });

    // The notes of pitch 60 become 0 to 100 and 100 to 200, which touch and join into one of
    // length 200; their repeats join likewise from 1600. Pitch is compared before the start, so
    // 1650 at pitch 50 comes ahead of 0 at pitch 60.
    lane.scaleNoteLengths (2.0);

    EXPECT_EQ (notesOf (lane), (Notes { { 50, 50, 50 }, { 1650, 50, 50 }, { 0, 200, 60 }, { 1600, 200, 60 } }));
}

TEST (KSNoteLengthScaling, lockedNotesStayAndTakePartInTheMerge)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 1550, 300, 60, false, true }, { 0, 200, 62 }, { 3000, 200, 60 } });

    // The note at 3000 becomes 1500 to 1600 and the locked one covers 1550 to 1850, so the merged
    // note is 350 long. The repeat at 3100 is out of reach and stays separate.
    lane.scaleNoteLengths (2.0);

    // The locked note neither moves nor repeats; the scaled note of its pitch lands at 1500,
    // reaches it and absorbs it, keeping its own flags.
    EXPECT_EQ (notesOf (lane), (Notes { { 1500, 350, 60 }, { 3100, 100, 60 }, { 0, 100, 62 }, { 1600, 100, 62 } }));
}

TEST (KSNoteLengthScaling, theDepthStopsAtThreeStepsAndEachStepBackRestoresItsNotes)
{
    Lanes l;
    auto& lane = l.lane();
    const Notes depth0 { { 0, 800, 60 }, { 1600, 800, 64 } };
    setNotes (lane, depth0);

    lane.scaleNoteLengths (2.0);
    const auto depth1 = notesOf (lane);
    lane.scaleNoteLengths (2.0);
    const auto depth2 = notesOf (lane);
    lane.scaleNoteLengths (2.0);
    const auto depth3 = notesOf (lane);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 3);
    EXPECT_EQ (historyOf (lane), (std::vector<Notes> { depth0, depth1, depth2 }));
    l.heard().take();

    lane.scaleNoteLengths (2.0);
    EXPECT_EQ (notesOf (lane), depth3);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 3);
    EXPECT_TRUE (l.heard().calls.empty());

    // Steps back take the newest history entry first.
    lane.scaleNoteLengths (0.5);
    EXPECT_EQ (notesOf (lane), depth2);
    lane.scaleNoteLengths (0.5);
    EXPECT_EQ (notesOf (lane), depth1);
    lane.scaleNoteLengths (0.5);
    EXPECT_EQ (notesOf (lane), depth0);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());

    // The note at 0 grows from 800 to 1600 to 3200 and is cut there on the third step. It does not
    // drop out, so it is the depth limit that stops the fourth step.
    for (int i = 0; i < 4; ++i)
        lane.scaleNoteLengths (0.5);

    EXPECT_EQ (lane.getNoteLengthScaleDepth(), -3);
}

TEST (KSNoteLengthScaling, goingBackDropsTheEditsMadeSinceTheScaling)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 400, 60 } });

    lane.scaleNoteLengths (2.0);
    lane.appendNoteEngineSteps (800, 100, 70, false, false);
    lane.scaleNoteLengths (0.5);

    EXPECT_EQ (notesOf (lane), (Notes { { 0, 400, 60 } }));
}

TEST (KSNoteLengthScaling, factorsThatAreNotPositiveOrAboutOneChangeNothing)
{
    // The second and third values are the doubles next to 1.0, which an exact comparison with 1.0
    // would let through. A NaN is neither above nor below 0, so a test for "factor <= 0" alone
    // would miss it.
    for (const auto factor : { 1.0, 1.0 + std::numeric_limits<double>::epsilon(), 1.0 - std::numeric_limits<double>::epsilon() / 2,
                               0.0, -2.0, std::numeric_limits<double>::quiet_NaN() })
    {
        Lanes l;
        setNotes (l.lane(), { { 0, 400, 60 } });

        l.lane().scaleNoteLengths (factor);

        EXPECT_EQ (notesOf (l.lane()), (Notes { { 0, 400, 60 } })) << factor;
        EXPECT_EQ (l.lane().getNoteLengthScaleDepth(), 0) << factor;
        EXPECT_TRUE (l.heard().calls.empty()) << factor;
    }

    Lanes empty;
    empty.lane().scaleNoteLengths (2.0);
    EXPECT_EQ (empty.lane().getNoteLengthScaleDepth(), 0) << "a lane without notes";
}

TEST (KSNoteLengthScaling, aResultOfMoreThan128NotesChangesNothing)
{
    Lanes l;
    auto& lane = l.lane();
    Notes notes;

    // Different pitches do not merge, so 65 notes give 130.
    for (int i = 0; i < 65; ++i)
        notes.push_back ({ 0, 100, i });

    setNotes (lane, notes);
    lane.scaleNoteLengths (2.0);   // 130 notes after the repeat

    EXPECT_EQ (notesOf (lane), notes);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());
    EXPECT_TRUE (l.heard().calls.empty());

    // 64 notes give exactly 128, the largest result accepted.
    notes.pop_back();
    setNotes (lane, notes);
    lane.scaleNoteLengths (2.0);
    EXPECT_EQ (lane.getNotes().size(), 128u);
}

TEST (KSNoteLengthScaling, aStoredStateIsBoundedByItsDepth)
{
    Lanes l;
    auto& lane = l.lane();
    KSSequencer::NoteLengthScaleHistory history;
    history.push_back (listOf ({ { 0, 100, 1 } }));
    history.push_back (listOf ({ { 0, 100, 2 } }));

    // A depth of one step, in either direction, allows one history entry; the first list is kept.
    lane.setNoteLengthScaleState (-1, history);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), -1);
    EXPECT_EQ (historyOf (lane), (std::vector<Notes> { { { 0, 100, 1 } } }));

    // 9 is cut to 3. Two entries for three steps are accepted, so the depth is an upper bound for
    // the history, not its exact size.
    lane.setNoteLengthScaleState (9, history);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 3);
    EXPECT_EQ (lane.getNoteLengthScaleHistory().size(), 2u);

    lane.resetNoteLengthScale();
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());
}
