/*
 * Plays lanes over a known number of samples and checks the exact sample, order and content of the
 * MIDI messages that come out. Positions inside a riff are engine units, 100 to a step, so with an
 * even split a unit takes 60 samples. The first step of a pair begins on its sample and the second
 * a sample past the split, which is why many expected values end in 000 or 001. Tests that follow
 * steps and boundaries render small blocks and read the lane's state under its lock after each
 * one. A few tests use the base class without a rig.
 */
#include "KSSequencerTestSupport.h"

#include "model/sequencer/KSGlobal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace KSSequencerTest;

// All timing here is at 120 BPM and 48 kHz with 1/16 steps: a double note (two steps) lasts
// 12000 samples, and a step begins at the first sample strictly past its share of the pair.

namespace
{
    std::vector<Event> noteOns (const std::vector<Event>& events)   { return only (events, isNoteOn); }
    std::vector<Event> noteOffs (const std::vector<Event>& events)  { return only (events, isNoteOff); }

    /** The samples of lane 0's note-ons of pitch `note`. */
    std::vector<std::int64_t> noteOnSamples (const std::vector<Event>& events, int note)
    {
        // Matches are kept in event order, so a test can compare the repeated plays of one pitch
        // as a list.
        std::vector<std::int64_t> result;

        for (const auto& e : events)
            if (e.isNoteOn() && e.note() == note)
                result.push_back (e.sample);

        return result;
    }

    std::vector<std::int64_t> noteOffSamples (const std::vector<Event>& events, int note)
    {
        std::vector<std::int64_t> result;

        for (const auto& e : events)
            if (e.isNoteOff() && e.note() == note)
                result.push_back (e.sample);

        return result;
    }

    // Where the lane stands after the last block. A boundary can be tied to this step only if the
    // block held at most one step start. Callers hold the lane lock.
    int stepOf (const InspectableLane& lane)
    {
        return lane.currentStep;
    }
}

//==============================================================================
TEST (KSSequencerRendering, stepsBeginStrictlyPastTheSplitOfEachDoubleNote)
{
    // The split lies at 6000 + 30 x shuffle samples: 50 splits at 7500, so the second step starts
    // at 7501. The pair stays 12000 long, so shuffle does not move the first step of a pair.
    struct Case
    {
        std::uint8_t shuffle;
        std::vector<std::int64_t> starts;
    };

    const Case cases[] = {
        { 0, { 0, 6001, 12000, 18001, 24000, 30001 } },
        { 100, { 0, 9001, 12000, 21001, 24000, 33001 } },
        { 50, { 0, 7501, 12000, 19501, 24000, 31501 } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        addStepNotes (rig.lane(), 6);
        rig.lane().setShuffle (c.shuffle, false);

        // Three pairs, hence six steps and six notes.
        const auto events = rig.render (36000);
        EXPECT_EQ (samplesOf (noteOns (events)), c.starts) << "shuffle " << int (c.shuffle);
        EXPECT_EQ (notesOf (noteOns (events)), (std::vector<int> { 60, 61, 62, 63, 64, 65 }));
    }
}

// Position 100 is reached at 6000, and the note-off goes out with the next sample, which is also
// the first of step 1.
TEST (KSSequencerRendering, aOneStepNoteEndsOneSampleAfterItsEndPositionIsReached)
{
    Rig rig;
    addNote (rig.lane(), 0, 100, 60);

    const auto events = rig.render (12000);

    EXPECT_EQ (noteOnSamples (events, 60), (std::vector<std::int64_t> { 0 }));
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 6001 }));

    const auto on = noteOns (events).front().message;
    EXPECT_EQ (on.getChannel(), 1);
    EXPECT_EQ (on.getVelocity(), 80);   // the generated volume while the volume bypass is on
    EXPECT_EQ (noteOffs (events).front().message.getVelocity(), 0);
}

TEST (KSSequencerRendering, aNoteOnIsFollowedByExpressionWithTheVolumeAndUsesTheLaneChannel)
{
    Rig rig;
    rig.host.channel = 3;
    rig.lane().setBypassVolume (false);
    rig.lane().getSteps()[0].volume = 100;
    addNote (rig.lane(), 0, 100, 60);

    const auto events = rig.render (100);

    // The indexes below need all three messages. The wheel comes first: a step without a bend
    // sends a centred 8192 ahead of its note.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_TRUE (events[0].message.isPitchWheel());
    EXPECT_EQ (events[0].message.getPitchWheelValue(), 8192);
    EXPECT_TRUE (events[1].message.isNoteOn());
    EXPECT_EQ (events[1].message.getChannel(), 3);
    EXPECT_EQ (events[1].message.getVelocity(), 100);
    EXPECT_TRUE (events[2].message.isControllerOfType (11));
    EXPECT_EQ (events[2].message.getControllerValue(), 100);
    EXPECT_EQ (events[2].message.getChannel(), 3);
}

