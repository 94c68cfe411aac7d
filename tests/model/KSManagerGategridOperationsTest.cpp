/*
 * Drives changes to the gategrid through the model and reads the outcome back from the block flags
 * of the six lanes. Tests that need a known grid write it with setActiveBlocks, call the model,
 * and then look at one column as a bit mask of lanes (lanesPlaying) or at the whole grid
 * (allFlags, owners). What is expected depends on the mode: in mono a column belongs to one lane
 * unless locks hold it, in poly lanes may overlap. Two listeners record notifications and whether
 * the callback lock was held; they are locals, so each test removes them before it ends.
 */
#include "KSManagerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The central model's gategrid operations: block count, randomiser, shift, swap and copy.

namespace
{
    using managertest::Rig;
    using Mode = KSManager::GategridMode;
    using Complexity = KSManager::GategridComplexity;

    constexpr int numLanes = KSManager::numSequencers;

    /** True while another thread holds the lock (a probe thread cannot take it). */
    bool isHeldByAnotherThread (const juce::CriticalSection& lock)
    {
        bool acquired = false;
        // The attempt needs a thread of its own because juce::CriticalSection is re-entrant:
        // tryEnter would succeed on the thread that already holds the lock. The probe also has to
        // release what it took, since a lock is left by the thread that entered it.
        std::thread probe ([&]
        {
            acquired = lock.tryEnter();

            if (acquired)
                lock.exit();
        });
        // Joining first makes the plain bool fit to read here, as the probe's write is then
        // complete.
        probe.join();
        return ! acquired;
    }

    /** Gives the lane exactly the listed active blocks (of all 16), straight into its flags. */
    void setActiveBlocks (KSSequencer& lane, std::initializer_list<int> blocks)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // Writing to the array passes by the model's operations, so no mono rule is applied and no
        // notification is sent. A test can thus set up overlapping columns in mono mode and keep
        // its listener counts at zero.
        auto& flags = lane.getGategridBlockActiveFlags();
        // All 16 entries are cleared, including those past the current block count.
        flags.fill (false);

        for (auto b : blocks)
            flags[static_cast<std::size_t> (b)] = true;
    }

    /** Bit i set when lane i plays the block. */
    int lanesPlaying (Rig& rig, int block)
    {
        // When lanes 0 and 3 play the block the mask is 0b001001, and voices() counts its two set
        // bits.
        int mask = 0;

        for (int i = 0; i < numLanes; ++i)
            if (rig.lane (i).getGategridBlockActive (static_cast<std::uint8_t> (block)))
                mask |= 1 << i;

        return mask;
    }

    int voices (Rig& rig, int block)
    {
        return __builtin_popcount (static_cast<unsigned> (lanesPlaying (rig, block)));
    }

    /** The active flags of every lane, for comparing before and after. */
    std::vector<std::array<bool, 16>> allFlags (Rig& rig)
    {
        // The flags are copied into arrays of their own, so a snapshot stays as it was when the
        // lanes change later.
        std::vector<std::array<bool, 16>> flags;

        for (int i = 0; i < numLanes; ++i)
        {
            auto& laneFlags = flags.emplace_back();
            const auto& active = rig.lane (i).getGategridBlockActiveFlags();
            std::copy (active.begin(), active.end(), laneFlags.begin());
        }

        return flags;
    }

    /** In mono mode a column is played by one lane, or only by lanes that are riff-locked or
        have the block locked.
    */
    void expectMonoRule (Rig& rig, const std::string& context)
    {
        // Only columns inside the current block count are judged; flags beyond it may overlap.
        for (int b = 0; b < rig.model->getNumGategridBlocks(); ++b)
        {
            int free = 0;
            int locked = 0;

            for (int i = 0; i < numLanes; ++i)
            {
                auto& lane = rig.lane (i);

                if (! lane.getGategridBlockActive (static_cast<std::uint8_t> (b)))
                    continue;

                if (lane.isLocked() || lane.isGategridBlockLocked (static_cast<std::uint8_t> (b)))
                    ++locked;
                else
                    ++free;
            }

            // Two locked voices and no free one pass, one locked and one free fail, and so do two
            // free voices without a lock. A column that nobody plays passes as well.
            EXPECT_TRUE (locked > 0 ? free == 0 : free <= 1)
                << context << ": block " << b << " has " << free << " free and " << locked << " locked voices";
        }
    }

    /** The lane playing each column, for grids in which every column has exactly one. */
    std::vector<int> owners (Rig& rig)
    {
        std::vector<int> result;

        for (int b = 0; b < rig.model->getNumGategridBlocks(); ++b)
        {
            const auto mask = lanesPlaying (rig, b);
            // Clearing the lowest set bit leaves zero only if one lane plays: 0b000100 & 0b000011
            // is 0, so the owner is lane 2, while 0b000110 & 0b000101 is 0b000100 and gives -1.
            // The test for zero comes first because __builtin_ctz is undefined for 0; an empty
            // column gives -1 too.
            result.push_back (mask != 0 && (mask & (mask - 1)) == 0 ? __builtin_ctz (static_cast<unsigned> (mask)) : -1);
        }

        return result;
    }

    /** Records the model's gategrid notifications and whether the callback lock was held. */
    struct GridListener : public KSManager::Listener
    {
        explicit GridListener (const juce::CriticalSection& callbackLock) : lock (callbackLock) {}

        void gategridDivisionChanged (std::uint8_t count) override
        {
            events.push_back ("division " + std::to_string (count));
            insideLock.push_back (isHeldByAnotherThread (lock));
        }

        const juce::CriticalSection& lock;
        std::vector<std::string> events;
        std::vector<bool> insideLock;
    };

    /** Counts a lane's gategridStateChanged and whether each came inside the callback lock. */
    struct LaneGridListener : public KSSequencer::Listener
    {
        explicit LaneGridListener (const juce::CriticalSection& callbackLock) : lock (callbackLock) {}

        void gategridStateChanged (std::uint8_t) override
        {
            ++changes;
            allInsideLock = allInsideLock && isHeldByAnotherThread (lock);
        }

        const juce::CriticalSection& lock;
        int changes = 0;
        // Stays false after the first notification outside the lock. It is also true when nothing
        // was notified, so it says something only together with the change count.
        bool allInsideLock = true;
    };
}

