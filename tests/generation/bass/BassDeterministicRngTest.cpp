/*
 * Fixes the exact output of the random generator, because each seeded riff depends on it: raw
 * values, unit values and indices.
 */
#include "generation/bass/DeterministicRng.h"

#include <gtest/gtest.h>

using RiffGeneratorCore::DeterministicRng;

TEST (BassDeterministicRng, followsTheSplitMix64SequenceOffsetByOneStep)
{
    // Seed s starts SplitMix64 at s + golden ratio, so seed 0 yields the reference
    // sequence of state 0 from its second value on.
    DeterministicRng rng (0);
    EXPECT_EQ (rng.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ (rng.next(), 0x06C45D188009454Full);
    EXPECT_EQ (rng.next(), 0xF88BB8A8724C81ECull);

    DeterministicRng other (12345);
    EXPECT_EQ (other.next(), 0x346EDCE5F713F8EDull);
    EXPECT_EQ (other.next(), 0x1E9A57BC80E6721Dull);
}

TEST (BassDeterministicRng, unitValuesUseTheTop53BitsAndStayBelowOne)
{
    DeterministicRng a (7), b (7);

    for (int i = 0; i < 1000; ++i)
    {
        // Dropping 11 of 64 bits leaves 53, which a double holds exactly. The divisor is 2^53, so
        // the largest result is (2^53 - 1) / 2^53, just below 1.
        const auto expected = static_cast<double> (b.next() >> 11) / 9007199254740992.0;
        const auto u = a.nextUnit();
        EXPECT_EQ (u, expected);
        EXPECT_GE (u, 0.0);
        EXPECT_LT (u, 1.0);
    }
}

TEST (BassDeterministicRng, indicesOfZeroAndOneDrawNothingAndOthersAreTheRemainder)
{
    DeterministicRng rng (99);
    // Comparing the state proves that trivial ranges leave later draws unchanged.
    const auto before = rng.getState();
    EXPECT_EQ (rng.nextIndex (0), 0u);
    EXPECT_EQ (rng.nextIndex (1), 0u);
    EXPECT_EQ (rng.getState(), before);

    DeterministicRng reference (99);
    EXPECT_EQ (rng.nextIndex (8), reference.next() & 7u);
    EXPECT_EQ (rng.nextIndex (13), reference.next() % 13u);
}