// Each volume source holds different numbers, so the velocity alone tells where it came from: 91
// on step 1 can only be the step volume, as the generated one there is 31.
TEST (KSSequencerRendering, velocityComesFromTheManualOverrideTheGeneratedVolumeOrTheStep)
{
    Rig rig;
    auto& lane = rig.lane();
    addStepNotes (lane, 3);

    lane.getSteps()[0].volume = 90;
    lane.getSteps()[1].volume = 91;
    lane.getSteps()[2].volume = 92;
    lane.getGeneratedVolumes()[0] = 30;
    lane.getGeneratedVolumes()[1] = 31;
    lane.getGeneratedVolumes()[2] = 32;
    lane.getManualVolumeOverrides()[1] = true;

    const auto events = noteOns (rig.render (18001 + 10));
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].message.getVelocity(), 30);   // generated (bypass on)
    EXPECT_EQ (events[1].message.getVelocity(), 91);   // set by hand: the step volume
    EXPECT_EQ (events[2].message.getVelocity(), 32);
}

TEST (KSSequencerRendering, aStepVolumeOfZeroPlaysNoNote)
{
    Rig rig;
    // With the bypass on, the generated volume would decide and the zero set below would have no
    // effect.
    rig.lane().setBypassVolume (false);
    addStepNotes (rig.lane(), 3);
    rig.lane().getSteps()[1].volume = 0;

    const auto events = rig.render (18001);
    EXPECT_EQ (notesOf (noteOns (events)), (std::vector<int> { 60, 62 }));
}

// The expected pitch is pitch + tune + 12 x (octave - 2), held to 0-127: 60 - 3 + 12 = 69, while
// 120 + 24 + 24 = 168 becomes 127 and 10 - 24 - 24 = -38 becomes 0.
TEST (KSSequencerRendering, pitchesAreTransposedByTuneOffsetAndGlobalOctaveAndClamped)
{
    struct Case
    {
        int tune;
        std::uint8_t octave;
        std::uint8_t pitch;
        int expected;
    };

    const Case cases[] = {
        { 0, 2, 60, 60 },
        { 5, 2, 60, 65 },
        { -3, 3, 60, 69 },
        { 0, 0, 60, 36 },
        { 24, 4, 120, 127 },
        { -24, 0, 10, 0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.host.globalOctave = c.octave;
        rig.lane().setTuneOffset (c.tune, false);
        addNote (rig.lane(), 0, 100, c.pitch);

        const auto events = noteOns (rig.render (64));
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].note(), c.expected) << c.tune << " " << int (c.octave) << " " << int (c.pitch);
    }
}

//==============================================================================
TEST (KSSequencerRendering, aForwardRiffRaisesItsBoundaryAtTheWrapAndCountsItsGridPoints)
{
    Rig rig;
    auto& lane = rig.lane();

    // Each arrival is filed under the step the lane stands on at the end of the block. Step 16 is
    // both a half and a quarter point, so it shows up in two lists.
    std::vector<int> halfPointSteps, quarterPointSteps, boundarySteps;

    // 33 steps: through the whole riff and back to step 0. Blocks of 1000 samples hold at
    // most one step start each.
    for (int block = 0; block < 33 * 6; ++block)
    {
        rig.renderBlock (1000, nullptr);
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        // Taking the counts in each block clears them, so an arrival is not filed again under a
        // later step.
        const auto counts = lane.takeBoundaryCounts();

        for (int i = 0; i < counts.halfPointCount; ++i)
            halfPointSteps.push_back (stepOf (lane));

        for (int i = 0; i < counts.quarterPointCount; ++i)
            quarterPointSteps.push_back (stepOf (lane));

        if (counts.riffBoundary)
            boundarySteps.push_back (stepOf (lane));
    }

    EXPECT_EQ (halfPointSteps, (std::vector<int> { 16 }));
    EXPECT_EQ (quarterPointSteps, (std::vector<int> { 8, 16, 24 }));
    EXPECT_EQ (boundarySteps, (std::vector<int> { 0 }));   // the wrap; the start is not an arrival
}

TEST (KSSequencerRendering, boundaryCountsAccumulateUntilTheProcessorTakesThem)
{
    Rig rig;
    rig.render (12000 * 16 + 1);   // 32 steps and the first sample of the next riff

    const KSRecursiveLock::ScopedLockType sl (rig.lane().getLock());
    const auto counts = rig.lane().takeBoundaryCounts();
    EXPECT_TRUE (counts.riffBoundary);
    EXPECT_EQ (counts.halfPointCount, 1);
    EXPECT_EQ (counts.quarterPointCount, 3);

    // Read after the take, which must have reset the counts; otherwise one wrap would be reported
    // twice.
    const auto cleared = rig.lane().getBoundaryCounts();
    EXPECT_FALSE (cleared.riffBoundary);
    EXPECT_EQ (cleared.halfPointCount, 0);
    EXPECT_EQ (cleared.quarterPointCount, 0);
}

// With one step the range's start and end coincide, so each new step begins a cycle in either
// direction.
TEST (KSSequencerRendering, aRangeOfOneStepIsACycleStartAtEveryStepAndCountsNoGridPoint)
{
    for (const auto motion : { KSMotion::forward, KSMotion::backwards })
    {
        Rig rig;
        auto& lane = rig.lane();
        lane.setMotion (motion, false);
        lane.setRange ({ 5, 5 });

        int boundaries = 0;

        // 48000 samples are eight steps. The first is the start and not an arrival, which leaves
        // seven boundaries.
        for (int block = 0; block < 8 * 6; ++block)
        {
            rig.renderBlock (1000, nullptr);
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            const auto counts = lane.takeBoundaryCounts();
            boundaries += counts.riffBoundary ? 1 : 0;
            EXPECT_EQ (counts.halfPointCount, 0);
            EXPECT_EQ (counts.quarterPointCount, 0);
            EXPECT_EQ (stepOf (lane), 5);
        }

        EXPECT_EQ (boundaries, 7);   // every new step after the start
    }
}

