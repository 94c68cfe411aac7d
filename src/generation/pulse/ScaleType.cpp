/*
 * Maps a scale to its constant list of semitone steps. The lists differ in length, from 5 to 12
 * entries, so callers get a span and must take the size from it.
 */
#include "generation/pulse/ScaleType.h"

#include <array>

namespace MidiRiffEngine
{

namespace
{
    // Each list stays within 0 to 11, one octave without the upper root, so a pitch's distance
    // from the root modulo 12 can be looked up directly.
    constexpr std::array<int, 7>  major           { 0, 2, 4, 5, 7, 9, 11 };
    constexpr std::array<int, 7>  naturalMinor    { 0, 2, 3, 5, 7, 8, 10 };
    constexpr std::array<int, 7>  harmonicMinor   { 0, 2, 3, 5, 7, 8, 11 };
    constexpr std::array<int, 7>  melodicMinor    { 0, 2, 3, 5, 7, 9, 11 };
    constexpr std::array<int, 7>  dorian          { 0, 2, 3, 5, 7, 9, 10 };
    constexpr std::array<int, 7>  phrygian        { 0, 1, 3, 5, 7, 8, 10 };
    constexpr std::array<int, 7>  mixolydian      { 0, 2, 4, 5, 7, 9, 10 };
    constexpr std::array<int, 5>  minorPentatonic { 0, 3, 5, 7, 10 };
    constexpr std::array<int, 6>  blues           { 0, 3, 5, 6, 7, 10 };
    constexpr std::array<int, 12> chromatic       { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
}

std::span<const int> getScaleIntervals (ScaleType scale) noexcept
{
    // Without a default case, compilers that warn about unhandled enum values can point out a
    // newly added scale.
    switch (scale)
    {
        case ScaleType::Major:           return major;
        case ScaleType::NaturalMinor:    return naturalMinor;
        case ScaleType::HarmonicMinor:   return harmonicMinor;
        case ScaleType::MelodicMinor:    return melodicMinor;
        case ScaleType::Dorian:          return dorian;
        case ScaleType::Phrygian:        return phrygian;
        case ScaleType::Mixolydian:      return mixolydian;
        case ScaleType::MinorPentatonic: return minorPentatonic;
        case ScaleType::Blues:           return blues;
        case ScaleType::Chromatic:       return chromatic;
    }

    // Reached only by values that match no enumerator.
    return naturalMinor;
}

} // namespace MidiRiffEngine