//==============================================================================
TEST (KSManagerGategridOperations, theBlockCountIsOneToSixteenAndAnUnchangedCountChangesNothing)
{
    // The steps run in order on one model, so each starts from the count that the step before it
    // left. Request 1 is silent only because request 0 has already been raised to 1.
    struct Step
    {
        std::uint8_t requested;
        std::uint8_t stored;
        std::vector<std::string> events;
    };

    const Step steps[] = {
        { 0, 1, { "division 1" } },
        { 1, 1, {} },
        { 40, 16, { "division 16" } },
        { 16, 16, {} },
        { 8, 8, { "division 8" } },
    };

    Rig rig;
    GridListener listener (rig.owner.callbackLock);
    rig.model->addListener (&listener);

    for (const auto& step : steps)
    {
        listener.events.clear();
        rig.owner.hostStateUpdates = 0;

        rig.model->setNumGategridBlocks (step.requested);

        EXPECT_EQ (rig.model->getNumGategridBlocks(), step.stored) << "request " << int (step.requested);
        EXPECT_EQ (listener.events, step.events) << "request " << int (step.requested);
        // A real change is reported to the host once, and a request that ends at the same count
        // not at all.
        EXPECT_EQ (rig.owner.hostStateUpdates.load(), step.events.empty() ? 0 : 1) << "request " << int (step.requested);
    }

    // The events are cleared before each step but this list is not, so it holds one entry for each
    // real change: to 1, to 16 and to 8.
    EXPECT_EQ (listener.insideLock, (std::vector<bool> { true, true, true }));
    // The listener is declared after the rig and is destroyed before the model, so it has to be
    // taken off first.
    rig.model->removeListener (&listener);
}

TEST (KSManagerGategridOperations, aNewBlockCountRescalesEveryLanesBlocks)
{
    Rig rig;
    // Poly mode keeps the mono rule from switching off rescaled blocks that meet another lane's in
    // the same column.
    rig.model->setGategridPlayMode (Mode::poly);
    setActiveBlocks (rig.lane (0), { 1, 4 });
    setActiveBlocks (rig.lane (3), { 7 });

    rig.model->setNumGategridBlocks (4);

    // Block j of four covers the old blocks 2j and 2j + 1.
    EXPECT_EQ (lanesPlaying (rig, 0) & 0b1001, 0b0001);
    // Lane 0's old block 4 lands in 4 / 2 = 2 and lane 3's old block 7 in 7 / 2 = 3, rounded down.
    // The mask 0b1001 leaves out the lanes that still hold their blocks from construction.
    EXPECT_EQ (lanesPlaying (rig, 2) & 0b1001, 0b0001);
    EXPECT_EQ (lanesPlaying (rig, 3) & 0b1001, 0b1000);
    EXPECT_EQ (lanesPlaying (rig, 1) & 0b1001, 0);
}

