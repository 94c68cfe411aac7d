#pragma once

#include <cstdint>

namespace RiffGeneratorCore
{

/** A scale named by its factory scale id (1-67); any other value stands for the
    chromatic set. */
using ScaleType = std::int32_t;

/**
    The musical input of the bassline generator. Every field may hold any value: the
    generator clamps or replaces it before use (the ranges are given per field), and the
    result carries the normalised copy.
*/
struct GenerationSettings
{
    std::int32_t rootNote = 36;         ///< MIDI note of the key's root, 0-127.
    ScaleType scaleType = 4;            ///< Factory scale id; see scaleIntervals().
    std::int32_t lowNote = 28;          ///< Pitch range; the two ends are ordered on use.
    std::int32_t highNote = 60;
    double lengthBeats = 8.0;           ///< Riff length; rounded to 1/16 beat, 8 when not positive and finite.
    double stepBeats = 0.25;            ///< Grid; snapped to 0.125, 0.25, 0.5 or 1.0.
    float energy = 0.68f;               ///< 0-1 (NaN counts as 0, like every float here).
    float density = 0.74f;              ///< 0-1
    float mutation = 0.28f;             ///< 0-1
    float syncopation = 0.78f;          ///< 0-1
    float accentAmount = 0.78f;         ///< 0-1
    float gate = 0.76f;                 ///< 0-1
    std::int32_t velocity = 94;         ///< Base velocity, 1-127.
    std::int32_t velocityJitter = 10;   ///< 0-126
    std::int32_t midiChannel = 1;       ///< 1-16, copied into every event.
    bool monophonic = true;             ///< A note ends where the next one begins.
    bool allowSlides = true;
    bool allowBends = true;
    bool allowGhostNotes = false;
    bool allowRatchets = false;
    bool spareFlagA = false;            ///< Not read; carried into the result unchanged.
    bool spareFlagB = false;
    bool spareFlagC = false;
    std::uint32_t seed = 1;             ///< Seed of the generation's DeterministicRng.
};

} // namespace RiffGeneratorCore
