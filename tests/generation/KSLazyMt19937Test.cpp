#include "KSLazyMt19937.h"

#include <gtest/gtest.h>

#include <random>

TEST (KSLazyMt19937, givesStdMt19937sOutputsAndDistributionDraws)
{
    for (const std::uint32_t seed : { 0u, 1u, 5489u, 0x8DA6B343u, 0xffffffffu })
    {
        std::mt19937 reference (seed);
        KSLazyMt19937 lazy (seed);

        // Three blocks and a half, so that both wraps of the state are crossed.
        for (int i = 0; i < 624 * 3 + 300; ++i)
            ASSERT_EQ (lazy(), reference()) << "seed " << seed << ", output " << i;

        std::uniform_int_distribution<int> draw (1, 100);
        std::mt19937 reference2 (seed);
        KSLazyMt19937 lazy2 (seed);

        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_EQ (draw (lazy2), draw (reference2)) << "seed " << seed;
            ASSERT_EQ ((std::generate_canonical<double, 53> (lazy2)), (std::generate_canonical<double, 53> (reference2)));
        }
    }
}
