/*
 * Tests the step sequencer from its base rhythms and step counts up to complete riffs. Some tests
 * pin chances to 0 or 1, or replay the raw outputs of a twister with the same seed, and so predict
 * a riff exactly; others run many seeds and check rules that must hold for each note. The helpers
 * build the settings and hold separate copies of the rules, so expectations do not come from
 * generate() itself. The replayed and recorded riffs depend on the order of the random draws, so
 * adding, dropping or moving a draw in the engine breaks them even if the music still obeys the
 * rules.
 */
#include "KSScratchArena.h"
#include "generation/pulse/StepSequencerAlgorithm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace MidiRiffEngine;

namespace
{
    // Bit 0 is step 0 and becomes the leftmost character, so the value 0x0011 reads
    // "x...x..........." and a pattern can be compared in playing order.
    std::string barString (uint16_t bits)
    {
        std::string s;

        for (int i = 0; i < 16; ++i)
            s += ((bits >> i) & 1u) ? 'x' : '.';

        return s;
    }

    // Spans are in semitones: 36-60 spans 24 and gives class 1, while 48-84 spans 36 and gives
    // class 2.
    int rangeClassForSpan (int span)
    {
        return span < 13 ? 0 : span < 25 ? 1 : span < 44 ? 2 : 3;
    }

    // Largest step in semitones allowed between neighbouring notes. It is a separate copy of the
    // limits, so a change of the engine's limits must be repeated here.
    int maxLeapForRangeClass (int rangeClass)
    {
        return rangeClass == 0 ? 12 : rangeClass == 1 ? 14 : rangeClass == 2 ? 19 : 24;
    }

    /** The values the Pulse style hands the engine (engine style 5, complexity 0.60,
        ratchets off), over a lane of laneSteps steps.
    */
    GenerationSettings pulseValues (uint32_t seed, int lowNote, int highNote, ScaleType scale, int laneSteps = 32)
    {
        GenerationSettings s;
        // Picks the first C strictly above lowNote: 50 gives 60, and 48 also gives 60, not 48
        // itself.
        s.rootNote = lowNote + 12 - (lowNote % 12);
        s.scale = scale;
        s.lowNote = lowNote;
        s.highNote = highNote;
        s.rangeClass = rangeClassForSpan (highNote - lowNote);
        s.lengthBeats = 8.0;
        // The lane spans 8 beats whatever its step count, so 32 steps last 0.25 beats each and 16
        // steps last 0.5.
        s.stepBeats = 8.0 / laneSteps;
        s.complexity = 0.60f;
        s.density = 0.70f;
        s.patternStability = 0.85f;
        s.movement = 0.14f;
        s.repetition = 0.82f;
        s.chordToneBias = 0.78f;
        s.octaveJumpAmount = 0.55f;
        s.accentAmount = 0.72f;
        s.gate = 0.72f;
        s.phraseResolution = 0.82f;
        s.swing = 0.0f;
        s.timingJitterBeats = 0.0f;
        s.style = 5;
        s.velocity = 96;
        s.velocityJitter = 8;
        s.accentVelocity = 14;
        s.channel = 1;
        s.forceFirstStep = true;
        s.resolvePhraseEnd = true;
        s.allowSlides = true;
        s.allowRatchets = false;
        s.seed = seed;
        return s;
    }

    /** A density for which density + bias equals share exactly in single precision, so the
        density pass has nothing to correct: every add and remove chance is 0.
    */
    float densityHoldingShare (float share, float bias)
    {
        // The subtraction rounds, so adding the bias back can miss share by a tiny amount. The two
        // loops then move d one representable float at a time until the sum matches.
        auto d = share - bias;

        while (d + bias < share)
            d = std::nextafter (d, 2.0f);

        while (d + bias > share)
            d = std::nextafter (d, -2.0f);

        return d;
    }

    /** Sixteen steps of engine style 5 with every chance after the rotation pinned to 0 or
        1, so only the rotation depends on the seed.
    */
    GenerationSettings pinnedEuclideanBar (uint32_t seed)
    {
        GenerationSettings s;
        s.style = 5;
        s.complexity = 0.6f;
        s.rootNote = 60;
        s.scale = ScaleType::Major;
        s.lowNote = 48;
        s.highNote = 84;
        s.rangeClass = 1;
        s.lengthBeats = 4.0;
        s.stepBeats = 0.25;
        // Style 5 shifts the density by -0.05, so a value near 0.4875 gives a target of 0.4375,
        // exactly the share of 7 onsets in 16 steps.
        s.density = densityHoldingShare (7.0f / 16.0f, -0.05f);
        // Stability need not be pinned: it only scales the gap between target and actual share,
        // and that gap is 0 here.
        s.patternStability = 0.5f;
        // Movement has to be 0 as well, because it adds a small add and remove chance of its own
        // even when the density is already on target.
        s.movement = 0.0f;
        s.octaveJumpAmount = 0.0f;
        s.chordToneBias = 0.0f;
        s.accentAmount = 0.0f;
        s.phraseResolution = 0.0f;
        s.resolvePhraseEnd = false;
        s.velocity = 100;
        s.velocityJitter = 0;
        s.gate = 0.8f;
        s.allowSlides = false;
        s.allowRatchets = false;
        // Left off so that step 0 sounds only when the rotation puts an onset there; otherwise
        // some rotations would show an eighth note.
        s.forceFirstStep = false;
        s.seed = seed;
        return s;
    }

