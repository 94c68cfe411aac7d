/*
 * Checks how a lane's state is captured into a KSSequencerSnapshot, applied back to a lane in Full
 * or PatternsOnly mode, and written to and read from a version 2 stream. Many tests begin with
 * configure(), which moves a lane away from its starting values so that a lost field shows up, and
 * then compare whole snapshots with one equality test. The stream tests save a snapshot to bytes,
 * remove or replace single elements by id, and load the result over a snapshot whose values are
 * already known. That way a value that was kept can be told from one that was read.
 */
#include "KSDiceTestSupport.h"
#include "KSStateTestSupport.h"

#include "model/sequencer/KSSequencerSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KSStateTest;

namespace
{
    // Needed only for the hand-written fixture, where the rows sit inside a lane object.
    // saveSnapshot() writes them straight into the root, so the other tests read the root itself.
    constexpr std::uint32_t laneObjectId = 0xb3075f6b;   // "sequencer-0"
    constexpr auto bypassVolumeId = tarn::idOf ("bypassVolume");
    constexpr auto gategridBlocksId = tarn::idOf ("gategridBlocks");
    constexpr auto generatedVolumesId = tarn::idOf ("generatedVolumes");
    constexpr auto stepsId = tarn::idOf ("steps");
    constexpr auto bendShapesId = tarn::idOf ("diceSelectedBendShapes");
    constexpr auto dicePitchRangeId = tarn::idOf ("dicePitchRange");

    // Holds the lane's lock while fn writes through the array references the lane hands out. The
    // lock is released when fn returns or throws.
    template <typename Fn>
    void edit (KSSequencer& lane, Fn&& fn)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        fn();
    }

    /** A lane away from a new lane in everything a snapshot holds. */
    void configure (KSSequencer& lane)
    {
        lane.setQuantization (7, true);
        lane.setShuffle (25, true);
        lane.setMotion (KSMotion::backwards, true);
        lane.setInfinityMode (KSInfinityMode::disintegration);
        lane.setInfinitySteps (6);
        lane.setInfinityActive (true);
        lane.setKey (2);
        lane.setScaleType (9, true);
        lane.setOctaveState (4, false, true);
        lane.setBypassVolume (false);
        lane.setBypassDensity (true);
        lane.setFoldActive (true);

        // The notes start at 0, 800, 1600 and 2400 and are 300 long, so none overlaps the next.
        // Only the third has the last flag set.
        for (std::uint16_t i = 0; i < 4; ++i)
            lane.appendNoteEngineSteps (static_cast<std::uint16_t> (i * 800), 300, static_cast<std::uint8_t> (50 + i), false, i == 2);

        edit (lane, [&]
        {
            // Only the first 32 steps are written. Volumes rise from 40 to 71 while the generated
            // volumes fall from 100 to 69, so mixing up the two arrays would show.
            for (std::size_t i = 0; i < 32; ++i)
            {
                lane.getSteps()[i].volume = static_cast<std::uint8_t> (40 + i);
                lane.getSteps()[i].density = static_cast<std::uint8_t> (1 + i % 3);
                lane.getGeneratedVolumes()[i] = static_cast<std::uint8_t> (100 - i);
            }

            lane.getManualVolumeOverrides()[7] = true;
        });

        lane.appendBend ({ 2, 3, 5, 2 });
        lane.setGategridBlockActive (3, false, true, false, true);
        lane.setGategridBlockLocked (5, true);
        lane.setPlaybackSpeedMultiplier (0.75);
        // Has to follow the appended notes, because the duration state keeps note lists from
        // before and after the change, and later tests need those lists to be filled.
        lane.setNoteDurationPercent (40);

        auto& dice = lane.getDice();
        dice.setLockVolume (true);
        dice.setPitchRangeLocked (true);
        dice.setPitchRange (10, 40);
        dice.setDensityRange ({ 2, 3 });
        dice.setRootGhostFillPercent (20);
        dice.setLegatoStepsPercent (70);
        // Sets bits 1 and 8, one in each byte, so a shape set cut to 8 bits would lose one of
        // them.
        dice.setSelectedBendShapes (KSBendShapeSet (0x0102));
    }

    Bytes saveSnapshot (const KSSequencerSnapshot& snapshot)
    {
        return writeStream ([&snapshot] (Writer& root) { serializeSequencerSnapshot_V2 (snapshot, root); });
    }

    // Reads over the caller's snapshot instead of a new one, so whatever the stream does not
    // supply can be checked against the values the caller put there.
    void loadSnapshot (KSSequencerSnapshot& snapshot, const Bytes& stream)
    {
        readStream (stream, [&snapshot] (const tarn::Reader& root) { deserializeSequencerSnapshot_V2 (snapshot, root); });
    }
}