TEST (KSManagerGategridOperations, everyOperationKeepsTheMonoRule)
{
    Rig rig;
    ASSERT_EQ (rig.model->getGategridMode(), Mode::mono);
    expectMonoRule (rig, "after construction");

    // Some protection, so that the rule has locked voices to respect.
    rig.lane (2).setGategridBlockLocked (1, true);
    rig.lane (4).setLocked (true);

    // Each operation works on the grid the one before it left. The count is back at 8 before the
    // swaps and copies, so their block numbers are inside the grid, and the last entry builds
    // overlapping columns in poly mode that the return to mono has to thin out.
    const std::vector<std::pair<std::string, std::function<void (KSManager&)>>> operations {
        { "randomise low", [] (KSManager& m) { m.setGategridComplexity (Complexity::low); m.randomizeGategridBlocksForSelected(); } },
        { "randomise medium", [] (KSManager& m) { m.setGategridComplexity (Complexity::medium); m.randomizeGategridBlocksForSelected(); } },
        { "randomise high", [] (KSManager& m) { m.setGategridComplexity (Complexity::high); m.randomizeGategridBlocksForSelected(); } },
        { "shift right", [] (KSManager& m) { m.shiftGategridBlocksForSelected (1); } },
        { "shift left by three", [] (KSManager& m) { m.shiftGategridBlocksForSelected (-3); } },
        { "five blocks", [] (KSManager& m) { m.setNumGategridBlocks (5); } },
        { "sixteen blocks", [] (KSManager& m) { m.setNumGategridBlocks (16); } },
        { "eight blocks", [] (KSManager& m) { m.setNumGategridBlocks (8); } },
        { "swap", [] (KSManager& m) { m.swapGategridBlocks (0, 2, 3, 5); } },
        { "swap in one lane", [] (KSManager& m) { m.swapGategridBlocks (1, 0, 1, 3); } },
        { "copy across", [] (KSManager& m) { m.copyGategridBlocks (5, 3, 0, 6); } },
        { "copy in one column", [] (KSManager& m) { m.copyGategridBlocks (1, 4, 3, 4); } },
        { "poly then mono", [] (KSManager& m) { m.setGategridPlayMode (Mode::poly); m.randomizeGategridBlocksForSelected(); m.setGategridPlayMode (Mode::mono); } },
    };

    // Later rounds start from the grid of the round before, with the locks still set, so the rule
    // is tried on many different starting grids.
    for (int round = 0; round < 10; ++round)
    {
        for (const auto& [name, operation] : operations)
        {
            operation (*rig.model);
            expectMonoRule (rig, name + " in round " + std::to_string (round));
        }
    }
}

