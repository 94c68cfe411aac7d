/*
 * Checks how KSGategridLockUtils divides a lane into blocks and how it merges previous notes into
 * a newly made list. The merge tests pass new notes, previous notes and lock flags, then compare
 * the whole changed list, order included. Note positions are in hundredths of a step, block bounds
 * in whole steps.
 */
#include "model/sequencer/KSGategridLockUtils.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
    KSNote note (int start, int length, int pitch, bool locked = false)
    {
        KSNote n;
        n.step = (std::uint16_t) start;
        n.length = (std::uint16_t) length;
        n.pitch = (std::uint8_t) pitch;
        n.locked = locked;
        return n;
    }

    std::array<bool, KSGategridLockUtils::maxBlocks> lockedBlocks (std::initializer_list<int> blocks)
    {
        std::array<bool, KSGategridLockUtils::maxBlocks> locks {};

        for (auto b : blocks)
            locks[(std::size_t) b] = true;

        return locks;
    }
}

TEST (KSGategridLockUtils, blockBoundsRoundHalvesToEven)
{
    struct Case { int steps, blocks; std::vector<std::pair<int, int>> ranges; };

    // Each range ends where the next one starts. 6 steps in 4 blocks put the bounds at 0, 1.5, 3,
    // 4.5 and 6; rounding halves up would turn 4.5 into 5 and make block 2 two steps long.
    const Case cases[] = {
        { 32, 3, { { 0, 11 }, { 11, 21 }, { 21, 32 } } },   // steps 0-10, 11-20, 21-31
        { 32, 8, { { 0, 4 }, { 4, 8 }, { 8, 12 }, { 12, 16 }, { 16, 20 }, { 20, 24 }, { 24, 28 }, { 28, 32 } } },
        { 6, 4, { { 0, 2 }, { 2, 3 }, { 3, 4 }, { 4, 6 } } },  // 1.5 -> 2, 4.5 -> 4
    };

    for (const auto& c : cases)
        for (int b = 0; b < c.blocks; ++b)
        {
            const auto range = KSGategridLockUtils::getBlockStepRange (b, c.steps, c.blocks);
            EXPECT_EQ (std::make_pair (range.getStart(), range.getEnd()), c.ranges[(std::size_t) b]) << c.steps << " steps, " << c.blocks << " blocks, block " << b;
        }
}

TEST (KSGategridLockUtils, withoutBlocksOnlyALockedNoteStartsTheMerge)
{
    // Block count 0: a set lock flag is no locked block, so the notes stay as they are.
    KSNoteList fresh { note (0, 100, 70), note (0, 100, 60) };
    auto notes = fresh;
    KSGategridLockUtils::preserveLockedNotes (notes, { note (0, 100, 60) }, lockedBlocks ({ 0 }), 32, 0);
    // fresh has pitch 70 before 60, so equality also shows that the notes were not sorted.
    EXPECT_EQ (notes, fresh);

    // A locked previous note merges; with no blocks the whole lane is block 0, whose flag is set.
    notes = fresh;
    KSGategridLockUtils::preserveLockedNotes (notes, { note (400, 100, 61, true) }, {}, 32, 0);
    // The merged list is ordered by start, then by pitch, which moves 60 ahead of 70.
    EXPECT_EQ (notes, (KSNoteList { note (0, 100, 60), note (0, 100, 70), note (400, 100, 61, true) }));
}

TEST (KSGategridLockUtils, aLockedBlockKeepsThePreviousNotesThatTouchIt)
{
    // 8 blocks over 32 steps, block 1 (steps 4-7, engine 400-800) locked.
    const KSNoteList previous { note (0, 450, 60), note (700, 200, 62), note (300, 100, 64), note (800, 100, 65) };
    KSNoteList notes { note (500, 100, 70), note (100, 400, 71), note (1000, 100, 72), note (0, 100, 73) };

    KSGategridLockUtils::preserveLockedNotes (notes, previous, lockedBlocks ({ 1 }), 32, 8);

    // The edges decide here: the previous note at 300 ends exactly at 400 and the one at 800
    // starts at the block's end, so neither comes back. The new note at 100 ends at 500, inside
    // the block, and goes although it starts before it.
    EXPECT_EQ (notes, (KSNoteList { note (0, 450, 60), note (0, 100, 73), note (700, 200, 62), note (1000, 100, 72) }))
        << "previous notes starting before step 8 and ending after step 4 stay; new ones over steps 4-7 go";
}