//==============================================================================
TEST (KSSequencerSnapshot, capturesOfAnUnchangedLaneCompareEqualAndAnyChangeShows)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    configure (lane);

    const auto first = captureSequencerSnapshot (lane);
    EXPECT_EQ (first, captureSequencerSnapshot (lane));

    // One dice percentage is enough to break equality, which shows that capture and comparison
    // reach the dice settings as well as the lane's own fields.
    lane.getDice().setBendStepsPercent (3);
    EXPECT_NE (first, captureSequencerSnapshot (lane));

    auto copy = first;
    copy.gategridPlaybackSpeed = std::numeric_limits<double>::quiet_NaN();
    // Comparing the object with itself also rules out a shortcut that treats the same address as
    // equal.
    EXPECT_NE (copy, copy) << "a NaN speed equals nothing";

    copy = first;
    // This makes a difference only because configure() set a note duration after adding notes;
    // with an already empty list the two snapshots would stay equal.
    copy.noteDurationState.notesAfterDuration.clear();
    EXPECT_NE (copy, first);
}

// Carries a snapshot from one lane to another and captures the second lane again, so a single
// comparison covers all the fields that capture, apply and equality have in common.
TEST (KSSequencerSnapshot, applyingAFullSnapshotToAFreshLaneRestoresEverythingItHolds)
{
    KSSequencerTest::Rig rig (2);
    auto& source = rig.lane (0);
    configure (source);
    const auto snapshot = captureSequencerSnapshot (source);
    ASSERT_EQ (snapshot.notes.size(), 4u);
    // Without this guard the final comparison could pass on two empty duration states and prove
    // nothing about restoring them.
    ASSERT_FALSE (snapshot.noteDurationState.notesBeforeDuration.empty());

    auto& target = rig.lane (1);
    // Neither value is part of a snapshot. Setting them before the apply shows whether it resets
    // more than it should.
    target.setTuneOffset (5, false);
    target.setMode (KSMode::bend);
    applySequencerSnapshot (target, snapshot, KSSequencerSnapshotApplyMode::Full);

    // The step passes write the riff's 32 steps; clearing the notes has silenced the rest.
    auto restored = captureSequencerSnapshot (target);
    EXPECT_EQ (restored.steps[40].volume, 0);
    // Replaces the silenced tail with the snapshot's own, so the comparison below still checks the
    // first 32 steps and every other field.
    std::copy (snapshot.steps.begin() + 32, snapshot.steps.end(), restored.steps.begin() + 32);
    EXPECT_EQ (restored, snapshot);
    EXPECT_EQ (target.getTuneOffset(), 5) << "what a snapshot does not hold stays";
    EXPECT_EQ (target.getMode(), KSMode::bend);
    // The pitch range row also has to reach the dice's infinity pitch range, which the snapshot
    // comparison does not look at here.
    EXPECT_EQ (target.getDice().getInfinityPitchRange(), juce::Range<int> (10, 40));
}

TEST (KSSequencerSnapshot, applyLimitsGeneratedVelocitiesAndDropsSplitFlags)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    auto snapshot = captureSequencerSnapshot (lane);
    // One value below the allowed range of 1 to 127, one above it and one inside: 0 is raised to
    // 1, 200 is cut to 127 and 64 passes unchanged.
    snapshot.generatedVolumes[0] = 0;
    snapshot.generatedVolumes[1] = 200;
    snapshot.generatedVolumes[2] = 64;
    // Both notes carry the split flag, and the later start is pushed first. The checks look at
    // both entries, so they do not depend on the order in which the lane keeps them.
    snapshot.notes.push_back ({ 3100, 100, 60, false, false, true });
    snapshot.notes.push_back ({ 0, 100, 61, false, false, true });

    applySequencerSnapshot (lane, snapshot, KSSequencerSnapshotApplyMode::Full);

    EXPECT_EQ (lane.getGeneratedVolumes()[0], 1);
    EXPECT_EQ (lane.getGeneratedVolumes()[1], 127);
    EXPECT_EQ (lane.getGeneratedVolumes()[2], 64);
    ASSERT_EQ (lane.getNotes().size(), 2u);
    EXPECT_FALSE (lane.getNotes()[0].splitByRotation);
    EXPECT_FALSE (lane.getNotes()[1].splitByRotation);
    // Clearing the notes silences steps, so Full mode must write the steps again afterwards. Only
    // the first 32 are compared, because the second pass goes no further.
    EXPECT_TRUE (std::equal (snapshot.steps.begin(), snapshot.steps.begin() + 32, lane.getSteps().begin()))
        << "the second step pass undoes what clearing the notes did";
}

