#pragma once

#include <cstdint>

namespace RiffGeneratorCore
{

/**
    The bassline generator's only random source: a SplitMix64 sequence seeded from the
    generation's 32-bit seed.

    Every draw of a generation goes through next(), nextUnit() or nextIndex() of one
    instance, so the order of the calls is part of the generator's behaviour: the same
    seed always yields the same values in the same order. An instance is a plain value
    owned by one generation; it is not shared between threads.
*/
class DeterministicRng
{
public:
    explicit DeterministicRng (std::uint32_t seed) noexcept
        : state (static_cast<std::uint64_t> (seed) + golden)
    {
    }

    /** The next 64-bit value of the SplitMix64 sequence. */
    std::uint64_t next() noexcept
    {
        state += golden;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** A double in [0, 1) from the top 53 bits of one next() value. */
    double nextUnit() noexcept
    {
        return static_cast<double> (next() >> 11) * 0x1.0p-53;
    }

    /** An index in [0, n): next() modulo n. For n below 2 this is 0 and draws nothing. */
    std::uint64_t nextIndex (std::uint64_t n) noexcept
    {
        if (n < 2)
            return 0;

        return next() % n;
    }

    std::uint64_t getState() const noexcept     { return state; }

private:
    static constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

    std::uint64_t state;
};

} // namespace RiffGeneratorCore
