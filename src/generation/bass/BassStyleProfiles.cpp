#include "generation/bass/BassStyleProfiles.h"

namespace RiffGeneratorCore
{

// The profiles, like the style groups and scale sets below, are made when the program
// starts, not at their first use: generation runs on the audio thread, which must never
// allocate (each profile holds its interval patterns in vectors).
namespace
{
    const std::array<StyleProfile, 13> profiles
    { {
        { 0.78, 0.02, 0.02, 0.01, false, { 0, 0, 7, 0, 12, 7, 0, 3 },                 { 0, 12, 7, 10, 0, 15, 12, 7 } },
        { 0.67, 0.04, 0.04, 0.01, false, { 0, 0, 7, 3, 0, 10, 7, 0 },                 { 0, 12, 10, 7, 15, 12, 7, 0 } },
        { 0.60, 0.04, 0.08, 0.02, false, { 0, 0, 7, 0, 0, 12, 7, 0 },                 { 0, 7, 12, 7, 0, 15, 12, 0 } },
        { 0.50, 0.34, 0.18, 0.12, false, { 0, 12, 7, 3, 0, 2, 3, 7, 10, 12, 7, 2 },   { 0, 15, 19, 12, 10, 7, 3, 2, 12, 10, 7, 0 } },
        { 0.72, 0.04, 0.03, 0.02, false, { 0, 0, 7, 0, 12, 7, 0, 0 },                 { 0, 12, 7, 12, 15, 12, 7, 0 } },
        { 0.48, 0.02, 0.08, 0.01, false, { 0, 0, 7, 0, 0, 12, 7, 0, 0, 7, 3, 0 },     { 0, 7, 12, 7, 0, 15, 12, 7, 3, 7, 0, 0 } },
        { 0.58, 0.08, 0.08, 0.05, false, { 0, 12, 7, 3, 0, 10, 7, 0 },                { 0, 19, 15, 12, 10, 7, 3, 0 } },
        { 0.62, 0.03, 0.05, 0.02, false, { 0, 12, 7, 12, 3, 15, 7, 12 },              { 0, 12, 19, 12, 15, 12, 7, 0 } },
        { 0.54, 0.05, 0.06, 0.03, false, { 0, 0, 10, 7, 0, 12, 10, 7 },               { 0, 12, 10, 15, 7, 12, 3, 0 } },
        { 0.88, 0.14, 0.02, 0.04, true,  { 0, 7, 10, 7, 3, 5, 7, 0 },                 { 0, 12, 15, 12, 10, 7, 3, 0 } },
        { 0.57, 0.18, 0.14, 0.08, false, { 0, 7, 12, 3, 10, 15, 7, 2 },               { 0, 12, 19, 15, 10, 7, 14, 0 } },
        { 0.93, 0.16, 0.03, 0.16, true,  { 0, 0, 7, 12, 3, 0 },                       { 0, 12, 19, 10, 7, 0 } },
        { 0.95, 0.38, 0.01, 0.28, true,  { 0, 0, 12, 7, 0, -5 },                      { 0, 12, 19, 15, 7, 0 } },
    } };
}

const StyleProfile& styleProfile (ElectronicBasslineStyle style)
{
    const auto index = static_cast<std::int32_t> (style);

    if (index < 1 || index > 13)
        return profiles[static_cast<std::size_t> (ElectronicBasslineStyle::Techno) - 1];

    return profiles[static_cast<std::size_t> (index - 1)];
}

// The style groups and the scale sets below are made when the program starts, not at their
// first use: generation runs on the audio thread, which must never allocate.
namespace
{
    using S = ElectronicBasslineStyle;
    const std::vector<S> lowStyles { S::House, S::Trance, S::Melodic, S::Ebm, S::Tuned808 };
    const std::vector<S> mediumStyles { S::TechHouse, S::Techno, S::Electro, S::Italo, S::Modular, S::Dubstep };
    const std::vector<S> highStyles { S::Techno, S::Acid, S::Psy, S::Electro, S::Modular };
}

const std::vector<ElectronicBasslineStyle>& lowEnergyStyles()     { return lowStyles; }
const std::vector<ElectronicBasslineStyle>& mediumEnergyStyles()  { return mediumStyles; }
const std::vector<ElectronicBasslineStyle>& highEnergyStyles()    { return highStyles; }

ElectronicBasslineStyle chooseStyle (const ElectronicBasslineOptions& options,
                                     const GenerationSettings& settings,
                                     DeterministicRng& rng)
{
    if (options.style != ElectronicBasslineStyle::Auto)
        return options.style;

    // Compared in single precision, so that an energy of exactly 0.35f or 0.72f falls in
    // the medium group.
    const auto& group = settings.energy < 0.35f ? lowEnergyStyles()
                      : settings.energy > 0.72f ? highEnergyStyles()
                                                : mediumEnergyStyles();

    return group[static_cast<std::size_t> (rng.nextIndex (group.size()))];
}

const std::array<std::int32_t, 8>& mutationTargets() noexcept
{
    static constexpr std::array<std::int32_t, 8> targets { 0, 2, 3, 5, 7, 10, 12, 19 };
    return targets;
}

namespace
{
    const std::array<std::vector<std::int32_t>, 67> scaleSets
    { {
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },   //  1 Chromatic
        { 0, 3, 5, 6, 7, 10 },                      //  2 Blues
        { 0, 2, 4, 5, 7, 9, 11 },                   //  3 Major
        { 0, 2, 3, 5, 7, 8, 10 },                   //  4 Minor
        { 0, 2, 3, 5, 7, 9, 10 },                   //  5 Dorian
        { 0, 2, 4, 5, 7, 9, 10 },                   //  6 Mixolydian
        { 0, 1, 3, 5, 7, 8, 10 },                   //  7 Phrygian
        { 0, 2, 4, 6, 7, 9, 11 },                   //  8 Lydian
        { 0, 1, 3, 5, 6, 8, 10 },                   //  9 Locrian
        { 0, 2, 3, 5, 7, 8, 11 },                   // 10 Harmonic Minor
        { 0, 2, 3, 5, 7, 9, 11 },                   // 11 Melodic Minor
        { 0, 2, 5, 7, 10 },                         // 12 Pentatonic Neutral
        { 0, 3, 5, 7, 10 },                         // 13 Pentatonic Minor
        { 0, 2, 4, 7, 9 },                          // 14 Pentatonic Major
        { 0, 1, 3, 4, 6, 7, 10 },                   // 15 Dim Half
        { 0, 2, 3, 5, 6, 8, 9, 11 },                // 16 Dim Whole
        { 0, 3, 4, 6, 8, 11 },                      // 17 Augmented
        { 0, 2, 3, 6, 7, 9, 10 },                   // 18 Roumanian Minor
        { 0, 1, 4, 5, 7, 8, 10 },                   // 19 Spanish - Gypsy
        { 0, 2, 4, 5, 7, 9 },                       // 20 Diatonic
        { 0, 1, 4, 5, 7, 8, 10 },                   // 21 Double Harmonic
        { 0, 1, 3, 4, 5, 6, 8, 10 },                // 22 Eight-Tone Spanish
        { 0, 1, 4, 6, 8, 10, 11 },                  // 23 Enigmatic
        { 0, 2, 3, 5, 6, 7, 8, 11 },                // 24 Algerian
        { 0, 2, 3, 5, 6, 8, 9, 11 },                // 25 Arabian A
        { 0, 2, 4, 5, 6, 8, 10 },                   // 26 Arabian B
        { 0, 1, 3, 7, 8 },                          // 27 Balinese
        { 0, 1, 4, 5, 7, 8, 11 },                   // 28 Byzantine
        { 0, 4, 6, 7, 11 },                         // 29 Chinese
        { 0, 2, 5, 7, 10 },                         // 30 Egyptian
        { 0, 2, 4, 5, 7, 8, 10 },                   // 31 Hindu
        { 0, 2, 3, 7, 8 },                          // 32 Hirajoshi
        { 0, 2, 3, 6, 7, 8, 11 },                   // 33 Hungarian Gypsy
        { 0, 1, 4, 5, 7, 8, 11 },                   // 34 H.Gypsy - Persian
        { 0, 1, 5, 7, 8 },                          // 35 Japanese A
        { 0, 2, 5, 7, 8 },                          // 36 Japanese B
        { 0, 1, 4, 5, 6, 8, 11 },                   // 37 Persian
        { 0, 2, 4, 6, 9, 10 },                      // 38 Prometheus
        { 0, 1, 4, 5, 8, 9 },                       // 39 Six-Tone Symetrical
        { 0, 1, 3, 4, 6, 8, 10 },                   // 40 Super Locrian
        { 0, 2, 4, 6, 8, 10 },                      // 41 Wholetone
        { 0, 4, 7 },                                // 42 Major triad
        { 0, 3, 7 },                                // 43 Minor triad
        { 0, 4, 7, 11 },                            // 44 Major 7th
        { 0, 3, 7, 10 },                            // 45 Minor 7th
        { 0, 4, 7, 10 },                            // 46 Major Dominant
        { 0, 3, 7, 11 },                            // 47 Minor Major 7th
        { 0, 3, 6, 9 },                             // 48 Diminished
        { 0, 3, 6, 10 },                            // 49 Half Diminished
        { 0, 4, 7, 8 },                             // 50 Major 6th
        { 0, 3, 7, 8 },                             // 51 Minor 6th
        { 0, 2, 4, 7, 11 },                         // 52 Major 9th
        { 0, 2, 3, 7, 10 },                         // 53 Minor 9th
        { 0, 2, 4, 7 },                             // 54 Major Add 9
        { 0, 2, 3, 7 },                             // 55 Minor Add 9
        { 0, 4, 8, 11 },                            // 56 Major Augmented
        { 0, 3, 8, 10 },                            // 57 Minor Augmented
        { 0, 1, 4, 5, 7, 8 },                       // 58 Phrygian Dominant
        { 0, 2, 4, 6, 8, 10 },                      // 59 Hexatonic
        { 0, 1, 4, 6, 7, 10 },                      // 60 Tritone
        { 0, 1, 2, 6, 7, 8 },                       // 61 Two-Semitone Tritone
        { 0, 1, 3, 4, 7, 8, 9 },                    // 62 Ultraphrygian
        { 0, 2, 4, 6, 9 },                          // 63 Kung
        { 0, 1, 3, 5, 8 },                          // 64 Raga Chitthakarshini
        { 0, 3, 5, 8, 11 },                         // 65 Mixolimic
        { 0, 2, 3, 5, 8, 10 },                      // 66 Phradimic
        { 0, 3, 5, 7, 8, 9, 10 },                   // 67 Epacrian
    } };
}

const std::vector<std::int32_t>& scaleIntervals (ScaleType scaleType)
{

    if (scaleType < 1 || scaleType > 67)
        return scaleSets[0];

    return scaleSets[static_cast<std::size_t> (scaleType - 1)];
}

} // namespace RiffGeneratorCore
