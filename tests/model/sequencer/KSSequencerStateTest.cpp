/*
 * Checks that a lane's whole state survives being written to a version 2 stream and read back,
 * that odd stored values are mended, and that a stream that cannot be read leaves the lane
 * untouched. It also covers reading only the pattern data as a generation source, and loading
 * version 1 XML. Most tests turn a configured lane into bytes, change single elements by id, load
 * the result and look at the lane through its getters. Where nothing may change, the lane is saved
 * before and after and the bytes are compared.
 */
#include "KSDiceTestSupport.h"
#include "KSStateTestSupport.h"

#include "model/sequencer/KSBendPattern.h"
#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSStepPattern.h"
#include "model/sequencer/KSUserScaleLookup.h"

#include <gtest/gtest.h>

#include <map>

using namespace KSStateTest;

namespace
{
    constexpr std::uint32_t laneObjectId = 0xb3075f6b;   // "sequencer-0"
    constexpr auto modeId = tarn::idOf ("mode");
    constexpr auto quantizationId = tarn::idOf ("quantization");
    constexpr auto motionId = tarn::idOf ("motion");
    constexpr auto infinityModeId = tarn::idOf ("infinityMode");
    constexpr auto infinityStepsId = tarn::idOf ("infinitySteps");
    constexpr auto tuneOffsetId = tarn::idOf ("tuneOffset");
    constexpr auto keyId = tarn::idOf ("key");
    constexpr auto scaleTypeId = tarn::idOf ("scaleType");
    constexpr auto stepsId = tarn::idOf ("steps");
    constexpr auto generatedVolumesId = tarn::idOf ("generatedVolumes");
    constexpr auto manualVolumeOverridesId = tarn::idOf ("manualVolumeOverrides");
    constexpr auto notesId = tarn::idOf ("notes");
    constexpr auto bendsId = tarn::idOf ("bends");
    constexpr auto diceId = tarn::idOf ("dice");
    constexpr auto gategridBlocksId = tarn::idOf ("gategridBlocks");
    constexpr auto gategridPlaybackSpeedId = tarn::idOf ("gategridPlaybackSpeed");
    constexpr auto depthId = tarn::idOf ("noteLengthScaleDepth");
    constexpr auto historySizeId = tarn::idOf ("noteLengthScaleHistorySize");
    // One object id per entry of the note-length history, in entry order, so tests can remove or
    // damage a particular entry by its index.
    constexpr std::uint32_t historyIds[] = { 0xa49b5df6, 0xa59b5f89, 0xa29b5ad0 };
    constexpr std::uint32_t densityEnvelopesId = 0xd01fe8c7;
    constexpr std::uint32_t patternId = 0x873d0129;

    // Stands in for the user scale store by registering itself as the shared instance for as long
    // as it lives. Only one should exist at a time, and it should be declared before the lanes
    // that look up scales so that it is destroyed after them.
    struct FakeUserScales : KSUserScaleLookup
    {
        FakeUserScales()           { setInstance (this); }
        ~FakeUserScales() override { setInstance (nullptr); }

        // An unknown id returns false and leaves the caller's set as it was; a known one replaces
        // the set's contents.
        bool findUserScaleNotes (std::uint16_t id, std::set<std::uint8_t>& notes) const override
        {
            const auto it = scales.find (id);

            if (it == scales.end())
                return false;

            notes = it->second;
            return true;
        }

        std::map<std::uint16_t, std::set<std::uint8_t>> scales;
    };