    // Gives one entry per note in riff order, so a step that holds several notes would appear
    // several times.
    KSScratchVector<int> noteSteps (const Riff& riff)
    {
        KSScratchVector<int> steps;

        for (const auto& n : riff.notes)
            steps.push_back (n.step);

        return steps;
    }

    bool inScale (int pitch, int rootNote, ScaleType scale)
    {
        const auto intervals = getScaleIntervals (scale);
        // The remainder of a negative number is negative in C++, so 12 is added before the second
        // remainder: pitch 58 against root 60 gives -2, then 10.
        const auto interval = ((pitch - rootNote) % 12 + 12) % 12;
        return std::find (intervals.begin(), intervals.end(), interval) != intervals.end();
    }

    /** The sounding steps of an engine-style-5 riff, predicted from the raw twister outputs
        by the draw rules: the rotation (two low bits of the first output: [0, 3] never
        redraws), then one chance test per step in order, except for sounding beat steps.
    */
    KSScratchVector<int> predictedStyle5Steps (GenerationSettings s)
    {
        // Works on its own copy, so the caller's settings stay as they were.
        s.normalise();
        std::mt19937 outputs (s.seed);
        const auto rotation = static_cast<int> (outputs() & 3u);
        const auto pattern = StepSequencerAlgorithm::basePattern (5, s.complexity, rotation);
        const auto n = StepSequencerAlgorithm::stepCount (s);

        KSScratchVector<bool> on (static_cast<size_t> (n));
        int count = 0;

        // The inner assignment also supplies the 0 or 1 that is counted. The 16-step bar repeats
        // over longer lanes, so seven onsets make 14 of 32 steps and the share stays 7/16.
        for (int i = 0; i < n; ++i)
            count += (on[(size_t) i] = ((pattern >> (i % 16)) & 1u) != 0);

        const auto chance = [&outputs] (float p)
        {
            return static_cast<float> (outputs()) * 0x1p-32f <= std::clamp (p, 0.0f, 1.0f);
        };

        // The share is taken once, before the pass. Steps added or removed later do not change the
        // chances of the steps after them.
        const auto ratio = static_cast<float> (count) / static_cast<float> (n);
        const auto target = std::clamp (s.density + -0.05f, 0.04f, 0.96f);
        const auto g = (1.0f - s.patternStability) * 0.4f + s.movement * 0.26f + 0.5f;
        // With the pulse values the target is 0.70 - 0.05 = 0.65 against a share of 0.4375. g is
        // 0.06 + 0.0364 + 0.5 = 0.5964, so addBase is about 0.127. With the floor of 0.0056, a
        // silent beat step is added with a chance near 0.069 and a silent step off the beat with
        // about 0.130.
        const auto addBase = g * std::max (target - ratio, 0.0f);
        const auto removeChance = s.movement * 0.05f + g * std::max (ratio - target, 0.0f);
        const auto addFloor = s.movement * 0.04f;

        for (int i = 0; i < n; ++i)
        {
            const bool beat = i % 4 == 0;

            if (on[(size_t) i])
            {
                // The beat test must come first: for a sounding beat step the short circuit skips
                // the chance test and takes no output. Swapping the operands would shift each
                // later draw.
                if (! beat && chance (removeChance))
                    on[(size_t) i] = false;
            }
            else if (chance (addBase * (beat ? 0.5f : 0.46f * 0.4f + 0.8f) + addFloor))
            {
                on[(size_t) i] = true;
            }
        }

        // A lane left without any onset still gets step 0, so the prediction is never empty.
        if (s.forceFirstStep || std::find (on.begin(), on.end(), true) == on.end())
            on[0] = true;

        KSScratchVector<int> steps;

        for (int i = 0; i < n; ++i)
            if (on[(size_t) i])
                steps.push_back (i);

        return steps;
    }

    const ScaleType someScales[] = { ScaleType::Major, ScaleType::NaturalMinor, ScaleType::Dorian,
                                     ScaleType::MinorPentatonic, ScaleType::Blues, ScaleType::Chromatic };
    // The spans 24, 18, 36 and 48 fall into range classes 1, 1, 2 and 3. Two of the ranges start
    // on a note other than C, so the root is not simply an octave above the lowest note.
    const std::pair<int, int> pulseRanges[] = { { 36, 60 }, { 50, 68 }, { 48, 84 }, { 43, 91 } };
}

