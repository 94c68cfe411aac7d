/*
 * Checks which random draws, host requests and notes come out of a sequencer lane when it
 * generates from genre tags, shapes note lengths, or refreshes its root fill. Each test sets up a
 * Rig, whose host records requests and errors, changes the host or the lane's dice settings, and
 * then runs one lane operation. Randomness is checked by copying the lane's generator first and
 * counting afterwards how far the lane has moved along the same sequence. That copy has to be
 * taken right before the call under test, or earlier draws would be counted too.
 */
#include "KSScratchArena.h"
#include "GenerationTestSupport.h"

#include "generation/KSGenerationMessages.h"

#include <cstring>

using namespace GenerationTest;

namespace
{
    /** How many draws the lane's generator took since `before` was copied from it. */
    int drawsTaken (KSSequencer& lane, juce::Random before)
    {
        const auto next = lane.getRandom();

        for (int n = 0; n < 64; ++n)
        {
            // Both sides draw from temporary copies, so the comparison advances neither generator.
            // Equal next values are taken to mean equal states.
            if (juce::Random (before).nextInt() == juce::Random (next).nextInt())
                return n;

            before.nextInt();
        }

        // No match within 0 to 63 draws. -1 equals no expected count, so the calling test fails.
        return -1;
    }

    std::vector<int> lengthsOf (KSSequencer& lane)
    {
        std::vector<int> lengths;

        for (const auto& n : notesOf (lane))
            lengths.push_back (n.length);

        return lengths;
    }

    int rootFillCount (KSSequencer& lane)
    {
        // Held for the whole walk over the debug notes, not just for fetching them.
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        int count = 0;

        // The articulation is a C string, so its characters are compared, not its address.
        for (const auto& d : lane.getOstrel4DebugRenderedNotes())
            count += std::strcmp (d.articulation, "RootFill") == 0 ? 1 : 0;

        return count;
    }
}

//==============================================================================
TEST (KSSequencerGenreGeneration, thePickTakesTwoDrawsAndTheKeyAndScaleTwoMoreWhenUnlocked)
{
    for (const bool keyAndScaleLocked : { true, false })
    {
        Rig rig;
        auto& lane = rig.lane();
        rig.host.lockKeyAndScale = keyAndScaleLocked;
        rig.host.genre.enabled = true;
        rig.host.genre.tags.set (3);
        rig.host.genre.tags.set (7);

        auto expected = lane.getRandom();

        // Key and scale are drawn before the tag, so the replay must use them up first or it would
        // predict the tag from the wrong values.
        if (! keyAndScaleLocked)
        {
            expected.nextInt (12);
            expected.nextInt (67);
        }

        // The first draw fills the upper half. Going through uint32_t keeps a negative draw from
        // sign-extending beyond its 32 bits.
        const auto high = static_cast<std::uint64_t> (static_cast<std::uint32_t> (expected.nextInt()));
        const auto low = static_cast<std::uint64_t> (static_cast<std::uint32_t> (expected.nextInt()));
        // Two tags are selected, hence modulo 2. The shifted upper half is even, so the lowest bit
        // of the second draw decides: even gives 3, odd gives 7.
        const std::uint8_t expectedTag = ((high << 32) | low) % 2 == 0 ? 3 : 7;

        const auto before = lane.getRandom();
        EXPECT_FALSE (lane.generateGenreRandomPattern());   // no preset carries the tags
        EXPECT_EQ (drawsTaken (lane, before), keyAndScaleLocked ? 2 : 4);

        // The request is recorded even though no preset answers it, so the choice of tag can be
        // checked on a failed generation.
        ASSERT_EQ (rig.host.presetRequests.size(), 1u);
        EXPECT_EQ (rig.host.presetRequests[0], std::make_pair (std::uint8_t (0), expectedTag));
    }
}

TEST (KSSequencerGenreGeneration, aLoadedGenrePresetIsVariedAndItsLengthsShaped)
{
    Rig rig (6);
    auto& lane = rig.lane();
    rig.host.legacy = true;
    rig.host.genre.enabled = true;
    rig.host.genre.tags.set (5);
    rig.host.genrePresets.push_back ({ 5, { note (0, 100, 60), note (800, 300, 63), note (1600, 100, 67) } });

    ASSERT_TRUE (lane.generatePattern (KSMode::all));
    EXPECT_TRUE (rig.host.errors.empty());
    EXPECT_EQ (rig.host.presetRequests.size(), 1u);
    // Only the count is compared, since the variation may change the notes themselves.
    EXPECT_EQ (notesOf (lane).size(), 3u);
    EXPECT_TRUE (rig.host.globalWrites.empty());   // the dice paths leave the global lane alone
}

TEST (KSSequencerGenreGeneration, withoutAnEnabledGenreTheLegacyEngineRunsTheDice)
{
    Rig rig;
    rig.host.legacy = true;
    rig.host.genre.tags.set (5);   // selected, but genre randomisation is off

    ASSERT_TRUE (rig.lane().generatePattern (KSMode::all));
    EXPECT_TRUE (rig.host.presetRequests.empty());
    EXPECT_FALSE (notesOf (rig.lane()).empty());
}

