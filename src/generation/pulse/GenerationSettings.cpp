/*
 * Repairs a settings record in place so that later arithmetic gets ordered, finite and bounded
 * values. Bad input is never reported, only replaced by a bound or a default, and a second call
 * changes nothing more.
 */
#include "generation/pulse/GenerationSettings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace MidiRiffEngine
{

namespace
{
    /** Clamps like std::clamp, but a NaN (which compares false with everything) takes the
        lower bound instead of passing through.
    */
    float clampFloat (float value, float low, float high) noexcept
    {
        if (! (value >= low))
            return low;

        // Positive infinity ends up here as high.
        return value > high ? high : value;
    }

    double positiveOr (double value, double fallback) noexcept
    {
        // The finite test is needed because infinity would pass the comparison with 0.
        return (std::isfinite (value) && value > 0.0) ? value : fallback;
    }
}

void GenerationSettings::normalise() noexcept
{
    // Swapping first keeps both limits meaningful: 200 and 60 become 60 and 200, then 60 and 127.
    if (lowNote > highNote)
        std::swap (lowNote, highNote);

    lowNote  = std::clamp (lowNote, 0, 127);
    highNote = std::clamp (highNote, 0, 127);

    lengthBeats = positiveOr (lengthBeats, 4.0);
    stepBeats   = positiveOr (stepBeats, 0.25);

    complexity       = clampFloat (complexity, 0.0f, 1.0f);
    density          = clampFloat (density, 0.0f, 1.0f);
    patternStability = clampFloat (patternStability, 0.0f, 1.0f);
    movement         = clampFloat (movement, 0.0f, 1.0f);
    repetition       = clampFloat (repetition, 0.0f, 1.0f);
    chordToneBias    = clampFloat (chordToneBias, 0.0f, 1.0f);
    octaveJumpAmount = clampFloat (octaveJumpAmount, 0.0f, 1.0f);
    accentAmount     = clampFloat (accentAmount, 0.0f, 1.0f);
    gate             = clampFloat (gate, 0.05f, 1.5f);
    phraseResolution = clampFloat (phraseResolution, 0.0f, 1.0f);
    swing            = clampFloat (swing, 0.0f, 0.75f);

    // Has no upper bound, so clampFloat does not fit; infinity becomes 0 rather than a maximum.
    if (! (std::isfinite (timingJitterBeats) && timingJitterBeats > 0.0f))
        timingJitterBeats = 0.0f;

    velocity       = std::clamp (velocity, 1, 127);
    velocityJitter = std::clamp (velocityJitter, 0, 64);
    accentVelocity = std::clamp (accentVelocity, 0, 64);
    channel        = std::clamp (channel, 1, 16);
}

} // namespace MidiRiffEngine