//==============================================================================
TEST (PulseRhythm, eachStyleChoosesItsBaseRhythmByComplexityBand)
{
    // first and second are the complexity bounds that separate the low, middle and high rhythms.
    struct Row { int style; float first, second; const char* low; const char* middle; const char* high; };
    const Row rows[] =
    {
        { 0, 0.32f, 0.72f, "x...x...x...x.x.", "x.xx..x.x.x..xx.", "xx.xx.x.x.xx.xxx" },
        { 1, 0.36f, 0.76f, "x.....x.x....x..", "x...x..x..x.x...", "x..xx..x..x.x..x" },
        { 2, 0.32f, 0.72f, "x..xx...x.x..x..", "xx.xx.x.x.xx.x.x", "xx.xxxx.xxxx.xxx" },
        { 3, 0.36f, 0.76f, "x...x..xx...x...", "x..xx..xx.x.x.x.", "x.xxx.xxx.x.xxx." },
        { 4, 0.36f, 0.76f, "x...x...x...x...", "x.x.x.x.x.x.x.x.", "xxx.x.xxx.x.xxx." },
        { 6, 0.42f, 0.78f, "x.x.x.x.x.x.x.x.", "x.xxx.x.x.xxx.x.", "xxx.xxx.xxx.xxx." },
        { 7, 0.34f, 0.74f, "x...x.x.x...x.x.", "x..xx.x.x..xx.x.", "xx.xx.x.xx.xx.xx" },
        // Euclidean styles, unrotated: 5, 7, 9 onsets (style 5) and 6, 9, 11 (style 8).
        { 5, 0.34f, 0.74f, "...x..x..x..x..x", "..x.x.x..x.x.x.x", ".x.x.x.xx.x.x.xx" },
        { 8, 0.34f, 0.74f, "..x..x.x..x..x.x", ".x.x.x.xx.x.x.xx", ".xx.xx.xx.xx.xxx" },
        // Any other style has one rhythm for every complexity.
        { 9,  0.5f, 0.5f, "x.xx..x.x.x..xx.", "x.xx..x.x.x..xx.", "x.xx..x.x.x..xx." },
        { -1, 0.5f, 0.5f, "x.xx..x.x.x..xx.", "x.xx..x.x.x..xx.", "x.xx..x.x.x..xx." },
    };

    for (const auto& r : rows)
    {
        // A bound itself belongs to the band above it.
        const std::pair<float, const char*> probes[] =
        {
            { 0.0f, r.low }, { std::nextafter (r.first, 0.0f), r.low },
            { r.first, r.middle }, { std::nextafter (r.second, 0.0f), r.middle },
            { r.second, r.high }, { 1.0f, r.high },
        };

        // The nextafter probes are the largest floats below a bound, so a comparison that puts the
        // bound in the lower band, or moves it by one float, fails.
        for (const auto& [complexity, expected] : probes)
            EXPECT_EQ (barString (StepSequencerAlgorithm::basePattern (r.style, complexity, 0)), expected)
                << "style " << r.style << " complexity " << complexity;
    }
}

TEST (PulseRhythm, euclideanRhythmsHaveKOnsetsAndRotateByWholeSteps)
{
    // The expected onsets fit a running total that gains 7 per step and sounds on reaching 16: 7,
    // 14, 21 puts the first onset on step 2 and carries 5 on. Rotation by 3 moves onset 2 to step
    // 5, and onset 13 wraps round to step 0.
    EXPECT_EQ (barString (StepSequencerAlgorithm::euclideanPattern (7, 0)), "..x.x.x..x.x.x.x");
    EXPECT_EQ (barString (StepSequencerAlgorithm::euclideanPattern (7, 3)), "x.x..x.x.x..x.x.");
    EXPECT_EQ (barString (StepSequencerAlgorithm::basePattern (5, 0.6f, 2)), ".x..x.x.x..x.x.x");

    for (int k = 0; k <= 16; ++k)
    {
        const auto unrotated = StepSequencerAlgorithm::euclideanPattern (k, 0);
        EXPECT_EQ (std::popcount (unrotated), k);

        // Sixteen onsets fill the whole bar, including step 0, so k = 16 is left out of this
        // check.
        if (k < 16)
        {
            EXPECT_EQ (unrotated & 1u, 0u) << "step 0 never sounds before rotation, k " << k;
        }

        for (int r = 0; r < 16; ++r)
        {
            // A left shift moves onsets to later steps, and the right shift brings those pushed
            // past step 15 back to the front. The cast drops the bits above 15. At r = 0 the shift
            // by 16 acts on a promoted, wider integer and gives 0.
            const auto expected = static_cast<uint16_t> ((unrotated << r) | (unrotated >> (16 - r)));
            EXPECT_EQ (StepSequencerAlgorithm::euclideanPattern (k, r), expected) << k << " " << r;
        }
    }
}

TEST (PulseRhythm, theStepCountRoundsHalvesAwayFromZeroAndStaysWithinBounds)
{
    const struct { double length, step; int expected; } cases[] =
    {
        { 8.0, 0.25, 32 }, { 8.0, 0.5, 16 }, { 8.0, 8.0 / 3.0, 3 }, { 1.0, 0.4, 3 },
        { 1.0, 0.45, 2 }, { 0.1, 1.0, 1 }, { 1.0e12, 1.0e-12, StepSequencerAlgorithm::maxSteps },
    };

    // 1.0 / 0.4 = 2.5 rounds up to 3 and 1.0 / 0.45 = 2.22 down to 2. The quotient 0.1 would round
    // to 0 but is raised to one step, and the last row's 1e24, far too large for an int, must end
    // at maxSteps.
    for (const auto& c : cases)
    {
        GenerationSettings s;
        s.lengthBeats = c.length;
        s.stepBeats = c.step;
        s.normalise();
        EXPECT_EQ (StepSequencerAlgorithm::stepCount (s), c.expected) << c.length << " / " << c.step;
    }
}