TEST (KSSequencerSnapshot, captureAndApplyCoverOnlyTheModelsGategridBlocks)
{
    KSSequencerTest::Rig rig (2);
    // The host's block count decides how many blocks are captured and applied, although the arrays
    // have room for 16.
    rig.host.gategridBlocks = 4;
    auto& lane = rig.lane (0);
    lane.setGategridBlockLocked (1, true);

    const auto snapshot = captureSequencerSnapshot (lane);
    // Elements without an initialiser are false, so blocks 4 to 15 must be captured as off even
    // though a lane's own flags start as active.
    const std::array<bool, 16> blocks { true, true, true, true };
    const std::array<bool, 16> locks { false, true };
    EXPECT_EQ (snapshot.gategridBlocks, blocks);
    EXPECT_EQ (snapshot.gategridLocks, locks);

    auto& other = rig.lane (1);
    // Block 6 lies beyond the four that are applied. It must stay off while its neighbours stay
    // on, which shows that the apply neither sets nor clears anything past block 3.
    edit (other, [&] { other.getGategridBlockActiveFlags()[6] = false; });
    auto allOff = snapshot;
    allOff.gategridBlocks = {};
    applySequencerSnapshot (other, allOff, KSSequencerSnapshotApplyMode::Full);

    std::array<bool, 16> expected {};
    expected.fill (true);
    expected[0] = expected[1] = expected[2] = expected[3] = false;
    expected[6] = false;
    EXPECT_EQ (KSSequencerTest::plainFlags (other.getGategridBlockActiveFlags()), expected);
    EXPECT_EQ (other.getGategridBlockLocks(), locks);
}

TEST (KSSequencerSnapshot, patternsOnlyRestoresStepsArraysNotesAndDurationAndTellsTheStepPattern)
{
    KSSequencerTest::Rig rig (2);
    auto& source = rig.lane (0);
    configure (source);
    edit (source, [&] { source.getSteps()[31].volume = 3; });
    const auto snapshot = captureSequencerSnapshot (source);

    auto& target = rig.lane (1);
    // The baseline for the untouched fields, taken after the source is captured and before the
    // target is changed.
    const auto before = captureSequencerSnapshot (target);
    KSSequencerTest::RecordingListener listener;
    // Registered only around the apply, so the recorded calls come from it alone, and removed
    // again before the local listener goes out of scope.
    target.addListener (&listener);
    applySequencerSnapshot (target, snapshot, KSSequencerSnapshotApplyMode::PatternsOnly);
    target.removeListener (&listener);

    const auto after = captureSequencerSnapshot (target);
    EXPECT_TRUE (std::equal (snapshot.steps.begin(), snapshot.steps.begin() + 32, after.steps.begin()));
    EXPECT_EQ (after.notes, snapshot.notes);
    EXPECT_EQ (after.manualVolumeOverrides, snapshot.manualVolumeOverrides);
    EXPECT_EQ (after.noteDurationState, snapshot.noteDurationState);

    // Puts the old pattern fields back into the new capture. What remains must equal the baseline,
    // so every other compared field is checked without being named.
    auto rest = after;
    rest.steps = before.steps;
    rest.notes = before.notes;
    rest.generatedVolumes = before.generatedVolumes;
    rest.manualVolumeOverrides = before.manualVolumeOverrides;
    rest.noteDurationState = before.noteDurationState;
    EXPECT_EQ (rest, before) << "nothing else changes";

    // Looks for the call anywhere in the list; the number and order of the other notifications are
    // left open.
    EXPECT_NE (std::find (listener.calls.begin(), listener.calls.end(), "steps"), listener.calls.end());
}

