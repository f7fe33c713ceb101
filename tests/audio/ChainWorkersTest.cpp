// The chain workers' hand-over: each chain always on its own thread, every posted job done
// before the wait returns, parked workers woken by a post, the driver thread's floating-point
// modes carried over, and an end that does not wait out a spin.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>

#include "audio/ChainWorkers.h"
#include "audio/CycleCounter.h"

namespace {

// What the jobs of one test saw; plain fields, published to the posting thread by the wait.
struct JobLog {
    std::thread::id threadOf[4];
    bool sameThreadEachTime[4] = {true, true, true, true};
    int runs[4] = {};
    std::uint32_t sseModes[4] = {};
};
JobLog logOf;

void recordJob(int chain) {
    const std::thread::id self = std::this_thread::get_id();
    if (logOf.runs[chain] > 0 && logOf.threadOf[chain] != self)
        logOf.sameThreadEachTime[chain] = false;
    logOf.threadOf[chain] = self;
    ++logOf.runs[chain];
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    std::uint32_t mode = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mode));
    logOf.sseModes[chain] = mode;
#endif
}

std::uint64_t ticksOf(double microseconds) {
    return static_cast<std::uint64_t>(microseconds * cycleCounterTicksPerMicrosecond());
}

class ChainWorkersTest : public ::testing::Test {
  protected:
    void SetUp() override { logOf = JobLog{}; }
};

TEST_F(ChainWorkersTest, EachChainRunsOnItsOwnThreadAndIsDoneWhenTheWaitReturns) {
    // Spins of a microsecond: most posts find the worker parked and must wake it.
    for (double spin : {1.0, 200000.0}) {
        logOf = JobLog{};
        ChainWorkers workers(recordJob, ticksOf(spin));
        ASSERT_TRUE(workers.running());
        for (int block = 0; block < 300; ++block) {
            // Only the chains with work are posted: chain 2 only every third block.
            for (int chain = 1; chain <= 3; ++chain)
                if (chain != 2 || block % 3 == 0)
                    workers.post(chain);
            workers.waitForPosted();
            ASSERT_EQ(logOf.runs[1], block + 1) << "spin " << spin;
            ASSERT_EQ(logOf.runs[2], block / 3 + 1) << "spin " << spin;
            ASSERT_EQ(logOf.runs[3], block + 1) << "spin " << spin;
        }
        std::set<std::thread::id> threads{std::this_thread::get_id()};
        for (int chain = 1; chain <= 3; ++chain) {
            EXPECT_TRUE(logOf.sameThreadEachTime[chain]) << chain;
            threads.insert(logOf.threadOf[chain]);
        }
        EXPECT_EQ(threads.size(), 4u) << "three workers beside the posting thread";
        EXPECT_EQ(logOf.runs[0], 0);
    }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
TEST_F(ChainWorkersTest, JobsRunWithThePostingThreadsFloatingPointModes) {
    ChainWorkers workers(recordJob, ticksOf(1000.0));
    std::uint32_t saved = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(saved));
    constexpr std::uint32_t kControl = 0xFFC0u;
    // Flush-to-zero and denormals-are-zero, then rounding toward zero, then back.
    for (std::uint32_t extra : {0x8040u, 0x6000u, 0x0000u}) {
        const std::uint32_t mode = (saved & ~0xE040u) | extra;
        __asm__ __volatile__("ldmxcsr %0" : : "m"(mode));
        for (int chain = 1; chain <= 3; ++chain)
            workers.post(chain);
        workers.waitForPosted();
        for (int chain = 1; chain <= 3; ++chain)
            EXPECT_EQ(logOf.sseModes[chain] & kControl, mode & kControl) << chain;
    }
    __asm__ __volatile__("ldmxcsr %0" : : "m"(saved));
}
#endif

// Workers that would spin for an hour, and workers parked long ago: both end at once. (Were
// the end to wait out the spin, the test would run into its time limit.)
TEST_F(ChainWorkersTest, EndingDoesNotWaitForASpinToRunOut) {
    {
        ChainWorkers spinning(recordJob, ticksOf(3600e6));
        spinning.post(1);
        spinning.waitForPosted();
    }
    {
        ChainWorkers parked(recordJob, ticksOf(1.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(logOf.runs[1], 1);
}

} // namespace
