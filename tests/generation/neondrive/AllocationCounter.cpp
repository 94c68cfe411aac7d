#include "generation/neondrive/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Only the thread that opened a scope counts; other threads allocate as usual.
thread_local int* activeCounter = nullptr;
} // namespace

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)

// A replacement of the global allocator for this test executable: the same malloc and free as
// the default one, plus the count. Every other test in the executable sees no difference.
void* operator new (std::size_t size)
{
    if (activeCounter != nullptr)
        ++*activeCounter;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return ::operator new (size);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace EngineTestSupport
{
bool allocationCountingAvailable() noexcept { return true; }
} // namespace EngineTestSupport

#else

namespace EngineTestSupport
{
bool allocationCountingAvailable() noexcept { return false; }
} // namespace EngineTestSupport

#endif

namespace EngineTestSupport
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
    : previous (activeCounter)
{
    activeCounter = &allocations;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    activeCounter = previous;
}
} // namespace EngineTestSupport
