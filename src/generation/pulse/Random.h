#pragma once

#include "KSLazyMt19937.h"
#include "KSScratchArena.h"
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace MidiRiffEngine
{

/** The engine's random source: a 32-bit Mersenne Twister (std::mt19937, whose output
    sequence the C++ standard fixes bit for bit) with draws defined here rather than by
    the standard library's distributions, whose results differ between implementations.
    So a seed gives the same sequence of decisions on every platform.

    One generation owns one instance; it is not shared between threads.
*/
class Random
{
public:
    /** Seeds the twister with the standard MT19937 initialisation. */
    explicit Random (uint32_t seed) noexcept;

    /** Draws from a copy of a twister that has given no output yet: the same draws as
        Random (seed) for the seed it was seeded with (see KSLazyMt19937.h).
    */
    explicit Random (const KSLazyMt19937& fresh) noexcept;

    /** The next raw 32-bit output. */
    uint32_t nextUInt32() noexcept;

    /** One output x; succeeds when float (x) * 2^-32 <= probability, with the probability
        clamped to 0..1 first (a NaN counts as 0). The float conversion may round up to 1.0,
        and a probability of 0 still succeeds when x is 0.
    */
    bool chance (float probability) noexcept;

    /** A uniform integer in [low, high]: with w = bit length of (high - low), takes outputs,
        keeps their low w bits and repeats while the kept value exceeds high - low.
        When high <= low it returns low and draws nothing.
    */
    int uniformInt (int low, int high) noexcept;

    /** Two outputs x1 then x2; returns (x2 * 2^32 + x1) * 2^-64 in double precision, which
        lies in [0, 1] (rounding can give 1.0).
    */
    double uniformReal() noexcept;

    /** Picks an index with probability proportional to its weight; negative weights count
        as 0. An empty list or one whose total is not above 0 returns 0 without drawing.
        Otherwise r = total * uniformReal() and the result is the first index whose running
        total reaches r (the last index when rounding leaves none).
    */
    int weightedIndex (const KSScratchVector<double>& weights) noexcept;

private:
    KSBlockMt19937 engine;   // std::mt19937's outputs, a block at a time
};

// The draws a generation makes hundreds of times: inline, so a draw costs the twister's own
// few operations.
inline uint32_t Random::nextUInt32() noexcept
{
    return static_cast<uint32_t> (engine());
}

inline bool Random::chance (float probability) noexcept
{
    if (! (probability >= 0.0f))
        probability = 0.0f;
    else if (probability > 1.0f)
        probability = 1.0f;

    const auto u = static_cast<float> (nextUInt32()) * 0x1p-32f;
    return u <= probability;
}

inline int Random::uniformInt (int low, int high) noexcept
{
    if (high <= low)
        return low;

    const auto range = static_cast<uint32_t> (static_cast<int64_t> (high) - low);
    const auto width = std::bit_width (range);
    const auto mask = width >= 32 ? 0xffffffffu : ((1u << width) - 1u);

    uint32_t kept;

    do
    {
        kept = nextUInt32() & mask;
    }
    while (kept > range);

    return static_cast<int> (static_cast<int64_t> (low) + kept);
}

} // namespace MidiRiffEngine
