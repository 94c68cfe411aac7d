#pragma once

#include "model/sequencer/KSStep.h"

#include <algorithm>
#include <cstdint>

/** A lane's playback range: its first and last step, both played.

    A valid range has start <= end <= lastStep, so its length end - start + 1 lies in 1..128
    and every step it plays has a step record. Every setter validates a range before it
    stores one, and readers of stored ranges pass them through sanitised(); the renderer
    relies on that and divides by the length.
*/
struct KSSequencerRange
{
    /** The highest step a range may reach: the last of the lane's step records. */
    static constexpr std::uint8_t lastStep = static_cast<std::uint8_t> (numLaneSteps - 1);

    std::uint8_t start = 0;
    std::uint8_t end = 31;

    constexpr bool isValid() const noexcept
    {
        return start <= end && end <= lastStep;
    }

    /** The number of steps played; 0 for an invalid range. */
    constexpr int getLength() const noexcept
    {
        return isValid() ? end - start + 1 : 0;
    }

    /** The nearest valid range: both edges limited to lastStep, and an end before the
        start swapped with it, so a damaged range still plays the steps it names.
    */
    constexpr KSSequencerRange sanitised() const noexcept
    {
        const auto a = std::min (start, lastStep);
        const auto b = std::min (end, lastStep);
        return { std::min (a, b), std::max (a, b) };
    }

    constexpr bool operator== (const KSSequencerRange&) const noexcept = default;
};
