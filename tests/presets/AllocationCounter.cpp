// The counting allocator of the engine tests, compiled into this executable too.
#include "generation/neondrive/AllocationCounter.cpp"