    /** Writes pattern data straight into the lane, under its lock. */
    template <typename Fn>
    void edit (KSSequencer& lane, Fn&& fn)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        fn();
    }

    /** A lane with every stored field away from a new lane's value: 5 notes, all 128 steps,
        2 bends, a note-length scaling step, gategrid flags and dice settings.
    */
    void configure (KSSequencer& lane)
    {
        lane.setMode (KSMode::density);
        lane.setQuantization (7, true);
        lane.setShuffle (30, true);
        lane.setMotion (KSMotion::pingPong, true);
        lane.setInfinityMode (KSInfinityMode::disintegration);
        lane.setInfinitySteps (5);
        lane.setInfinityActive (true);
        lane.setOctaveState (3, false, true);
        lane.setTuneOffset (-7, false);
        lane.setStaccatoAll (true);
        lane.setBypassVolume (false);
        lane.setBypassDensity (true);
        lane.setBypassBend (true);
        lane.setShowScaleActive (true);
        lane.setFoldActive (true);
        lane.setSolo (true, true);
        lane.setKey (5);
        lane.setScaleType (10, true);

        // The notes start 600 apart and are 250 long, with pitches 60 to 64. The two flags fall on
        // different notes, so swapping them in the stream would show.
        for (std::uint16_t i = 0; i < 5; ++i)
            lane.appendNoteEngineSteps (static_cast<std::uint16_t> (i * 600), 250, static_cast<std::uint8_t> (60 + i), i == 4, i == 1);

        edit (lane, [&]
        {
            // 5 and 128 share no factor, so the volumes take each value from 0 to 127 exactly once
            // and step 0 is the only silent one. The flags repeat every 3, 7 and 11 steps, which
            // keeps the three patterns from being mistaken for each other.
            for (std::size_t i = 0; i < numLaneSteps; ++i)
            {
                auto& step = lane.getSteps()[i];
                step.volume = static_cast<std::uint8_t> ((i * 5) % 128);
                step.density = static_cast<std::uint8_t> (1 + i % 4);
                step.lockVolume = i % 3 == 0;
                step.lockDensity = i % 7 == 0;
                lane.getGeneratedVolumes()[i] = static_cast<std::uint8_t> (127 - i);
                lane.getManualVolumeOverrides()[i] = i % 11 == 0;
            }
        });

        // The later start is appended first. The round trip test loads bends in order of their
        // starts and still expects both lanes' lists to be equal.
        lane.appendBend ({ 10, 2, 4, 3 });
        lane.appendBend ({ 3, 1, 12, 1 });
        lane.setGategridBlockActive (1, false, true, false, true);
        lane.setGategridBlockActive (6, false, true, false, true);
        lane.setGategridBlockLocked (2, true);
        lane.setPlaybackSpeedMultiplier (1.25);
        // Comes after the notes are in place and leaves one history entry at depth 1, which gives
        // the stream its history object.
        lane.scaleNoteLengths (2.0);

        auto& dice = lane.getDice();
        dice.setLockPitch (true);
        dice.setLockBend (true);
        dice.setPitchRange (20, 50);
        dice.setVolumeRange ({ 30, 120 });
        dice.setVolumeRangeUseFull (true, false);
        dice.setRiffComplexity (66);
        dice.setRepeatNotes (false);
        dice.setSelectedBendShapes (KSBendShapeSet (0x0006));
        // The remaining 125 values of the envelope are zero.
        dice.getVelocityEnvelopes()[3] = std::array<std::uint8_t, 128> { 1, 2, 3 };

        // Locking comes last, so none of the setters above runs on a locked lane.
        lane.setLocked (true);
    }

    /** A lane object with only the children that a load requires. */
    Bytes minimalLaneObject (const KSStepArray& steps, const KSBendList& bends = {})
    {
        // Each child writer lives in its own block and is gone before the next child is added to
        // the root.
        return writeStream ([&steps, &bends] (Writer& root)
        {
            {
                auto child = root.addObject (stepsId);
                KSStepPattern::serializePattern_V2 (steps, child);
            }
            {
                auto child = root.addObject (notesId);
                KSNotePattern::serializePattern_V2 ({}, child);
            }
            {
                auto child = root.addObject (bendsId);
                KSBendPattern::serializeBendPattern_V2 (bends, child);
            }
            {
                // A new lane's dice supplies a complete dice object with starting settings, so the
                // load does not fail for lack of its required parts.
                KSSequencerTest::Rig fresh;
                auto child = root.addObject (diceId);
                fresh.lane().getDice().serialize_V2 (child);
            }
        });
    }

    // Builds the payload of a string property: a 1, the size in bytes, then the UTF-8 text without
    // a terminator. The size counts bytes and not characters, so an accented letter followed by
    // "10" has size 4. It takes a single byte, which limits the text to 255 bytes.
    Bytes stringPayload (const juce::String& text)
    {
        const auto size = text.getNumBytesAsUTF8();
        Bytes bytes { 1, static_cast<std::uint8_t> (size) };
        bytes.insert (bytes.end(), text.toRawUTF8(), text.toRawUTF8() + size);
        return bytes;
    }
}

//==============================================================================
TEST (KSSequencerState, aLaneRoundTripsThroughAFreshLaneByteForByte)
{
    KSSequencerTest::Rig rig (2);
    auto& source = rig.lane (0);
    configure (source);
    // Makes sure there is a history to store; otherwise the comparison of the histories below
    // would only compare empty lists.
    ASSERT_EQ (source.getNoteLengthScaleDepth(), 1);

    const auto stored = saveLane (source);
    auto& target = rig.lane (1);
    loadLane (target, stored);

    // Equal bytes alone could hide a field that is never written, so the getters of both lanes are
    // compared as well.
    EXPECT_EQ (saveLane (target), stored);

    EXPECT_EQ (target.getNotes(), source.getNotes());
    EXPECT_EQ (target.getSteps(), source.getSteps());
    EXPECT_EQ (target.getBends(), source.getBends());
    EXPECT_EQ (target.getGeneratedVolumes(), source.getGeneratedVolumes());
    EXPECT_EQ (target.getManualVolumeOverrides(), source.getManualVolumeOverrides());
    EXPECT_EQ (target.getGategridBlockActiveFlags(), source.getGategridBlockActiveFlags());
    EXPECT_EQ (target.getGategridBlockLocks(), source.getGategridBlockLocks());
    EXPECT_EQ (target.getNoteLengthScaleHistory(), source.getNoteLengthScaleHistory());
    EXPECT_EQ (target.getDice().getStoredSettings(), source.getDice().getStoredSettings());
    EXPECT_TRUE (target.isLocked());
    EXPECT_EQ (target.getTuneOffset(), -7);
    EXPECT_EQ (target.getStepsCount(), 32);
    EXPECT_EQ (target.getRange(), (KSSequencerRange { 0, 31 }));
}

TEST (KSSequencerState, theWrittenElementsAreThoseStagedInOnePassInTheirOrder)
{
    // A lane without note-length history (what most lanes are) holds exactly the elements
    // staged in one pass; one with history holds them and then its history objects.
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    configure (lane);
    // The ids are turned into a vector so that they can be compared directly with the ids found in
    // a saved stream.
    const auto ids = KSSequencer::storedStateElementIds();
    std::vector<std::uint32_t> expected (ids.begin(), ids.end());

    // Saves the lane anew on every call, so the second use below sees the lane after its history
    // has been reset.
    const auto writtenIds = [&lane]
    {
        std::vector<std::uint32_t> written;

        for (const auto& e : elementsOf (rootPayloadOf (saveLane (lane))))
            written.push_back (e.id);

        return written;
    };

    auto written = writtenIds();
    // The history objects make the written list longer. This check also keeps the end iterator in
    // the next statement inside the vector.
    ASSERT_GT (written.size(), expected.size());
    EXPECT_EQ (std::vector<std::uint32_t> (written.begin(), written.begin() + (std::ptrdiff_t) expected.size()), expected);

    // With the history gone, no extra elements may remain, so the comparison can now cover the
    // whole list.
    lane.resetNoteLengthScale();
    EXPECT_EQ (writtenIds(), expected);
}

