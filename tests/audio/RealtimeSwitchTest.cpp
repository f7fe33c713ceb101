// The buffer switch makes no heap allocation or release and takes no lock: this test binary
// interposes malloc/free, operator new/delete and pthread_mutex_lock and counts them while a
// full rack (every sample type, sixteen slots, some holding plug-ins) runs buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>

#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"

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

TEST(RealtimeSwitch, CountersSeeAllocationsAndLocks) {
    std::mutex mutex;
    const Counts counts = countDuring([&] {
        std::lock_guard<std::mutex> lock(mutex);
        delete new int(3);
    });
    EXPECT_EQ(1, counts.allocations);
    EXPECT_EQ(1, counts.releases);
    EXPECT_EQ(1, counts.locks);
}

TEST(RealtimeSwitch, BuffersOfAFullRackAllocateAndLockNothing) {
    RackTestRig rig;
    RecorderLibrary recorder("recorder");
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(recorder.valid() && gain.valid());
    std::unique_ptr<VstPlug> plugs[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) {
        plugs[s] = std::make_unique<VstPlug>();
        rack().slotPlugs[s] = plugs[s].get();
    }
    ASSERT_NE(plugs[0]->loadPlugin(recorder.path().c_str()), 0);
    ASSERT_NE(plugs[5]->loadPlugin(gain.path().c_str()), 0);
    ASSERT_NE(plugs[10]->loadPlugin(gain.path().c_str()), 0);
    plugs[10]->bypassed = true;
    for (int k = 0; k < kChainCount; ++k) {
        rack().chainInputPair[k] = k % 3;
        rack().chainOutputPair[k] = (k + 1) % 4;
    }
    rack().chainInputMuted[3] = 1;

    FakeAsioConfig c;
    c.inputs = 7;
    c.outputs = 9;
    c.inputTypes = {ASIOSTInt16LSB,
                    ASIOSTInt24LSB,
                    ASIOSTInt32LSB,
                    ASIOSTFloat32LSB,
                    ASIOSTFloat64LSB,
                    ASIOSTInt32LSB20,
                    13};
    c.outputTypes = {ASIOSTInt32LSB24, ASIOSTInt16MSB,   ASIOSTInt24MSB,
                     ASIOSTInt32LSB,   ASIOSTFloat64LSB, ASIOSTFloat32MSB,
                     ASIOSTInt32LSB18, ASIOSTInt32LSB16, 40};
    c.minimumSize = 96;
    FakeAsioDriver& driver = rig.choose(c);
    startAudio();
    ASSERT_TRUE(rack().audioRunning.load());
    recorder.resetLog();

    const Counts counts = countDuring([&] {
        for (int buffer = 0; buffer < 40; ++buffer) {
            if (buffer == 20)
                rack().chainOutputPair[0] = 2; // a routing change between buffers
            driver.fireBufferSwitch(buffer % 2);
        }
    });
    EXPECT_EQ(0, counts.allocations);
    EXPECT_EQ(0, counts.releases);
    EXPECT_EQ(0, counts.locks);
    // The work was really done.
    EXPECT_EQ(40, driver.outputReadyCount.load());
    EXPECT_EQ(40u, recorder.callsOf(kRecordProcessReplacing).size());

    stopAudio();
    for (VstPlug*& plug : rack().slotPlugs)
        plug = nullptr;
    for (auto& plug : plugs)
        plug.reset();
}

} // namespace