TEST (KSSequencerSnapshot, aSnapshotOf64StepsWritesOnlyTheLanesStepsAndALaneWith300BendsIsCapturedWhole)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    auto snapshot = captureSequencerSnapshot (lane);
    // The snapshot claims 64 steps but the lane has 32. Step 31 must be written, step 32 must not,
    // and the lane's own count must stay.
    snapshot.stepsCount = 64;

    for (auto& step : snapshot.steps)
        step.volume = 11;

    applySequencerSnapshot (lane, snapshot, KSSequencerSnapshotApplyMode::Full);
    EXPECT_EQ (lane.getSteps()[31].volume, 11);
    EXPECT_NE (lane.getSteps()[32].volume, 11);
    EXPECT_EQ (lane.getStepsCount(), 32);

    // The remainder keeps the first value within 0 to 127, so values repeat: 300 is two full
    // rounds of 128 plus 44. The total is also above 255, so a count held in 8 bits would come out
    // as 44.
    for (int i = 0; i < 300; ++i)
        lane.appendBend ({ static_cast<std::uint8_t> (i % 128), 1, 0, 1 });

    EXPECT_EQ (captureSequencerSnapshot (lane).bends.size(), 300u);
}

TEST (KSSequencerSnapshot, captureTakesTheLaneLockBeforeTheDiceLock)
{
    KSSequencerTest::Rig rig;
    auto& lane = rig.lane();
    KSSequencerSnapshot captured;

    // Code that takes both locks has to agree on one order, or two threads could each hold one and
    // wait for the other. The comparison afterwards shows that the capture still completed.
    EXPECT_TRUE (KSDiceTest::waitsForTheLaneLockFirst (lane, [&] { captured = captureSequencerSnapshot (lane); }));
    EXPECT_EQ (captured, captureSequencerSnapshot (lane));
}

//==============================================================================
TEST (KSSequencerSnapshot, theHandWrittenSnapshotFixtureReadsEveryRow)
{
    KSSequencerSnapshot s;
    // Set beforehand so that the reset to an empty duration state is visible; on a new snapshot
    // the check could pass without any reset.
    s.noteDurationState.percent = 30;
    const auto stream = loadHexFixture ("lane-state/snapshot-v2.hex");
    readStream (stream, [&s] (const tarn::Reader& root) { deserializeSequencerSnapshot_V2 (s, root.getObject (laneObjectId)); });

    EXPECT_EQ (s.noteDurationState, KSSequencer::NoteDurationState()) << "not stored: comes back empty";
    EXPECT_EQ (s.quantization, 7);
    EXPECT_EQ (s.stepsCount, 32);
    // The snapshot takes the stored range as it is, whereas loading a whole lane ends with 0 to
    // 31.
    EXPECT_EQ (s.range, (KSSequencerRange { 2, 29 }));
    EXPECT_EQ (s.shuffle, 10);
    EXPECT_EQ (s.motion, KSMotion::backwards);
    EXPECT_EQ (s.infinityMode, KSInfinityMode::grow);
    EXPECT_EQ (s.infinitySteps, 3);
    EXPECT_FALSE (s.infinityActive);
    // Does not fit in one byte, so the row has to be read at its stored width.
    EXPECT_EQ (s.scaleType, 300);
    EXPECT_EQ (s.scaleKey, 5);
    EXPECT_EQ (s.octave, 1);
    EXPECT_TRUE (s.isActive);
    EXPECT_FALSE (s.bypassVolume);
    EXPECT_TRUE (s.bypassDensity);
    EXPECT_FALSE (s.bypassBend);
    EXPECT_TRUE (s.foldActive);
    EXPECT_EQ (s.steps[0], (KSStep { 0, 1, false, false }));
    EXPECT_EQ (s.steps[1], (KSStep { 110, 4, true, true }));
    EXPECT_EQ (s.steps[2], KSStep());
    EXPECT_EQ (s.generatedVolumes[5], 35);
    EXPECT_TRUE (s.manualVolumeOverrides[3]);
    EXPECT_FALSE (s.manualVolumeOverrides[4]);
    EXPECT_EQ (s.notes, (KSNoteList { { 100, 300, 72, false, false, true } }));
    EXPECT_EQ (s.bends, (KSBendList { { 4, 1, 12, 3 } }));

    // The last block is on after a run of blocks that are off, so a read that stopped early would
    // be noticed.
    const std::array<bool, 16> blocks { true, true, true, true, false, false, false, false, false, false, false, false, false, false, false, true };
    const std::array<bool, 16> locks { false, true };
    EXPECT_EQ (s.gategridBlocks, blocks);
    EXPECT_EQ (s.gategridLocks, locks);
    EXPECT_DOUBLE_EQ (s.gategridPlaybackSpeed, 0.75);

    EXPECT_TRUE (s.diceLockPitch);
    EXPECT_FALSE (s.diceLockVolume);
    EXPECT_TRUE (s.diceLockDensity);
    EXPECT_TRUE (s.diceLockBend);
    EXPECT_TRUE (s.dicePitchRangeLocked);
    EXPECT_EQ (s.dicePitchRange, juce::Range<int> (90, 90)) << "(90, 20) reads as 90 to 90";
    EXPECT_EQ (s.diceVolumeRange, juce::Range<int> (30, 90));
    EXPECT_EQ (s.diceDensityRange, juce::Range<int> (2, 2));
    EXPECT_EQ (s.diceBendRange, juce::Range<int> (1, 6));
    EXPECT_TRUE (s.diceVolumeRangeUseFull);
    EXPECT_EQ (s.diceRootNotesPercent, 45);
    EXPECT_EQ (s.diceRootGhostFillPercent, 5);
    EXPECT_EQ (s.diceComplexity, 70);
    EXPECT_FALSE (s.diceRepeatNotes);
    EXPECT_EQ (s.diceStaccatoStepsPercent, 11);
    EXPECT_EQ (s.diceLegatoStepsPercent, 22);
    EXPECT_EQ (s.diceDensityStepsPercent, 33);
    EXPECT_EQ (s.diceBendStepsPercent, 44);
    // Bits 0, 1 and 12, which again need more than one byte.
    EXPECT_EQ (s.diceSelectedBendShapes, KSBendShapeSet (0x1003));
}