TEST (KSSequencerState, theHandWrittenLaneFixtureLoadsEveryField)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    const auto stream = loadHexFixture ("lane-state/lane-v2.hex");

    readStream (stream, [&lane] (const tarn::Reader& root) { lane.deserialize_V2 (root.getObject (laneObjectId)); });

    EXPECT_EQ (lane.getMode(), KSMode::volume);
    EXPECT_EQ (lane.getQuantization(), 7);
    EXPECT_EQ (lane.getShuffle(), 20);
    EXPECT_EQ (lane.getMotion(), KSMotion::pingPong);
    EXPECT_EQ (lane.getInfinityMode(), KSInfinityMode::disintegration);
    EXPECT_EQ (lane.getInfinitySteps(), 4);
    EXPECT_TRUE (lane.isInfinityActive());
    EXPECT_EQ (lane.getOctaveState(), 3);
    EXPECT_EQ (lane.getTuneOffset(), -5);
    EXPECT_TRUE (lane.isLocked());
    EXPECT_TRUE (lane.isActive());
    EXPECT_TRUE (lane.isStaccatoAll());
    EXPECT_FALSE (lane.isLegatoAll());
    EXPECT_FALSE (lane.isBypassVolume());
    EXPECT_TRUE (lane.isBypassDensity());
    EXPECT_TRUE (lane.isBypassBend());
    EXPECT_TRUE (lane.isShowScaleActive());
    EXPECT_FALSE (lane.isFoldActive());
    EXPECT_FALSE (lane.isMuted());
    EXPECT_TRUE (lane.isSoloed());
    // Both ends of the stored range differ from the lane's own, so reading either one would be
    // noticed.
    EXPECT_EQ (lane.getRange(), (KSSequencerRange { 0, 31 })) << "the stored range 4..27 is not read";
    EXPECT_EQ (lane.getScale().getKey(), 7);
    EXPECT_EQ (lane.getScale().getType(), 5);

    EXPECT_EQ (lane.getSteps()[0], (KSStep { 100, 2, true, false }));
    EXPECT_EQ (lane.getSteps()[1], (KSStep { 0, 1, false, false }));
    EXPECT_EQ (lane.getSteps()[2], (KSStep { 64, 3, false, true }));
    EXPECT_EQ (lane.getSteps()[3], KSStep()) << "steps without an entry keep their values";

    for (std::size_t i = 0; i < numLaneSteps; ++i)
    {
        // The stored volumes run from 90 to 99 and start over, so the loop checks all 128
        // positions and not just the first few.
        EXPECT_EQ (lane.getGeneratedVolumes()[i], 90 + i % 10);
        EXPECT_EQ (lane.getManualVolumeOverrides()[i], i == 1 || i == 5);
    }

    ASSERT_EQ (lane.getNotes().size(), 2u);
    EXPECT_EQ (lane.getNotes()[0], (KSNote { 0, 200, 60, false, true, false }));
    EXPECT_EQ (lane.getNotes()[1], (KSNote { 400, 100, 67, false, false, false }));
    EXPECT_EQ (lane.getBends(), (KSBendList { { 8, 2, 3, 2 } }));

    const auto& dice = lane.getDice();
    EXPECT_TRUE (dice.isLockPitch());
    EXPECT_FALSE (dice.isLockVolume());
    EXPECT_TRUE (dice.isLockDensity());
    EXPECT_FALSE (dice.isLockBend());
    EXPECT_TRUE (dice.isPitchRangeLocked());
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (40, 70));
    EXPECT_EQ (dice.getVolumeRange(), juce::Range<int> (50, 110));
    EXPECT_EQ (dice.getDensityRange(), juce::Range<int> (1, 3));
    EXPECT_EQ (dice.getBendRange(), juce::Range<int> (2, 5));
    EXPECT_TRUE (dice.isVolumeRangeUseFull());
    EXPECT_EQ (dice.getRiffComplexity(), 55);
    EXPECT_EQ (dice.getRootNotesPercent(), 20);
    EXPECT_EQ (dice.getRootGhostFillPercent(), 10);
    EXPECT_EQ (dice.getNoteLengthPercent(), 60);
    EXPECT_FALSE (dice.isRepeatNotes());
    EXPECT_EQ (dice.getStaccatoStepsPercent(), 30);
    EXPECT_EQ (dice.getLegatoStepsPercent(), 40);
    EXPECT_EQ (dice.getDensityStepsPercent(), 25);
    EXPECT_EQ (dice.getBendStepsPercent(), 15);
    EXPECT_EQ (dice.getSelectedBendShapes(), KSBendShapeSet (0x5));
    // Must stop the test when the envelope is missing, because the next line dereferences the
    // optional.
    ASSERT_TRUE (dice.getVelocityEnvelopes()[2].has_value());
    EXPECT_EQ ((*dice.getVelocityEnvelopes()[2])[127], 127);

    // Blocks 1 and 4 are off and the rest are on, including those past the eight blocks a new
    // rig's host reports.
    const std::array<bool, 16> blocks { true, false, true, true, false, true, true, true, true, true, true, true, true, true, true, true };
    const std::array<bool, 16> locks { false, true };
    EXPECT_EQ (KSSequencerTest::plainFlags (lane.getGategridBlockActiveFlags()), blocks);
    EXPECT_EQ (lane.getGategridBlockLocks(), locks);
    EXPECT_DOUBLE_EQ (lane.getPlaybackSpeedMultiplier(), 1.5);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 1);
    ASSERT_EQ (lane.getNoteLengthScaleHistory().size(), 1u);
    // The entry's note is 400 long where the lane's current first note is 200, so the history
    // cannot be confused with the live notes.
    EXPECT_EQ (lane.getNoteLengthScaleHistory()[0], (KSNoteList { { 0, 400, 60 } }));
}