TEST (KSManagerGategridOperations, lowComplexityDealsTheColumnsInRunsOfFourOrMore)
{
    Rig rig;
    rig.model->setGategridComplexity (Complexity::low);

    // Eight blocks: runs are exactly four long, so the grid is two halves of one lane each,
    // unless both runs fell on one lane, in which case a single block moves to another.
    for (int round = 0; round < 50; ++round)
    {
        rig.model->randomizeGategridBlocksForSelected();
        const auto o = owners (rig);
        // No -1 means that every column has exactly one lane, which the comparisons of owners
        // below rely on.
        ASSERT_EQ (std::count (o.begin(), o.end(), -1), 0);

        const auto halves = o[0] == o[1] && o[1] == o[2] && o[2] == o[3]
                         && o[4] == o[5] && o[5] == o[6] && o[6] == o[7] && o[0] != o[4];
        // Finds the lane that owns all but one column. With owners 2 2 2 5 2 2 2 2 the first lane
        // already counts 7; with 5 2 2 2 2 2 2 2 column 0 is the odd one, so column 1 names the
        // lane. A grid with all eight on one lane counts 8 and fails.
        const auto mostCommon = std::count (o.begin(), o.end(), o[0]) >= 7 ? o[0] : o[1];
        const auto oneMoved = std::count (o.begin(), o.end(), mostCommon) == 7;

        EXPECT_TRUE (halves || oneMoved) << "round " << round;
    }

    // Sixteen blocks: runs of 4 to 7 blocks; a lane change only ever happens after 4 or more.
    rig.model->setNumGategridBlocks (16);

    for (int round = 0; round < 50; ++round)
    {
        rig.model->randomizeGategridBlocksForSelected();
        const auto o = owners (rig);
        ASSERT_EQ (std::count (o.begin(), o.end(), -1), 0);

        const auto mostCommon = std::count (o.begin(), o.end(), o[0]) >= 15 ? o[0] : o[1];

        // A single moved block makes a run of length one, so such a grid cannot be held to the
        // minimum below.
        if (std::count (o.begin(), o.end(), mostCommon) == 15)
            continue;   // every run fell on one lane and one block was moved

        int runLength = 1;

        // Neighbouring runs dealt to the same lane count as one longer run. The run that reaches
        // the last column is not measured, because no change of lane ends it.
        for (std::size_t b = 1; b < o.size(); ++b)
        {
            if (o[b] == o[b - 1])
            {
                ++runLength;
                continue;
            }

            EXPECT_GE (runLength, 4) << "round " << round << ", run ending before block " << b;
            runLength = 1;
        }
    }
}

TEST (KSManagerGategridOperations, polyRandomisationPlaysEveryColumnWithAtMostTwoVoicesWithinTheBudget)
{
    struct Case
    {
        Complexity complexity;
        int fewestTwoVoiceColumns;
        int mostTwoVoiceColumns;
    };

    // With eight columns and one or two voices in each, low complexity comes to 9 or 10 active
    // blocks, medium to 11 or 12 and high to 13 or 14.
    const Case cases[] = {
        { Complexity::low, 1, 2 },
        { Complexity::medium, 3, 4 },
        { Complexity::high, 5, 6 },
    };

    Rig rig;
    rig.model->setGategridPlayMode (Mode::poly);

    // One model goes through all the cases, so every call must also clear what the last one dealt;
    // voices left over would break the upper limits.
    for (const auto& c : cases)
    {
        rig.model->setGategridComplexity (c.complexity);

        for (int round = 0; round < 30; ++round)
        {
            rig.model->randomizeGategridBlocksForSelected();
            int twoVoiceColumns = 0;

            for (int b = 0; b < 8; ++b)
            {
                const auto v = voices (rig, b);
                EXPECT_TRUE (v == 1 || v == 2) << "complexity " << int (c.complexity) << ", block " << b << ": " << v << " voices";
                twoVoiceColumns += v == 2 ? 1 : 0;
            }

            EXPECT_GE (twoVoiceColumns, c.fewestTwoVoiceColumns) << "complexity " << int (c.complexity);
            EXPECT_LE (twoVoiceColumns, c.mostTwoVoiceColumns) << "complexity " << int (c.complexity);
        }
    }
}

TEST (KSManagerGategridOperations, theRandomiserLeavesRiffLockedLanesAndUnselectedLanesAlone)
{
    Rig rig;
    // In mono mode a block that lane 2 gains could switch one off in another lane. Poly mode rules
    // that out, so the other lanes must stay exactly as they are.
    rig.model->setGategridPlayMode (Mode::poly);
    rig.model->setSelectedRiff (2);

    // One listener sits on all six lanes, so a count of 1 says both that lane 2 told once and that
    // no other lane told anything.
    LaneGridListener laneListener (rig.owner.callbackLock);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).addListener (&laneListener);

    // The only selected lane is riff-locked: nothing to do, nothing told.
    rig.lane (2).setLocked (true);
    // This snapshot also serves the second half of the test, as the first call is shown to change
    // nothing.
    const auto before = allFlags (rig);
    rig.model->randomizeGategridBlocksForSelected();

    EXPECT_EQ (allFlags (rig), before);
    EXPECT_EQ (laneListener.changes, 0);

    // Unlocked, only lane 2 changes, and it tells once.
    rig.lane (2).setLocked (false);
    rig.model->randomizeGategridBlocksForSelected();
    const auto after = allFlags (rig);

    for (int i = 0; i < numLanes; ++i)
    {
        if (i == 2)
            continue;

        EXPECT_EQ (after[static_cast<std::size_t> (i)], before[static_cast<std::size_t> (i)]) << "lane " << i;
    }

    EXPECT_EQ (laneListener.changes, 1);
    EXPECT_TRUE (laneListener.allInsideLock);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).removeListener (&laneListener);
}

