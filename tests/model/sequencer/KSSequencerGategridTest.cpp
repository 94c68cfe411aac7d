/*
 * Checks the gategrid, which divides a lane's riff into blocks that each carry an active flag and
 * a lock. The lane tests take the block count and mono mode from a test host, set flags from
 * strings with one character per block, run an operation, and compare the lane's content and the
 * recorded notifications. The KSGategridLockUtils tests cover the rounding of block edges and the
 * merging of locked content into new lists. Note positions count hundredths of a step and ranges
 * exclude their end, which decides the edge cases.
 */
#include "KSEditingTestSupport.h"

#include <gtest/gtest.h>

using namespace EditingTest;

namespace
{
    void setActiveFlags (KSSequencer& lane, const std::string& flags)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // Writes the array directly, past the lock check and the notification of
        // setGategridBlockActive, so a test can start from any pattern with nothing recorded.
        KSSequencer::copyFlags (lane.getGategridBlockActiveFlags(), flagsFrom (flags));
    }

    void setLockFlags (KSSequencer& lane, const std::string& flags)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // This tells listeners nothing either; the shift and rescale tests count calls on that
        // basis.
        lane.setGategridBlockLocks (flagsFrom (flags));
    }

    std::string activeFlags (const KSSequencer& lane)  { return flagsOf (lane.getGategridBlockActiveFlags()); }
    std::string lockFlags (const KSSequencer& lane)    { return flagsOf (lane.getGategridBlockLocks()); }
}

//==============================================================================
TEST (KSSequencerGategrid, aNewLaneHasEveryBlockActiveAndNoneLocked)
{
    Lanes l;
    EXPECT_EQ (activeFlags (l.lane()), "1111111111111111");
    EXPECT_EQ (lockFlags (l.lane()), "0000000000000000");
}

TEST (KSSequencerGategrid, theRiffKeysMakeEveryBlockBelowTheCountActive)
{
    Lanes l (2);
    setActiveFlags (l.lane (1), "0000000000000000");

    EXPECT_FALSE (l.lane (1).getGategridBlockActive (3));

    l.host().triggers.riffLaneKeys[1] = true;
    EXPECT_TRUE (l.lane (1).getGategridBlockActive (3));
    EXPECT_FALSE (l.lane (1).getGategridBlockActive (8)) << "8 blocks: block 8 is beyond the count";
    // Lane 0 has all sixteen stored flags on, yet block 8 is refused: the count limits the answer
    // whatever the flag says. Block 200 below lies past the stored flags as well.
    EXPECT_FALSE (l.lane (0).getGategridBlockActive (8));

    l.host().triggers.riffLaneKeys[1] = false;
    l.host().triggers.riffAllKey = true;
    EXPECT_TRUE (l.lane (1).getGategridBlockActive (7));
    EXPECT_FALSE (l.lane (1).getGategridBlockActive (200));
}

//==============================================================================
TEST (KSSequencerGategrid, setGategridBlockActiveRespectsTheCountTheLockAndAnUnchangedFlag)
{
    Lanes l;
    auto& lane = l.lane();
    l.host().gategridMono = true;
    lane.setGategridBlockLocked (2, true);
    l.heard().take();

    // The three flags after the new state are, in order: ignore the lock, enforce mono, notify.
    // Each of these four calls is stopped by one thing: no change, a block past the count (8 and
    // 255), or the lock on block 2.
    lane.setGategridBlockActive (1, true, false, true, true);     // unchanged
    lane.setGategridBlockActive (8, false, true, true, true);     // past the count
    lane.setGategridBlockActive (255, false, true, true, true);
    lane.setGategridBlockActive (2, false, false, true, true);    // locked
    EXPECT_EQ (activeFlags (lane), "1111111111111111");
    EXPECT_TRUE (l.heard().calls.empty());
    EXPECT_TRUE (l.host().monoEnforcements.empty());

    // Block 2 changes because its lock is ignored, and it accounts for the single notification;
    // block 3 changes silently. Mono mode is on, but neither call asks for enforcement.
    lane.setGategridBlockActive (2, false, true, false, true);
    lane.setGategridBlockActive (3, false, false, false, false);
    EXPECT_EQ (flagsOf (lane.getGategridBlockActiveFlags(), 8), "11001111");
    EXPECT_EQ (l.heard().take(), (Calls { "gategrid 0" }));
    EXPECT_TRUE (l.host().monoEnforcements.empty());
}