TEST (KSSequencerState, aLaneObjectWithOnlyItsRequiredChildrenGivesEverySettingItsDefault)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    // Every setting starts away from its default, so a default seen after the load must have been
    // written by the load.
    configure (lane);

    KSStepArray steps {};
    // Step 4 is silent, step 5 has a volume of its own and step 6 keeps the default step, which
    // covers the ways a missing generated volume is filled in from the steps.
    steps[4].volume = 0;
    steps[5].volume = 33;
    loadLane (lane, minimalLaneObject (steps));

    EXPECT_EQ (lane.getMode(), KSMode::bend);
    EXPECT_EQ (lane.getQuantization(), 9);
    EXPECT_EQ (lane.getShuffle(), 0);
    EXPECT_EQ (lane.getMotion(), KSMotion::forward);
    EXPECT_EQ (lane.getInfinityMode(), KSInfinityMode::infinity);
    EXPECT_EQ (lane.getInfinitySteps(), 1);
    EXPECT_FALSE (lane.isInfinityActive());
    EXPECT_EQ (lane.getOctaveState(), 2);
    EXPECT_EQ (lane.getTuneOffset(), 0);
    EXPECT_FALSE (lane.isLocked());
    EXPECT_TRUE (lane.isActive());
    EXPECT_FALSE (lane.isStaccatoAll());
    // Volume is the only one of the three bypass flags that defaults to on.
    EXPECT_TRUE (lane.isBypassVolume());
    EXPECT_FALSE (lane.isBypassDensity());
    EXPECT_FALSE (lane.isBypassBend());
    EXPECT_FALSE (lane.isShowScaleActive());
    EXPECT_FALSE (lane.isFoldActive());
    EXPECT_FALSE (lane.isSoloed());
    EXPECT_EQ (lane.getScale().getKey(), 0);
    EXPECT_EQ (lane.getScale().getType(), 4);
    EXPECT_EQ (lane.getGeneratedVolumes()[4], 80) << "a silent step gets 80";
    EXPECT_EQ (lane.getGeneratedVolumes()[5], 33);
    EXPECT_EQ (lane.getGeneratedVolumes()[6], 80);
    EXPECT_EQ (lane.getManualVolumeOverrides(), (std::array<bool, 128> {}));
    EXPECT_TRUE (lane.getNotes().empty());
    EXPECT_TRUE (lane.getBends().empty());

    std::array<bool, 16> allActive {};
    allActive.fill (true);
    EXPECT_EQ (KSSequencerTest::plainFlags (lane.getGategridBlockActiveFlags()), allActive);
    EXPECT_EQ (lane.getGategridBlockLocks(), (std::array<bool, 16> {}));
    EXPECT_DOUBLE_EQ (lane.getPlaybackSpeedMultiplier(), 1.0);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());
    EXPECT_EQ (lane.getDice().getRiffComplexity(), 40);
}

TEST (KSSequencerState, storedBendsAreLoadedInOrderOfTheirStartsKeepingTheOrderOfEqualStarts)
{
    KSSequencerTest::Rig rig;
    // Two bends start at 3, and the one with the larger second value comes first in both lists.
    // Sorting by all fields would swap them, so only a stable sort by start gives this result.
    const KSBendList inOrder { { 0, 1, 1, 1 }, { 3, 2, 2, 2 }, { 3, 1, 4, 4 }, { 9, 2, 5, 5 } };
    const KSBendList shuffled { { 9, 2, 5, 5 }, { 3, 2, 2, 2 }, { 0, 1, 1, 1 }, { 3, 1, 4, 4 } };

    for (const auto& stored : { inOrder, shuffled })
    {
        // Both rounds load into the same lane, so the second load also shows that stored bends
        // replace the old ones and are not added to them.
        loadLane (rig.lane(), minimalLaneObject ({}, stored));
        EXPECT_EQ (rig.lane().getBends(), inOrder);
    }
}

TEST (KSSequencerState, gategridStringsHoldTheModelsBlockCount)
{
    KSSequencerTest::Rig rig (2);
    auto& lane = rig.lane (0);
    lane.setGategridBlockActive (1, false, true, false, true);

    readStream (saveLane (lane), [] (const tarn::Reader& root)
    {
        // One character per block the host reports, eight on a new rig, with block 1 switched off.
        EXPECT_EQ (root.getProperty (gategridBlocksId, juce::String()), "10111111");
    });

    struct Case { juce::String text; std::uint8_t blocks; std::array<bool, 16> expected; };
    const auto on = [] (std::initializer_list<int> offBlocks)
    {
        std::array<bool, 16> flags {};
        flags.fill (true);

        for (auto b : offBlocks)
            flags[(std::size_t) b] = false;

        return flags;
    };

    // A character other than "1" switches its block off. In the second case the accented letter
    // takes two bytes but counts as one character, so it switches off block 0, "1" keeps block 1
    // on and "0" switches off block 2. In the third case the characters past the sixteenth are
    // ignored.
    const Case cases[] = {
        { "10", 8, on ({ 1 }) },                               // past its end a block is active
        { juce::String::fromUTF8 ("\xc3\xa9" "1" "0"), 8, on ({ 0, 2 }) },   // counted in characters, not bytes
        { "0000000000000000000", 16, on ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }) },
        { "0111111111111110", 16, on ({ 0, 15 }) },
        { juce::String::fromUTF8 ("\xc3\xa9" "111111111111110"), 16, on ({ 0, 15 }) },  // 17 bytes, 16 characters
        { "0000", 2, on ({ 0, 1 }) },                          // blocks past the count stay active
    };

    for (const auto& c : cases)
    {
        // Saved with eight blocks and loaded with the case's own count, so the count in force
        // while loading decides the result. The target lane is shared between the cases: block 15
        // is off after the fifth case and must be on again after the sixth, so the load has to set
        // blocks past the count and not just skip them.
        rig.host.gategridBlocks = 8;
        const auto stream = replaced (saveLane (lane), gategridBlocksId, property (gategridBlocksId, 16, stringPayload (c.text)));
        rig.host.gategridBlocks = c.blocks;
        loadLane (rig.lane (1), stream);
        EXPECT_EQ (KSSequencerTest::plainFlags (rig.lane (1).getGategridBlockActiveFlags()), c.expected) << c.text;
    }
}