// The lane begins at step 3. The range includes both ends, so 48000 samples, eight steps, hold two
// passes of four notes.
TEST (KSSequencerRendering, reverseMotionPlaysTheRangeFromItsEnd)
{
    Rig rig;
    addStepNotes (rig.lane(), 4);
    rig.lane().setMotion (KSMotion::backwards, false);
    rig.lane().setRange ({ 0, 3 });

    const auto events = rig.render (12000 * 4);
    EXPECT_EQ (notesOf (noteOns (events)), (std::vector<int> { 63, 62, 61, 60, 63, 62, 61, 60 }));
}

TEST (KSSequencerRendering, pingPongPlaysEachEndStepTwiceAndRaisesTheBoundaryOnBoth)
{
    Rig rig;
    auto& lane = rig.lane();
    addStepNotes (lane, 4);
    lane.setMotion (KSMotion::pingPong, false);
    lane.setRange ({ 0, 3 });

    std::vector<int> steps;
    // Gets one entry for each block that raised the boundary; only its size is checked.
    std::vector<bool> boundaries;
    std::vector<int> played;

    // Render step by step: blocks of 1000 samples, each new step noted once.
    int lastAbsolute = -1;

    // Twelve steps: a full round of eight (0 1 2 3 3 2 1 0) and half of the next.
    for (int block = 0; block < 12 * 6; ++block)
    {
        const auto events = rig.render (1000, 1000);

        for (const auto& e : noteOns (events))
            played.push_back (e.note() - 60);

        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        const auto counts = lane.takeBoundaryCounts();
        // Uses the last rendered sample, as the position is already one past it. After the block
        // that ends at 6000 this gives 5999 / 6000 = 0, after the next 6999 / 6000 = 1, by which
        // time step 1 has begun at 6001.
        const auto absolute = static_cast<int> ((rig.playhead.position.load() - 1) / 6000);

        if (counts.riffBoundary)
            boundaries.push_back (true);

        if (absolute != lastAbsolute)
        {
            steps.push_back (lane.currentStep);
            lastAbsolute = absolute;
        }
    }

    EXPECT_EQ (steps, (std::vector<int> { 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3 }));
    // A repeated end step holds the note that its first play started.
    EXPECT_EQ (played, (std::vector<int> { 0, 1, 2, 3, 2, 1, 0, 1, 2, 3 }));
    // Both plays of 3, both of 0, the first play of 3 again: steps 3, 4, 7, 8 and 11.
    EXPECT_EQ (boundaries.size(), 5u);
}

TEST (KSSequencerRendering, aPingPongBackwardPassStartsNotesInsideItsStepsAndEndsReleasesInTime)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.setMotion (KSMotion::pingPong, false);
    lane.setRange ({ 0, 3 });

    // Absolute steps: 0 1 2 3 3 2 1 0; the way back plays step 2 at 30001-35999 and step 1
    // at 36000-42000.
    addNote (lane, 150, 50, 70);   // inside step 1
    addNote (lane, 200, 100, 72);

    // Eight steps, once there and once back.
    const auto events = rig.render (48000);
    const auto on70 = noteOnSamples (events, 70);
    const auto on72 = noteOnSamples (events, 72);

    // The middle of step 1: 9000 on the way there, 39000 on the way back.
    EXPECT_EQ (on70, (std::vector<std::int64_t> { 9000, 39000 }));
    // Absolute step 2 opens a pair and starts on 12000 itself; absolute step 5 is the second of
    // its pair and starts a sample past 30000.
    EXPECT_EQ (on72, (std::vector<std::int64_t> { 12000, 30001 }));
    // The note at 150 ends with its step.
    EXPECT_EQ (noteOffSamples (events, 70), (std::vector<std::int64_t> { 12000, 42001 }));
    // On the way back note 72 is handed over at 150 and released at 175 (40500).
    const auto off72 = noteOffSamples (events, 72);
    ASSERT_EQ (off72.size(), 2u);
    // 175 is 150 plus the quarter step for which a handed-over note sounds on. The position runs
    // forwards inside a step even on the way back, so it is reached at 36000 + 0.75 x 6000 =
    // 40500, and the note-off follows one sample later.
    EXPECT_EQ (off72[1], 40501);
}

TEST (KSSequencerRendering, aMotionChangeWhilePlayingKeepsNotesInsideTheirSteps)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.setMotion (KSMotion::pingPong, false);
    lane.setRange ({ 0, 3 });
    addNote (lane, 150, 50, 70);   // inside step 1

    // Ping-pong to step 2 on the way back (absolute step 5, from 30001), then forward: steps
    // 3 (36000), 0 (42001) and 1 (48000-54000), where the note sounds from the middle.
    const auto before = rig.render (31000);
    EXPECT_EQ (noteOnSamples (before, 70), (std::vector<std::int64_t> { 9000 }));

    lane.setMotion (KSMotion::forward, false);
    // Goes on from 31000 to 56000, far enough for the middle of step 1 at 48000 + 3000.
    const auto after = rig.render (25000);
    EXPECT_EQ (noteOnSamples (after, 70), (std::vector<std::int64_t> { 51000 }));
}

