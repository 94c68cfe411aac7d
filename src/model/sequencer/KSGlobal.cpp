/*
 * Holds two constant tables, scales and bend curves, and the lookup that turns a stored scale id
 * into a table entry. Each scale lists its semitones above the root in ascending order from 0,
 * followed by its id. Each bend shape pairs a function of the position t, meant for 0..1, with the
 * lowest and highest value it reaches there and a flag. The tables are never written after
 * initialisation, so reading them needs no locking, but the order of their entries is part of
 * their meaning.
 */
#include "model/sequencer/KSGlobal.h"

#include <algorithm>
#include <cmath>

namespace KSGlobal
{
    // The factory scale types, copied verbatim from the program's data: some entries differ
    // from textbook scales ("Major 6th" and "Minor 6th" hold semitone 8, "Phrygian Dominant"
    // has no 10) and stored states rely on them as they are.
    const std::array<KSScaleType, numFactoryScales> factoryScales {{
        { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 1 },
        { "Blues", { 0, 3, 5, 6, 7, 10 }, 2 },
        { "Major", { 0, 2, 4, 5, 7, 9, 11 }, 3 },
        { "Minor", { 0, 2, 3, 5, 7, 8, 10 }, 4 },
        { "Dorian", { 0, 2, 3, 5, 7, 9, 10 }, 5 },
        { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 }, 6 },
        { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 }, 7 },
        { "Lydian", { 0, 2, 4, 6, 7, 9, 11 }, 8 },
        { "Locrian", { 0, 1, 3, 5, 6, 8, 10 }, 9 },
        { "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11 }, 10 },
        { "Melodic Minor", { 0, 2, 3, 5, 7, 9, 11 }, 11 },
        { "Pentatonic Neutral", { 0, 2, 5, 7, 10 }, 12 },
        { "Pentatonic Minor", { 0, 3, 5, 7, 10 }, 13 },
        { "Pentatonic Major", { 0, 2, 4, 7, 9 }, 14 },
        { "Dim Half", { 0, 1, 3, 4, 6, 7, 10 }, 15 },
        { "Dim Whole", { 0, 2, 3, 5, 6, 8, 9, 11 }, 16 },
        { "Augmented", { 0, 3, 4, 6, 8, 11 }, 17 },
        { "Roumanian Minor", { 0, 2, 3, 6, 7, 9, 10 }, 18 },
        { "Spanish - Gypsy", { 0, 1, 4, 5, 7, 8, 10 }, 19 },
        { "Diatonic", { 0, 2, 4, 5, 7, 9 }, 20 },
        { "Double Harmonic", { 0, 1, 4, 5, 7, 8, 10 }, 21 },
        { "Eight-Tone Spanish", { 0, 1, 3, 4, 5, 6, 8, 10 }, 22 },
        { "Enigmatic", { 0, 1, 4, 6, 8, 10, 11 }, 23 },
        { "Algerian", { 0, 2, 3, 5, 6, 7, 8, 11 }, 24 },
        { "Arabian A", { 0, 2, 3, 5, 6, 8, 9, 11 }, 25 },
        { "Arabian B", { 0, 2, 4, 5, 6, 8, 10 }, 26 },
        { "Balinese", { 0, 1, 3, 7, 8 }, 27 },
        { "Byzantine", { 0, 1, 4, 5, 7, 8, 11 }, 28 },
        { "Chinese", { 0, 4, 6, 7, 11 }, 29 },
        { "Egyptian", { 0, 2, 5, 7, 10 }, 30 },
        { "Hindu", { 0, 2, 4, 5, 7, 8, 10 }, 31 },
        { "Hirajoshi", { 0, 2, 3, 7, 8 }, 32 },
        { "Hungarian Gypsy", { 0, 2, 3, 6, 7, 8, 11 }, 33 },
        { "H.Gypsy - Persian", { 0, 1, 4, 5, 7, 8, 11 }, 34 },
        { "Japanese A", { 0, 1, 5, 7, 8 }, 35 },
        { "Japanese B", { 0, 2, 5, 7, 8 }, 36 },
        { "Persian", { 0, 1, 4, 5, 6, 8, 11 }, 37 },
        { "Prometheus", { 0, 2, 4, 6, 9, 10 }, 38 },
        { "Six-Tone Symetrical", { 0, 1, 4, 5, 8, 9 }, 39 },
        { "Super Locrian", { 0, 1, 3, 4, 6, 8, 10 }, 40 },
        { "Wholetone", { 0, 2, 4, 6, 8, 10 }, 41 },
        { "Major triad", { 0, 4, 7 }, 42 },
        { "Minor triad", { 0, 3, 7 }, 43 },
        { "Major 7th", { 0, 4, 7, 11 }, 44 },
        { "Minor 7th", { 0, 3, 7, 10 }, 45 },
        { "Major Dominant", { 0, 4, 7, 10 }, 46 },
        { "Minor Major 7th", { 0, 3, 7, 11 }, 47 },
        { "Diminished", { 0, 3, 6, 9 }, 48 },
        { "Half Diminished", { 0, 3, 6, 10 }, 49 },
        { "Major 6th", { 0, 4, 7, 8 }, 50 },
        { "Minor 6th", { 0, 3, 7, 8 }, 51 },
        { "Major 9th", { 0, 2, 4, 7, 11 }, 52 },
        { "Minor 9th", { 0, 2, 3, 7, 10 }, 53 },
        { "Major Add 9", { 0, 2, 4, 7 }, 54 },
        { "Minor Add 9", { 0, 2, 3, 7 }, 55 },
        { "Major Augmented", { 0, 4, 8, 11 }, 56 },
        { "Minor Augmented", { 0, 3, 8, 10 }, 57 },
        { "Phrygian Dominant", { 0, 1, 4, 5, 7, 8 }, 58 },
        { "Hexatonic", { 0, 2, 4, 6, 8, 10 }, 59 },
        { "Tritone", { 0, 1, 4, 6, 7, 10 }, 60 },
        { "Two-Semitone Tritone", { 0, 1, 2, 6, 7, 8 }, 61 },
        { "Ultraphrygian", { 0, 1, 3, 4, 7, 8, 9 }, 62 },
        { "Kung", { 0, 2, 4, 6, 9 }, 63 },
        { "Raga Chitthakarshini", { 0, 1, 3, 5, 8 }, 64 },
        { "Mixolimic", { 0, 3, 5, 8, 11 }, 65 },
        { "Phradimic", { 0, 2, 3, 5, 8, 10 }, 66 },
        { "Epacrian", { 0, 3, 5, 7, 8, 9, 10 }, 67 },
    }};

    // Finds the scale by position rather than by search, which works only because the entry at
    // index i carries the id i + 1. An entry inserted or moved without keeping that match would
    // make stored ids return a different scale. The result points into the constant table, so the
    // caller must not free it.
    const KSScaleType* findFactoryScale (std::uint16_t id) noexcept
    {
        // Id 0 belongs to no factory scale, and without this test id - 1 would wrap to a huge
        // index. Callers have to handle the null result.
        if (id < 1 || id > numFactoryScales)
            return nullptr;

        // Id 1 reads index 0, "Chromatic", and id 67 reads index 66, "Epacrian".
        return &factoryScales[(std::size_t) id - 1];
    }

    namespace
    {
        // The curves are computed in single precision with the multiples of pi rounded to float.
        constexpr float twoPi = 6.28318530717958647692f;
        // Two full sine cycles over t = 0..1; the first peak is at t = 1/8, where the argument is
        // pi / 2 and the curve gives 0.5 * (1 + 1) = 1.
        constexpr float fourPi = 12.56637061435917295384f;
        // Three cycles, with the first peak at t = 1/12.
        constexpr float sixPi = 18.84955592153875943076f;
        // Four cycles, with the first peak at t = 1/16.
        constexpr float eightPi = 25.13274122871834590768f;
        // Reaches pi at t = 1/3, so the shapes using it make a single half-sine hump in the first
        // third, with its extreme at t = 1/6.
        constexpr float threePi = 9.42477796076937971538f;
        // Must stay the point where sin (threePi * t) returns to zero; with another value the
        // curve would jump where it switches to the constant 0.5.
        constexpr float oneThird = 0.33333334f;

        // Guards the square roots against t slightly outside 0..1; no effect inside it.
        float root (float x) noexcept    { return std::sqrt (std::max (0.0f, x)); }
    }

    // Every curve starts at 0.5 for t = 0, but they end differently: the first falls to 0, the
    // second rises to 1, and the fifth dips to 0 at t = 0.5 and comes back to 0.5. The two numbers
    // after a function have to match its real extremes, so they change together with the formula:
    // 0.25 * (cos + 1) spans 0 to 0.5, and one minus that spans 0.5 to 1. The flag is true just
    // for the sines with two, three and four cycles. Entries carry no id, so only their position
    // tells them apart.
    const std::array<BendShape, numBendShapes> bendShapes {{
        { [] (float t) noexcept { return 0.5f * root (1.0f - t * t); },                                   0.0f, 0.5f, false },
        { [] (float t) noexcept { return 1.0f - 0.5f * root (1.0f - t * t); },                            0.5f, 1.0f, false },
        { [] (float t) noexcept { return 0.5f * (1.0f - root (1.0f - (t - 1.0f) * (t - 1.0f))); },        0.0f, 0.5f, false },
        { [] (float t) noexcept { return 0.5f * (root (1.0f - (t - 1.0f) * (t - 1.0f)) + 1.0f); },        0.5f, 1.0f, false },
        { [] (float t) noexcept { return 0.25f * (std::cos (twoPi * t) + 1.0f); },                        0.0f, 0.5f, false },
        { [] (float t) noexcept { return 1.0f - 0.25f * (std::cos (twoPi * t) + 1.0f); },                 0.5f, 1.0f, false },
        { [] (float t) noexcept { return 0.5f * (std::sin (twoPi * t) + 1.0f); },                         0.0f, 1.0f, false },
        { [] (float t) noexcept { return 0.5f * (std::sin (fourPi * t) + 1.0f); },                        0.0f, 1.0f, true },
        { [] (float t) noexcept { return 0.5f * (std::sin (sixPi * t) + 1.0f); },                         0.0f, 1.0f, true },
        { [] (float t) noexcept { return 0.5f * (std::sin (eightPi * t) + 1.0f); },                       0.0f, 1.0f, true },
        { [] (float t) noexcept { return t < oneThird ? 0.5f + 0.5f * std::sin (threePi * t) : 0.5f; },   0.5f, 1.0f, false },
        { [] (float t) noexcept { return t < oneThird ? 0.5f - 0.5f * std::sin (threePi * t) : 0.5f; },   0.0f, 0.5f, false },
        { [] (float t) noexcept { return 0.5f * (1.0f - t); },                                            0.0f, 0.5f, false },
    }};
}
