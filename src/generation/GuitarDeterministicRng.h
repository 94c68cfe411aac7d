#pragma once

#include <cstdint>

/** The Guitar style's private random generator: a 32-bit xorshift (13, 17, 5) whose state
    never becomes 0. The same seed always gives the same sequence on every machine, since
    the draws use nothing but 32-bit integer arithmetic and an exact conversion to float.
    A value type that lives for one generation; any thread.
*/
class GuitarDeterministicRng
{
public:
    /** The value that stands in for a zero seed or state. */
    static constexpr std::uint32_t zeroReplacement = 0xA341316Cu;

    /** Seeded with the generation seed (its 32 bits); a seed of 0 behaves as 0xA341316C. */
    explicit constexpr GuitarDeterministicRng (std::uint32_t seed) noexcept
        : state (seed == 0 ? zeroReplacement : seed)
    {
    }

    /** One step of the generator; the new state is the drawn value. */
    constexpr std::uint32_t next() noexcept
    {
        auto x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x == 0 ? zeroReplacement : x;
        return state;
    }

    /** An integer draw: the whole 32-bit value reduced modulo count (count > 0). */
    constexpr std::uint32_t nextBelow (std::uint32_t count) noexcept
    {
        return next() % count;
    }

    /** A unit draw: the low 24 bits times 2^-24, a float in [0, 1). */
    constexpr float nextUnit() noexcept
    {
        return static_cast<float> (next() & 0xFFFFFFu) * (1.0f / 16777216.0f);
    }

    constexpr std::uint32_t getState() const noexcept  { return state; }

private:
    std::uint32_t state;
};