//==============================================================================
TEST (KSSequencerRendering, staccatoAndLegatoShapeTheEndOfAThreeStepNote)
{
    // One row for each way of ending a note that runs from 0 to 300. Staccato ends at 12000 + 10 %
    // of 6000 = 12600, on that sample itself. Legato adds 24 units: 18000 + 0.24 x 6000 = 19440,
    // sent a sample later. With density bypassed both fall back to the plain end.
    struct Case
    {
        const char* name;
        bool staccato;
        bool legato;
        bool bypassDensity;
        std::int64_t off;
    };

    // Steps 0-2 cover samples 0-17999; step 3 begins at 18001 (a second step, 6000 long).
    const Case cases[] = {
        { "normal", false, false, false, 18001 },
        { "staccato: two steps and 10 % of the third", true, false, false, 12600 },
        { "legato: to engine position 324, reached at 19440", false, true, false, 19441 },
        { "staccato, density bypassed", true, false, true, 18001 },
        { "legato, density bypassed", false, true, true, 18001 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        addNote (lane, 0, 300, 60);
        lane.setBypassDensity (c.bypassDensity);
        lane.staccatoAll = c.staccato;
        lane.legatoAll = c.legato;

        // Four steps, so that the latest expected end, 19441, lies inside the render.
        const auto offs = noteOffSamples (rig.render (24000), 60);
        ASSERT_EQ (offs.size(), 1u) << c.name;
        EXPECT_EQ (offs[0], c.off) << c.name;
    }
}

// Two ends compete for note 60. A handed-over note is released a quarter step after the next one
// starts, here at 125, but the legato end 124 comes first and wins.
TEST (KSSequencerRendering, aLegatoNoteIsHandedOverWhenTheNextNoteStarts)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.legatoAll = true;
    addNote (lane, 0, 100, 60);
    addNote (lane, 100, 100, 64);

    const auto events = rig.render (12000);

    // The note of step 1 starts with the step; note 60 sounds on into it up to its legato
    // end 124 (reached at 7440, sent at the next sample).
    EXPECT_EQ (noteOnSamples (events, 64), (std::vector<std::int64_t> { 6001 }));
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 7441 }));
}

// Density 3 cuts the 6000 samples into parts of 2000. A repeat starts with the first sample past
// each cut, at 2001 and 4001, and the last part ends with the step.
TEST (KSSequencerRendering, densityStuttersANoteEvenlyAcrossItsStep)
{
    Rig rig;
    auto& lane = rig.lane();
    addNote (lane, 0, 100, 60);
    lane.getSteps()[0].density = 3;

    const auto events = rig.render (7000);

    EXPECT_EQ (noteOnSamples (events, 60), (std::vector<std::int64_t> { 0, 2001, 4001 }));
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 2001, 4001, 6001 }));

    // A note-off precedes each repeated note-on at the same sample.
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
    {
        // The note-on at sample 0 has no earlier play to end and is left out. If a repeat came
        // before the note-off of the same pitch, that note-off would cut the repeat short.
        if (events[i].isNoteOn() && events[i].sample > 0)
        {
            EXPECT_TRUE (events[i - 1].isNoteOff());
        }
    }
}

TEST (KSSequencerRendering, densityIsIgnoredWhileBypassed)
{
    Rig rig;
    addNote (rig.lane(), 0, 100, 60);
    rig.lane().getSteps()[0].density = 4;
    rig.lane().setBypassDensity (true);

    // At density 4 the parts would be 1500 samples long and the note would start four times;
    // bypassed, it starts once.
    EXPECT_EQ (noteOnSamples (rig.render (7000), 60), (std::vector<std::int64_t> { 0 }));
}

TEST (KSSequencerRendering, aNoteInsideAStepStartsWhereTheEnginePositionReachesIt)
{
    Rig rig;
    addNote (rig.lane(), 150, 100, 60);

    const auto events = rig.render (24000);
    // 150 is the middle of step 1, 6000 + 3000. A start inside a step falls on the sample that
    // reaches it, not on the one after.
    EXPECT_EQ (noteOnSamples (events, 60), (std::vector<std::int64_t> { 9000 }));
    // Its end 250 lies in the middle of step 2 (12000-18000).
    // The gate counts the 3000 samples of that half step from the step's start.
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 15000 }));
}

// Note 60 would run to 300, but the start of note 64 at 100 brings its end forward to 125.
TEST (KSSequencerRendering, anOverlappedNoteIsReleasedAQuarterStepAfterTheNextNoteStarts)
{
    Rig rig;
    addNote (rig.lane(), 0, 300, 60);
    addNote (rig.lane(), 100, 100, 64);

    const auto events = rig.render (12000);

    EXPECT_EQ (noteOnSamples (events, 64), (std::vector<std::int64_t> { 6001 }));
    // Released at engine position 125: a quarter into step 1, reached at 7500.
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 7501 }));
}

