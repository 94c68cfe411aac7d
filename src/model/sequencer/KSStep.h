#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** One step record of a lane: its volume (velocity), density (stutter) and their locks.
    A plain 4-byte value; a new lane fills all 128 records with the defaults.
*/
struct KSStep
{
    std::uint8_t volume = 80;   ///< the step's velocity
    std::uint8_t density = 1;   ///< stutter value; 1 is neutral (what a density bypass forces)
    bool lockVolume = false;
    bool lockDensity = false;

    bool operator== (const KSStep&) const noexcept = default;
};

static_assert (sizeof (KSStep) == 4, "KSStep is a 4-byte record");

/** The number of step records every lane keeps (a riff plays the first 32). */
inline constexpr std::size_t numLaneSteps = 128;

/** A lane's step records; all 128 are stored, written and read. */
using KSStepArray = std::array<KSStep, numLaneSteps>;
