/*
 * Checks how notes are lengthened towards the next boundary, first through the plain stretch
 * function and then through a lane that stores the percentage. Positions and lengths are in
 * hundredths of a step, so the 32-step riff ends at 3200. A lane remembers its unstretched notes,
 * and a later percentage starts from those instead of the stretched result. The lane tests also
 * compare recorded listener calls; take() empties the record for the next check. The last test
 * covers two playback switches that exclude each other.
 */
#include "KSEditingTestSupport.h"

#include <gtest/gtest.h>

using namespace EditingTest;

namespace
{
    const KSNoteDuration::BlockLocks noLocks {};

    // Stretches a list made from the given notes and turns the result back into comparable notes.
    // The riff is fixed at 32 steps, so the default of 8 blocks makes each one 400 long.
    Notes stretched (const Notes& notes, int percent, const KSNoteDuration::BlockLocks& locks = noLocks, int blocks = 8)
    {
        auto list = listOf (notes);
        KSNoteDuration::stretch (list, percent, locks, 32, blocks);
        return notesOf (list);
    }
}

//==============================================================================
TEST (KSNoteDuration, aFreeNoteGrowsByItsShareOfTheGapToTheNextNote)
{
    // The gaps are 400 - 100 = 300 for the first note and 3200 - 500 = 2700 for the last, which
    // runs to the riff end. At 50 percent they add 150 and 1350.
    EXPECT_EQ (stretched ({ { 0, 100, 60 }, { 400, 100, 62 } }, 100), (Notes { { 0, 400, 60 }, { 400, 2800, 62 } }));
    EXPECT_EQ (stretched ({ { 0, 100, 60 }, { 400, 100, 62 } }, 50), (Notes { { 0, 250, 60 }, { 400, 1450, 62 } }));
    EXPECT_EQ (stretched ({ { 0, 100, 60 }, { 400, 100, 62 } }, 0), (Notes { { 0, 100, 60 }, { 400, 100, 62 } }));
}

TEST (KSNoteDuration, theAddedLengthRoundsHalvesToEven)
{
    // The second note already ends at 3200 and has no gap to fill. Rounding halves up would give
    // 100 for the first note here, and truncating would give 98 in the next check.
    EXPECT_EQ (stretched ({ { 0, 99, 60 }, { 100, 3100, 62 } }, 50), (Notes { { 0, 99, 60 }, { 100, 3100, 62 } })) << "gap 1: 0.5 rounds to 0";
    EXPECT_EQ (stretched ({ { 0, 97, 60 }, { 100, 3100, 62 } }, 50), (Notes { { 0, 99, 60 }, { 100, 3100, 62 } })) << "gap 3: 1.5 rounds to 2";
}

TEST (KSNoteDuration, boundariesComeFromPlayableNotesAndLockedBlocksButNotFromEmptyNotes)
{
    // An empty note neither bounds nor grows; a locked note does not grow but bounds.
    EXPECT_EQ (stretched ({ { 0, 100, 60 }, { 500, 100, 61, false, false, true }, { 1000, 100, 62, false, true } }, 100),
               (Notes { { 0, 1000, 60 }, { 500, 100, 61, false, false, true }, { 1000, 100, 62, false, true } }));

    // A note that already reaches past its boundary is never shortened.
    EXPECT_EQ (stretched ({ { 0, 800, 60 }, { 400, 100, 62 } }, 100), (Notes { { 0, 800, 60 }, { 400, 2800, 62 } }));

    // The last free note stops at a locked block after it (block 6 of 8 starts at 2400), and
    // a note inside a locked block stays as it is.
    auto locks = noLocks;
    // Set in a copy, as noLocks is shared by the tests. The first note ends at 1100 and has 2400 -
    // 1100 = 1300 to fill, which makes 1400.
    locks[6] = true;
    EXPECT_EQ (stretched ({ { 1000, 100, 60 }, { 2500, 100, 61 } }, 100, locks), (Notes { { 1000, 1400, 60 }, { 2500, 100, 61 } }));

    // Locks past the block count do not count.
    EXPECT_EQ (stretched ({ { 1000, 100, 60 } }, 100, locks, 4), (Notes { { 1000, 2200, 60 } }));

    // Notes starting at the riff end or later are not free.
    EXPECT_EQ (stretched ({ { 3200, 100, 60 } }, 100), (Notes { { 3200, 100, 60 } }));
}

//==============================================================================
TEST (KSNoteDuration, changingThePercentageWorksFromTheUnstretchedNotes)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 }, { 400, 100, 62 } });

    lane.setNoteDurationPercent (100);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 400, 60 }, { 400, 2800, 62 } }));
    EXPECT_EQ (l.heard().take(), (Calls { "duration 0", "notes" }));

    // Stretching the current 400 again would change nothing, because its gap is closed. The 250
    // shows that the remembered length of 100 is used.
    lane.setNoteDurationPercent (50);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 250, 60 }, { 400, 1450, 62 } }));

    lane.setNoteDurationPercent (0);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60 }, { 400, 100, 62 } }));
    EXPECT_EQ (lane.getNoteDurationPercent(), 0);
}