// The release takes the earlier of two positions: the note's own end, 110, or the hand-over, 125.
TEST (KSSequencerRendering, aReleasedNoteStopsAtItsOwnEndIfThatComesFirst)
{
    Rig rig;
    addNote (rig.lane(), 0, 110, 60);
    addNote (rig.lane(), 100, 100, 64);

    const auto events = rig.render (12000);
    // 60 ends at 110 (a tenth into step 1, reached at 6600) before 125.
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 6601 }));
}

//==============================================================================
TEST (KSSequencerRendering, pitchWheelValuesFollowTheBendCurve)
{
    // The amount counts in twelfths of half the wheel's range, 8191 upwards and 8192 downwards,
    // and the result is cut to a whole number: an amount of 4 gives 4 x 8191 / 12 = 2730.33, so
    // 8192 + 2730 = 10922.
    struct Case
    {
        std::uint8_t shape;
        std::uint8_t amount;
        // Position in the bend, in steps. With a length of 2, u = 0.5 is t = 0.25. Shape 7 takes t
        // from the part of u inside its step, so 3.125 gives 0.125.
        double u;
        int expected;
    };

    const Case cases[] = {
        { 6, 2, 0.0, 8192 },       // sin at t = 0: no bend
        { 6, 2, 0.5, 9557 },       // t = 0.25: the top, trunc (2 x 8191 / 12 + 8192)
        { 6, 2, 1.5, 6826 },       // t = 0.75: the bottom, trunc (10 x 8192 / 12)
        { 3, 12, 2.0, 16383 },     // an amount of 12 reaches the top of the wheel
        { 12, 12, 2.0, 0 },        // and its bottom
        { 12, 12, 0.0, 8192 },
        { 0, 12, 0.0, 8192 },      // 0.5 x sqrt (1) is the centre
        { 12, 0, 2.0, 8192 },      // no amount, no bend
        { 7, 4, 3.125, 8192 + static_cast<int> (4.0f * 8191.0f / 12.0f) },   // per step: t = 0.125
        { 13, 12, 1.0, 8192 },     // an unknown shape plays no bend
    };

    for (const auto& c : cases)
    {
        const KSBend bend { 0, 2, c.shape, c.amount };
        // The last argument is the whole step of the bend in which u lies, here u without its
        // fraction.
        EXPECT_EQ (KSSequencerBase::getPitchWheelValue (bend, c.u, static_cast<int> (c.u)), c.expected)
            << "shape " << int (c.shape) << " amount " << int (c.amount) << " u " << c.u;
    }
}

TEST (KSSequencerRendering, aBendSendsAWheelMessageEvery64SamplesAndCentresAfterwards)
{
    Rig rig;
    auto& lane = rig.lane();
    // Covers steps 0 and 1 with shape 6 and amount 2: one sine over 12000 samples, with its top at
    // 3000 and its bottom at 9000.
    lane.getBends().push_back ({ 0, 2, 6, 2 });

    const auto wheels = only (rig.render (12100), isPitchWheel);
    ASSERT_FALSE (wheels.empty());

    EXPECT_EQ (wheels.front().sample, 0);
    EXPECT_EQ (wheels.front().message.getPitchWheelValue(), 8192);

    int highest = 0, lowest = 16383;

    // Leaves out the first wheel, which has no gap before it, and the last, which comes with the
    // start of step 2 and not with the 64-sample count.
    for (std::size_t i = 1; i < wheels.size() - 1; ++i)
    {
        const auto gap = wheels[i].sample - wheels[i - 1].sample;

        // Step 1 (6001) restarts the count.
        if (wheels[i].sample != 6001)
        {
            EXPECT_EQ (gap, 64) << wheels[i].sample;
        }

        highest = std::max (highest, wheels[i].message.getPitchWheelValue());
        lowest = std::min (lowest, wheels[i].message.getPitchWheelValue());
    }

    // A message every 64 samples need not hit the peak: the top is at 3000 and the nearest message
    // at 3008. Hence a margin of 7 on the inner side and none beyond the peak.
    EXPECT_LE (highest, 9557);
    EXPECT_GE (highest, 9550);
    EXPECT_GE (lowest, 6826);
    EXPECT_LE (lowest, 6833);

    // Step 2 has no bend: a centred wheel at its first sample.
    EXPECT_EQ (wheels.back().sample, 12000);
    EXPECT_EQ (wheels.back().message.getPitchWheelValue(), 8192);
    // Step 0 covers samples 0 to 6000, with its last message at 93 x 64 = 5952, so 94 messages.
    // Step 1 covers 6001 to 11999, with its last at 11953, again 94. The centring wheel makes 189.
    EXPECT_EQ (wheels.size(), 94u + 94u + 1u);
}

TEST (KSSequencerRendering, aBypassedBendSendsOnlyCentredWheels)
{
    Rig rig;
    rig.lane().getBends().push_back ({ 0, 2, 6, 2 });
    rig.lane().setBypassBend (true);

    const auto wheels = only (rig.render (12100), isPitchWheel);
    // One wheel as each step begins and none of the 64-sample updates in between.
    EXPECT_EQ (samplesOf (wheels), (std::vector<std::int64_t> { 0, 6001, 12000 }));

    for (const auto& w : wheels)
        EXPECT_EQ (w.message.getPitchWheelValue(), 8192);
}