TEST (KSSequencerGategrid, switchingABlockWithEnforceMonoAsksTheModelInMonoModeOnly)
{
    Lanes l (3);
    auto& lane = l.lane (2);

    lane.setGategridBlockActive (4, false, false, true, true);
    EXPECT_TRUE (l.host().monoEnforcements.empty());

    l.host().gategridMono = true;
    lane.setGategridBlockActive (4, true, false, true, true);

    ASSERT_EQ (l.host().monoEnforcements.size(), 1u);
    // The request carries the block and the lane that switched it on. Switching it off in poly
    // mode, above, asked for nothing but still notified, hence two calls.
    EXPECT_EQ (l.host().monoEnforcements[0], (std::pair<std::uint8_t, std::optional<std::uint8_t>> { 4, 2 }));
    EXPECT_EQ (l.heard (2).take(), (Calls { "gategrid 2", "gategrid 2" }));
}

TEST (KSSequencerGategrid, blockLocksChangeBelowTheCountAndClearingAlwaysTells)
{
    Lanes l;
    auto& lane = l.lane();

    // Neither call changes anything: block 8 is past the count and block 0 is already unlocked.
    lane.setGategridBlockLocked (8, true);
    lane.setGategridBlockLocked (0, false);
    EXPECT_TRUE (l.heard().calls.empty());

    lane.setGategridBlockLocked (7, true);
    EXPECT_TRUE (lane.isGategridBlockLocked (7));
    EXPECT_FALSE (lane.isGategridBlockLocked (200));

    lane.clearGategridLocks();
    lane.clearGategridLocks();
    EXPECT_EQ (lockFlags (lane), "0000000000000000");
    // One call comes from locking block 7 and one from each clear, although the second clear had
    // nothing to remove.
    EXPECT_EQ (l.heard().take(), (Calls { "gategrid 0", "gategrid 0", "gategrid 0" }));

    lane.notifyGategridStateChanged();
    EXPECT_EQ (l.heard().take(), (Calls { "gategrid 0" }));
}

//==============================================================================
TEST (KSSequencerGategrid, shiftingRotatesTheStatesOfTheUnlockedBlocks)
{
    struct Case
    {
        const char* name;
        int blocks;
        std::string active;
        std::string locked;
        int shift;
        bool keepLocked;
        std::string expected;
        bool notified;
    };

    // With keepLocked the states move among the unlocked blocks alone. In the first case those are
    // 0, 1, 3, 4, 6 and 7 with states 1 0 0 0 0 0; a shift of 1 gives 0 1 0 0 0 0, and block 5
    // keeps its own 1. Without it, a shift of -9 over 8 blocks is the same as 7, so block 0 lands
    // on block 7. Flags past the count are cleared whenever the shift does something, but not on a
    // whole turn.
    const Case cases[] = {
        { "locked 2 and 5 stay, the rest rotate", 8, "1000010011111111", "0010010000000000", 1, true, "0100010000000000", true },
        { "the last unlocked state wraps to the first", 8, "0000000111111111", "0010010000000000", 1, true, "1000000000000000", true },
        { "backwards", 8, "1100000011111111", "0010010000000000", -1, true, "1000000100000000", true },
        { "every block locked: states stay, the rest is cleared", 8, "1010101011111111", "1111111100000000", 1, true, "1010101000000000", true },
        { "one unlocked block keeps its state", 4, "1001000000000000", "1110000000000000", 3, true, "1001000000000000", true },
        { "without keepLocked everything rotates", 4, "1100000000000000", "0100000000000000", 1, false, "0110000000000000", true },
        { "a whole turn without keepLocked does nothing", 8, "1100000011111111", "0000000000000000", 8, false, "1100000011111111", false },
        { "negative shifts are taken modulo the count", 8, "1000000000000000", "0000000000000000", -9, false, "0000000100000000", true },
    };

    for (const auto& c : cases)
    {
        Lanes l;
        auto& lane = l.lane();
        l.host().gategridBlocks = static_cast<std::uint8_t> (c.blocks);
        setActiveFlags (lane, c.active);
        setLockFlags (lane, c.locked);

        lane.shiftGategridBlocks (c.shift, c.keepLocked);

        EXPECT_EQ (activeFlags (lane), c.expected) << c.name;
        // Locks stay on their blocks in each case, even when keepLocked is false and states rotate
        // through them.
        EXPECT_EQ (lockFlags (lane), c.locked) << c.name;
        EXPECT_EQ (l.heard().take().size(), c.notified ? 1u : 0u) << c.name;
    }
}

