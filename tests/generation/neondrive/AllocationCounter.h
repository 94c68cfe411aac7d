#pragma once

#include <thread>

namespace EngineTestSupport
{
/** False in sanitizer builds, where the sanitizer owns the global allocator and the
    counting replacement of operator new is not compiled. */
bool allocationCountingAvailable() noexcept;

/** Counts the global operator new calls made on the constructing thread while it lives. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    int count() const noexcept { return allocations; }

private:
    int allocations = 0;
    int* previous = nullptr;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;
};

/** Runs work on a thread of its own (standing for the audio thread, not the message thread)
    with a counter armed for all of it, and returns the allocations it made.
*/
template <typename Work>
long allocationsOnAudioThread (Work&& work)
{
    long count = 0;

    std::thread audio ([&]
    {
        const ScopedAllocationCount counter;
        work();
        count = counter.count();
    });

    audio.join();
    return count;
}
} // namespace EngineTestSupport
