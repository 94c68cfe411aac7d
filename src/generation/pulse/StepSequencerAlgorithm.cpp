#include "KSScratchArena.h"
#include "generation/pulse/StepSequencerAlgorithm.h"

#include "generation/pulse/Random.h"
#include "generation/pulse/StyleProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace MidiRiffEngine
{

namespace
{
    /** A bar written from step 0 at the left, 'x' sounding, '.' silent. */
    constexpr uint16_t bar (const char (&steps)[17]) noexcept
    {
        uint16_t bits = 0;

        for (int i = 0; i < 16; ++i)
            if (steps[i] == 'x')
                bits = static_cast<uint16_t> (bits | (1u << i));

        return bits;
    }

    struct RhythmRow
    {
        uint16_t low, middle, high;     // below the first bound, between, at or above the second
        float firstBound, secondBound;
    };

    constexpr RhythmRow rhythmRows[] =
    {
        /* 0 */ { bar ("x...x...x...x.x."), bar ("x.xx..x.x.x..xx."), bar ("xx.xx.x.x.xx.xxx"), 0.32f, 0.72f },
        /* 1 */ { bar ("x.....x.x....x.."), bar ("x...x..x..x.x..."), bar ("x..xx..x..x.x..x"), 0.36f, 0.76f },
        /* 2 */ { bar ("x..xx...x.x..x.."), bar ("xx.xx.x.x.xx.x.x"), bar ("xx.xxxx.xxxx.xxx"), 0.32f, 0.72f },
        /* 3 */ { bar ("x...x..xx...x..."), bar ("x..xx..xx.x.x.x."), bar ("x.xxx.xxx.x.xxx."), 0.36f, 0.76f },
        /* 4 */ { bar ("x...x...x...x..."), bar ("x.x.x.x.x.x.x.x."), bar ("xxx.x.xxx.x.xxx."), 0.36f, 0.76f },
        /* 5 */ { 0, 0, 0, 0.34f, 0.74f },   // Euclidean
        /* 6 */ { bar ("x.x.x.x.x.x.x.x."), bar ("x.xxx.x.x.xxx.x."), bar ("xxx.xxx.xxx.xxx."), 0.42f, 0.78f },
        /* 7 */ { bar ("x...x.x.x...x.x."), bar ("x..xx.x.x..xx.x."), bar ("xx.xx.x.xx.xx.xx"), 0.34f, 0.74f },
    };

    constexpr uint16_t otherStyleRhythm = bar ("x.xx..x.x.x..xx.");

    /** 0 below the first bound, 1 between, 2 at or above the second. */
    int complexityBand (float complexity, float firstBound, float secondBound) noexcept
    {
        if (complexity < firstBound)
            return 0;

        return complexity < secondBound ? 1 : 2;
    }

    int floorMod (int64_t value, int modulus) noexcept
    {
        const auto r = static_cast<int> (value % modulus);
        return r < 0 ? r + modulus : r;
    }

    float clamp01 (float value) noexcept
    {
        if (! (value >= 0.0f))
            return 0.0f;

        return value > 1.0f ? 1.0f : value;
    }

    bool inScale (int64_t pitch, int64_t rootNote, std::span<const int> intervals) noexcept
    {
        const auto interval = floorMod (pitch - rootNote, 12);
        return std::find (intervals.begin(), intervals.end(), interval) != intervals.end();
    }

    /** Highest octave offset a note may take, by range class. */
    int octaveLimit (int rangeClass) noexcept
    {
        return (rangeClass >= 0 && rangeClass <= 3) ? rangeClass : 1;
    }

    /** Largest interval between consecutive notes before they are folded, by range class. */
    int maximumLeap (int rangeClass) noexcept
    {
        switch (rangeClass)
        {
            case 0:  return 12;
            case 1:  return 14;
            case 2:  return 19;
            default: return 24;
        }
    }

    /** Where in the range a note that fell outside it lands: lowNote plus a share of the
        span (28, 52, 58 or 62 percent by range class, half for any other class), truncated.
        Integer arithmetic keeps exact percentages from being rounded down by binary
        fractions (50 x 0.58 must give 29, not 28).
    */
    int fallbackCentre (int lowNote, int highNote, int rangeClass) noexcept
    {
        static constexpr int percent[] = { 28, 52, 58, 62 };
        const auto span = highNote - lowNote;
        const auto offset = (rangeClass >= 0 && rangeClass <= 3) ? span * percent[rangeClass] / 100
                                                                 : span / 2;
        return lowNote + offset;
    }

    constexpr int chordDegrees[] = { 0, 4, 2 };
}

int StepSequencerAlgorithm::stepCount (const GenerationSettings& s) noexcept
{
    const auto ratio = s.lengthBeats / s.stepBeats;

    if (! (ratio < static_cast<double> (maxSteps)))
        return maxSteps;

    return std::max (1, static_cast<int> (std::round (ratio)));
}

uint16_t StepSequencerAlgorithm::euclideanPattern (int onsets, int rotation) noexcept
{
    const auto k = std::clamp (onsets, 0, 16);
    uint16_t bits = 0;

    for (int j = 0; j < 16; ++j)
        if ((j + 1) * k / 16 != j * k / 16)
            bits = static_cast<uint16_t> (bits | (1u << floorMod (static_cast<int64_t> (rotation) + j, 16)));

    return bits;
}

uint16_t StepSequencerAlgorithm::basePattern (int style, float complexity, int rotation) noexcept
{
    if (style == 5 || style == 8)
    {
        static constexpr int onsets[2][3] = { { 5, 7, 9 }, { 6, 9, 11 } };
        const auto band = complexityBand (complexity, 0.34f, 0.74f);
        return euclideanPattern (onsets[style == 8 ? 1 : 0][band], rotation);
    }

    if (style < 0 || style > 7)
        return otherStyleRhythm;

    const auto& row = rhythmRows[style];

    switch (complexityBand (complexity, row.firstBound, row.secondBound))
    {
        case 0:  return row.low;
        case 1:  return row.middle;
        default: return row.high;
    }
}

// The draws and their order below are what makes a seed give the same riff everywhere:
// nothing here uses a standard-library distribution. The probabilities are computed in
// single precision as written; a compiler that fuses multiply-adds (targets with FMA and
// -ffp-contract=fast) can round a product differently and so decide a draw that falls
// exactly on its threshold the other way. Such ties are rare and accepted.
Riff StepSequencerAlgorithm::generate (const GenerationSettings& settings)
{
    return generate (settings, KSLazyMt19937 (settings.seed));
}

Riff StepSequencerAlgorithm::generate (const GenerationSettings& settings, const KSLazyMt19937& freshTwisterOfSeed)
{
    auto s = settings;
    s.normalise();
    Random random (freshTwisterOfSeed);

    const auto intervals = getScaleIntervals (s.scale);
    const auto scaleSize = static_cast<int> (intervals.size());
    const int64_t root = s.rootNote;

    // A range without a single scale tone gives nothing at all.
    bool poolHasPitch = false;

    for (int p = s.lowNote; p <= s.highNote && ! poolHasPitch; ++p)
        poolHasPitch = inScale (p, root, intervals);

    if (! poolHasPitch)
        return {};  // no notes, lengthBeats 4.0, seed 0

    const auto profile = StyleProfile::forStyle (s.style);
    const auto numSteps = stepCount (s);

    // Base rhythm. The Euclidean styles draw their rotation before anything else.
    int rotation = 0;

    if (s.style == 5)
        rotation = random.uniformInt (0, 3);
    else if (s.style == 8)
        rotation = random.uniformInt (0, 7);

    const auto pattern = basePattern (s.style, s.complexity, rotation);

    KSScratchVector<char> sounding (static_cast<size_t> (numSteps));
    int soundingCount = 0;

    for (int i = 0; i < numSteps; ++i)
    {
        sounding[(size_t) i] = ((pattern >> (i % 16)) & 1u) != 0;
        soundingCount += sounding[(size_t) i];
    }

    // Density pass: steps on the beat that already sound stay; others may be silenced or
    // added, pulling the share of sounding steps towards the target.
    {
        const auto ratio = static_cast<float> (soundingCount) / static_cast<float> (numSteps);
        const auto target = std::clamp (s.density + profile.densityBias, 0.04f, 0.96f);
        const auto g = (1.0f - s.patternStability) * 0.4f + s.movement * 0.26f + 0.5f;
        const auto addBase = g * std::max (target - ratio, 0.0f);
        const auto removeChance = s.movement * 0.05f + g * std::max (ratio - target, 0.0f);
        const auto addFloor = s.movement * 0.04f;
        const auto offbeatAddScale = profile.offbeatWeight * 0.4f + 0.8f;

        for (int i = 0; i < numSteps; ++i)
        {
            auto& on = sounding[(size_t) i];
            const bool beat = i % 4 == 0;

            if (on)
            {
                if (! beat && random.chance (removeChance))
                    on = false;
            }
            else if (random.chance (addBase * (beat ? 0.5f : offbeatAddScale) + addFloor))
            {
                on = true;
            }
        }

        if (s.forceFirstStep || std::find (sounding.begin(), sounding.end(), 1) == sounding.end())
            sounding[0] = true;
    }

    // nextSounding[i] = the first sounding step after i, or -1.
    KSScratchVector<int> nextSounding (static_cast<size_t> (numSteps), -1);

    for (int i = numSteps - 1, next = -1; i >= 0; --i)
    {
        nextSounding[(size_t) i] = next;

        if (sounding[(size_t) i])
            next = i;
    }

    const KSScratchVector<double> chordWeights { 0.58, 0.27, 0.15 };
    const auto tailStart = numSteps - std::max (numSteps / 8, 2);
    const auto maxLeap = maximumLeap (s.rangeClass);
    const auto highestOctave = octaveLimit (s.rangeClass);
    const auto octaveJumpChance = clamp01 (s.octaveJumpAmount * (profile.octaveJumpWeight + 0.35f)) * 0.35f;

    Riff riff;
    riff.lengthBeats = s.lengthBeats;
    riff.seed = s.seed;
    riff.notes.reserve (static_cast<size_t> (std::count (sounding.begin(), sounding.end(), 1)) * (s.allowRatchets ? 3 : 1));

    int noteIndex = 0;
    int previousPitch = s.rootNote;

    // noteIndex modulo each cycle's length, kept as it goes: a division per note and cycle
    // is as slow as a dozen draws.
    std::size_t degreeCycleIndex = 0;
    std::size_t octaveCycleIndex = 0;

    auto ratchetRepeats = [&]
    {
        if (random.chance (profile.ratchetChance * (s.complexity * 0.9f + 0.35f)))
            return random.chance (0.78f) ? 2 : 3;

        return 1;
    };

    for (int i = 0; i < numSteps; ++i)
    {
        if (! sounding[(size_t) i])
            continue;

        const auto nextOn = nextSounding[(size_t) i];
        const bool lastOn = nextOn < 0;
        const bool beat = i % 4 == 0;

        // Degree and octave from the style's cycles.
        int degree = profile.degreeCycle.empty() ? 0 : profile.degreeCycle[degreeCycleIndex];
        int octave = profile.octaveCycle.empty() ? 0 : profile.octaveCycle[octaveCycleIndex];

        if (random.chance (octaveJumpChance))
            octave += random.chance (0.7f) ? 1 : -1;

        octave = std::clamp (octave, -1, highestOctave);

        if (beat && random.chance (s.chordToneBias * profile.chordToneWeight * 0.55f))
            degree = chordDegrees[random.weightedIndex (chordWeights)];

        if (random.chance ((1.0f - 0.55f * s.repetition) * s.movement))
        {
            const bool down = random.chance (0.5f);
            const int size = random.chance (0.82f) ? 1 : 2;
            degree += down ? -size : size;
        }

        bool resolvedEnd = false;

        if (lastOn && s.resolvePhraseEnd && random.chance (s.phraseResolution))
        {
            degree = random.chance (0.72f) ? 0 : 4;
            resolvedEnd = true;
        }

        if (! resolvedEnd && i >= tailStart && random.chance (s.phraseResolution * 0.28f))
            degree = chordDegrees[random.weightedIndex (chordWeights)];

        const bool accent = random.chance (s.accentAmount * (beat ? 0.72f : profile.offbeatWeight * 0.32f + 0.18f));

        // Articulation: a note followed directly by another may slide or tie into it;
        // otherwise it may be repeated as a ratchet.
        int kind = MidiNoteEvent::kindNormal;
        int repeats = 1;
        float gateFactor = accent ? 1.08f : 1.0f;

        if (nextOn == i + 1)
        {
            const auto slideChance = s.allowSlides ? profile.slideChance * (s.complexity + 0.55f) : 0.0f;

            if (random.chance (slideChance))
            {
                kind = MidiNoteEvent::kindSlide;
                gateFactor = accent ? 1.43f : 1.35f;
            }
            else if (random.chance (profile.tieChance * (s.gate * 0.5f + 0.5f)))
            {
                kind = MidiNoteEvent::kindTie;
                gateFactor += 0.35f;
            }
            else if (s.allowRatchets)
            {
                repeats = ratchetRepeats();
            }
        }
        else if (s.allowRatchets)
        {
            repeats = ratchetRepeats();
        }

        const bool slideOrTie = kind == MidiNoteEvent::kindSlide || kind == MidiNoteEvent::kindTie;

        if (s.style == 6 && ! slideOrTie)
            repeats = 1;

        // Pitch: the degree in the scale, moved by octaves; a pitch outside the range falls
        // back to the note of its pitch class nearest to the range's centre position.
        // One 32-bit division gives both (the degree is small).
        auto degreeOctave = degree / scaleSize;
        auto degreeClass = degree % scaleSize;

        if (degreeClass < 0)
        {
            degreeClass += scaleSize;
            --degreeOctave;
        }

        const auto pitchClassNote = root + intervals[(size_t) degreeClass];
        auto pitch = pitchClassNote + 12 * (static_cast<int64_t> (degreeOctave) + octave);

        if (pitch < s.lowNote || pitch > s.highNote)
        {
            const auto centre = fallbackCentre (s.lowNote, s.highNote, s.rangeClass);
            pitch = centre;
            int best = -1;

            // The range's notes of the pitch class, lowest first: the first of them, then
            // every octave up.
            for (int p = s.lowNote + floorMod (pitchClassNote - s.lowNote, 12); p <= s.highNote; p += 12)
                if (best < 0 || std::abs (p - centre) < std::abs (best - centre))
                    best = p;

            if (best >= 0)
                pitch = best;
        }

        // From here on the pitch lies in [lowNote, highNote].
        auto notePitch = static_cast<int> (pitch);

        if (noteIndex > 0)
        {
            auto folded = notePitch;

            while (std::abs (folded - previousPitch) > maxLeap)
            {
                const auto moved = folded <= previousPitch ? folded + 12 : folded - 12;

                if (moved < s.lowNote || moved > s.highNote)
                {
                    folded = notePitch;
                    break;
                }

                folded = moved;
            }

            notePitch = folded;
        }

        // Start, with swing on odd steps and an optional random offset.
        auto start = s.stepBeats * i;

        if (s.swing > 0.0f && i % 2 == 1)
            start += s.stepBeats * s.swing * 0.5;

        if (s.timingJitterBeats > 0.0f)
        {
            const double jitter = s.timingJitterBeats;
            start += -jitter + 2.0 * jitter * random.uniformReal();
        }

        if (start < 0.0)
            start = 0.0;

        // Length, in steps first.
        auto rawLength = gateFactor * s.gate * (profile.lengthWeight * 0.45f + 0.68f);
        rawLength = std::clamp (rawLength, 0.05f, slideOrTie ? 1.08f : 1.0f);
        auto duration = rawLength * s.stepBeats;
        auto subLength = s.stepBeats;

        if (repeats >= 2)
        {
            kind = MidiNoteEvent::kindRatchet;
            subLength = s.stepBeats / repeats;
            duration = std::min (duration / repeats, subLength * 0.82);
        }

        for (int k = 0; k < repeats; ++k)
        {
            auto v = s.velocity;

            if (s.velocityJitter >= 1)
                v = s.velocity - s.velocityJitter + random.uniformInt (0, 2 * s.velocityJitter);

            if (i % 16 == 0)
                v += static_cast<int> (static_cast<float> (s.accentVelocity) * s.accentAmount);
            else if (beat)
                v += static_cast<int> (static_cast<float> (s.accentVelocity) * s.accentAmount * 0.62f);

            if (accent)
                v += static_cast<int> (s.accentAmount * 20.0f);

            MidiNoteEvent note;
            note.pitch = notePitch;
            note.startBeats = start + k * subLength;
            note.durationBeats = duration;
            note.velocity = std::clamp (v, 1, 127);
            note.channel = s.channel;
            note.kind = kind;
            note.accent = accent;
            note.slide = kind == MidiNoteEvent::kindSlide;
            note.step = i;
            note.subStep = k;
            riff.notes.push_back (note);
        }

        previousPitch = notePitch;
        ++noteIndex;

        if (++degreeCycleIndex >= profile.degreeCycle.size())
            degreeCycleIndex = 0;

        if (++octaveCycleIndex >= profile.octaveCycle.size())
            octaveCycleIndex = 0;
    }

    riff.sortByTime();
    return riff;
}

} // namespace MidiRiffEngine