TEST (KSSequencerGategrid, rescalingMapsFlagsAndLocksOntoTheNewCount)
{
    struct Case
    {
        int oldCount;
        int newCount;
        std::string active;
        std::string locked;
        std::string expectedActive;
        std::string expectedLocked;
    };

    // A new block takes a flag if any old block it overlaps has it. From 8 to 16 each flag
    // doubles; from 16 to 8 a pair is on if either half is. From 8 to 3, old block 2 covers 0.25
    // to 0.375 of the riff and crosses the new edge at 0.333, so new blocks 0 and 1 are both on.
    // Flags past the old count are ignored and those past the new count end up cleared.
    const Case cases[] = {
        { 8, 16, "1010000100000000", "0100000000000000", "1100110000000011", "0011000000000000" },
        { 16, 8, "1000001100000001", "0001000000000010", "1001000100000000", "0100000100000000" },
        { 8, 4, "0110000011111111", "0000001000000000", "1100000000000000", "0001000000000000" },
        { 4, 8, "0100000000000000", "0001000000000000", "0011000000000000", "0000001100000000" },
        { 8, 3, "0010000000000000", "0000010000000000", "1100000000000000", "0110000000000000" },
    };

    for (const auto& c : cases)
    {
        Lanes l;
        auto& lane = l.lane();
        setActiveFlags (lane, c.active);
        setLockFlags (lane, c.locked);

        lane.rescaleGategridBlocks (static_cast<std::uint8_t> (c.oldCount), static_cast<std::uint8_t> (c.newCount));

        EXPECT_EQ (activeFlags (lane), c.expectedActive) << c.oldCount << " to " << c.newCount;
        EXPECT_EQ (lockFlags (lane), c.expectedLocked) << c.oldCount << " to " << c.newCount;
        EXPECT_EQ (l.heard().take(), (Calls { "gategrid 0" }));
    }

    Lanes l;
    setActiveFlags (l.lane(), "1010101010101010");
    // An unchanged count and a new count of 0 both return without touching a flag, not even those
    // past the count, and without a notification.
    l.lane().rescaleGategridBlocks (8, 8);
    l.lane().rescaleGategridBlocks (8, 0);
    EXPECT_EQ (activeFlags (l.lane()), "1010101010101010");
    EXPECT_TRUE (l.heard().calls.empty());
}

//==============================================================================
TEST (KSSequencerGategrid, blockRangesRoundHalvesToEven)
{
    using U = KSGategridLockUtils;

    // The edges are 32 / 3 = 10.67, rounded to 11, and 64 / 3 = 21.33, rounded to 21. Engine steps
    // round on their own scale: 3200 / 3 becomes 1067, not 11 * 100.
    EXPECT_EQ (U::getBlockStepRange (1, 32, 3), juce::Range<int> (11, 21));
    EXPECT_EQ (U::getBlockEngineRange (1, 32, 3), juce::Range<int> (1067, 2133));
    // Block 2 starts where block 1 ends, because both round the same edge, so no step is lost or
    // shared between neighbours.
    EXPECT_EQ (U::getBlockStepRange (2, 32, 3), juce::Range<int> (21, 32));
    EXPECT_EQ (U::getBlockStepRange (0, 32, 0), juce::Range<int> (0, 32)) << "a count of 0 is taken as 1";
    EXPECT_TRUE (U::getBlockStepRange (8, 32, 8).isEmpty());

    // 2.5 rounds to 2, 3.5 to 4.
    EXPECT_EQ (U::roundHalfEven (5, 2), 2);
    EXPECT_EQ (U::roundHalfEven (7, 2), 4);
    EXPECT_EQ (U::getBlockStepRange (1, 5, 2), juce::Range<int> (2, 5));
    EXPECT_EQ (U::getBlockStepRange (1, 7, 2), juce::Range<int> (4, 7));
}