TEST (KSSequencerState, storedValuesThatNameNothingOrLieOutsideTheirLimitsAreMended)
{
    // tag is the type tag the replacement property is written with, and check looks at the lane
    // after loading.
    struct Case { const char* what; std::uint32_t id; std::uint8_t tag; Bytes payload; std::function<bool (const KSSequencer&)> check; };

    // There are three kinds of mending. Numbers are brought to the nearest limit: the tune offset
    // stays within -24 to 24, with 0x9c being -100 as a signed byte, and infinity steps are at
    // least 1. Values that name no known choice fall back to the version 2 default. The key wraps
    // by octave, so 15 becomes 15 - 12 = 3.
    const Case cases[] = {
        { "tune offset 100", tuneOffsetId, 1, { 100 }, [] (const KSSequencer& l) { return l.getTuneOffset() == 24; } },
        { "tune offset -100", tuneOffsetId, 1, { 0x9c }, [] (const KSSequencer& l) { return l.getTuneOffset() == -24; } },
        { "quantization 200", quantizationId, 4, { 200 }, [] (const KSSequencer& l) { return l.getQuantization() == 9; } },
        { "motion 7", motionId, 4, { 7 }, [] (const KSSequencer& l) { return l.getMotion() == KSMotion::forward; } },
        { "infinity mode 9", infinityModeId, 4, { 9 }, [] (const KSSequencer& l) { return l.getInfinityMode() == KSInfinityMode::infinity; } },
        { "mode 12", modeId, 4, { 12 }, [] (const KSSequencer& l) { return l.getMode() == KSMode::bend; } },
        { "infinity steps 0", infinityStepsId, 2, { 0 }, [] (const KSSequencer& l) { return l.getInfinitySteps() == 1; } },
        { "key 15", keyId, 2, { 15 }, [] (const KSSequencer& l) { return l.getScale().getKey() == 3; } },
    };

    for (const auto& c : cases)
    {
        KSSequencerTest::Rig rig;
        auto& lane = rig.lane();
        // The lane holds values away from the defaults before loading, so a bad value that was
        // skipped and left the old setting in place would fail the check.
        configure (lane);
        const auto stream = replaced (saveLane (lane), c.id, smallProperty (c.id, c.tag, c.payload));
        loadLane (lane, stream);
        EXPECT_TRUE (c.check (lane)) << c.what;
    }
}

TEST (KSSequencerState, noteLengthScaleDepthAndHistoryAreMadeToAgree)
{
    KSSequencerTest::Rig rig (2);
    auto& source = rig.lane (0);
    KSSequencerTest::addStepNotes (source, 4);
    // Three scalings in the same direction give depth 3 and three history entries. The cases below
    // pair this one stream with depths, sizes and objects that no longer match.
    source.scaleNoteLengths (2.0);
    source.scaleNoteLengths (2.0);
    source.scaleNoteLengths (2.0);
    ASSERT_EQ (source.getNoteLengthScaleDepth(), 3);
    const auto full = saveLane (source);

    // objects is how many history objects stay, counted from the first; -1 removes only the middle
    // one. size is the stored entry count, which need not match them.
    struct Case { const char* what; std::int8_t depth; int objects; std::uint8_t size; std::int8_t expectedDepth; std::size_t expectedEntries; };

    // Depth and history must end up the same length. A history longer than the depth is cut, one
    // that is too short resets both to 0, and a depth of -5 is limited to -3 and keeps its sign. A
    // size of 200 yields just the three objects there are. With the middle object missing the
    // other two still count, so depth 2 holds.
    const Case cases[] = {
        { "depth 2, three objects", 2, 3, 3, 2, 2 },
        { "depth 3, one object", 3, 1, 3, 0, 0 },
        { "depth 0, three objects", 0, 3, 3, 0, 0 },
        { "depth -5, three objects", -5, 3, 3, -3, 3 },
        { "a size of 200", 3, 3, 200, 3, 3 },
        { "the middle object missing", 2, -1, 3, 2, 2 },
    };

    for (const auto& c : cases)
    {
        // The cast stores a negative depth as its two's complement byte: -5 becomes 0xfb.
        auto stream = replaced (full, depthId, smallProperty (depthId, 1, { static_cast<std::uint8_t> (c.depth) }));
        stream = replaced (stream, historySizeId, smallProperty (historySizeId, 2, { c.size }));

        if (c.objects == -1)
            stream = without (stream, historyIds[1]);

        // For objects = 1 this removes entries 1 and 2, and for 3 it removes none. For -1 the
        // second condition ends the loop at once, because the middle object has already been
        // removed above.
        for (int i = std::max (c.objects, 0); i < 3 && c.objects >= 0; ++i)
            stream = without (stream, historyIds[i]);

        auto& target = rig.lane (1);
        loadLane (target, stream);
        EXPECT_EQ (target.getNoteLengthScaleDepth(), c.expectedDepth) << c.what;
        EXPECT_EQ (target.getNoteLengthScaleHistory().size(), c.expectedEntries) << c.what;

        // Compared only when no object was removed. For depth 2 out of three objects this shows
        // that cutting the history keeps its first entry.
        if (c.objects == 3 && c.expectedEntries > 0)
        {
            EXPECT_EQ (target.getNoteLengthScaleHistory()[0], source.getNoteLengthScaleHistory()[0]) << c.what;
        }
    }
}

TEST (KSSequencerState, aUserScaleIdAbove255IsWrittenInTwoBytesAndReadBack)
{
    // Declared before the rig, so the scale lookup is still registered when the lanes are
    // destroyed.
    FakeUserScales userScales;
    userScales.scales[300] = { 0, 3, 7 };

    KSSequencerTest::Rig rig (2);
    rig.lane (0).setScaleType (300, true);
    const auto stored = saveLane (rig.lane (0));

    readStream (stored, [] (const tarn::Reader& root)
    {
        // 300 is 0x012c and needs two bytes; stored in one it would come back as 44.
        EXPECT_EQ (root.getItemDescriptor (scaleTypeId).getPayloadSize(), 2u);
    });

    loadLane (rig.lane (1), stored);
    EXPECT_EQ (rig.lane (1).getScale().getType(), 300);
}

