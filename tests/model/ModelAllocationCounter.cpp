// The counting replacement of the global allocator for ostrel_tests_model, shared with the
// engine tests: it counts only on a thread that opened an EngineTestSupport::ScopedAllocationCount.
// (The performance manager's allocation tests live in this executable rather than in
// ostrel_tests_audio, whose processor tests replace the allocator in their own way.)
#include "generation/neondrive/AllocationCounter.cpp"