TEST (KSSequencerGategrid, theBlockOfAStepFollowsTheRoundedRanges)
{
    Lanes l;
    auto& lane = l.lane();

    l.host().gategridBlocks = 3;
    // Three blocks over 32 steps cover 0-10, 11-20 and 21-31. Dividing the step by an unrounded
    // block length would put the edges elsewhere.
    EXPECT_EQ (lane.getGategridBlockOfStep (10), 0);
    EXPECT_EQ (lane.getGategridBlockOfStep (11), 1);
    EXPECT_EQ (lane.getGategridBlockOfStep (21), 2);
    EXPECT_EQ (lane.getGategridBlockOfStep (100), 2) << "steps past the riff count as its last step";

    l.host().gategridBlocks = 0;
    EXPECT_EQ (lane.getGategridBlockOfStep (31), 0);
}

//==============================================================================
TEST (KSSequencerGategrid, clearingABlockLeavesTheNotePartsOutsideItAndSilencesItsSteps)
{
    Lanes l;
    auto& lane = l.lane();
    // 8 blocks: block 2 is steps 8-11, engine steps 800-1200.
    setNotes (lane, { { 600, 800, 60, true }, { 900, 100, 61 }, { 1200, 0, 62 }, { 1000, 0, 63 }, { 200, 100, 64, true } });
    l.heard().take();

    lane.clearNotesInBlock (2);

    // The note from 600 to 1400 is cut into 600-800 and 1200-1400. The zero-length note at 1000
    // goes, while the one at 1200 stays because the block's end is excluded. The fourth value
    // comes out cleared, even on the note at 200 that the block does not touch.
    EXPECT_EQ (notesOf (lane), (Notes { { 600, 200, 60 }, { 1200, 200, 60 }, { 1200, 0, 62 }, { 200, 100, 64 } }));
    EXPECT_EQ (volumesOf (lane, 6, 8), (std::vector<int> { 80, 80, 0, 0, 0, 0, 80, 80 }));
    // Clearing tells listeners nothing by itself.
    EXPECT_TRUE (l.heard().calls.empty());
}

TEST (KSSequencerGategrid, clearingABlockOfAFullLaneKeepsAt128Notes)
{
    Lanes l;
    auto& lane = l.lane();
    Notes notes;

    for (int i = 0; i < 128; ++i)
        notes.push_back ({ 700, 600, i });   // every note spans block 2 (800-1200)

    // Each note from 700 to 1300 would leave two pieces, 256 in all. The pieces are added in order
    // up to the limit of 128, so notes 0 to 63 keep both halves and notes 64 to 127 disappear.
    setNotes (lane, notes);
    lane.clearNotesInBlock (2);

    ASSERT_EQ (lane.getNotes().size(), 128u);
    EXPECT_EQ (N::of (lane.getNotes()[0]), (N { 700, 100, 0 }));
    EXPECT_EQ (N::of (lane.getNotes()[1]), (N { 1200, 100, 0 }));
    EXPECT_EQ (N::of (lane.getNotes()[127]), (N { 1200, 100, 63 }));
}

//==============================================================================
TEST (KSSequencerGategrid, manualActivationInMonoModeTurnsPolyOnlyWhereAnotherLanePlaysNotes)
{
    Lanes l (3);
    l.host().gategridMono = true;
    // The note at 850 lies in block 2, so the empty flag alone is what keeps the first activation
    // from leaving mono mode.
    setNotes (l.lane (1), { { 850, 100, 60, false, false, true } });   // empty notes do not count
    setNotes (l.lane (2), { { 1250, 100, 60 } });                      // plays in block 3

    l.lane (0).prepareManualGategridBlockActivation (2);
    EXPECT_TRUE (l.host().monoModeCalls.empty());

    setActiveFlags (l.lane (2), "1110111111111111");
    l.lane (0).prepareManualGategridBlockActivation (3);
    EXPECT_TRUE (l.host().monoModeCalls.empty()) << "lane 2 has block 3 off";

    setActiveFlags (l.lane (2), "1111111111111111");
    // Lane 2 now has both the block switched on and a note in it. Either one missing, as in the
    // two calls above, leaves the mode alone.
    l.lane (0).prepareManualGategridBlockActivation (3);
    EXPECT_EQ (l.host().monoModeCalls, (std::vector<bool> { false }));

    // The previous call has already taken the host out of mono mode, so repeating it adds no
    // request.
    l.lane (0).prepareManualGategridBlockActivation (3);
    EXPECT_EQ (l.host().monoModeCalls.size(), 1u) << "poly mode: nothing to check";
}