TEST (KSNoteDuration, aNoteEditedSinceTheStretchKeepsItsLength)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 }, { 400, 100, 62 } });
    lane.setNoteDurationPercent (100);

    // The edit makes 500 the new unstretched length of this note, while the untouched first note
    // still goes back from 400 to 100.
    lane.setNote (1, N { 400, 500, 62 }.toNote(), false);

    EXPECT_EQ (notesOf (lane.getNotesBeforeDuration()), (Notes { { 0, 100, 60 }, { 400, 500, 62 } }));

    // Locked notes keep their current length too.
    lane.setNoteLocked (0, true);
    EXPECT_EQ (notesOf (lane.getNotesBeforeDuration()), (Notes { { 0, 400, 60, false, true }, { 400, 500, 62 } }));
}

TEST (KSNoteDuration, thePercentageIsLimitedTo100AndClearsTheLink)
{
    Lanes l;
    auto& lane = l.lane();
    lane.setNoteDurationLinked (true);
    EXPECT_EQ (l.heard().take(), (Calls { "duration 0" }));

    // Setting a percentage also ends the link, so code that wants both has to set the link last.
    lane.setNoteDurationPercent (250);

    EXPECT_EQ (lane.getNoteDurationPercent(), 100);
    EXPECT_FALSE (lane.isNoteDurationLinked());
}

TEST (KSNoteDuration, aLockedLaneStoresThePercentageButKeepsItsNotes)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });
    lane.setLocked (true);

    lane.setNoteDurationPercent (80);

    EXPECT_EQ (lane.getNoteDurationPercent(), 80);
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 60 } }));
    EXPECT_EQ (l.heard().take(), (Calls { "duration 0" }));
}

TEST (KSNoteDuration, aLinkedDurationDrawsANewPercentageOnlyWhenRandomised)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 } });
    lane.setNoteDurationPercent (0);
    lane.setNoteDurationLinked (true);

    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.applyNoteDuration (false);
    }
    EXPECT_EQ (lane.getNoteDurationPercent(), 0);

    bool drewAnother = false;

    for (int i = 0; i < 20 && ! drewAnother; ++i)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // Each pass starts from the unstretched length of 100, so a draw of 40, for example, must
        // give 100 + 31 * 40 = 1340. A draw may also be 0, hence the repeated tries.
        lane.getNotes() = lane.getNotesBeforeDuration();
        lane.applyNoteDuration (true);
        ASSERT_LE (lane.getNoteDurationPercent(), 100);
        ASSERT_EQ (lane.getNotes()[0].length, 100 + 31 * lane.getNoteDurationPercent()) << "the gap to the riff end is 3100";
        drewAnother = lane.getNoteDurationPercent() != 0;
    }

    EXPECT_TRUE (drewAnother);
}

TEST (KSNoteDuration, aStoredStateComesBackWithoutTouchingTheNotes)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 0, 100, 60 }, { 400, 100, 62 } });
    lane.setNoteDurationPercent (100);
    const auto state = lane.getNoteDurationState();
    EXPECT_EQ (notesOf (state.notesBeforeDuration), (Notes { { 0, 100, 60 }, { 400, 100, 62 } }));
    EXPECT_EQ (notesOf (state.notesAfterDuration), (Notes { { 0, 400, 60 }, { 400, 2800, 62 } }));

    // At 30 percent the lengths are 190 and 910, unlike both lists in the saved state, so a
    // restore that wrote notes would be noticed.
    lane.setNoteDurationPercent (30);
    lane.setNoteDurationLinked (true);
    const auto notesNow = notesOf (lane);
    l.heard().take();

    lane.restoreNoteDurationState (state);

    EXPECT_EQ (lane.getNoteDurationState(), state);
    EXPECT_EQ (notesOf (lane), notesNow);
    EXPECT_EQ (l.heard().take(), (Calls { "duration 0" }));
}

//==============================================================================
TEST (KSNoteDuration, staccatoAndLegatoAreNeverOnTogether)
{
    Lanes l;
    auto& lane = l.lane();

    lane.setStaccatoAll (true);
    lane.setStaccatoAll (true);
    EXPECT_EQ (l.heard().take(), (Calls { "staccato 0 1" }));

    // Staccato goes off before legato comes on, and listeners hear the changes in that order, so
    // they are not told of both being on.
    lane.setLegatoAll (true);
    EXPECT_TRUE (lane.isLegatoAll());
    EXPECT_FALSE (lane.isStaccatoAll());
    EXPECT_EQ (l.heard().take(), (Calls { "staccato 0 0", "legato 0 1" }));

    lane.setStaccatoAll (true);
    EXPECT_EQ (l.heard().take(), (Calls { "legato 0 0", "staccato 0 1" }));

    lane.setStaccatoAll (false);
    // Legato already went off when staccato came on, so this call is silent.
    lane.setLegatoAll (false);
    EXPECT_EQ (l.heard().take(), (Calls { "staccato 0 0" }));
}