//==============================================================================
TEST (PulseEngine, aFixedSeedGivesTheRiffTheRulesPrescribe)
{
    // With every chance after the rotation pinned to 0 (an add/remove share already at its
    // target, no movement, octave jumps, chord tones, accents, resolution, slides or
    // ratchets), the riff follows from the rules alone:
    // - rhythm: 7 Euclidean onsets ..x.x.x..x.x.x.x rotated by the first draw (the two
    //   low bits of the seed's first twister output: seed 2 -> 0, 1 -> 1, 3 -> 2, 5 -> 3);
    // - pitches: style 5's degree cycle 0 4 0 2 0 4 3 2 with octaves 0 0 0 1 0 0 1 0 in
    //   C major from 60: 60 67 60 76 60 67 77 64; range class 1 allows leaps of 14, so 76
    //   after 60 folds down an octave to 64 (77 after 67 is only 10);
    // - length: gate 0.8 x (lengthWeight 0.60 x 0.45 + 0.68) = 0.76 steps = 0.19 beats;
    // - velocity: 100 with no jitter and no accent amount.
    const struct { uint32_t seed; bool forceFirstStep; KSScratchVector<int> steps; KSScratchVector<int> pitches; } cases[] =
    {
        { 2, false, { 2, 4, 6, 9, 11, 13, 15 },    { 60, 67, 60, 64, 60, 67, 77 } },
        { 1, false, { 0, 3, 5, 7, 10, 12, 14 },    { 60, 67, 60, 64, 60, 67, 77 } },
        { 3, false, { 1, 4, 6, 8, 11, 13, 15 },    { 60, 67, 60, 64, 60, 67, 77 } },
        { 5, false, { 0, 2, 5, 7, 9, 12, 14 },     { 60, 67, 60, 64, 60, 67, 77 } },
        // Forcing step 0 adds an eighth note in front; the cycles then run one further.
        { 2, true,  { 0, 2, 4, 6, 9, 11, 13, 15 }, { 60, 67, 60, 64, 60, 67, 77, 64 } },
    };

    for (const auto& c : cases)
    {
        auto s = pinnedEuclideanBar (c.seed);
        // Must follow the helper, which switches the forced step off.
        s.forceFirstStep = c.forceFirstStep;
        const auto riff = StepSequencerAlgorithm::generate (s);

        // This has to stop the test on a mismatch: equal step lists also mean as many notes as
        // expected pitches, which keeps the index into c.pitches within bounds.
        ASSERT_EQ (noteSteps (riff), c.steps) << "seed " << c.seed;

        for (size_t i = 0; i < riff.notes.size(); ++i)
        {
            const auto& n = riff.notes[i];
            EXPECT_EQ (n.pitch, c.pitches[i]) << "seed " << c.seed << " note " << i;
            EXPECT_DOUBLE_EQ (n.startBeats, 0.25 * n.step);
            // The gate is a float, so the length comes close to 0.19 without matching the double
            // exactly.
            EXPECT_NEAR (n.durationBeats, 0.19, 1.0e-6);
            EXPECT_EQ (n.velocity, 100);
            EXPECT_EQ (n.kind, MidiNoteEvent::kindNormal);
            EXPECT_FALSE (n.accent);
            EXPECT_EQ (n.subStep, 0);
        }

        EXPECT_EQ (riff.seed, c.seed);
        EXPECT_EQ (riff.lengthBeats, 4.0);
    }
}

TEST (PulseEngine, aDegreeOutsideTheRangeFallsBackToItsPitchClassNearestTheCentrePosition)
{
    // One step, style 0, every chance pinned to 0: the note is degree 0, octave 0, i.e. the
    // root itself, which each case puts outside the range (except the last).
    const struct { int root, low, high, rangeClass, expected; const char* why; } cases[] =
    {
        { 60, 61, 71, 0, 63, "no C in 61-71: the centre 61 + 28% of 10 (2) itself" },
        { 60, 61, 75, 2, 72, "centre 61 + 58% of 14 (8) = 69; the only C is 72" },
        { 72, 48, 60, 7, 48, "other class: centre 48 + 12 / 2 = 54; C 48 and 60 tie, the lower wins" },
        { 100, 30, 80, 2, 64, "centre 30 + 58% of 50 (exactly 29) = 59; E 64 is nearer than 52" },
        { 20, 30, 100, 0, 44, "centre 30 + 19 = 49 -> G# 44; the first note is not folded towards the root" },
        { 60, 48, 72, 3, 60, "in range: kept" },
    };

    // The centre offset is cut to whole semitones, as in 28% of 10 = 2.8, which gives 2. The row
    // with root 100 is sensitive to this: if 58% of 50 fell just short of 29 and were cut to 28,
    // the centre would be 58, E 52 and E 64 would tie, and the lower one would win instead of 64.
    for (const auto& c : cases)
    {
        GenerationSettings s;
        s.style = 0;
        s.complexity = 0.0f;
        s.rootNote = c.root;
        s.scale = ScaleType::Major;
        s.lowNote = c.low;
        s.highNote = c.high;
        s.rangeClass = c.rangeClass;
        // Length and step are equal, so the lane has exactly one step.
        s.lengthBeats = 0.25;
        s.stepBeats = 0.25;
        s.movement = 0.0f;
        s.octaveJumpAmount = 0.0f;
        s.chordToneBias = 0.0f;
        s.phraseResolution = 0.0f;
        s.resolvePhraseEnd = false;
        s.accentAmount = 0.0f;
        s.seed = 11;

        const auto riff = StepSequencerAlgorithm::generate (s);
        // Stops here if the riff is empty or longer, since the next lines read notes[0].
        ASSERT_EQ (riff.notes.size(), 1u) << c.why;
        EXPECT_EQ (riff.notes[0].pitch, c.expected) << c.why;
        EXPECT_EQ (riff.notes[0].step, 0);
    }
}