//==============================================================================
TEST (KSSequencerGategrid, swappingBlocksBetweenLanesExchangesFlagsAndContent)
{
    Lanes l (2);
    auto& a = l.lane (0);
    auto& b = l.lane (1);
    // 8 blocks of 4 steps: a's block 1 (steps 4-7) and b's block 6 (steps 24-27).
    setNotes (a, { { 300, 200, 60 }, { 450, 100, 61 } });
    setNotes (b, { { 2500, 100, 70 }, { 0, 100, 71 } });
    a.appendBend (bend (5, 4, 3, 9));
    b.appendBend (bend (24, 1, 4, 5));
    a.setVolumeForOneStep (4, 11);
    b.setVolumeForOneStep (27, 22);
    a.setGategridBlockLocked (1, true);
    b.setGategridBlockActive (6, false, false, false, false);
    l.heard (0).take();
    l.heard (1).take();

    // Content moves by its offset from the block start: 400 in lane a becomes 2400 in lane b, and
    // 2500 in b becomes 500 in a. Whatever crosses a block edge is split there, and the part
    // outside stays in its lane.
    a.swapGategridBlockWith (b, 1, 6);

    EXPECT_FALSE (a.getGategridBlockActiveFlags()[1]);
    EXPECT_FALSE (a.isGategridBlockLocked (1));
    EXPECT_TRUE (b.getGategridBlockActiveFlags()[6]);
    EXPECT_TRUE (b.isGategridBlockLocked (6));

    // The note from 300 to 500 is cut at 400: the first half stays and the second travels. The
    // note at 450 keeps its offset of 50 and arrives at 2450.
    EXPECT_EQ (notesOf (a), (Notes { { 300, 100, 60 }, { 500, 100, 70 } }));
    EXPECT_EQ (notesOf (b), (Notes { { 0, 100, 71 }, { 2400, 100, 60 }, { 2450, 100, 61 } }));
    EXPECT_EQ (volumesOf (a, 4, 4), (std::vector<int> { 80, 80, 80, 22 }));
    EXPECT_EQ (volumesOf (b, 24, 4), (std::vector<int> { 11, 80, 80, 80 }));
    // Lane a's bend over steps 5 to 8 gives three steps to lane b, at 25, and keeps step 8. The
    // moved part keeps its shape index.
    EXPECT_EQ (bendSpans (a.getBends()), (std::vector<std::pair<int, int>> { { 4, 1 }, { 8, 1 } }));
    EXPECT_EQ (bendSpans (b.getBends()), (std::vector<std::pair<int, int>> { { 25, 3 } }));
    EXPECT_EQ (b.getBends()[0].shapeIndex, 3);

    EXPECT_EQ (l.heard (0).take(), (Calls { "steps", "notes", "bends", "gategrid 0" }));
    EXPECT_EQ (l.heard (1).take(), (Calls { "steps", "notes", "bends", "gategrid 1" }));
}

TEST (KSSequencerGategrid, swappingABlockWithItselfSplitsWhatCrossesItsBounds)
{
    Lanes l;
    auto& lane = l.lane();
    setNotes (lane, { { 300, 600, 60 }, { 500, 0, 61 }, { 0, 100, 62 } });
    lane.appendBend (bend (2, 8));
    lane.setGategridBlockLocked (1, true);
    const auto steps = lane.getSteps();
    l.heard().take();

    lane.swapGategridBlockWith (lane, 1, 1);

    // The block is 400 to 800, so the note from 300 to 900 becomes three notes that together sound
    // over the same span. The zero-length note at 500 is lost on the way.
    EXPECT_EQ (notesOf (lane), (Notes { { 0, 100, 62 }, { 300, 100, 60 }, { 400, 400, 60 }, { 800, 100, 60 } }));
    EXPECT_EQ (bendSpans (lane.getBends()), (std::vector<std::pair<int, int>> { { 2, 2 }, { 4, 4 }, { 8, 2 } }));
    EXPECT_EQ (lane.getSteps(), steps);
    EXPECT_TRUE (lane.isGategridBlockLocked (1));
    // The lane stands on both sides of the swap, so it gets the full set of notifications twice.
    EXPECT_EQ (l.heard().take(), (Calls { "steps", "notes", "bends", "gategrid 0", "steps", "notes", "bends", "gategrid 0" }));
}