//==============================================================================
TEST (KSSequencerRendering, anInactiveGategridBlockSilencesItsStepsAndResumesTheNote)
{
    Rig rig;
    auto& lane = rig.lane();
    addNote (lane, 0, 1200, 60);   // steps 0-11
    lane.gategridBlockActive[1] = false;   // 8 blocks: steps 4-7

    // Fourteen steps, two more than the note has, so its end at 72000 is inside the render.
    const auto events = rig.render (12000 * 7);

    // Step 4 begins at 24000: the sounding note is cut and the wheel centred. Step 8 (48000)
    // is in an active block again: the note is sent again. It ends with step 12 (72000).
    EXPECT_EQ (noteOnSamples (events, 60), (std::vector<std::int64_t> { 0, 48000 }));
    // Steps 4 and 12 both open a pair, so neither note-off is a sample late.
    EXPECT_EQ (noteOffSamples (events, 60), (std::vector<std::int64_t> { 24000, 72000 }));

    for (const auto& e : events)
    {
        if (e.sample > 24000 && e.sample < 48000)
        {
            ADD_FAILURE() << "message in an inactive block at " << e.sample;
        }
    }
}

TEST (KSSequencerRendering, aBlockChangeEndsOnlyASoundingNoteAndOnTheLanesChannel)
{
    struct Note { std::uint16_t start, length; std::uint8_t pitch; };

    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        std::vector<int> inactiveBlocks; // of 8, four steps each: block 1 begins at 24000, block 3 at 72000
        int blockChangeNoteOffs;
    };

    // In the last case note 67 lies wholly in steps 4 to 6, which are silenced, so it does not
    // sound. Note 65 must then be ended once at 24000, not once for the hand-over and again for
    // the block.
    const Case cases[] = {
        { "an empty lane", {}, { 1, 3 }, 0 },
        { "a note that ended before the block", { { 0, 200, 60 } }, { 1, 3 }, 0 },
        { "a note sounding into the block", { { 0, 1000, 62 } }, { 1 }, 1 },
        { "a note ending where the block begins", { { 0, 400, 64 } }, { 1 }, 1 },
        { "a note handed over as the block begins", { { 0, 500, 65 }, { 400, 300, 67 } }, { 1 }, 1 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.host.channel = 2;
        auto& lane = rig.lane();

        for (const auto& note : c.notes)
            addNote (lane, note.start, note.length, note.pitch);

        for (const auto block : c.inactiveBlocks)
            lane.gategridBlockActive[(std::size_t) block] = false;

        // Most of one riff (32 steps of 6000 samples), up to the last block.
        const auto events = rig.render (6000 * 28);
        // Replays the note messages: a pitch enters at its note-on and leaves at its note-off. A
        // note-off that finds nothing to remove is one too many, and a pitch left at the end is a
        // hanging note.
        std::set<int> sounding;
        int blockChangeNoteOffs = 0;

        for (const auto& e : events)
        {
            if (! (e.isNoteOn() || e.isNoteOff()))
                continue;

            EXPECT_EQ (e.message.getChannel(), 2) << c.name << " at " << e.sample;

            if (e.isNoteOn())
            {
                sounding.insert (e.note());
                continue;
            }

            const auto ended = sounding.erase (e.note()) == 1;

            // The first samples of blocks 1 and 3. In the first two cases nothing sounds there, so
            // a note-off at either sample would belong to no note.
            if (e.sample == 24000 || e.sample == 72000)
            {
                ++blockChangeNoteOffs;
                EXPECT_TRUE (ended) << c.name << ": the block change at " << e.sample << " ends " << e.note()
                                    << ", which is not sounding";
            }
        }

        EXPECT_TRUE (sounding.empty()) << c.name << ": a note hangs";
        EXPECT_EQ (blockChangeNoteOffs, c.blockChangeNoteOffs) << c.name;
    }
}

TEST (KSSequencerRendering, aNoteEndedForTheLaneIsNeverEndedAgainByIt)
{
    // The MIDI manager ends a lane's sounding note itself when the lane's channel changes
    // (forgetSoundingNote) and at a panic (silenceVoices). The lane must not end it again
    // later: here the gategrid block that switches off at step 4 (24000) would.
    const std::pair<const char*, void (*) (InspectableLane&)> cases[] = {
        { "forgotten", [] (InspectableLane& l) { l.forgetSoundingNote(); } },
        { "silenced", [] (InspectableLane& l) { l.silenceVoices(); } },
    };

    for (const auto& [name, endForTheLane] : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        addNote (lane, 0, 1000, 60);   // steps 0-9
        lane.gategridBlockActive[1] = false;
        // The note has to be sounding before it is ended from outside; otherwise the check for
        // missing note-offs below would prove nothing.
        ASSERT_EQ (noteOnSamples (rig.render (6000), 60), (std::vector<std::int64_t> { 0 })) << name;

        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            endForTheLane (lane);
        }

        // Ten more steps pass the block that switches off at 24000, the active block from 48000
        // and the note's own end at 60000. None of these may send a note-off.
        EXPECT_TRUE (noteOffSamples (rig.render (6000 * 10), 60).empty()) << name;
    }
}

