// The model tests' counting allocator, linked into this executable too (one replacement of
// operator new per executable): a per-thread count for the threads that hold an
// EngineTestSupport::ScopedAllocationCount; OSTREL_TRACE_ALLOCATIONS=1 prints the stack of
// each counted allocation.
#include "model/ModelAllocationCounter.cpp"
