// The counting allocator of the engine tests, linked into this executable too (one
// replacement of operator new per executable).
#include "generation/neondrive/AllocationCounter.cpp"
