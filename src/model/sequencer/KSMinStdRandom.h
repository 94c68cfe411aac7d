#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <random>

/** The shuffles of the model's randomisers.

    A shuffle is std::shuffle driven by the minimal-standard linear congruential generator
    (std::minstd_rand: multiplier 48271, modulus 2147483647). Its seed is one nextInt() of a
    seed source, taken as unsigned 32 bits, modulo 2147483647, with 0 replaced by 1 (the
    generator must never be seeded with 0).

    A "fresh" shuffle takes its seed from a new, randomly seeded juce::Random; a shuffle of an
    owner (a dice, a lane) takes it from the owner's own generator, so it uses up one draw of it.
    Neither allocates, so both may run on the audio thread.
*/
namespace KSMinStdRandom
{
    inline constexpr std::uint32_t modulus = 2147483647u;

    /** The seed that a draw of a seed source gives. */
    constexpr std::uint32_t seedFromDraw (std::uint32_t draw) noexcept
    {
        const auto seed = draw % modulus;
        return seed == 0 ? 1u : seed;
    }

    /** A generator seeded from one draw of seedSource. */
    inline std::minstd_rand makeEngine (juce::Random& seedSource) noexcept
    {
        return std::minstd_rand (seedFromDraw (static_cast<std::uint32_t> (seedSource.nextInt())));
    }

    /** Puts [first, last) in random order, seeded from one draw of seedSource. */
    template <typename Iterator>
    void shuffle (Iterator first, Iterator last, juce::Random& seedSource)
    {
        auto engine = makeEngine (seedSource);
        std::shuffle (first, last, engine);
    }

    /** Puts [first, last) in random order, seeded from a new, randomly seeded juce::Random. */
    template <typename Iterator>
    void freshShuffle (Iterator first, Iterator last)
    {
        juce::Random seedSource;
        shuffle (first, last, seedSource);
    }
}
