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
*/
class KSLazyMt19937
{
public:
    using result_type = std::uint_fast32_t;

    static constexpr result_type min() noexcept  { return 0; }
    static constexpr result_type max() noexcept  { return 0xffffffffu; }

    explicit KSLazyMt19937 (result_type seed = 5489u) noexcept
    {
        state[0] = static_cast<std::uint32_t> (seed);

        for (std::uint32_t i = 1; i < n; ++i)
            state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
    }

    result_type operator()() noexcept
    {
        // The block twist of std::mt19937 updates word i from words i, i + 1 and i + 397 in
        // rising order, in place; doing that one word per output gives the same words.
        const auto next = index + 1 == n ? 0u : index + 1;
        const auto far = index + m >= n ? index + m - n : index + m;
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
};
