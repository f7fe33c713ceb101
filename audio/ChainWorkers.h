// The worker threads that run chains 1 to 3 while the driver's thread runs chain 0: a
// spin-then-park hand-over with no lock, no allocation and no system call while they spin.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/AudioThreads.h"

class ChainWorkers {
  public:
    // Runs chain `chain` (1 to kWorkers) of the cycle; called on that chain's own worker.
    using Job = void (*)(int chain);
    static constexpr int kWorkers = 3;

    // UI thread; allocates. Starts one worker per chain 1 to 3. An idle worker spins for
    // `spinTicks` of the cycle counter, then parks on its event until the next job.
    ChainWorkers(Job job, std::uint64_t spinTicks);
    // UI thread, once no buffer switch is inside the cycle. Ends the workers: a spinning one
    // leaves at once, a parked one is woken to leave.
    ~ChainWorkers();
    // UI thread. Whether every worker was started.
    bool running() const { return running_; }

    // Driver thread. Hands chain `chain` (1 to 3) to its worker, with the driver thread's
    // floating-point modes; signals its event only when it has parked.
    void post(int chain);
    // Driver thread. Returns once every chain posted since the last call has finished; spins
    // (yielding the processor between looks only once a worker is later than the spin time).
    void waitForPosted();

    ChainWorkers(const ChainWorkers&) = delete;
    ChainWorkers& operator=(const ChainWorkers&) = delete;

  private:
    // The processor's floating-point modes (SSE control and status, the x87 control word),
    // handed with each job so that a chain rounds and flushes exactly as on the driver thread.
    struct FloatModes {
        std::uint32_t sse = 0;
        std::uint16_t x87 = 0;
    };
    // One worker; a cache line of its own, so that the spins do not share one.
    struct alignas(64) Worker {
        // Hand-over with post: the number of the latest job (written by the driver thread) and
        // of the last finished one (written by the worker).
        std::atomic<std::uint32_t> posted{0};
        std::atomic<std::uint32_t> finished{0};
        // Set by the worker before it looks at `posted` a last time and waits: post signals
        // the event only when it sees this set.
        std::atomic<bool> parked{false};
        FloatModes modes; // written before `posted`, read after it
        int chain = 0;
        ChainWorkers* owner = nullptr;
        WakeEvent wake;
        std::unique_ptr<AudioWorkerThread> thread;
    };

    static void run(void* worker);
    void work(Worker& w);
    bool awaitJob(Worker& w, std::uint32_t seen, std::uint32_t& job);
    static FloatModes currentFloatModes();
    static void applyFloatModes(const FloatModes& modes);

    Job job_;
    std::uint64_t spinTicks_;
    // Set once by the destructor; every worker leaves when it sees it.
    std::atomic<bool> quit_{false};
    bool running_ = false;
    unsigned pending_ = 0; // driver thread: the workers posted since the last wait
    Worker workers_[kWorkers];
};
