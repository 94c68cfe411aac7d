#pragma once

#include <cstdint>
#include <limits>

/** The 32-bit Mersenne Twister of std::mt19937, output for output the same sequence, but
    each output updates only the one state word it needs instead of regenerating all 624 at
    the first draw of every block. A generator that gives only a few dozen numbers (the root
    ghost fill's) so costs its seeding and not a whole block. Meets the uniform random bit
    generator requirements with std::mt19937's result type and range, so the standard
    distributions draw exactly what they draw from std::mt19937. Header-only and free of the
    rest of the project.

    With seedAsRead, the seeding too runs only as far as the outputs read it (word i + 397
    for each of the first 227 outputs, then the rest): a generator of a few dozen outputs
    (the root ghost fill's, a Hybrid pick) seeds some 400 words instead of 624. Seeding is a
    chain of dependent multiplications, slow for its size; a generator of hundreds of
    outputs (the step engine's) is seeded whole, without a check per output.
*/
template <bool seedAsRead>
class KSBasicLazyMt19937
{
public:
    using result_type = std::uint_fast32_t;

    static constexpr result_type min() noexcept  { return 0; }
    static constexpr result_type max() noexcept  { return 0xffffffffu; }

    explicit KSBasicLazyMt19937 (result_type seed = 5489u) noexcept
    {
        state[0] = static_cast<std::uint32_t> (seed);

        if constexpr (! seedAsRead)
            seedUpTo (n - 1);
    }

    result_type operator()() noexcept
    {
        // The block twist of std::mt19937 updates word i from words i, i + 1 and i + 397 in
        // rising order, in place; doing that one word per output gives the same words.
        const auto next = index + 1 == n ? 0u : index + 1;
        const auto far = index + m >= n ? index + m - n : index + m;

        // Each word is seeded from the one before, which no output has changed yet: the
        // outputs change words up to their own, the seeding is ahead of them.
        if constexpr (seedAsRead)
            seedUpTo (index + m >= n ? n - 1 : index + m);
        const auto y = (state[index] & 0x80000000u) | (state[next] & 0x7fffffffu);
        state[index] = state[far] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);

        auto z = state[index];
        index = next;

        z ^= z >> 11;
        z ^= (z << 7) & 0x9d2c5680u;
        z ^= (z << 15) & 0xefc60000u;
        z ^= z >> 18;
        return z;
    }

private:
    static constexpr std::uint32_t n = 624;
    static constexpr std::uint32_t m = 397;

    std::uint32_t state[n];
    std::uint32_t index = 0;
    std::uint32_t seeded = 1;   ///< words 0 to seeded - 1 are seeded

    void seedUpTo (std::uint32_t last) noexcept
    {
        for (; seeded <= last; ++seeded)
            state[seeded] = 1812433253u * (state[seeded - 1] ^ (state[seeded - 1] >> 30)) + seeded;
    }
};

/** Seeded whole: for generators of many outputs. */
using KSLazyMt19937 = KSBasicLazyMt19937<false>;

/** Seeded as far as its outputs read: for generators of a few dozen outputs. */
using KSShortLazyMt19937 = KSBasicLazyMt19937<true>;
