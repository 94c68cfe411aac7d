#include "KSLazyMt19937.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    template <typename Lazy>
    void expectStdMt19937sOutputs()
    {
        for (const std::uint32_t seed : { 0u, 1u, 5489u, 0x8DA6B343u, 0xffffffffu })
        {
            std::mt19937 reference (seed);
            Lazy lazy (seed);

            // Three blocks and a half, so that both wraps of the state are crossed.
            for (int i = 0; i < 624 * 3 + 300; ++i)
                ASSERT_EQ (lazy(), reference()) << "seed " << seed << ", output " << i;

            std::uniform_int_distribution<int> draw (1, 100);
            std::mt19937 reference2 (seed);
            Lazy lazy2 (seed);

            for (int i = 0; i < 2000; ++i)
            {
                ASSERT_EQ (draw (lazy2), draw (reference2)) << "seed " << seed;
                ASSERT_EQ ((std::generate_canonical<double, 53> (lazy2)), (std::generate_canonical<double, 53> (reference2)));
            }

            // A copy taken while the seeding is still partial goes on as the original does.
            Lazy early (seed);

            for (int i = 0; i < 10; ++i)
                early();

            auto copy = early;

            for (int i = 0; i < 700; ++i)
                ASSERT_EQ (copy(), early()) << "seed " << seed << ", output " << i;
        }
    }
}

TEST (KSLazyMt19937, givesStdMt19937sOutputsAndDistributionDraws)
{
    expectStdMt19937sOutputs<KSLazyMt19937>();
    expectStdMt19937sOutputs<KSShortLazyMt19937>();
}

TEST (KSLazyMt19937, seedingAheadTogetherAndCopiesGiveTheSameOutputs)
{
    const auto expectOutputs = [] (auto& generator, std::uint32_t seed, int count)
    {
        std::mt19937 reference (seed);

        for (int i = 0; i < count; ++i)
            ASSERT_EQ (generator(), reference()) << "seed " << seed << ", output " << i;
    };

    for (const std::uint32_t seed : { 0u, 1u, 5489u, 0xffffffffu })
    {
        // Three fresh generators seeded side by side, one of them then whole.
        KSLazyMt19937 whole (seed, KSLazyMt19937::seedLater);
        KSShortLazyMt19937 first (seed ^ 0x8DA6B343u);
        KSShortLazyMt19937 second (seed ^ 0x3B92F47Du);
        ksSeedTogether (KSShortLazyMt19937::wordsOfFirstOutput, whole, first, second);

        // A copy seeded only as far as the first output, drawn from as a short one, leaves
        // the original fresh.
        KSShortLazyMt19937 pick (whole);
        expectOutputs (pick, seed, 700);

        whole.seedAhead (KSLazyMt19937::wordCount);
        KSLazyMt19937 wholeCopy (whole);
        expectOutputs (whole, seed, 1500);
        expectOutputs (first, seed ^ 0x8DA6B343u, 700);
        expectOutputs (second, seed ^ 0x3B92F47Du, 700);

        // The block generator from the fresh words: three blocks and a half.
        KSBlockMt19937 block (wholeCopy);
        expectOutputs (block, seed, 624 * 3 + 300);

        std::uniform_int_distribution<int> draw (1, 100);
        std::mt19937 reference (seed);
        KSBlockMt19937 block2 (KSLazyMt19937 { seed });

        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (draw (block2), draw (reference)) << "seed " << seed;
    }
}