TEST (KSSequencerState, perStepArraysShorterThan128BytesAreCompletedNotOverrun)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();

    edit (lane, [&]
    {
        // The lane starts with marker values: volume 50 throughout except for one silent step,
        // generated volumes of 7 and every override set. Each check below can then tell whether a
        // value was read, derived or kept.
        for (auto& step : lane.getSteps())
            step.volume = 50;

        lane.getSteps()[20].volume = 0;
        lane.getGeneratedVolumes().fill (7);
        lane.getManualVolumeOverrides().fill (true);
    });

    const auto saved = saveLane (lane);
    // Ten values are given for 128 steps. Steps 0 to 9 take them, and the rest follow the step
    // volumes: 50 at step 10, and 80 at step 20 because that step is silent.
    auto stream = replaced (saved, generatedVolumesId, property (generatedVolumesId, 19, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    // Only the first three overrides are given. The fourth must come out false although the lane
    // had it set, so the rest is cleared and not kept.
    stream = replaced (stream, manualVolumeOverridesId, property (manualVolumeOverridesId, 19, { 1, 0, 1 }));
    loadLane (lane, stream);

    EXPECT_EQ (lane.getGeneratedVolumes()[9], 10);
    EXPECT_EQ (lane.getGeneratedVolumes()[10], 50) << "past a short array the volumes follow the steps";
    EXPECT_EQ (lane.getGeneratedVolumes()[20], 80);
    EXPECT_TRUE (lane.getManualVolumeOverrides()[2]);
    EXPECT_FALSE (lane.getManualVolumeOverrides()[1]);
    EXPECT_FALSE (lane.getManualVolumeOverrides()[3]) << "past a short array no step is overridden";

    // Stored in another form the arrays keep the lane's values; missing, they are derived.
    edit (lane, [&] { lane.getGeneratedVolumes().fill (7); lane.getManualVolumeOverrides().fill (true); });
    // A single byte under another type tag is present but is not an array. It therefore counts
    // neither as missing nor as short, and the lane's 7s must stay.
    stream = replaced (saved, generatedVolumesId, smallProperty (generatedVolumesId, 2, { 1 }));
    stream = without (stream, manualVolumeOverridesId);
    loadLane (lane, stream);

    EXPECT_EQ (lane.getGeneratedVolumes()[0], 7);
    EXPECT_EQ (lane.getManualVolumeOverrides(), (std::array<bool, 128> {}));

    // With the row gone altogether the volumes are derived from the steps again, which replaces
    // the 7s kept by the previous load.
    loadLane (lane, without (saved, generatedVolumesId));
    EXPECT_EQ (lane.getGeneratedVolumes()[0], 50);
    EXPECT_EQ (lane.getGeneratedVolumes()[20], 80);
}

TEST (KSSequencerState, aLoadThatFailsPartWayLeavesTheLaneAndItsDiceAsTheyWere)
{
    // damage turns a good stream into a broken one, and message is the exact error text the load
    // must raise.
    struct Case { const char* what; std::function<Bytes (const Bytes&)> damage; const char* message; };

    // The faults lie in different places: missing children, children of the wrong type, damage
    // inside the dice, steps and history objects, and plain values of the wrong size. Wherever the
    // load stops, nothing it has read so far may have reached the lane.
    const Case cases[] = {
        { "no dice object", [] (const Bytes& s) { return without (s, diceId); }, "element not found" },
        { "no bends object", [] (const Bytes& s) { return without (s, bendsId); }, "element not found" },
        { "notes as a property", [] (const Bytes& s) { return replaced (s, notesId, property (notesId, 19, { 0 })); }, "element type error" },
        { "the dice without density envelopes",
          [] (const Bytes& s) { return editChild (s, diceId, [] (std::vector<Element>& e) { e.erase (find (e, densityEnvelopesId)); }); },
          "element not found" },
        { "a step pattern that is no dictionary",
          [] (const Bytes& s) { return editChild (s, stepsId, [] (std::vector<Element>& e) { *find (e, patternId) = Element { patternId, 17, 10, property (patternId, 19, {}) }; }); },
          "element type error" },
        { "a damaged history object",
          [] (const Bytes& s) { return replaced (s, historyIds[0], objectElement (historyIds[0], property (patternId, 19, { 1 }))); },
          "element type error" },
        { "a tune offset of 8 bytes", [] (const Bytes& s) { return replaced (s, tuneOffsetId, smallProperty (tuneOffsetId, 1, Bytes (8, 0))); }, "wrong property size" },
        { "a playback speed of 4 bytes", [] (const Bytes& s) { return replaced (s, gategridPlaybackSpeedId, property (gategridPlaybackSpeedId, 3, Bytes (4, 0))); }, "wrong property size" },
    };

    KSSequencerTest::Rig sourceRig;
    configure (sourceRig.lane());
    // The good stream has to differ clearly from the lane it is loaded into, or a partly finished
    // load could go unnoticed.
    sourceRig.lane().setQuantization (3, true);
    const auto good = saveLane (sourceRig.lane());

    for (const auto& c : cases)
    {
        // Every case gets a new lane with notes, a shuffle, dice settings, a density envelope and
        // a note-length history of its own, so there is something to lose in each part that is
        // loaded.
        KSSequencerTest::Rig rig;
        auto& lane = rig.lane();
        KSSequencerTest::addStepNotes (lane, 3);
        lane.setShuffle (44, true);
        lane.getDice().setRiffComplexity (9);
        lane.getDice().getDensityEnvelopes()[2] = std::array<std::uint8_t, 128> { 5 };
        lane.scaleNoteLengths (0.5);

        const auto before = saveLane (lane);
        // The listeners are attached after the setup, so any call they record must come from the
        // failed load.
        KSSequencerTest::RecordingListener laneListener;
        KSDiceTest::RecordingDiceListener diceListener;
        lane.addListener (&laneListener);
        lane.getDice().addListener (&diceListener);

        try
        {
            loadLane (lane, c.damage (good));
            ADD_FAILURE() << c.what << ": no error";
        }
        catch (const tarn::SerializationError& e)
        {
            EXPECT_STREQ (e.what(), c.message) << c.what;
        }

        // Comparing saved bytes covers every stored field of the lane at once; the envelope is
        // then checked on its own.
        EXPECT_EQ (saveLane (lane), before) << c.what;
        EXPECT_EQ (lane.getDice().getStoredSettings().densityEnvelopes[2], (std::array<std::uint8_t, 128> { 5 })) << c.what;
        // A failed load must not announce anything either, as listeners would be told of a change
        // that did not happen.
        EXPECT_TRUE (laneListener.calls.empty()) << c.what;
        EXPECT_TRUE (diceListener.calls.empty()) << c.what;
        // Both listeners are locals of this iteration, so they are removed before they go out of
        // scope.
        lane.removeListener (&laneListener);
        lane.getDice().removeListener (&diceListener);
    }
}

TEST (KSSequencerState, aLoadHoldsTheLaneLockFromStartToEnd)
{
    KSSequencerTest::Rig rig (2);
    configure (rig.lane (0));
    const auto stored = saveLane (rig.lane (0));
    auto& lane = rig.lane (1);

    // The second function states what must hold while the load is still waiting: the new lane's
    // quantization is 9 and the stored one is 7, so a load that wrote before it had the lock would
    // be seen.
    EXPECT_TRUE (KSDiceTest::waitsForTheLaneLockFirst (lane, [&] { loadLane (lane, stored); },
                                                       [&] { return lane.getQuantization() == 9; }));
    EXPECT_EQ (lane.getQuantization(), 7);
    // Notifications posted by the load are delivered here, while the rig and its lanes still
    // exist.
    KSSequencerTest::deliverPostedNotifications();
}

//==============================================================================
TEST (KSSequencerState, aGenerationSourceGivesOnlyStepsNotesAndBendsWithEveryLockCleared)
{
    KSSequencerTest::Rig rig (2);
    auto& source = rig.lane (0);
    configure (source);
    const auto stored = saveLane (source);

    auto& lane = rig.lane (1);
    // These settings differ from the source's and must survive, because a generation source
    // supplies only pattern data.
    lane.setQuantization (3, true);
    lane.getDice().setRiffComplexity (12);
    lane.setGategridBlockActive (4, false, true, false, true);
    // Unlike the settings above, the overrides and the note-length history belong to the old
    // pattern and must be gone after the read.
    edit (lane, [&] { lane.getManualVolumeOverrides().fill (true); });
    KSSequencerTest::addStepNotes (lane, 2);
    lane.scaleNoteLengths (2.0);
    const auto settingsBefore = lane.getDice().getStoredSettings();
    const auto blocksBefore = lane.getGategridBlockActiveFlags();

    KSSequencerTest::RecordingListener listener;
    lane.addListener (&listener);
    // Takes the root of an ordinary saved lane; the settings and dice stored in it are there but
    // are not applied.
    readStream (stored, [&lane] (const tarn::Reader& root) { lane.deserializeGenreSource_V2 (root); });
    lane.removeListener (&listener);

    for (std::size_t i = 0; i < numLaneSteps; ++i)
    {
        const auto& step = lane.getSteps()[i];
        EXPECT_EQ (step.volume, source.getSteps()[i].volume);
        EXPECT_EQ (step.density, source.getSteps()[i].density);
        EXPECT_FALSE (step.lockVolume || step.lockDensity);
        // The volumes are derived from the steps and not taken from the stream: the stream holds
        // 126 for step 1, but its step volume of 5 is what counts. Step 0 is silent and gets 80.
        EXPECT_EQ (lane.getGeneratedVolumes()[i], step.volume == 0 ? 80 : step.volume);
        EXPECT_FALSE (lane.getManualVolumeOverrides()[i]);
    }

    ASSERT_EQ (lane.getNotes().size(), source.getNotes().size());

    for (std::size_t i = 0; i < lane.getNotes().size(); ++i)
    {
        // Only the lock may differ between the source's note and the one that was read.
        auto expected = source.getNotes()[i];
        expected.locked = false;
        EXPECT_EQ (lane.getNotes()[i], expected);
    }

    EXPECT_EQ (lane.getBends(), source.getBends());
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());
    EXPECT_EQ (lane.getQuantization(), 3);
    EXPECT_EQ (lane.getDice().getStoredSettings(), settingsBefore);
    EXPECT_EQ (lane.getGategridBlockActiveFlags(), blocksBefore);
    EXPECT_TRUE (listener.calls.empty());

    // A source without bends changes nothing.
    const auto before = saveLane (lane);
    // The stream still has steps and notes, so an unchanged lane shows that all three parts are
    // read before any of them is stored.
    EXPECT_THROW (readStream (without (stored, bendsId), [&lane] (const tarn::Reader& root) { lane.deserializeGenreSource_V2 (root); }),
                  tarn::SerializationElementNotFoundError);
    EXPECT_EQ (saveLane (lane), before);
}

