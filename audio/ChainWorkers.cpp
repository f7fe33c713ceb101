// The chain workers' hand-over. post stores the job's number and then looks at `parked`; the
// worker stores `parked` and then looks at the number again before it waits. Both pairs are
// sequentially consistent, so at least one side sees the other: either the worker finds the
// job and does not wait, or post sees it parked and signals its event.
#include "audio/ChainWorkers.h"

#include "audio/CycleCounter.h"
#include "platform/Threads.h"

// The modes are read and written with the instructions themselves under GCC and Clang, which
// need no SSE code generation for the file (the 32-bit core is built without it).
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define ZARN_X86_FLOAT_MODES 1
#endif

ChainWorkers::ChainWorkers(Job job, std::uint64_t spinTicks) : job_(job), spinTicks_(spinTicks) {
    running_ = true;
    for (int i = 0; i < kWorkers; ++i) {
        Worker& w = workers_[i];
        w.chain = i + 1;
        w.owner = this;
        w.thread = std::make_unique<AudioWorkerThread>(run, &w);
        running_ = running_ && w.thread->started();
    }
}

ChainWorkers::~ChainWorkers() {
    quit_.store(true);
    for (Worker& w : workers_)
        w.wake.signal();
    for (Worker& w : workers_)
        w.thread.reset();
}

void ChainWorkers::post(int chain) {
    Worker& w = workers_[chain - 1];
    w.modes = currentFloatModes();
    w.posted.store(w.posted.load(std::memory_order_relaxed) + 1);
    if (w.parked.load())
        w.wake.signal();
    pending_ |= 1u << (chain - 1);
}

void ChainWorkers::waitForPosted() {
    for (int i = 0; i < kWorkers; ++i) {
        if (!(pending_ & (1u << i)))
            continue;
        Worker& w = workers_[i];
        const std::uint32_t job = w.posted.load(std::memory_order_relaxed);
        // A worker still busy after the spin time (two block periods) has not been given a
        // processor: from then on the wait lets the system run it.
        const std::uint64_t start = readCycleCounter();
        while (w.finished.load(std::memory_order_acquire) != job) {
            if (readCycleCounter() - start < spinTicks_)
                pauseProcessor();
            else
                yieldProcessor();
        }
    }
    pending_ = 0;
}

void ChainWorkers::run(void* worker) {
    Worker& w = *static_cast<Worker*>(worker);
    w.owner->work(w);
}

void ChainWorkers::work(Worker& w) {
    std::uint32_t seen = 0;
    std::uint32_t job = 0;
    while (awaitJob(w, seen, job)) {
        seen = job;
        applyFloatModes(w.modes);
        job_(w.chain);
        w.finished.store(job, std::memory_order_release);
    }
}

// Spins for spinTicks_ looking for a job, then parks; false once the workers are to end.
bool ChainWorkers::awaitJob(Worker& w, std::uint32_t seen, std::uint32_t& job) {
    for (;;) {
        const std::uint64_t start = readCycleCounter();
        do {
            if (quit_.load(std::memory_order_relaxed))
                return false;
            job = w.posted.load(std::memory_order_acquire);
            if (job != seen)
                return true;
            pauseProcessor();
        } while (readCycleCounter() - start < spinTicks_);
        w.parked.store(true);
        job = w.posted.load();
        if (job == seen && !quit_.load())
            w.wake.wait();
        w.parked.store(false, std::memory_order_relaxed);
    }
}

ChainWorkers::FloatModes ChainWorkers::currentFloatModes() {
    FloatModes modes;
#if ZARN_X86_FLOAT_MODES
    __asm__ __volatile__("stmxcsr %0" : "=m"(modes.sse));
    __asm__ __volatile__("fnstcw %0" : "=m"(modes.x87));
#endif
    return modes;
}

void ChainWorkers::applyFloatModes(const FloatModes& modes) {
#if ZARN_X86_FLOAT_MODES
    // Only the control bits: the status flags a chain raises are its own.
    constexpr std::uint32_t kSseControl = 0xFFC0u;
    FloatModes own = currentFloatModes();
    if ((own.sse & kSseControl) != (modes.sse & kSseControl)) {
        own.sse = (own.sse & ~kSseControl) | (modes.sse & kSseControl);
        __asm__ __volatile__("ldmxcsr %0" : : "m"(own.sse));
    }
    if (own.x87 != modes.x87)
        __asm__ __volatile__("fldcw %0" : : "m"(modes.x87));
#else
    (void)modes;
#endif
}
