#include "KSScratchArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace
{
    /** A key to sort by and the place the element started at, which tells whether equal
        keys kept their order.
    */
    using Element = std::pair<int, int>;

    bool byKey (const Element& a, const Element& b)  { return a.first < b.first; }

    std::vector<Element> withPlaces (const std::vector<int>& keys)
    {
        std::vector<Element> elements;

        for (std::size_t i = 0; i < keys.size(); ++i)
            elements.emplace_back (keys[i], (int) i);

        return elements;
    }
}

// The generators' riffs depend on the order of equal elements, so the sort must give exactly
// what std::stable_sort gives, whatever shortcut it takes: lists in order, nearly in order,
// runs already in order side by side (two of them take one merge), many equal keys, lengths
// around the run size.
TEST (KSStableSort, givesWhatStdStableSortGives)
{
    std::mt19937 random (17);
    std::vector<std::vector<int>> cases;

    for (const int n : { 0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 384 })
    {
        std::vector<int> keys ((std::size_t) n);

        std::iota (keys.begin(), keys.end(), 0);
        cases.push_back (keys);                                         // in order
        cases.emplace_back (keys.rbegin(), keys.rend());                // reversed

        for (auto& k : keys)
            k = (int) (random() % 5);

        cases.push_back (keys);                                         // many equal keys

        std::iota (keys.begin(), keys.end(), 0);

        for (std::size_t i = 1; i + 1 < keys.size(); i += 7)
            std::swap (keys[i], keys[i + 1]);

        cases.push_back (keys);                                         // nearly in order

        for (auto& k : keys)
            k = (int) (random() % 1000);

        cases.push_back (keys);                                         // shuffled

        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = (int) (i % 40);

        cases.push_back (keys);                                         // runs in order, side by side

        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = i < keys.size() / 2 ? (int) i : (int) (i - keys.size() / 2) * 2;

        cases.push_back (keys);                                         // two runs in order, equal keys across them
    }

    for (const auto& keys : cases)
    {
        auto expected = withPlaces (keys);
        auto sorted = expected;
        std::stable_sort (expected.begin(), expected.end(), byKey);
        ksStableSort (sorted.begin(), sorted.end(), byKey);
        ASSERT_EQ (sorted, expected) << keys.size() << " elements";
    }
}
