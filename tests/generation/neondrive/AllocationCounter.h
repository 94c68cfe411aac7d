#pragma once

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
} // namespace EngineTestSupport
