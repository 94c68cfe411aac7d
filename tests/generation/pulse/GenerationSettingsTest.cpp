/*
 * Checks the input side of the pulse generator: scale intervals, the repair of settings by
 * normalise, and the table of style profiles. Bad input is not reported as an error here. Unknown
 * scales and styles fall back to a default, and normalise changes the settings in place, swapping,
 * clamping or replacing values.
 */
#include "KSScratchArena.h"
#include "generation/pulse/GenerationSettings.h"
#include "generation/pulse/StyleProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace MidiRiffEngine;

TEST (PulseScales, everyScaleHasItsIntervalsAndUnknownValuesFallBackToNaturalMinor)
{
    const KSScratchVector<std::pair<int, KSScratchVector<int>>> cases
    {
        { 0,  { 0, 2, 4, 5, 7, 9, 11 } },
        { 1,  { 0, 2, 3, 5, 7, 8, 10 } },
        { 2,  { 0, 2, 3, 5, 7, 8, 11 } },
        { 3,  { 0, 2, 3, 5, 7, 9, 11 } },
        { 4,  { 0, 2, 3, 5, 7, 9, 10 } },
        { 5,  { 0, 1, 3, 5, 7, 8, 10 } },
        { 6,  { 0, 2, 4, 5, 7, 9, 10 } },
        { 7,  { 0, 3, 5, 7, 10 } },
        { 8,  { 0, 3, 5, 6, 7, 10 } },
        { 9,  { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { 10, { 0, 2, 3, 5, 7, 8, 10 } },
        { -1, { 0, 2, 3, 5, 7, 8, 10 } },
    };

    for (const auto& [value, expected] : cases)
    {
        const auto intervals = getScaleIntervals (static_cast<ScaleType> (value));
        // Copies the intervals into a vector so that both sides have the same type and a mismatch
        // in length fails too.
        EXPECT_EQ (KSScratchVector<int> (intervals.begin(), intervals.end()), expected) << "scale " << value;
    }
}

TEST (PulseGenerationSettings, normaliseOrdersTheRangeAndClampsEveryBoundedField)
{
    GenerationSettings s;
    s.lowNote = 140;
    s.highNote = -3;
    s.lengthBeats = 0.0;
    s.stepBeats = -1.0;
    s.complexity = 1.5f;
    s.density = -0.2f;
    s.patternStability = 2.0f;
    s.movement = -1.0f;
    s.repetition = 7.0f;
    s.chordToneBias = -7.0f;
    s.octaveJumpAmount = 1.01f;
    s.accentAmount = -0.01f;
    s.gate = 0.0f;
    s.phraseResolution = 3.0f;
    s.swing = 0.9f;
    s.timingJitterBeats = -0.5f;
    s.velocity = 0;
    s.velocityJitter = 100;
    s.accentVelocity = -5;
    s.channel = 17;
    s.rangeClass = 9;
    s.style = -4;
    s.normalise();

    // Both faults are repaired together: 140 and -3 are in the wrong order and also outside the
    // MIDI range, and end as 0 and 127.
    EXPECT_EQ (s.lowNote, 0);
    EXPECT_EQ (s.highNote, 127);
    EXPECT_EQ (s.lengthBeats, 4.0);
    EXPECT_EQ (s.stepBeats, 0.25);
    EXPECT_EQ (s.complexity, 1.0f);
    EXPECT_EQ (s.density, 0.0f);
    EXPECT_EQ (s.patternStability, 1.0f);
    EXPECT_EQ (s.movement, 0.0f);
    EXPECT_EQ (s.repetition, 1.0f);
    EXPECT_EQ (s.chordToneBias, 0.0f);
    EXPECT_EQ (s.octaveJumpAmount, 1.0f);
    EXPECT_EQ (s.accentAmount, 0.0f);
    EXPECT_EQ (s.gate, 0.05f);
    EXPECT_EQ (s.phraseResolution, 1.0f);
    EXPECT_EQ (s.swing, 0.75f);
    EXPECT_EQ (s.timingJitterBeats, 0.0f);
    // The floor is 1 because MIDI reads a note-on with velocity 0 as a note-off. The accent
    // velocity may be 0.
    EXPECT_EQ (s.velocity, 1);
    EXPECT_EQ (s.velocityJitter, 64);
    EXPECT_EQ (s.accentVelocity, 0);
    EXPECT_EQ (s.channel, 16);
    EXPECT_EQ (s.rangeClass, 9) << "not touched";
    // Style may keep a value outside its range because StyleProfile::forStyle maps such values to
    // the default row.
    EXPECT_EQ (s.style, -4) << "not touched";

    // The second pass covers what the first could not: a reversed range inside the limits, which
    // must be swapped without clamping, and the upper limits of gate and velocity.
    s.lowNote = 72;
    s.highNote = 50;
    s.gate = 1.7f;
    s.velocity = 200;
    s.normalise();
    EXPECT_EQ (s.lowNote, 50);
    EXPECT_EQ (s.highNote, 72);
    EXPECT_EQ (s.gate, 1.5f);
    EXPECT_EQ (s.velocity, 127);
}

TEST (PulseGenerationSettings, normaliseKeepsValuesInRangeAndReplacesNonFiniteOnes)
{
    GenerationSettings inRange;
    inRange.lengthBeats = 3.5;
    inRange.stepBeats = 0.125;
    inRange.timingJitterBeats = 0.01f;
    auto copy = inRange;
    copy.normalise();
    // Compares the whole object, so the defaults of the fields not set here must themselves
    // survive normalise unchanged.
    EXPECT_EQ (copy, inRange);

    // Not-a-number and infinite inputs would make the step count and the start times
    // undefined; they take the same values as out-of-range ones.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    GenerationSettings s;
    s.lengthBeats = std::numeric_limits<double>::infinity();
    s.stepBeats = std::numeric_limits<double>::quiet_NaN();
    s.timingJitterBeats = std::numeric_limits<float>::infinity();
    // NaN fails each comparison, so a plain clamp would pass it through. It has to end at the
    // field's lower limit, 0 for density and 0.05 for gate.
    s.density = nan;
    s.gate = nan;
    s.normalise();
    EXPECT_EQ (s.lengthBeats, 4.0);
    EXPECT_EQ (s.stepBeats, 0.25);
    EXPECT_EQ (s.timingJitterBeats, 0.0f);
    EXPECT_EQ (s.density, 0.0f);
    EXPECT_EQ (s.gate, 0.05f);
}

// Style 0 stands for the default row. The numbers on either side of 1 to 8 must return the same
// row, so a style number needs no check before the call.
TEST (PulseStyleProfile, stylesOutsideOneToEightUseTheDefaultRow)
{
    const auto defaults = StyleProfile::forStyle (0);
    EXPECT_EQ (StyleProfile::forStyle (9), defaults);
    EXPECT_EQ (StyleProfile::forStyle (-1), defaults);
    // The degree cycle has 13 entries while the octave cycles of styles 1 to 8 have 8, so the two
    // lengths must not be assumed equal.
    EXPECT_EQ (defaults.degreeCycle, (KSScratchVector<int> { 0, 0, 2, 4, 0, 3, 2, 4, 0, 0, 4, 2, 0 }));
    EXPECT_EQ (defaults.densityBias, 0.02f);

    const auto pulse = StyleProfile::forStyle (5);
    EXPECT_EQ (pulse.densityBias, -0.05f);
    EXPECT_EQ (pulse.offbeatWeight, 0.46f);
    EXPECT_EQ (pulse.ratchetChance, 0.08f);
    EXPECT_EQ (pulse.degreeCycle, (KSScratchVector<int> { 0, 4, 0, 2, 0, 4, 3, 2 }));
    EXPECT_EQ (pulse.octaveCycle, (KSScratchVector<int> { 0, 0, 0, 1, 0, 0, 1, 0 }));

    for (int style = 1; style <= 8; ++style)
    {
        const auto p = StyleProfile::forStyle (style);
        // A style whose row was left out would fall back to the defaults, and this comparison
        // would catch it.
        EXPECT_NE (p, defaults) << style;
        EXPECT_EQ (p.octaveCycle.size(), 8u) << style;
        EXPECT_FALSE (p.degreeCycle.empty()) << style;
    }

    // Octave entries can be negative: the fifth one here drops an octave.
    EXPECT_EQ (StyleProfile::forStyle (3).octaveCycle, (KSScratchVector<int> { 0, 0, 0, 0, -1, 0, 0, 0 }));
    EXPECT_EQ (StyleProfile::forStyle (8).degreeCycle, (KSScratchVector<int> { 0, 4, 2, 6, 0, 5, 3, 7, 4 }));
}
