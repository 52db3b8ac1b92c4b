#include "core/Allocator.h"

namespace Velk {

// constant-initialised, so they are zero before any other static is constructed
constinit std::atomic<unsigned long long> AllocatorCounters::memory_usage { 0 };
constinit std::atomic<unsigned int> AllocatorCounters::num_allocations { 0 };

} // namespace Velk