TEST (KSManagerGategridOperations, lockedBlocksSurviveTheRandomiser)
{
    Rig rig;

    for (auto mode : { Mode::mono, Mode::poly })
    {
        rig.model->setGategridPlayMode (mode);
        // The flags are written before the locks are set, so the locks hold a known state: block 3
        // on in lane 1 and block 5 off in lane 2. A lock has to keep a silent block silent just as
        // it keeps an active one active.
        setActiveBlocks (rig.lane (1), { 3 });
        setActiveBlocks (rig.lane (2), {});
        rig.lane (1).setGategridBlockLocked (3, true);
        rig.lane (2).setGategridBlockLocked (5, true);

        for (int round = 0; round < 20; ++round)
        {
            rig.model->randomizeGategridBlocksForSelected();
            EXPECT_TRUE (rig.lane (1).getGategridBlockActive (3)) << "mode " << int (mode);
            EXPECT_FALSE (rig.lane (2).getGategridBlockActive (5)) << "mode " << int (mode);
        }

        // Unlocking here lets the pass in the other mode start without locks.
        rig.lane (1).setGategridBlockLocked (3, false);
        rig.lane (2).setGategridBlockLocked (5, false);
    }
}

TEST (KSManagerGategridOperations, swapAndCopyIgnoreLanesAndBlocksOutsideTheGrid)
{
    Rig rig;
    LaneGridListener laneListener (rig.owner.callbackLock);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).addListener (&laneListener);

    const auto before = allFlags (rig);

    // Lanes end at 5 and blocks at 7, and each call has one number outside. Blocks 8 and 9 would
    // still fit a lane's 16 flags, so the limit that counts is the current block count.
    const std::vector<std::function<void (KSManager&)>> calls {
        [] (KSManager& m) { m.swapGategridBlocks (6, 0, 1, 0); },
        [] (KSManager& m) { m.swapGategridBlocks (0, 0, 200, 0); },
        [] (KSManager& m) { m.swapGategridBlocks (0, 8, 1, 0); },      // block 8 of 8
        [] (KSManager& m) { m.swapGategridBlocks (0, 1, 1, 255); },
        [] (KSManager& m) { m.copyGategridBlocks (6, 0, 1, 0); },
        [] (KSManager& m) { m.copyGategridBlocks (0, 0, 7, 0); },
        [] (KSManager& m) { m.copyGategridBlocks (0, 16, 1, 0); },
        [] (KSManager& m) { m.copyGategridBlocks (0, 2, 1, 9); },
    };

    for (const auto& call : calls)
        call (*rig.model);

    EXPECT_EQ (allFlags (rig), before);
    // Catches a call that leaves the flags equal but still notifies.
    EXPECT_EQ (laneListener.changes, 0);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).removeListener (&laneListener);
}

TEST (KSManagerGategridOperations, aMonoCopyWithinOneColumnMovesTheBlock)
{
    Rig rig;
    ASSERT_EQ (rig.model->getGategridMode(), Mode::mono);

    for (int i = 0; i < numLanes; ++i)
        setActiveBlocks (rig.lane (i), {});

    setActiveBlocks (rig.lane (0), { 2 });
    // The arguments are source lane and block, then target lane and block. Column 2 may keep only
    // one voice, so lane 1 gains the block and lane 0 loses it.
    rig.model->copyGategridBlocks (0, 2, 1, 2);
    EXPECT_EQ (lanesPlaying (rig, 2), 0b000010);

    // Dropped on itself, a block stays as it is.
    rig.model->copyGategridBlocks (1, 2, 1, 2);
    EXPECT_EQ (lanesPlaying (rig, 2), 0b000010);

    // Into another column the copy is a copy, and wins that column.
    setActiveBlocks (rig.lane (4), { 6 });
    // Lane 3 receives the block and lane 4 has to give up column 6. The source is in column 2,
    // where nothing competes with it, so lane 1 keeps playing there.
    rig.model->copyGategridBlocks (1, 2, 3, 6);
    EXPECT_EQ (lanesPlaying (rig, 2), 0b000010);
    EXPECT_EQ (lanesPlaying (rig, 6), 0b001000);
}