TEST (KSSequencerRendering, stoppingTheTransportSendsNoteOffsAtTheLastSampleOfTheNextCall)
{
    Rig rig;
    addNote (rig.lane(), 0, 800, 60);
    // 640 samples are about a tenth of a step and the note lasts eight, so its end is far off and
    // the stop alone causes the note-off.
    rig.render (640);

    rig.playhead.setPlaying (false, false);
    const auto events = rig.render (64);

    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].isNoteOff());
    // The position is already one past the block, so this is the block's last sample, 640 + 63 =
    // 703.
    EXPECT_EQ (events[0].sample, rig.playhead.position.load() - 1);
    EXPECT_FALSE (rig.lane().started);
    EXPECT_TRUE (rig.render (640).empty());
}

TEST (KSSequencerRendering, mutingALaneSendsNoteOffsWhileTheTransportPlaysOn)
{
    Rig rig;
    addNote (rig.lane(), 0, 800, 60);
    rig.render (640);

    // Gives the same single note-off as a stop, at the same place in the call. The difference is
    // that started stays set, because the transport has not stopped.
    rig.lane().setMute (true, false);
    const auto events = rig.render (64);

    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].isNoteOff());
    EXPECT_EQ (events[0].sample, 640 + 63);
    EXPECT_TRUE (rig.lane().started);
}

TEST (KSSequencerRendering, aTransportResyncFlushesTheVoicesAndFindsTheStepFromThePosition)
{
    Rig rig;
    addStepNotes (rig.lane(), 32);
    rig.render (1000);

    // Jump to step 10 (position 60000).
    rig.playhead.position = 60000;
    {
        // The position is moved first and the request made after it, under the lane lock; the next
        // render then acts on both.
        const KSRecursiveLock::ScopedLockType sl (rig.lane().getLock());
        rig.lane().requestTransportResync();
    }

    const auto events = rig.render (64);
    ASSERT_GE (events.size(), 2u);
    // The old note goes first: 60 ends on the sample where the jump lands, before 70, the note of
    // step 10 (60 + 10), starts on that same sample.
    EXPECT_TRUE (events[0].isNoteOff());
    EXPECT_EQ (events[0].note(), 60);
    EXPECT_EQ (events[0].sample, 60000);
    EXPECT_EQ (noteOnSamples (events, 70), (std::vector<std::int64_t> { 60000 }));
}

TEST (KSSequencerRendering, beforePositionZeroTheLaneKeepsStillAndStartsExactlyAtZero)
{
    Rig rig;
    addStepNotes (rig.lane(), 2);
    rig.playhead.position = -1000;

    // 8000 samples from -1000 reach 6999, just enough for the second step at 6001.
    const auto events = rig.render (8000);
    EXPECT_EQ (samplesOf (noteOns (events)), (std::vector<std::int64_t> { 0, 6001 }));
    EXPECT_EQ (notesOf (noteOns (events)), (std::vector<int> { 60, 61 }));
}

TEST (KSSequencerRendering, aPreviewedLanePlaysWhileTheTransportIsStopped)
{
    Rig rig (2);
    addNote (rig.lane(), 0, 100, 60);
    rig.playhead.setPlaying (false, false);

    EXPECT_TRUE (noteOns (rig.render (64)).empty());

    // previewRiff takes a lane index, so 0 lets lane 0 sound while the transport stands still.
    // Lane 1 counts as previewed only once the value for all lanes is set.
    rig.playhead.previewRiff = 0;
    EXPECT_EQ (noteOns (rig.render (64)).size(), 1u);

    EXPECT_TRUE (rig.lanes[1]->isPlayheadPreviewing() == false);
    rig.playhead.previewRiff = KSPlayhead::previewAllLanes;
    EXPECT_TRUE (rig.lanes[1]->isPlayheadPreviewing());
}

TEST (KSSequencerRendering, aLaneStartsNoNoteWhileTheKeyboardHoldsItBack)
{
    Rig rig;
    addStepNotes (rig.lane(), 4);
    rig.host.triggers.freePlay = false;

    // The riff moves on in silence: steps 0 and 1 pass in these 12000 samples, so a key pressed
    // afterwards is answered by step 2 with note 62 and not by step 0.
    EXPECT_TRUE (noteOns (rig.render (12000)).empty());

    rig.host.triggers.riffLaneKeys[0] = true;
    EXPECT_EQ (notesOf (noteOns (rig.render (12000))), (std::vector<int> { 62, 63 }));
}