//==============================================================================
TEST (KSSequencerState, aVersion1LaneWithoutAttributesTakesTheVersion1Defaults)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    configure (lane);
    // configure() leaves the lane locked; this undoes it so that the version 1 load runs on an
    // unlocked lane.
    lane.setLocked (false);
    const auto notesBefore = lane.getNotes();
    const auto bendsBefore = lane.getBends();

    KSSequencerTest::RecordingListener listener;
    lane.addListener (&listener);
    // Has neither attributes nor children, so each setting gets its version 1 default or stays as
    // it was.
    juce::XmlElement element ("Sequencer0");
    lane.deserialize_V1 (&element);
    lane.removeListener (&listener);

    EXPECT_EQ (lane.getMode(), KSMode::pitch);
    // The defaults differ between the formats: here quantization 11 and pitch mode, in version 2
    // quantization 9 and bend mode.
    EXPECT_EQ (lane.getQuantization(), 11);
    EXPECT_EQ (lane.getInfinitySteps(), 1);
    EXPECT_EQ (lane.getInfinityMode(), KSInfinityMode::infinity);
    EXPECT_EQ (lane.getOctaveState(), 2);
    EXPECT_TRUE (lane.isActive());
    EXPECT_TRUE (lane.isBypassVolume());
    EXPECT_FALSE (lane.isBypassDensity());
    EXPECT_FALSE (lane.isShowScaleActive());
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    // Notes, bends, tune offset, key and scale are kept when the XML does not mention them, unlike
    // the settings above.
    EXPECT_EQ (lane.getNotes(), notesBefore);
    EXPECT_EQ (lane.getBends(), bendsBefore);
    EXPECT_EQ (lane.getTuneOffset(), -7);
    EXPECT_EQ (lane.getScale().getKey(), 5) << "without a Scale child key and scale stay";

    // Must hold before the last three calls are taken, or the iterator would point before the
    // start of the list. Earlier calls may be of any kind; only the order at the end is fixed.
    ASSERT_GE (listener.calls.size(), 3u);
    const std::vector<std::string> last (listener.calls.end() - 3, listener.calls.end());
    EXPECT_EQ (last, (std::vector<std::string> { "steps", "notes", "bends" }));

    listener.calls.clear();
    lane.addListener (&listener);
    // A null element is accepted and does nothing, not even send a notification.
    lane.deserialize_V1 (nullptr);
    lane.removeListener (&listener);
    EXPECT_TRUE (listener.calls.empty());
}

