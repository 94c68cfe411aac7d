#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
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
    outputs (the step engine's) is seeded whole, without a check per output, and drawn from
    a block at a time (KSBlockMt19937, below). Fresh generators of different seeds can be
    seeded side by side (ksSeedTogether()), which takes about as long as seeding one.
*/
class KSBlockMt19937;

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

    /** Tag for a generator whose seeding is left to seedAhead() or ksSeedTogether(). */
    struct SeedLater {};
    static constexpr SeedLater seedLater {};

    /** Only word 0 set. A generator seeded as read seeds the rest as usual; one seeded whole
        must be seeded whole (seedAhead (wordCount)) before its first output.
    */
    KSBasicLazyMt19937 (result_type seed, SeedLater) noexcept
    {
        state[0] = static_cast<std::uint32_t> (seed);
    }

    /** The same generator, outputs given and seeding done so far included, as the other
        kind; one seeded whole is seeded whole here.
    */
    template <bool otherSeedAsRead>
    explicit KSBasicLazyMt19937 (const KSBasicLazyMt19937<otherSeedAsRead>& other) noexcept
        : index (other.index), seeded (other.seeded)
    {
        std::copy (other.state, other.state + other.seeded, state);

        if constexpr (! seedAsRead)
            seedUpTo (n - 1);
    }

    /** The number of state words and how many of them the first output reads. */
    static constexpr std::uint32_t wordCount = 624;
    static constexpr std::uint32_t wordsOfFirstOutput = 398;

    /** Seeds the first words (at most wordCount) now instead of when outputs read them. */
    void seedAhead (std::uint32_t words) noexcept
    {
        seedUpTo (std::min (words, n) - 1);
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

    static_assert (wordCount == n && wordsOfFirstOutput == m + 1);

    template <bool> friend class KSBasicLazyMt19937;
    friend class KSBlockMt19937;

    template <typename... Generators>
    friend void ksSeedTogether (std::uint32_t words, Generators&... generators) noexcept;

    /** The word before is carried in a register: read back from the array, each word would
        wait for the store of the one before as well as for its multiplication.
    */
    void seedUpTo (std::uint32_t last) noexcept
    {
        auto i = seeded;

        if (i > last)
            return;

        auto word = state[i - 1];

        for (; i <= last; ++i)
        {
            word = 1812433253u * (word ^ (word >> 30)) + i;
            state[i] = word;
        }

        seeded = i;
    }
};

/** Seeds the first words (at most 624) of fresh generators (seeded as read, or made with
    seedLater, and no output drawn) side by side in one loop. Each generator's seeding is a
    chain of dependent multiplications, so seeding one takes as long as its chain; the chains
    of different generators are independent, and the processor works on them at the same
    time: seeding two or three together takes about as long as seeding one.
*/
template <typename... Generators>
void ksSeedTogether (std::uint32_t words, Generators&... generators) noexcept
{
    constexpr auto count = sizeof... (Generators);
    const auto end = std::min<std::uint32_t> (words, 624);

    assert (((generators.seeded == 1 && generators.index == 0) && ...));

    std::uint32_t* const states[count] { generators.state... };
    std::uint32_t previous[count] { generators.state[0]... };

    for (std::uint32_t i = 1; i < end; ++i)
    {
        for (std::size_t k = 0; k < count; ++k)
        {
            previous[k] = 1812433253u * (previous[k] ^ (previous[k] >> 30)) + i;
            states[k][i] = previous[k];
        }
    }

    ((generators.seeded = std::max<std::uint32_t> (end, 1)), ...);
}

/** Seeded whole: for generators of many outputs. */
using KSLazyMt19937 = KSBasicLazyMt19937<false>;

/** Seeded as far as its outputs read: for generators of a few dozen outputs. */
using KSShortLazyMt19937 = KSBasicLazyMt19937<true>;

/** std::mt19937's outputs, a block of 624 at a time, as std::mt19937 makes them, but twisted
    and tempered in plain loops over the block that the compiler turns into vector
    instructions: a draw then costs a load and a count. For a generator of hundreds of
    outputs (the step engine's), where the lazy one's twist and tempering per output weigh
    more than whole blocks. Starts from the words of a fresh generator seeded whole, so that
    its seeding can run beside others' (ksSeedTogether()).
*/
class KSBlockMt19937
{
public:
    using result_type = std::uint_fast32_t;

    static constexpr result_type min() noexcept  { return 0; }
    static constexpr result_type max() noexcept  { return 0xffffffffu; }

    /** The outputs of fresh (seeded whole, no output drawn yet), from its first on. */
    explicit KSBlockMt19937 (const KSLazyMt19937& fresh) noexcept
    {
        assert (fresh.seeded == n && fresh.index == 0);
        std::copy (fresh.state, fresh.state + n, state);
    }

    result_type operator()() noexcept
    {
        if (index == n)
            nextBlock();

        return outputs[index++];
    }

private:
    static constexpr std::uint32_t n = 624;
    static constexpr std::uint32_t m = 397;

    std::uint32_t state[n];
    std::uint32_t outputs[n];
    std::uint32_t index = n;   ///< the next output; n: the block is used up

    static std::uint32_t twisted (std::uint32_t word, std::uint32_t next, std::uint32_t far) noexcept
    {
        const auto y = (word & 0x80000000u) | (next & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    }

    void nextBlock() noexcept
    {
        // Word i from words i, i + 1 and i + 397 (mod 624) in rising order, in place: the
        // first 227 read words not twisted yet, the others words 227 places back, twisted
        // already in this block, so that each loop's iterations are independent within a
        // vector's width.
        std::uint32_t i = 0;

        for (; i < n - m; ++i)
            state[i] = twisted (state[i], state[i + 1], state[i + m]);

        for (; i < n - 1; ++i)
            state[i] = twisted (state[i], state[i + 1], state[i + m - n]);

        state[n - 1] = twisted (state[n - 1], state[0], state[m - 1]);

        for (std::uint32_t k = 0; k < n; ++k)
        {
            auto z = state[k];
            z ^= z >> 11;
            z ^= (z << 7) & 0x9d2c5680u;
            z ^= (z << 15) & 0xefc60000u;
            z ^= z >> 18;
            outputs[k] = z;
        }

        index = 0;
    }
};