TEST (KSSequencerRendering, theLaneSpeedAndTheGlobalSpeedScaleTheStepLength)
{
    // The second step begins a sample past 6000 / (lane speed x global speed), with the product
    // held at 0.25 or more: 0.5 x 0.1 = 0.05 counts as 0.25, which gives 24000 + 1.
    struct Case
    {
        double laneSpeed;
        double globalSpeed;
        std::int64_t secondStep;
    };

    const Case cases[] = {
        { 1.0, 1.0, 6001 },
        { 2.0, 1.0, 3001 },
        { 0.5, 1.0, 12001 },
        { 0.5, 0.25, 24001 },   // the product is limited to 0.25
        { 0.5, 0.1, 24001 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        addStepNotes (rig.lane(), 2);
        rig.lane().setPlaybackSpeedMultiplier (c.laneSpeed);
        rig.host.globalSpeed = c.globalSpeed;

        // Long enough for the slowest case, 24001. At double speed it covers ten steps, but only
        // the first two have notes, so two events are expected in each row.
        const auto events = noteOns (rig.render (30000));
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[1].sample, c.secondStep) << c.laneSpeed << " x " << c.globalSpeed;
    }
}

TEST (KSSequencerRendering, aFullNoteListRendersLikeAnyOther)
{
    Rig rig;

    // Four notes share each step: step 5 has the pitches 5, 37, 69 and 101, added in that order,
    // so 5 is the one heard.
    for (int i = 0; i < 128; ++i)
        addNote (rig.lane(), static_cast<std::uint16_t> ((i % 32) * 100), 100, static_cast<std::uint8_t> (i));

    ASSERT_EQ (rig.lane().getNotes().size(), 128u);

    // The first note in list order of each step plays.
    const auto events = noteOns (rig.render (12000 * 16));
    ASSERT_EQ (events.size(), 32u);

    for (int s = 0; s < 32; ++s)
        EXPECT_EQ (events[static_cast<std::size_t> (s)].note(), s);
}

//==============================================================================
TEST (KSSequencerRendering, noteLookupsFindTheFirstCoveringNoteInListOrder)
{
    KSSequencerBase lane (0);
    auto& notes = lane.getNotes();
    notes.push_back ({ 250, 200, 61 });   // 250-449: covers steps 2 and 3
    notes.push_back ({ 200, 100, 60 });   // covers step 2
    notes.push_back ({ 520, 30, 62 });    // shorter than the rest of its step: covers none
    notes.push_back ({ 700, 100, 63, true });   // empty notes are found too

    // A step counts as covered when a note lasts to the step's end. The first note does so for
    // steps 2 and 3 but stops inside step 4. Both of the first two notes cover step 2, and index 0
    // wins although the other one starts earlier.
    EXPECT_EQ (lane.getNoteIndexAtStep (2), std::optional<std::uint8_t> (0));
    EXPECT_EQ (lane.getNoteIndexAtStep (3), std::optional<std::uint8_t> (0));
    EXPECT_EQ (lane.getNoteIndexAtStep (4), std::nullopt);
    EXPECT_EQ (lane.getNoteIndexAtStep (5), std::nullopt);
    EXPECT_EQ (lane.getNoteIndexAtStep (7), std::optional<std::uint8_t> (3));
    EXPECT_EQ (lane.getNoteAtStep (3)->pitch, 61);
    EXPECT_FALSE (lane.getNoteAtStep (1).has_value());

    // By engine position a note covers its start up to, but not including, start + length. At 249
    // only 60 is there; at 250 both are, and the first in the list wins; 449 is the last unit of
    // 61.
    EXPECT_EQ (lane.getNoteAtEngineStep (249)->pitch, 60);
    EXPECT_EQ (lane.getNoteAtEngineStep (250)->pitch, 61);
    EXPECT_EQ (lane.getNoteAtEngineStep (449)->pitch, 61);
    EXPECT_FALSE (lane.getNoteAtEngineStep (450).has_value());
    // The short note is found by position, although the lookup for the whole of step 5 gives none.
    EXPECT_EQ (lane.getNoteAtEngineStep (549)->pitch, 62);
    EXPECT_FALSE (lane.getNoteAtEngineStep (550).has_value());
}

TEST (KSSequencerRendering, theBaseRendersOnItsOwnDefaults)
{
    // The base alone: always playing, its own gategrid switches (all off) and a double note
    // in ticks; it drops its messages. It must run without anything around it.
    KSSequencerBase lane (0);
    lane.getNotes().push_back ({ 0, 100, 60 });
    lane.generateMidiMessages (512, 0);
    // 1/16 x 8 x 960 = 480 ticks, the length of two 1/16 steps at 960 ticks to a quarter note.
    EXPECT_EQ (lane.getSamplesPerDoubleNote(), 1.0 / 16.0 * 8.0 * 960.0);
    EXPECT_FALSE (lane.getGategridBlockActive (0));
    // An index far beyond the blocks reads as switched off.
    EXPECT_FALSE (lane.getGategridBlockActive (200));
}

TEST (KSSequencerRendering, aQuantisationBeyondTheTableReadsTheShortestNoteLength)
{
    Rig rig;
    rig.lane().quantization = 13;
    // Index 13 is the reference for the out-of-range value set below, so it has to be read before
    // the change.
    const auto shortest = rig.lane().getSamplesPerDoubleNote();

    rig.lane().quantization = 200;   // as a damaged snapshot could leave it
    EXPECT_EQ (rig.lane().getSamplesPerDoubleNote(), shortest);
    // A pair lasts 3000 samples here against 12000 at 1/16, so a single step is a 1/64 note of
    // 1500 samples.
    EXPECT_EQ (shortest, 12000.0 / 4.0);
}
