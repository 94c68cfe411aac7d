/*
 * Checks the pulse generator's random source by running it beside a std::mt19937 with the same
 * seed and rebuilding each kind of draw from raw outputs. A draw is pinned both by its result and
 * by how many outputs it consumes, so several tests end by comparing the next raw output of the
 * two generators. That count matters because one extra or missing output shifts all later draws of
 * a seed.
 */
#include "KSScratchArena.h"
#include "generation/pulse/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using MidiRiffEngine::Random;

namespace
{
    // Rounding to a float's 24 bits lets outputs close to 2^32 become exactly 1.0, so the range is
    // [0, 1] with both ends included.
    float unitFloat (uint32_t x)
    {
        return static_cast<float> (x) * 0x1p-32f;
    }
}

TEST (PulseRandom, rawOutputsAreTheStandardTwistersSequence)
{
    // The C++ standard fixes the 10000th output of an mt19937 seeded with 5489.
    Random random (5489u);

    for (int i = 0; i < 9999; ++i)
        random.nextUInt32();

    EXPECT_EQ (random.nextUInt32(), 4123659995u);
}

TEST (PulseRandom, aChanceTestTakesOneOutputAndComparesItsFloatFractionWithTheClampedProbability)
{
    const float probabilities[] = { 0.0f, 0.1f, 0.5f, 0.72f, 0.999f, 1.0f, 1.5f, -0.5f,
                                    std::numeric_limits<float>::quiet_NaN() };

    for (auto p : probabilities)
    {
        Random random (777u);
        std::mt19937 reference (777u);
        // NaN is replaced before the clamp because std::clamp would hand it back, and a comparison
        // with NaN fails even for an output of 0, which a probability of 0 accepts.
        const auto clamped = std::isnan (p) ? 0.0f : std::clamp (p, 0.0f, 1.0f);

        for (int i = 0; i < 200; ++i)
            ASSERT_EQ (random.chance (p), unitFloat (reference()) <= clamped) << "p " << p << " draw " << i;

        EXPECT_EQ (random.nextUInt32(), reference()) << "one output per test";
    }
}

TEST (PulseRandom, aUniformIntegerKeepsTheLowBitsAndRedrawsValuesAboveTheRange)
{
    // [10, 14]: the width 4 needs three bits, so kept values 5, 6 and 7 are drawn again.
    Random random (42u);
    std::mt19937 reference (42u);
    int redraws = 0;

    for (int i = 0; i < 500; ++i)
    {
        uint32_t kept;

        // An output ending in binary 101 keeps 5 and is redrawn; one ending in 100 keeps 4 and
        // yields 14.
        while ((kept = reference() & 7u) > 4u)
            ++redraws;

        ASSERT_EQ (random.uniformInt (10, 14), 10 + static_cast<int> (kept));
    }

    EXPECT_GT (redraws, 0);
    EXPECT_EQ (random.nextUInt32(), reference());
}

TEST (PulseRandom, aUniformIntegerCoversTheFullRangeAndAnEmptyRangeDrawsNothing)
{
    Random random (3u);
    bool seen[9] {};

    for (int i = 0; i < 1000; ++i)
    {
        const auto v = random.uniformInt (-4, 4);
        ASSERT_GE (v, -4);
        ASSERT_LE (v, 4);
        seen[v + 4] = true;
    }

    for (auto s : seen)
        EXPECT_TRUE (s);

    Random a (9u), b (9u);
    EXPECT_EQ (a.uniformInt (5, 5), 5);
    // Only a made the uniformInt call, so equal outputs here show that the empty range consumed
    // nothing.
    EXPECT_EQ (a.nextUInt32(), b.nextUInt32());
}

TEST (PulseRandom, aUniformRealPutsTheSecondOutputInTheHighHalf)
{
    Random random (1234u);
    std::mt19937 reference (1234u);

    for (int i = 0; i < 100; ++i)
    {
        // Two statements fix which output is the low half; inside one expression the order of the
        // two calls would be unspecified.
        const uint64_t x1 = reference();
        const uint64_t x2 = reference();
        const auto expected = static_cast<double> ((x2 << 32) | x1) * 0x1p-64;
        const auto u = random.uniformReal();

        ASSERT_EQ (u, expected);
        ASSERT_GE (u, 0.0);
        ASSERT_LE (u, 1.0);
    }
}

TEST (PulseRandom, aWeightedIndexPicksByRunningTotalAndSkipsDrawingWithoutPositiveWeight)
{
    const KSScratchVector<double> withoutPositiveWeight[] { {}, { 0.0, 0.0 }, { -1.0, -3.0 } };

    for (const auto& noWeight : withoutPositiveWeight)
    {
        Random random (5u), reference (5u);
        EXPECT_EQ (random.weightedIndex (noWeight), 0);
        EXPECT_EQ (random.nextUInt32(), reference.nextUInt32()) << "nothing drawn";
    }

    // r = total x u; the first index whose running total reaches r.
    const KSScratchVector<double> weights { 0.58, -2.0, 0.27, 0.15 };
    Random random (99u), reference (99u);
    int counts[4] {};

    for (int i = 0; i < 2000; ++i)
    {
        // The factor 1.0 is the total of the positive weights, with -2.0 counted as nothing. A u
        // of 0.7 passes 0.58 but not 0.85, so index 2 is expected.
        const auto r = 1.0 * reference.uniformReal();
        const int expected = r <= 0.58 ? 0 : (r <= 0.58 + 0.27 ? 2 : 3);
        const auto picked = random.weightedIndex (weights);
        ASSERT_EQ (picked, expected);
        ++counts[picked];
    }

    EXPECT_EQ (counts[1], 0) << "a negative weight is never picked";
    EXPECT_GT (counts[0], counts[2]);
    EXPECT_GT (counts[2], counts[3]);
}