TEST (PulseEngine, equalSettingsGiveEqualRiffsAndTheSeedChangesThem)
{
    const auto a = pulseValues (20240611u, 48, 84, ScaleType::NaturalMinor);
    const auto first = StepSequencerAlgorithm::generate (a);
    EXPECT_EQ (StepSequencerAlgorithm::generate (a), first);

    // The algorithm keeps nothing between calls: another riff in between changes nothing.
    StepSequencerAlgorithm::generate (pulseValues (1u, 36, 60, ScaleType::Dorian));
    EXPECT_EQ (StepSequencerAlgorithm::generate (a), first);

    int differing = 0;

    for (uint32_t seed = 1; seed <= 50; ++seed)
    {
        auto b = a;
        b.seed = a.seed + seed;
        // Compares the notes alone. A riff also carries its seed, so comparing whole riffs would
        // count a difference even when the music is the same.
        differing += StepSequencerAlgorithm::generate (b).notes != first.notes;
    }

    // Leaves room for two of the 50 seeds to land on the same notes by coincidence.
    EXPECT_GE (differing, 48);
}

TEST (PulseEngine, aRecordedSeedKeepsItsRiff)
{
    // Recorded from this engine (not derived by hand): it pins the whole draw order, so any
    // change to it shows here. Pulse values, C natural minor, 48-84, 32 steps, seed 12345.
    const auto riff = StepSequencerAlgorithm::generate (pulseValues (12345u, 48, 84, ScaleType::NaturalMinor));

    std::string summary;

    // Each entry reads step:pitch:velocity:kind, with an "a" for an accent, so "13:63:107:0a" is
    // an accented note of pitch 63 on step 13. Start, duration and channel are not in the summary,
    // so a change to those alone does not show here.
    for (const auto& n : riff.notes)
        summary += std::to_string (n.step) + ":" + std::to_string (n.pitch) + ":" + std::to_string (n.velocity)
                     + ":" + std::to_string (n.kind) + (n.accent ? "a" : "") + " ";

    EXPECT_EQ (summary, "0:60:99:0 1:79:103:0 4:60:105:0 5:75:90:0 6:60:93:0 8:67:106:0 11:77:94:0 13:63:107:0a "
                        "15:60:100:0 17:67:102:0 20:60:94:0 22:75:116:0a 24:67:108:0a 26:67:114:0a 27:77:89:0 "
                        "29:63:95:0 31:79:99:0 ");
}

TEST (PulseEngine, thePulseValuesAlwaysStartFromARotatedSevenOnsetRhythmAndDrawInOrder)
{
    // The density pass after the rotation is predicted draw by draw from the raw outputs.
    for (const auto laneSteps : { 16, 32 })
    {
        // The 32-step lane repeats the bar but makes separate chance tests in its second half, so
        // the two bars can end up different. This checks that the draws go on across the bar line.
        for (uint32_t seed = 1; seed <= 300; ++seed)
        {
            const auto s = pulseValues (seed, 48, 84, ScaleType::Major, laneSteps);
            ASSERT_EQ (noteSteps (StepSequencerAlgorithm::generate (s)), predictedStyle5Steps (s))
                << "seed " << seed << " lane steps " << laneSteps;
        }
    }

    // With nothing to correct, the rhythm is exactly the rotated bar; all four rotations occur.
    std::set<KSScratchVector<int>> rhythms;

    for (uint32_t seed = 1; seed <= 64; ++seed)
    {
        const auto steps = noteSteps (StepSequencerAlgorithm::generate (pinnedEuclideanBar (seed)));
        // A fresh twister is needed for each seed because the rotation comes from the very first
        // output.
        std::mt19937 outputs (seed);
        const auto rotation = static_cast<int> (outputs() & 3u);
        const auto bar = StepSequencerAlgorithm::euclideanPattern (7, rotation);
        KSScratchVector<int> expected;

        for (int i = 0; i < 16; ++i)
            if ((bar >> i) & 1u)
                expected.push_back (i);

        ASSERT_EQ (steps, expected) << "seed " << seed;
        rhythms.insert (steps);
    }

    // Each rotation of this bar by 0 to 3 steps gives a different step list, so four distinct
    // lists mean that all four were drawn.
    EXPECT_EQ (rhythms.size(), 4u);
}

TEST (PulseEngine, styleEightRotatesItsEuclideanRhythmByUpToSevenSteps)
{
    std::set<int> rotations;

    for (const auto& [complexity, onsets] : { std::pair { 0.2f, 6 }, { 0.5f, 9 }, { 0.9f, 11 } })
    {
        for (uint32_t seed = 1; seed <= 64; ++seed)
        {
            auto s = pinnedEuclideanBar (seed);
            s.style = 8;
            s.complexity = complexity;
            // Style 8 shifts the density by +0.06, so the value must lie below the share: 6 of 16
            // onsets is 0.375 and needs a density near 0.315.
            s.density = densityHoldingShare (static_cast<float> (onsets) / 16.0f, 0.06f);
            s.allowSlides = false;

            std::mt19937 outputs (seed);
            // Three low bits cover 0 to 7 exactly, so the rotation takes one output and no redraw.
            const auto rotation = static_cast<int> (outputs() & 7u);
            rotations.insert (rotation);
            const auto bar = StepSequencerAlgorithm::euclideanPattern (onsets, rotation);

            KSScratchVector<int> expected;

            for (int i = 0; i < 16; ++i)
                if ((bar >> i) & 1u)
                    expected.push_back (i);

            // Adjacent onsets may tie, which adds no note, so the steps still match.
            ASSERT_EQ (noteSteps (StepSequencerAlgorithm::generate (s)), expected)
                << "seed " << seed << " complexity " << complexity;
        }
    }

    EXPECT_EQ (rotations.size(), 8u);
}

