// The counting replacement of the global allocator for ostrel_tests_model: the same malloc and
// free as the default one, plus a count on each thread that holds an
// EngineTestSupport::ScopedAllocationCount (the tests' audio threads); every other thread and
// test allocates as usual. OSTREL_TRACE_ALLOCATIONS=1 prints the stack of each counted
// allocation. (The performance manager's allocation tests live in this executable rather than
// in ostrel_tests_audio, whose processor tests replace the allocator in their own way.)
#include "generation/neondrive/AllocationCounter.h"

#if defined (_WIN32)
 #include <malloc.h>
#else
 #include <execinfo.h>
 #include <unistd.h>
#endif

#include <cstdlib>
#include <new>

namespace
{
    thread_local int* activeCounter = nullptr;

    void noteAllocation()
    {
        if (activeCounter == nullptr)
            return;

        ++*activeCounter;

        static const bool trace = std::getenv ("OSTREL_TRACE_ALLOCATIONS") != nullptr;

#if ! defined (_WIN32) // no stack printing on Windows: the count is the same
        if (trace)
        {
            auto* counter = activeCounter;
            activeCounter = nullptr;
            void* frames[24];
            const auto n = ::backtrace (frames, 24);
            [[maybe_unused]] const auto written = ::write (2, "-- allocation\n", 14);
            ::backtrace_symbols_fd (frames, n, 2);
            activeCounter = counter;
        }
#else
        (void) trace;
#endif
    }

    void* allocate (std::size_t size)
    {
        noteAllocation();

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();
        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = (size + align - 1) / align * align;

#if defined (_WIN32)
        // Windows has no aligned_alloc: aligned blocks come from _aligned_malloc and go back
        // through _aligned_free (the aligned deletes below).
        if (auto* p = ::_aligned_malloc (rounded == 0 ? align : rounded, align))
            return p;
#else
        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;
#endif

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                    { return allocate (size); }
void* operator new[] (std::size_t size)                                  { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept    { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept  { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t alignment)        { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)      { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept                                  { std::free (p); }
void operator delete[] (void* p) noexcept                                { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                     { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                   { std::free (p); }
#if defined (_WIN32)
void operator delete (void* p, std::align_val_t) noexcept                { ::_aligned_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept              { ::_aligned_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { ::_aligned_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { ::_aligned_free (p); }
#else
void operator delete (void* p, std::align_val_t) noexcept                { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept              { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace EngineTestSupport
{
    bool allocationCountingAvailable() noexcept { return true; }

    ScopedAllocationCount::ScopedAllocationCount() noexcept
        : previous (activeCounter)
    {
        activeCounter = &allocations;
    }

    ScopedAllocationCount::~ScopedAllocationCount()
    {
        activeCounter = previous;
    }
}