TEST (KSSequencerSnapshot, aWrittenSnapshotReadsBackEqualExceptItsDurationStateAndWritesTheSameBytes)
{
    KSSequencerTest::Rig rig;
    configure (rig.lane());
    auto snapshot = captureSequencerSnapshot (rig.lane());
    // Set on the plain data without going through a lane, so the test needs no user scale
    // registered under this id.
    snapshot.scaleType = 300;
    const auto stored = saveSnapshot (snapshot);

    KSSequencerSnapshot read;
    loadSnapshot (read, stored);

    auto expected = snapshot;
    expected.noteDurationState = {};
    EXPECT_EQ (read, expected);
    // Writing the copy again catches a field that is stored but that the equality test might
    // overlook.
    EXPECT_EQ (saveSnapshot (read), stored);
}

TEST (KSSequencerSnapshot, missingRowsKeepTheSnapshotsValuesWithTheirOwnExceptions)
{
    KSSequencerTest::Rig rig;
    configure (rig.lane());
    auto base = captureSequencerSnapshot (rig.lane());
    // Gives the stream a silent step past the riff, needed to see the fallback of 80 when the
    // generated volumes are derived from the steps.
    base.steps[40].volume = 0;
    const auto stored = saveSnapshot (base);

    auto stream = without (stored, bypassVolumeId);
    stream = without (stream, gategridBlocksId);
    stream = without (stream, generatedVolumesId);

    // Both fields start as the opposite of what a missing row must give: bypassVolume becomes true
    // and the blocks all go off. Values that were merely kept would fail.
    auto s = base;
    s.bypassVolume = false;
    s.gategridBlocks.fill (true);
    loadSnapshot (s, stream);

    EXPECT_TRUE (s.bypassVolume);
    EXPECT_EQ (s.gategridBlocks, (std::array<bool, 16> {}));
    EXPECT_EQ (s.generatedVolumes[0], base.steps[0].volume);
    EXPECT_EQ (s.generatedVolumes[40], 80) << "a silent step gives 80";

    // A stream without the steps object keeps the snapshot's steps.
    auto noSteps = base;
    // The stream holds 49 for this step (40 + 9). Finding 0 shows that the steps were kept, and 80
    // shows that the generated volumes were derived from those kept steps.
    noSteps.steps[9].volume = 0;
    loadSnapshot (noSteps, without (without (stored, stepsId), generatedVolumesId));
    EXPECT_EQ (noSteps.steps[9].volume, 0);
    EXPECT_EQ (noSteps.generatedVolumes[9], 80);

    // Three characters, the middle one anything but "1".
    auto three = base;
    // The string has length 3, so blocks 3 to 15 have no character and are read as off.
    loadSnapshot (three, replaced (stored, gategridBlocksId, property (gategridBlocksId, 16, { 1, 3, '1', 'x', '1' })));
    const std::array<bool, 16> blocks { true, false, true };
    EXPECT_EQ (three.gategridBlocks, blocks);
}