TEST (PulseEngine, thePulseValuesKeepEveryNoteInsideTheRules)
{
    for (const auto scale : someScales)
    {
        for (const auto& [low, high] : pulseRanges)
        {
            for (uint32_t seed = 1; seed <= 60; ++seed)
            {
                const auto s = pulseValues (seed * 7919u, low, high, scale);
                const auto riff = StepSequencerAlgorithm::generate (s);
                const auto maxLeap = maxLeapForRangeClass (s.rangeClass);

                ASSERT_FALSE (riff.notes.empty());
                ASSERT_EQ (riff.notes.front().step, 0) << "step 0 is forced";
                // With ratchets off a step holds at most one note, so the 32 steps cap the size.
                ASSERT_LE (riff.notes.size(), 32u);

                for (size_t i = 0; i < riff.notes.size(); ++i)
                {
                    const auto& n = riff.notes[i];
                    // Measured in steps instead of beats, so the limits below do not depend on the
                    // lane's resolution.
                    const auto steps = n.durationBeats / s.stepBeats;

                    ASSERT_NE (n.kind, MidiNoteEvent::kindRatchet);
                    ASSERT_EQ (n.subStep, 0);
                    ASSERT_GE (n.pitch, low);
                    ASSERT_LE (n.pitch, high);
                    ASSERT_TRUE (inScale (n.pitch, s.rootNote, scale)) << n.pitch;
                    ASSERT_GE (n.velocity, 1);
                    ASSERT_LE (n.velocity, 127);
                    ASSERT_EQ (n.channel, 1);
                    // Exact equality is possible because swing and jitter are 0 and a step of 0.25
                    // beats is a power of two.
                    ASSERT_EQ (n.startBeats, s.stepBeats * n.step);
                    ASSERT_EQ (n.slide, n.kind == MidiNoteEvent::kindSlide);
                    ASSERT_GE (steps, 0.05 - 1.0e-6);
                    // A slide or tie may run 8% past its step so that it overlaps the next note; a
                    // normal note must end within its own step.
                    ASSERT_LE (steps, (n.kind == MidiNoteEvent::kindNormal ? 1.0 : 1.08) + 1.0e-6);

                    if (i > 0)
                    {
                        ASSERT_GT (n.step, riff.notes[i - 1].step) << "one note per step, in order";
                        // The limit holds between neighbouring notes even when silent steps lie
                        // between them. For 48-84 it is 19 semitones.
                        ASSERT_LE (std::abs (n.pitch - riff.notes[i - 1].pitch), maxLeap);
                    }

                    if (n.kind != MidiNoteEvent::kindNormal)
                    {
                        // This also means that the last note of a riff is a normal one, since it
                        // has no next note to lead into. The size test comes first so that i + 1
                        // is not read past the end.
                        ASSERT_TRUE (i + 1 < riff.notes.size() && riff.notes[i + 1].step == n.step + 1)
                            << "slides and ties lead straight into the next step";
                    }
                }
            }
        }
    }
}

TEST (PulseEngine, velocitiesAddTheBeatAndAccentBonusesToTheBaseAndStayInRange)
{
    // Bar start: + trunc (10 x 1) = 10; other beats: + trunc (10 x 1 x 0.62) = 6;
    // accented: + trunc (1 x 20) = 20.
    bool sawAccent = false, sawPlain = false;

    for (uint32_t seed = 1; seed <= 100; ++seed)
    {
        auto s = pulseValues (seed, 48, 84, ScaleType::Major);
        s.velocity = 100;
        s.velocityJitter = 0;
        s.accentVelocity = 10;
        s.accentAmount = 1.0f;

        for (const auto& n : StepSequencerAlgorithm::generate (s).notes)
        {
            const auto bonus = n.step % 16 == 0 ? 10 : n.step % 4 == 0 ? 6 : 0;
            // An accented note on step 4 gets 100 + 6 + 20 = 126, while one on step 0 would reach
            // 130 and is held at 127.
            ASSERT_EQ (n.velocity, std::min (127, 100 + bonus + (n.accent ? 20 : 0))) << "step " << n.step;
            (n.accent ? sawAccent : sawPlain) = true;
        }
    }

    // Both flags are needed: without them the formula might have been checked on just one of the
    // two kinds of note.
    EXPECT_TRUE (sawAccent);
    EXPECT_TRUE (sawPlain);

    // Jitter spreads around the base; the clamp holds at both ends.
    const struct { int velocity, jitter; float accentAmount; int low, high; } spreads[] =
    {
        { 100, 8, 0.0f, 92, 108 }, { 127, 0, 1.0f, 127, 127 }, { 1, 64, 0.0f, 1, 65 },
    };

    // An accent amount of 0 also removes the beat bonus, which leaves jitter alone to move the
    // velocity. In the last row, jitter that would take the base of 1 below the range ends at 1.
    for (const auto& c : spreads)
    {
        std::set<int> seen;

        for (uint32_t seed = 1; seed <= 100; ++seed)
        {
            auto s = pulseValues (seed, 48, 84, ScaleType::Major);
            s.velocity = c.velocity;
            s.velocityJitter = c.jitter;
            s.accentAmount = c.accentAmount;

            for (const auto& n : StepSequencerAlgorithm::generate (s).notes)
            {
                ASSERT_GE (n.velocity, c.low);
                ASSERT_LE (n.velocity, c.high);
                seen.insert (n.velocity);
            }
        }

        // Asks for full coverage as well as the bounds: 92 to 108 must show all 17 values, and the
        // last row all 65.
        EXPECT_EQ (seen.size(), static_cast<size_t> (c.high - c.low + 1)) << "velocity " << c.velocity;
    }
}

