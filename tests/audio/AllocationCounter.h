#pragma once

namespace audiotest
{
    /** Counts the heap allocations the constructing thread makes while it lives: operator
        new and, outside the address-sanitizer build, malloc, calloc and realloc too (JUCE's
        containers allocate with the C functions). The replacements live in
        KSProcessorAllocationTest.cpp, once for the whole executable; other threads are not
        counted. OSTREL_ABORT_ON_ALLOCATION=<n> aborts at the n-th counted allocation.
    */
    struct AllocationCounter
    {
        AllocationCounter();
        ~AllocationCounter();

        /** The host's own work between blocks is not counted. */
        void pause();
        void resume();

        long count() const;

        AllocationCounter (const AllocationCounter&) = delete;
        AllocationCounter& operator= (const AllocationCounter&) = delete;
    };
}