//==============================================================================
TEST (KSSequencerGeneratedLengths, theLengthControlsShapeOnlyTheLengths)
{
    struct Case
    {
        const char* what;
        int lengthPercent;
        int staccatoPercent;
        bool bypass;
        // Left empty where the lengths depend on random factors; the length comparison is then
        // skipped and only the draws are checked.
        std::vector<int> lengths;
        int draws;
    };

    // Notes: 0 (50, pitch 60), 400 (100, pitch 62), 2000 (10, pitch 60), 3100 (0 -> 1, pitch 64).
    const std::vector<Case> cases {
        { "lengths kept", 50, 50, true, { 50, 100, 10, 1 }, 0 },
        { "stretched to the next note", 100, 50, true, { 400, 1600, 1100, 100 }, 0 },
        { "stretched and 1.25 times longer, up to 25 into the next note", 100, 100, false, { 425, 1625, 1125, 100 }, 0 },
        { "a quarter with no staccato", 50, 0, false, { 12, 25, 2, 1 }, 0 },
        { "shortest with no staccato", 0, 0, false, { 1, 1, 1, 1 }, 0 },
        { "a random factor per note", 50, 50, false, {}, 4 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        setNotes (lane, { note (0, 50, 60), note (400, 100, 62), note (2000, 10, 60), note (3100, 0, 64) });
        lane.getDice().setNoteLengthPercent (static_cast<std::uint8_t> (c.lengthPercent));
        lane.getDice().setStaccatoStepsPercent (static_cast<std::uint8_t> (c.staccatoPercent));
        lane.getDice().setBypassArticulation (c.bypass);
        const auto before = lane.getRandom();

        lane.applyGeneratedLengthControls();

        if (! c.lengths.empty())
        {
            // Stretching fills the gap to the next start: 400 - 0 = 400, 2000 - 400 = 1600, and
            // the last note runs from 3100 to the riff end at 3200. At 1.25 times, 400 would
            // become 500 but stops at 425, while the last note stays at 100.
            EXPECT_EQ (lengthsOf (lane), c.lengths) << c.what;
        }

        // Only the last case draws, once for each of its four notes. The first case has the same
        // percentages but bypasses articulation, and draws nothing.
        EXPECT_EQ (drawsTaken (lane, before), c.draws) << c.what;

        const auto notes = notesOf (lane);
        EXPECT_EQ (notes[1].step, 400);
        EXPECT_EQ (notes[3].pitch, 64);
    }
}

TEST (KSSequencerGeneratedLengths, emptyNotesAndNotesPastTheRiffAreLeftAsTheyAre)
{
    Rig rig;
    auto& lane = rig.lane();
    auto emptyNote = note (0, 0, 60);
    emptyNote.empty = true;
    setNotes (lane, { emptyNote, note (3300, 0, 62) });
    lane.getDice().setStaccatoStepsPercent (50);

    const auto before = lane.getRandom();
    lane.applyGeneratedLengthControls();
    // A normal note of length 0 is raised to 1 in the table above; these two must stay at 0.
    EXPECT_EQ (lengthsOf (lane), (std::vector<int> { 0, 0 }));
    EXPECT_EQ (drawsTaken (lane, before), 0);
}

//==============================================================================
TEST (KSSequencerRootGhostFill, aRefreshAddsAndRemovesTheFillWithoutGeneratingAgain)
{
    Rig rig;
    auto& lane = rig.lane();
    rig.host.styleName = "Pulse";
    ASSERT_TRUE (lane.generatePattern (KSMode::all));
    const auto generated = notesOf (lane);
    ASSERT_EQ (rootFillCount (lane), 0);

    lane.getDice().setRootGhostFillPercent (100);
    // Copied after generatePattern, so only draws made by the refresh count.
    const auto random = lane.getRandom();
    lane.refreshOstrel4RootGhostFill();
    const auto filled = LaneContent::of (lane);
    EXPECT_GT (rootFillCount (lane), 0);
    // Every note, fill included, needs its own detail entry.
    EXPECT_EQ (filled.details.size(), filled.notes.size());
    EXPECT_EQ (drawsTaken (lane, random), 0);

    // The same kept notes always give the same fill.
    lane.refreshOstrel4RootGhostFill();
    // Also shows that a second refresh does not stack another fill on the first.
    EXPECT_EQ (LaneContent::of (lane), filled);

    lane.getDice().setRootGhostFillPercent (0);
    lane.refreshOstrel4RootGhostFill();
    EXPECT_EQ (rootFillCount (lane), 0);
    // Taking the fill out must give back exactly the notes from before it was added.
    EXPECT_EQ (notesOf (lane), generated);

    // Nothing to remove and nothing to add: the lane stays as it is.
    const auto plain = LaneContent::of (lane);
    lane.refreshOstrel4RootGhostFill();
    EXPECT_EQ (LaneContent::of (lane), plain);
}

TEST (KSSequencerRootGhostFill, aRiffLockedLaneKeepsItsNotes)
{
    Rig rig;
    auto& lane = rig.lane();
    setNotes (lane, { note (0, 100, 60) });
    lane.getDice().setRootGhostFillPercent (100);
    lane.setLocked (true);
    // Taken with the fill at 100 percent and the lock already set, so any difference comes from
    // the refresh.
    const auto before = LaneContent::of (lane);

    lane.refreshOstrel4RootGhostFill();
    EXPECT_EQ (LaneContent::of (lane), before);
}