TEST (PulseEngine, theLastNoteResolvesToTheRootOrFifthWhenResolutionIsCertain)
{
    // Also for a single step: it is forced, it is the last note and (tailStart < 0) a tail note.
    for (const auto laneSteps : { 1, 32 })
    {
        std::set<int> pitchClasses;

        for (uint32_t seed = 1; seed <= 200; ++seed)
        {
            auto s = pulseValues (seed, 48, 84, ScaleType::Major, laneSteps);
            s.lengthBeats = 0.25 * laneSteps;
            s.stepBeats = 0.25;
            s.rootNote = 60;
            s.phraseResolution = 1.0f;
            // With a single step the forcing is switched off, so the note must appear even when
            // the rotation leaves step 0 silent.
            s.forceFirstStep = laneSteps > 1;

            const auto riff = StepSequencerAlgorithm::generate (s);
            ASSERT_FALSE (riff.notes.empty());

            if (laneSteps == 1)
            {
                ASSERT_EQ (riff.notes.size(), 1u);
                ASSERT_EQ (riff.notes[0].step, 0);
            }

            // The root is a C, so the remainder by 12 is directly the distance above the root: 0
            // for the root and 7 for the fifth.
            pitchClasses.insert (riff.notes.back().pitch % 12);
        }

        // Equality of the sets rules out other pitch classes and also requires that root and fifth
        // each turn up among the 200 seeds.
        EXPECT_EQ (pitchClasses, (std::set<int> { 0, 7 })) << "lane steps " << laneSteps;
    }
}

TEST (PulseEngine, ratchetsRepeatAStepTwoOrThreeTimesWithinIt)
{
    std::set<int> repeatCounts;

    for (uint32_t seed = 1; seed <= 150; ++seed)
    {
        auto s = pulseValues (seed, 48, 84, ScaleType::Major);
        s.style = 8;
        s.complexity = 1.0f;
        s.allowRatchets = true;
        const auto riff = StepSequencerAlgorithm::generate (s);

        // Grouping keeps the riff's order within a step, so the position in each group can be
        // compared with subStep below.
        std::map<int, KSScratchVector<MidiNoteEvent>> byStep;

        for (const auto& n : riff.notes)
            byStep[n.step].push_back (n);

        for (const auto& [step, notes] : byStep)
        {
            const auto repeats = static_cast<int> (notes.size());
            ASSERT_LE (repeats, 3);
            repeatCounts.insert (repeats);

            if (repeats == 1)
            {
                ASSERT_NE (notes[0].kind, MidiNoteEvent::kindRatchet);
                continue;
            }

            // Repeats share the step evenly. Three in a 0.25-beat step start about 0.083 beats
            // apart, and each may last at most 82% of that, near 0.068 beats, which leaves a gap
            // before the next.
            const auto subLength = s.stepBeats / repeats;

            for (int k = 0; k < repeats; ++k)
            {
                const auto& n = notes[(size_t) k];
                ASSERT_EQ (n.kind, MidiNoteEvent::kindRatchet);
                ASSERT_EQ (n.subStep, k);
                ASSERT_EQ (n.pitch, notes[0].pitch);
                ASSERT_EQ (n.accent, notes[0].accent);
                ASSERT_DOUBLE_EQ (n.startBeats, s.stepBeats * step + k * subLength);
                ASSERT_LE (n.durationBeats, subLength * 0.82 + 1.0e-12);
            }
        }
    }

    // All three counts must occur, otherwise the ratchet checks above could pass without having
    // met a double or a triple.
    EXPECT_EQ (repeatCounts, (std::set<int> { 1, 2, 3 }));

    // Style 6 takes the ratchet draws but always plays a step once.
    for (uint32_t seed = 1; seed <= 100; ++seed)
    {
        auto s = pulseValues (seed, 48, 84, ScaleType::Major);
        s.style = 6;
        s.complexity = 1.0f;
        s.allowRatchets = true;

        for (const auto& n : StepSequencerAlgorithm::generate (s).notes)
            ASSERT_NE (n.kind, MidiNoteEvent::kindRatchet);
    }
}

TEST (PulseEngine, slidesNeedAllowSlidesAndStretchNotesIntoTheNextStep)
{
    int slides = 0, ties = 0;

    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        auto s = pulseValues (seed, 48, 84, ScaleType::Major);
        s.style = 2;
        s.complexity = 1.0f;
        // A gate longer than a step puts the length limits to the test: at most 0.25 beats for a
        // normal note and 0.27 for a slide or tie.
        s.gate = 1.5f;

        for (const auto& n : StepSequencerAlgorithm::generate (s).notes)
        {
            const auto steps = n.durationBeats / s.stepBeats;
            slides += n.kind == MidiNoteEvent::kindSlide;
            ties += n.kind == MidiNoteEvent::kindTie;
            ASSERT_LE (steps, (n.kind == MidiNoteEvent::kindNormal ? 1.0 : 1.08) + 1.0e-6);
        }

        // Runs the same seed again with slides off. Ties may still occur, so only the slide kind
        // is ruled out.
        s.allowSlides = false;

        for (const auto& n : StepSequencerAlgorithm::generate (s).notes)
            ASSERT_NE (n.kind, MidiNoteEvent::kindSlide);
    }

    // Guards against an empty pass: without slides and ties among the seeds, the longer limit
    // would not have been tested.
    EXPECT_GT (slides, 0);
    EXPECT_GT (ties, 0);
}

