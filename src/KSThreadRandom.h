#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>

/** A juce::Random of the calling thread's own, for code that any thread runs (the audio
    thread among them).

    The thread keeps only its generator's seed, in plain thread-local values: a thread-local
    object with a destructor (juce::Random has one in debug builds, its leak detector) is
    registered with the C++ runtime at its first use on each thread, and that registration
    allocates. A host may start its audio callback on a new thread at any time, so the first
    draw on a thread must not allocate. The first draw seeds the thread's generator randomly.
*/
namespace KSThreadRandom
{
    namespace detail
    {
        // Plain values: no constructor or destructor runs for a thread that touches them.
        inline thread_local std::int64_t seed = 0;
        inline thread_local bool seeded = false;
    }

    /** Returns draw (random) for the calling thread's generator, which carries on where the
        thread's last draw left it.
    */
    template <typename Draw>
    auto draw (Draw&& drawFrom)
    {
        juce::Random random = detail::seeded ? juce::Random (detail::seed) : juce::Random();

        struct KeepSeed
        {
            juce::Random& random;
            ~KeepSeed()
            {
                detail::seed = random.getSeed();
                detail::seeded = true;
            }
        } keep { random };

        return std::forward<Draw> (drawFrom) (random);
    }
}
