// The process-wide replacements of the allocator and the mutex lock behind AllocationCounter.h:
// each forwards to glibc's own entry and counts the call while counting is on.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>

extern "C" {
// Takes over the heap and mutex entry points of the process and tallies their use in shared
// atomics. The wrappers call glibc's internal functions and never each other, so one new counts
// once and nothing recurses. Starting zeroes the tallies before raising the flag; stopping lowers
// the flag before reading them.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
// glibc's own lock entry, which it exports only under a version of its own.
int realMutexLock(pthread_mutex_t* mutex);
// Binds realMutexLock to glibc's versioned symbol; calling pthread_mutex_lock from the wrapper
// would come straight back to the wrapper.
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
}

namespace {

// Constant-initialized, so the flag already reads false for allocations made before static
// constructors run.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> releases{0};
std::atomic<int> locks{0};

void countAllocation() {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
// Freeing null releases nothing, so it is not counted.
void countRelease(void* pointer) {
    if (pointer && counting.load(std::memory_order_relaxed))
        releases.fetch_add(1, std::memory_order_relaxed);
}
// Aborts on failure instead of throwing or returning null, so the nothrow forms never give null
// either. Size 0 asks for one byte, because operator new must return a non-null pointer even then.
void* allocateOrDie(std::size_t size) {
    countAllocation();
    void* p = __libc_malloc(size ? size : 1);
    if (!p)
        std::abort();
    return p;
}

} // namespace

void startCountingAllocations() {
    allocations = releases = locks = 0;
    counting.store(true);
}

AllocationCounts stopCountingAllocations() {
    counting.store(false);
    return {allocations.load(), releases.load(), locks.load()};
}

extern "C" void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
// Counts as one allocation and no release, whether the block is moved, resized in place or freed.
extern "C" void* realloc(void* pointer, std::size_t size) {
    countAllocation();
    return __libc_realloc(pointer, size);
}
extern "C" void free(void* pointer) {
    countRelease(pointer);
    __libc_free(pointer);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (counting.load(std::memory_order_relaxed))
        locks.fetch_add(1, std::memory_order_relaxed);
    return realMutexLock(mutex);
}

void* operator new(std::size_t size) {
    return allocateOrDie(size);
}
void* operator new[](std::size_t size) {
    return allocateOrDie(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrDie(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrDie(size);
}
void operator delete(void* pointer) noexcept {
    countRelease(pointer);
    __libc_free(pointer);
}
void operator delete[](void* pointer) noexcept {
    countRelease(pointer);
    __libc_free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    countRelease(pointer);
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    countRelease(pointer);
    __libc_free(pointer);
}