TEST (KSSequencerGategrid, overwritingABlockCopiesContentAndLockFromTheSource)
{
    Lanes l (2);
    auto& source = l.lane (0);
    auto& target = l.lane (1);
    setNotes (source, { { 350, 300, 60, false, true } });
    setNotes (target, { { 500, 500, 70 }, { 0, 100, 71 } });
    source.setVolumeForOneStep (5, 33);
    source.setGategridBlockLocked (1, true);
    // The block was locked one line earlier, so the flag that ignores the lock has to be set for
    // the change to take effect.
    source.setGategridBlockActive (1, false, true, false, false);
    l.heard (0).take();

    target.overwriteGategridBlockFrom (source, 1, 2);   // source steps 4-7 onto target steps 8-11

    // The source note from 350 to 650 has 250 inside its block, which lands at 800 with its locked
    // flag kept. The target's note from 500 to 1000 is cut at 800, and its remainder is replaced
    // along with the block.
    EXPECT_EQ (notesOf (target), (Notes { { 0, 100, 71 }, { 500, 300, 70 }, { 800, 250, 60, false, true } }));
    EXPECT_EQ (volumesOf (target, 8, 4), (std::vector<int> { 80, 33, 80, 80 }));
    EXPECT_FALSE (target.getGategridBlockActiveFlags()[2]) << "poly: the source block's flag";
    EXPECT_TRUE (target.isGategridBlockLocked (2));
    EXPECT_EQ (l.heard (1).take(), (Calls { "steps", "notes", "bends", "gategrid 1" }));
    EXPECT_TRUE (l.heard (0).calls.empty());

    // In mono mode a block already active in the target stays active.
    l.host().gategridMono = true;
    target.overwriteGategridBlockFrom (source, 1, 3);
    EXPECT_TRUE (target.getGategridBlockActiveFlags()[3]);
}

TEST (KSSequencerGategrid, swapAndOverwriteIgnoreBlocksThatNameNoBlock)
{
    Lanes l (2);
    setNotes (l.lane (0), { { 0, 100, 60 } });
    l.host().gategridBlocks = 4;
    // Blocks 0 to 4 are off in lane 1 and on in lane 0, so the first swap, if it were carried out,
    // would show in the flags.
    setActiveFlags (l.lane (1), "0000011111111111");

    l.lane (0).swapGategridBlockWith (l.lane (1), 0, 4);
    l.lane (0).swapGategridBlockWith (l.lane (1), 200, 0);
    l.lane (1).overwriteGategridBlockFrom (l.lane (0), 0, 16);
    l.lane (1).overwriteGategridBlockFrom (l.lane (0), 255, 0);

    EXPECT_EQ (activeFlags (l.lane (0)), "1111111111111111");
    EXPECT_EQ (activeFlags (l.lane (1)), "0000011111111111");
    EXPECT_TRUE (l.lane (1).getNotes().empty());
    EXPECT_TRUE (l.heard (0).calls.empty());
    EXPECT_TRUE (l.heard (1).calls.empty());
}

//==============================================================================
TEST (KSGategridLockUtils, preservingBendsWithoutALockedBlockLeavesTheNewBends)
{
    KSBendList bends { bend (0, 2), bend (5, 1) };
    const KSBendList previous { bend (1, 1) };

    KSGategridLockUtils::preserveLockedBends (bends, previous, flagsFrom ("0000000011111111"), 32, 8);
    EXPECT_EQ (bendSpans (bends), (std::vector<std::pair<int, int>> { { 0, 2 }, { 5, 1 } })) << "locks past the count do not count";

    // Block 0 is locked here, but with a count of 0 there is no block for the lock to apply to.
    KSGategridLockUtils::preserveLockedBends (bends, previous, flagsFrom ("1"), 32, 0);
    EXPECT_EQ (bends.size(), 2u) << "no blocks";
}

