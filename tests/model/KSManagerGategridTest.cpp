/*
 * Tests the mono rule, by which a gategrid block is left to one lane unless locks hold more, and
 * the ways a model enters and leaves mono mode. The tests mostly write a column with activateIn,
 * call the model or a lane, and read the column back with activeLanes as a mask whose lowest bit
 * is lane 0.
 */
#include "KSManagerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using managertest::Rig;

    /** Switches block on in every lane of the mask, straight into the flags. */
    void activateIn (Rig& rig, std::uint8_t block, int laneMask)
    {
        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            auto& lane = rig.lane (i);
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            // Lanes outside the mask are switched off, so the column ends up exactly as the mask
            // says. The direct write skips the mono rule, which allows overlaps in mono mode.
            lane.getGategridBlockActiveFlags()[block] = (laneMask & (1 << i)) != 0;
        }
    }

    /** Bit i set when lane i has block active. */
    int activeLanes (Rig& rig, std::uint8_t block)
    {
        int mask = 0;

        for (int i = 0; i < KSManager::numSequencers; ++i)
            if (rig.lane (i).getGategridBlockActiveFlags()[block])
                mask |= 1 << i;

        return mask;
    }
}

//==============================================================================
TEST (KSManagerGategrid, aNewModelPlaysEachBlockInOneLaneOnly)
{
    Rig rig;

    ASSERT_EQ (rig.model->getGategridMode(), KSManager::GategridMode::mono);

    for (std::uint8_t block = 0; block < rig.model->getNumGategridBlocks(); ++block)
    {
        const auto mask = activeLanes (rig, block);
        // A mask with one bit gives zero here, as in 0b000100 & 0b000011. An empty mask would too,
        // so it is ruled out first.
        EXPECT_TRUE (mask != 0 && (mask & (mask - 1)) == 0) << "block " << int (block) << ": " << mask;
    }
}

TEST (KSManagerGategrid, monoEnforcementKeepsLockedLanesThenTheLaneToKeep)
{
    Rig rig;
    auto& model = *rig.model;

    activateIn (rig, 2, 0b111111);
    rig.lane (4).setGategridBlockLocked (2, true);
    rig.lane (5).setLocked (true);
    // Lane 1 is named as the one to keep, but locks come first: lanes 4 and 5 stay and lane 1 goes
    // off.
    model.enforceMonoForBlock (2, std::uint8_t (1));
    EXPECT_EQ (activeLanes (rig, 2), 0b110000) << "the locked block and the locked lane both stay";

    activateIn (rig, 3, 0b001110);
    model.enforceMonoForBlock (3, std::uint8_t (2));
    EXPECT_EQ (activeLanes (rig, 3), 0b000100);

    activateIn (rig, 3, 0b001110);
    model.enforceMonoForBlock (3, std::uint8_t (0));   // lane 0 does not play the block: one is drawn
    const auto mask = activeLanes (rig, 3);
    EXPECT_TRUE (mask == 0b000010 || mask == 0b000100 || mask == 0b001000) << mask;

    activateIn (rig, 3, 0b001110);
    // No lane has index 200, so this counts as no preference and one of lanes 1 to 3 remains.
    model.enforceMonoForBlock (3, std::uint8_t (200));
    EXPECT_EQ (__builtin_popcount (static_cast<unsigned> (activeLanes (rig, 3))), 1);
}

TEST (KSManagerGategrid, monoEnforcementDoesNothingInPolyModeOrPastTheBlockCount)
{
    Rig rig;
    auto& model = *rig.model;

    // Block 9 is past the count of 8 but inside the 16 flags, so its overlap must survive.
    activateIn (rig, 9, 0b000011);
    model.enforceMonoForBlock (9, std::nullopt);
    EXPECT_EQ (activeLanes (rig, 9), 0b000011);

    model.setGategridPlayMode (KSManager::GategridMode::poly);
    activateIn (rig, 1, 0b000011);
    model.enforceMonoForBlock (1, std::nullopt);
    EXPECT_EQ (activeLanes (rig, 1), 0b000011);

    rig.lane (0).setGategridBlockActive (4, true, false, true, true);
    rig.lane (1).setGategridBlockActive (4, true, false, true, true);
    EXPECT_EQ (activeLanes (rig, 4) & 0b11, 0b11);

    // Entering mono mode applies the rule to every block.
    model.setGategridPlayMode (KSManager::GategridMode::mono);
    EXPECT_EQ (__builtin_popcount (static_cast<unsigned> (activeLanes (rig, 1))), 1);
    EXPECT_EQ (__builtin_popcount (static_cast<unsigned> (activeLanes (rig, 4))), 1);
}

TEST (KSManagerGategrid, switchingABlockOnByHandInMonoModeSwitchesItOffElsewhere)
{
    Rig rig;
    activateIn (rig, 5, 0b000100);

    // Lane 2 held the block; the lane switched on by hand wins.
    rig.lane (0).setGategridBlockActive (5, true, false, true, true);

    EXPECT_EQ (activeLanes (rig, 5), 0b000001);
}

TEST (KSManagerGategrid, drawingANoteWhereAnotherLanePlaysNotesTurnsTheModelPoly)
{
    Rig rig;
    activateIn (rig, 1, 0b000010);
    // Clearing both lanes leaves the one appended note as the only one that the drawn note can
    // meet.
    rig.lane (1).clearNotes();
    rig.lane (1).appendNoteEngineSteps (450, 100, 60, false, false);
    rig.lane (0).clearNotes();

    rig.lane (0).insertNote (5, 64, true);

    EXPECT_EQ (rig.model->getGategridMode(), KSManager::GategridMode::poly);
    EXPECT_EQ (activeLanes (rig, 1), 0b000011) << "both lanes play the block now";
    ASSERT_EQ (rig.lane (0).getNotes().size(), 1u);
    // Step 5 is stored in engine steps, 5 * 100 = 500.
    EXPECT_EQ (rig.lane (0).getNotes()[0].step, 500);
}
