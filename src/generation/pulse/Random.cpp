#include "KSScratchArena.h"
#include "generation/pulse/Random.h"

#include <algorithm>

namespace MidiRiffEngine
{

Random::Random (uint32_t seed) noexcept
    : engine (KSLazyMt19937 (seed))
{
}

Random::Random (const KSLazyMt19937& fresh) noexcept
    : engine (fresh)
{
}

double Random::uniformReal() noexcept
{
    const auto x1 = nextUInt32();
    const auto x2 = nextUInt32();

    // x2 * 2^32 is exact in a double, so the sum is rounded once, exactly as converting the
    // 64-bit value would be.
    return (static_cast<double> (x2) * 4294967296.0 + static_cast<double> (x1)) * 0x1p-64;
}

int Random::weightedIndex (const KSScratchVector<double>& weights) noexcept
{
    double total = 0.0;

    for (auto w : weights)
        total += std::max (w, 0.0);

    if (weights.empty() || ! (total > 0.0))
        return 0;

    const auto r = total * uniformReal();
    double running = 0.0;

    for (size_t i = 0; i < weights.size(); ++i)
    {
        running += std::max (weights[i], 0.0);

        if (running >= r)
            return static_cast<int> (i);
    }

    return static_cast<int> (weights.size() - 1);
}

} // namespace MidiRiffEngine