TEST (PulseEngine, swingDelaysOddStepsAndJitteredNotesComeOutInTimeOrder)
{
    int reordered = 0;

    for (uint32_t seed = 1; seed <= 100; ++seed)
    {
        auto s = pulseValues (seed, 48, 84, ScaleType::Major);
        s.swing = 0.5f;

        // The delay is step x swing x 0.5 = 0.0625 beats, so step 3 starts at 0.8125 while step 2
        // stays at 0.5.
        for (const auto& n : StepSequencerAlgorithm::generate (s).notes)
            ASSERT_DOUBLE_EQ (n.startBeats, 0.25 * n.step + (n.step % 2 == 1 ? 0.25 * 0.5 * 0.5 : 0.0));

        // A jitter of 0.2 beats lets neighbouring quarter-beat steps change places.
        s.swing = 0.0f;
        // Step 4 can move from 1.0 to 1.2 and step 5 from 1.25 to 1.05, so the later step may
        // sound first.
        s.timingJitterBeats = 0.2f;
        const auto riff = StepSequencerAlgorithm::generate (s);

        for (size_t i = 0; i < riff.notes.size(); ++i)
        {
            const auto& n = riff.notes[i];
            const auto grid = 0.25 * n.step;
            // Step 0 could be pushed to -0.2, so this needs starts to be held at 0.
            ASSERT_GE (n.startBeats, 0.0);
            ASSERT_LE (std::abs (n.startBeats - grid), 0.2 + 1.0e-6);

            if (i > 0)
            {
                ASSERT_LE (riff.notes[i - 1].startBeats, n.startBeats);
                // A note keeps its original step number after the sort, so a falling step between
                // neighbours marks a swap. The final check needs at least one, or the time order
                // would hold without any sorting.
                reordered += riff.notes[i - 1].step > n.step;
            }
        }
    }

    EXPECT_GT (reordered, 0);
}

TEST (PulseEngine, aRangeWithoutAScaleToneGivesAnEmptyRiff)
{
    // The only pitch in range is C sharp, which C major lacks.
    auto s = pulseValues (77u, 61, 61, ScaleType::Major);
    s.rootNote = 60;
    const auto riff = StepSequencerAlgorithm::generate (s);
    EXPECT_TRUE (riff.notes.empty());
    // The settings ask for 8 beats and seed 77, so a length of 4 and seed 0 show that the empty
    // riff carries neither of them.
    EXPECT_EQ (riff.lengthBeats, 4.0);
    EXPECT_EQ (riff.seed, 0u);
    EXPECT_EQ (riff.reserved, 0);

    // The same one-semitone range holding a scale tone plays only that tone.
    s.lowNote = s.highNote = 62;
    const auto single = StepSequencerAlgorithm::generate (s);
    ASSERT_FALSE (single.notes.empty());

    // With one pitch available, octave jumps and chord tones have nowhere else to go.
    for (const auto& n : single.notes)
        EXPECT_EQ (n.pitch, 62);
}

TEST (PulseEngine, theRiffCarriesTheNormalisedLengthTheSeedAndTheChannel)
{
    auto s = pulseValues (4242u, 48, 84, ScaleType::Major);
    // A negative length is replaced by 4 beats, not turned into 2; with steps of 0.25 beats that
    // leaves 16 steps.
    s.lengthBeats = -2.0;
    s.channel = 10;
    auto riff = StepSequencerAlgorithm::generate (s);
    EXPECT_EQ (riff.lengthBeats, 4.0);
    EXPECT_EQ (riff.seed, 4242u);
    EXPECT_EQ (riff.reserved, 0);

    for (const auto& n : riff.notes)
    {
        EXPECT_EQ (n.channel, 10);
        EXPECT_LT (n.step, 16) << "4 beats of quarter-beat steps";
    }

    // A 16-step lane over the portable 8 beats: 16 engine steps of half a beat.
    auto sixteen = pulseValues (4242u, 48, 84, ScaleType::Major, 16);
    riff = StepSequencerAlgorithm::generate (sixteen);

    for (const auto& n : riff.notes)
    {
        EXPECT_LT (n.step, 16);
        EXPECT_EQ (n.startBeats, 0.5 * n.step);
    }
}

TEST (PulseRiff, sortByTimeOrdersByStartThenSubStepAndKeepsTiesInPlace)
{
    Riff riff;
    const struct { double start; int subStep, pitch; } notes[] =
    {
        { 1.0, 1, 60 }, { 0.5, 0, 61 }, { 1.0, 0, 62 }, { 1.0, 0, 63 }, { 0.0, 2, 64 },
    };

    // The pitch serves as a label for the original position. 62 and 63 share start and subStep, so
    // their order shows whether ties stay in place, while 60 must move behind both because of its
    // higher subStep.
    for (const auto& n : notes)
    {
        MidiNoteEvent e;
        e.startBeats = n.start;
        e.subStep = n.subStep;
        e.pitch = n.pitch;
        riff.notes.push_back (e);
    }

    riff.sortByTime();
    KSScratchVector<int> pitches;

    for (const auto& n : riff.notes)
        pitches.push_back (n.pitch);

    EXPECT_EQ (pitches, (KSScratchVector<int> { 64, 61, 62, 63, 60 }));
}