TEST (KSSequencerSnapshot, bendShapeBitsFollowTheWidthOfTheirPayload)
{
    KSSequencerTest::Rig rig;
    const auto base = captureSequencerSnapshot (rig.lane());
    const auto stored = saveSnapshot (base);

    struct Case { const char* what; Bytes element; KSBendShapeSet expected; };

    // Payloads of 1, 2, 4 or 8 bytes are read with the lowest byte first: 0x01, 0x10 gives 0x1001.
    // Only bits 0 to 12 are kept, so 0x00ffff00 becomes 0x1f00. Payloads of 0 or 3 bytes, or one
    // with another type tag, leave the value alone.
    const Case cases[] = {
        { "1 byte", smallProperty (bendShapesId, 2, { 0x06 }), KSBendShapeSet (0x06) },
        { "2 bytes", smallProperty (bendShapesId, 2, { 0x01, 0x10 }), KSBendShapeSet (0x1001) },
        { "4 bytes, bits past 13 dropped", smallProperty (bendShapesId, 2, { 0x00, 0xff, 0xff, 0x00 }), KSBendShapeSet (0x1f00) },
        { "8 bytes", smallProperty (bendShapesId, 2, { 0x08, 0, 0, 0, 0, 0, 0, 0x80 }), KSBendShapeSet (0x08) },
        { "3 bytes: unchanged", smallProperty (bendShapesId, 2, { 0x06, 0, 0 }), KSBendShapeSet (0x0f0f) },
        { "0 bytes: unchanged", smallProperty (bendShapesId, 2, {}), KSBendShapeSet (0x0f0f) },
        { "a bit set: unchanged", property (bendShapesId, 20, { 0x06, 0 }), KSBendShapeSet (0x0f0f) },
    };

    for (const auto& c : cases)
    {
        auto s = base;
        // None of the readable cases yields this value, so finding it afterwards means that
        // nothing was written.
        s.diceSelectedBendShapes = KSBendShapeSet (0x0f0f);
        loadSnapshot (s, replaced (stored, bendShapesId, c.element));
        EXPECT_EQ (s.diceSelectedBendShapes, c.expected) << c.what;
    }
}

TEST (KSSequencerSnapshot, aDamagedStreamRaisesAndLeavesTheSnapshotAsItWas)
{
    KSSequencerTest::Rig rig;
    configure (rig.lane());
    const auto base = captureSequencerSnapshot (rig.lane());
    const auto stored = saveSnapshot (base);

    // Nine bytes of bend shapes raise an error, although 0 or 3 bytes are merely ignored. The last
    // case puts an empty property in place of the first element of the steps object.
    const std::pair<const char*, Bytes> cases[] = {
        { "wrong property size", replaced (stored, bendShapesId, smallProperty (bendShapesId, 2, Bytes (9, 1))) },
        { "wrong property size", replaced (stored, dicePitchRangeId, property (dicePitchRangeId, 17, { 1, 2, 3 })) },
        { "element type error", editChild (stored, stepsId, [] (std::vector<Element>& e) { e.front().bytes = property (0x873d0129, 19, {}); }) },
    };

    for (const auto& [message, stream] : cases)
    {
        // The stream comes from a configured lane and this snapshot does not, so any row stored
        // before the error would break the comparison below.
        KSSequencerSnapshot s;
        s.shuffle = 99;
        const auto before = s;

        try
        {
            loadSnapshot (s, stream);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << message << ": no error";
        }
        catch (const tarn::SerializationError& e)
        {
            EXPECT_STREQ (e.what(), message);
        }

        EXPECT_EQ (s, before) << message;
    }
}
