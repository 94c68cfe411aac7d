#pragma once

#include <span>

namespace MidiRiffEngine
{

/** The scales the step-sequencer engine knows. A value outside 0-9 (a cast from a stored
    or computed number) is treated as NaturalMinor by getScaleIntervals.
*/
enum class ScaleType : int
{
    Major           = 0,
    NaturalMinor    = 1,
    HarmonicMinor   = 2,
    MelodicMinor    = 3,
    Dorian          = 4,
    Phrygian        = 5,
    Mixolydian      = 6,
    MinorPentatonic = 7,
    Blues           = 8,
    Chromatic       = 9
};

/** Returns the semitone intervals above the root of a scale, ascending and starting at 0.
    The list refers to constant tables, so it stays valid for the life of the program.
    Any thread may call this.
*/
std::span<const int> getScaleIntervals (ScaleType scale) noexcept;

} // namespace MidiRiffEngine