TEST (KSGategridLockUtils, preservingBendsPutsThePreviousBendsOfLockedBlocksBack)
{
    // Block 0 of 8 over 32 steps is steps 0-3.
    KSBendList bends { bend (0, 2), bend (3, 1), bend (2, 5), bend (6, 1), bend (4, 0) };
    const KSBendList previous { bend (1, 1, 7), bend (4, 2, 8), bend (3, 0, 9), bend (30, 2) };

    // The new bends at 0, 2 and 3 are dropped; the one at 2 goes whole although it runs on past
    // the block. The previous bends at 1 and 3 come back, even the zero-length one, while those at
    // 4 and 30 lie outside the locked block. The new bend at 4 survives because the block's end is
    // excluded.
    KSGategridLockUtils::preserveLockedBends (bends, previous, flagsFrom ("1"), 32, 8);

    EXPECT_EQ (bendSpans (bends), (std::vector<std::pair<int, int>> { { 1, 1 }, { 3, 0 }, { 4, 0 }, { 6, 1 } }));
    EXPECT_EQ (bends[0].shapeIndex, 7);
    EXPECT_EQ (bends[1].shapeIndex, 9);
}

TEST (KSGategridLockUtils, preservingNotesKeepsLockedNotesAndLockedBlocksAndMergesTheRest)
{
    const Notes previous { { 0, 200, 60 }, { 1000, 100, 62, false, true }, { 2000, 100, 63 } };

    struct Case
    {
        const char* name;
        Notes previous;
        std::string locks;
        Notes fresh;
        Notes expected;
    };

    // Without any lock the new list is returned as it is, not even sorted. A locked note pushes
    // out new notes of its pitch that overlap it, but not those of another pitch. In a locked
    // block, new notes that reach into it are dropped whole: the one from 350 to 450 goes, the one
    // at 400 stays. Previous notes that are neither locked nor in a locked block, such as the one
    // at 2000, do not return.
    const Case cases[] = {
        { "no locked block and no locked note changes nothing",
          { { 0, 200, 60 } }, "0000000011111111", { { 300, 100, 70 }, { 0, 100, 71 } }, { { 300, 100, 70 }, { 0, 100, 71 } } },
        { "a locked note is kept; a new note of its pitch over it is not",
          previous, "0000000000000000", { { 1050, 100, 62 }, { 1050, 100, 64 }, { 0, 100, 70 } },
          { { 0, 100, 70 }, { 1000, 100, 62, false, true }, { 1050, 100, 64 } } },
        { "block 0 locked: its previous notes replace the new ones",
          previous, "1000000000000000", { { 0, 100, 70 }, { 350, 100, 71 }, { 400, 100, 72 } },
          { { 0, 200, 60 }, { 400, 100, 72 }, { 1000, 100, 62, false, true } } },
        { "the result is sorted by start, pitch and length",
          { { 500, 300, 61 }, { 0, 100, 64 } }, "0100000000000000", { { 0, 100, 62 }, { 0, 0, 62 }, { 200, 100, 60 }, { 0, 50, 59 } },
          { { 0, 50, 59 }, { 0, 0, 62 }, { 0, 100, 62 }, { 200, 100, 60 }, { 500, 300, 61 } } },
    };

    for (const auto& c : cases)
    {
        auto notes = listOf (c.fresh);
        KSGategridLockUtils::preserveLockedNotes (notes, listOf (c.previous), flagsFrom (c.locks), 32, 8);
        EXPECT_EQ (notesOf (notes), c.expected) << c.name;
    }
}

TEST (KSGategridLockUtils, preservingNotesStopsAt128)
{
    Notes fresh;

    for (int i = 0; i < 128; ++i)
        fresh.push_back ({ 800 + (i % 24) * 100, 100, i });

    // The new notes start at 800 or later, outside locked block 0, so none is dropped for
    // overlapping it. With the two restored notes there are 130 candidates for 128 places, and the
    // restored ones must be among those kept.
    auto notes = listOf (fresh);
    const auto previous = listOf ({ { 0, 100, 1 }, { 100, 100, 2 } });
    KSGategridLockUtils::preserveLockedNotes (notes, previous, flagsFrom ("1"), 32, 8);

    ASSERT_EQ (notes.size(), 128u);
    EXPECT_EQ (N::of (notes[0]), (N { 0, 100, 1 }));
    EXPECT_EQ (N::of (notes[1]), (N { 100, 100, 2 }));
}
