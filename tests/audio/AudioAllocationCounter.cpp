// The counting replacement of the global allocator, shared with the engine tests: it counts
// only on a thread that opened an EngineTestSupport::ScopedAllocationCount.
#include "generation/neondrive/AllocationCounter.cpp"
