#include "AllocationFailures.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t allocationsBeforeFailure = 0;
thread_local bool failed = false;

void* allocate(std::size_t size) {
    if (allocationsBeforeFailure != 0 && --allocationsBeforeFailure == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

namespace vexa::testing {

void failAllocationAfter(std::size_t count) {
    allocationsBeforeFailure = count;
    failed = false;
}

bool allocationFailed() { return failed; }

} // namespace vexa::testing

// The replacements (the aligned forms keep the library's own, which pair among themselves).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