TEST (KSManagerGategridOperations, aMonoSwapLetsTheMovedBlocksWinTheirColumns)
{
    Rig rig;

    for (int i = 0; i < numLanes; ++i)
        setActiveBlocks (rig.lane (i), {});

    setActiveBlocks (rig.lane (0), { 1 });
    setActiveBlocks (rig.lane (2), { 3 });

    // Lane 0's block 1 is on and lane 1's block 3 is off, so the exchange puts lane 1 into column
    // 3 and empties column 1. Lane 2 already plays column 3 and must yield.
    rig.model->swapGategridBlocks (0, 1, 1, 3);

    EXPECT_EQ (lanesPlaying (rig, 3), 0b000010) << "lane 1 took lane 0's active block and keeps the column";
    EXPECT_EQ (lanesPlaying (rig, 1), 0);
}

TEST (KSManagerGategridOperations, shiftRotatesTheSelectedLanesThatAreNotRiffLocked)
{
    Rig rig;
    rig.model->setGategridPlayMode (Mode::poly);
    // All mode is switched off so that the mask decides: it selects lanes 0 and 1, of which lane 1
    // is riff-locked below, and lane 2 stays unselected.
    rig.model->setAllMode (false, false);
    rig.model->setSelectedRiffsMask (0b000011);

    setActiveBlocks (rig.lane (0), { 0, 7 });
    setActiveBlocks (rig.lane (1), { 2 });
    setActiveBlocks (rig.lane (2), { 2 });
    rig.lane (1).setLocked (true);

    rig.model->shiftGategridBlocksForSelected (1);

    // Lane 0's blocks 0 and 7 move to 1 and (round the end) 0.
    EXPECT_EQ (lanesPlaying (rig, 0) & 0b111, 0b001);
    EXPECT_EQ (lanesPlaying (rig, 1) & 0b111, 0b001);
    EXPECT_EQ (lanesPlaying (rig, 7) & 0b111, 0);
    EXPECT_EQ (lanesPlaying (rig, 2) & 0b111, 0b110) << "the riff-locked and the unselected lane stay";

    rig.model->shiftGategridBlocksForSelected (0);
    // Shifting by zero leaves lane 0 at blocks 0 and 1. Two to the left then takes them round the
    // start of the eight blocks: 0 - 2 becomes 6 and 1 - 2 becomes 7.
    rig.model->shiftGategridBlocksForSelected (-2);
    EXPECT_EQ (lanesPlaying (rig, 6) & 0b1, 0b1);
    EXPECT_EQ (lanesPlaying (rig, 7) & 0b1, 0b1);
    EXPECT_EQ (lanesPlaying (rig, 0) & 0b1, 0);
}

TEST (KSManagerGategridOperations, everyOperationNotifiesInsideTheCallbackLock)
{
    Rig rig;
    rig.model->setGategridPlayMode (Mode::poly);
    LaneGridListener laneListener (rig.owner.callbackLock);

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).addListener (&laneListener);

    setActiveBlocks (rig.lane (0), { 0, 1 });
    setActiveBlocks (rig.lane (1), { 5 });

    // The first entry cuts the grid to four blocks, so the later ones use block numbers below 4.
    // The randomiser has redealt the grid before swap and copy run, so the two blocks may hold
    // equal flags; a notification is expected even then.
    const std::vector<std::pair<std::string, std::function<void (KSManager&)>>> operations {
        { "block count", [] (KSManager& m) { m.setNumGategridBlocks (4); } },
        { "randomise", [] (KSManager& m) { m.randomizeGategridBlocksForSelected(); } },
        { "shift", [] (KSManager& m) { m.shiftGategridBlocksForSelected (1); } },
        { "swap", [] (KSManager& m) { m.swapGategridBlocks (0, 0, 1, 1); } },
        { "copy", [] (KSManager& m) { m.copyGategridBlocks (1, 1, 2, 2); } },
    };

    for (const auto& [name, operation] : operations)
    {
        // Only the count starts afresh for each operation. The lock flag is carried on, so after
        // one failure the later names fail too, and the first name printed is the one to look at.
        laneListener.changes = 0;
        operation (*rig.model);
        EXPECT_GT (laneListener.changes, 0) << name;
        EXPECT_TRUE (laneListener.allInsideLock) << name;
    }

    for (int i = 0; i < numLanes; ++i)
        rig.lane (i).removeListener (&laneListener);
}
