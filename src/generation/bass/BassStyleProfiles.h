#pragma once

#include "generation/bass/DeterministicRng.h"
#include "generation/bass/ElectronicBasslineOptions.h"
#include "generation/bass/ElectronicBasslineStyle.h"
#include "generation/bass/GenerationSettings.h"

#include <array>
#include <cstdint>
#include <vector>

/*
    The constant tables of the bassline generator: one profile per bass style, the style
    groups from which Auto chooses, the offsets of mutated notes and the semitone sets of
    the 67 factory scales. Internal to the generator, declared here so that they can be
    tested. The tables are built once on first use and never change, so every function
    here may be called from any thread.
*/
namespace RiffGeneratorCore
{

struct StyleProfile
{
    double sustain;                         ///< Note-length factor.
    double slideChance;                     ///< Scaled by 0.75 x energy + 0.25.
    double ratchetChance;                   ///< Per bar, scaled by 0.65 x energy + 0.35.
    double bendChance;                      ///< Scaled by 0.8 x energy + 0.2.
    bool legato;                            ///< Longer plain notes; tied notes reach the next note.
    std::vector<std::int32_t> callIntervals;     ///< Semitones above the anchor, by hit index, call bars.
    std::vector<std::int32_t> responseIntervals; ///< The same for response bars.
};

/** The profile of a style; any value outside 1-13 gives the Techno profile. */
const StyleProfile& styleProfile (ElectronicBasslineStyle style);

/** The style a generation uses: a non-zero requested style unchanged (no draw); for Auto
    one entry of the low (energy < 0.35), high (energy > 0.72) or medium group, drawn with
    nextIndex. Expects the options and settings normalised. */
ElectronicBasslineStyle chooseStyle (const ElectronicBasslineOptions& options,
                                     const GenerationSettings& settings,
                                     DeterministicRng& rng);

/** The style groups Auto chooses from, in their fixed order. */
const std::vector<ElectronicBasslineStyle>& lowEnergyStyles();
const std::vector<ElectronicBasslineStyle>& mediumEnergyStyles();
const std::vector<ElectronicBasslineStyle>& highEnergyStyles();

/** The offsets a mutated note of a repeated bar picks from. */
const std::array<std::int32_t, 8>& mutationTargets() noexcept;

/** The ascending semitone set (starting with 0) of a factory scale id 1-67; any other
    value gives the chromatic set. */
const std::vector<std::int32_t>& scaleIntervals (ScaleType scaleType);

} // namespace RiffGeneratorCore
