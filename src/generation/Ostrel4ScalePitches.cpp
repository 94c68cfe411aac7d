/*
 * Collects the scale pitches of a range and finds the one nearest a target. Both functions test
 * pitches by fitting them to the scale and looking at what comes back, and the list falls back on
 * the nearest search, so it holds at least one pitch.
 */
#include "generation/Ostrel4ScalePitches.h"

#include "model/sequencer/KSScale.h"

#include <algorithm>

namespace
{
    int fitted (const KSScale& scale, int pitch) noexcept
    {
        scale.fitStepPitchToScale (pitch, nullptr, true);
        return pitch;
    }

    /** The range limit both functions use: an ordinary clamp when low <= high. */
    int limited (int pitch, int low, int high) noexcept
    {
        return pitch < low ? low : std::min (high, pitch);
    }
}

KSScratchVector<int> buildScalePitchesInRange (const KSScale& scale, int low, int high)
{
    KSScratchVector<int> pitches;

    if (low <= high)
        pitches.reserve (static_cast<std::size_t> (std::min (high - low + 1, 128)));

    for (int p = low; p <= high; ++p)
        if (fitted (scale, p) == p)
            pitches.push_back (p);

    if (pitches.empty())
        pitches.push_back (nearestScaledPitchInRange (scale, low, low, high));

    return pitches;
}

int nearestScaledPitchInRange (const KSScale& scale, int target, int low, int high)
{
    const auto inside = [low, high] (int p) { return low <= p && p <= high; };
    const auto t = limited (target, low, high);

    // Fitting can move a pitch out of the range, so the result is limited and fitted a second time
    // before the test.
    if (const auto p = fitted (scale, limited (fitted (scale, t), low, high)); inside (p))
        return p;

    for (int d = 1; d <= 24; ++d)
    {
        if (const auto up = fitted (scale, limited (t + d, low, high)); inside (up))
            return up;

        if (const auto down = fitted (scale, limited (t - d, low, high)); inside (down))
            return down;
    }

    return limited (t, low, high);
}
