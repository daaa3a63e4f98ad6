// Counts heap allocations, so that a test can show that a call makes none.
// The replaced operators only add the counter; allocation is unchanged. They
// live in their own file so that the compiler never sees them inlined beside
// the library's deallocations.

#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

namespace TessarelImpl::test {
long allocationCount() { return g_allocations.load(); }
}  // namespace TessarelImpl::test

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
