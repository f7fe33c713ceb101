// processBlock and midiMessage on the real-time path make no heap allocation or release and
// take no lock: this test binary interposes malloc/free, operator new/delete and
// pthread_mutex_lock and counts them while the slot runs blocks with queued events.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
// glibc's own lock entry, which it exports only under a version of its own.
int realMutexLock(pthread_mutex_t* mutex);
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
}

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> releases{0};
std::atomic<int> locks{0};

void countAllocation() {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
void countRelease(void* pointer) {
    if (pointer && counting.load(std::memory_order_relaxed))
        releases.fetch_add(1, std::memory_order_relaxed);
}
void* allocateOrDie(std::size_t size) {
    countAllocation();
    void* p = __libc_malloc(size ? size : 1);
    if (!p)
        std::abort();
    return p;
}

} // namespace

extern "C" void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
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

namespace {

struct Counts {
    int allocations, releases, locks;
};

template <typename Work> Counts countDuring(Work work) {
    allocations = releases = locks = 0;
    counting.store(true);
    work();
    counting.store(false);
    return {allocations.load(), releases.load(), locks.load()};
}

TEST(Realtime, CountersSeeAllocationsAndLocks) {
    std::mutex mutex;
    const Counts counts = countDuring([&] {
        std::lock_guard<std::mutex> lock(mutex);
        delete new int(3);
        std::free(std::malloc(16));
    });
    EXPECT_EQ(2, counts.allocations);
    EXPECT_EQ(2, counts.releases);
    EXPECT_EQ(1, counts.locks);
}

TEST(Realtime, BlocksWithQueuedEventsAllocateAndLockNothing) {
    ScopedTestServices testServices;
    for (const char* fixture : {"recorder", "accumulating", "four_in"}) {
        SCOPED_TRACE(fixture);
        RecorderLibrary recorder(fixture);
        recorder.control().numParams = 8;
        VstPlug plug;
        ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        plug.prepareAudio(48000, 256);
        recorder.resetLog();
        std::vector<float> left(256, 0.5f), right(256, -0.5f);
        float* channels[2] = {left.data(), right.data()};

        const Counts counts = countDuring([&] {
            for (int block = 0; block < 20; ++block) {
                for (int n = 0; n < 40; ++n)
                    plug.midiMessage(0x90, static_cast<unsigned char>(n), 100, 0);
                plug.midiMessage(0xB0, 3, 64, 0);
                plug.bypassed.store(block % 5 == 4);
                plug.processBlock(channels, channels, 256);
            }
        });
        EXPECT_EQ(0, counts.allocations);
        EXPECT_EQ(0, counts.releases);
        EXPECT_EQ(0, counts.locks);
        // The work was really done: 16 of the 20 blocks delivered 40 events each.
        const auto deliveries = recorder.callsOf(kRecordDispatcher, effProcessEvents);
        ASSERT_EQ(16u, deliveries.size());
        EXPECT_EQ(40, deliveries[0].numEvents);
        EXPECT_EQ(20u, recorder.callsOf(kRecordSetParameter).size());
    }
}

} // namespace