TEST (KSSequencerState, theVersion1FixtureLanesReadTheirSettingsStepsAndDice)
{
    const auto xml = juce::parseXML (dataFile ("state-v1/preset-v1.xml"));
    // Stops the test if the file is missing or is not valid XML, because the pointer is used right
    // after this.
    ASSERT_NE (xml, nullptr);

    KSSequencerTest::Rig rig (2);
    auto& lane = rig.lane (0);
    lane.deserialize_V1 (xml->getChildByName ("Sequencer0"));

    EXPECT_EQ (lane.getMode(), KSMode::volume);
    // Version 1 counts note lengths from a different starting point, so the stored number is
    // shifted by two.
    EXPECT_EQ (lane.getQuantization(), 5) << "3 counted from 1/1";
    EXPECT_EQ (lane.getShuffle(), 12) << "12.9 truncated";
    EXPECT_EQ (lane.getMotion(), KSMotion::backwards);
    EXPECT_EQ (lane.getInfinitySteps(), 3);
    EXPECT_TRUE (lane.isInfinityActive());
    EXPECT_EQ (lane.getOctaveState(), 1);
    EXPECT_FALSE (lane.isActive());
    EXPECT_TRUE (lane.isMuted());
    EXPECT_EQ (lane.getStepsCount(), 32);
    EXPECT_EQ (lane.getRange(), (KSSequencerRange { 0, 31 }));
    EXPECT_EQ (lane.getScale().getKey(), 3);
    EXPECT_EQ (lane.getScale().getType(), 5);
    EXPECT_EQ (lane.getSteps()[0], (KSStep { 100, 2, true, false }));
    EXPECT_EQ (lane.getSteps()[1], (KSStep { 0, 1, false, false }));
    EXPECT_EQ (lane.getSteps()[2], (KSStep { 64, 3, false, true }));
    // The generated volumes are derived from the steps in version 1 too: silent step 1 gets 80 and
    // step 2 takes its own 64.
    EXPECT_EQ (lane.getGeneratedVolumes()[1], 80);
    EXPECT_EQ (lane.getGeneratedVolumes()[2], 64);
    EXPECT_TRUE (lane.getDice().isLockPitch());
    EXPECT_EQ (lane.getDice().getPitchRange(), juce::Range<int> (70, 70));
    EXPECT_EQ (lane.getDice().getVolumeRange(), juce::Range<int> (50, 100));
    EXPECT_EQ (lane.getDice().getDensityRange(), juce::Range<int> (2, 3));

    // Steps and dice as base64 blocks; a quantization that names no note length keeps the
    // version-1 default.
    auto& blocks = rig.lane (1);
    // The element is called Sequencer3 but is loaded into lane 1, so the caller picks the element
    // and the lane does not check the name.
    blocks.deserialize_V1 (xml->getChildByName ("Sequencer3"));
    EXPECT_EQ (blocks.getQuantization(), 11);
    EXPECT_EQ (blocks.getShuffle(), 100) << "-1.5 truncates to -1, cut to 8 bits (255), taken as the largest shuffle";
    EXPECT_EQ (blocks.getSteps()[0], (KSStep { 90, 2, true, false }));
    EXPECT_EQ (blocks.getSteps()[1], (KSStep { 70, 4, false, true }));
    // The block sets only the first two steps away from their defaults among those checked here.
    EXPECT_EQ (blocks.getSteps()[2], KSStep());
    EXPECT_TRUE (blocks.getDice().isLockPitch());
    EXPECT_TRUE (blocks.getDice().isLockVolume());
    EXPECT_FALSE (blocks.getDice().isLockDensity());
    EXPECT_EQ (blocks.getDice().getPitchRange(), juce::Range<int> (36, 72));
    EXPECT_EQ (blocks.getDice().getVolumeRange(), juce::Range<int> (40, 120));
    EXPECT_EQ (blocks.getDice().getDensityRange(), juce::Range<int> (2, 4));
}
