// The time-stamp counter where the processor has one, measured once against the steady clock.
#include "audio/CycleCounter.h"

#include <chrono>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define ZARN_TIME_STAMP_COUNTER 1
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <x86intrin.h>
#endif
#endif

std::uint64_t readCycleCounter() {
#if ZARN_TIME_STAMP_COUNTER
    return __rdtsc();
#else
    // Dividing by one nanosecond gives a plain count whatever the clock's own period, which
    // matches the fixed 1000 ticks per microsecond below.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch() /
                                      std::chrono::nanoseconds(1));
#endif
}

namespace {

// Counts ticks across a busy wait of at least 2 ms: 6,000,000 ticks in 2000 microseconds give
// 3000.
double measureTicksPerMicrosecond() {
#if ZARN_TIME_STAMP_COUNTER
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::uint64_t ticks = readCycleCounter();
    Clock::time_point now;
    do
        now = Clock::now();
    while (now - start < std::chrono::milliseconds(2));
    // Uses the time really elapsed, so overshooting the 2 ms does not skew the rate.
    const double micros = std::chrono::duration<double, std::micro>(now - start).count();
    const double rate = static_cast<double>(readCycleCounter() - ticks) / micros;
    // A counter that did not advance gets a nonzero rate instead.
    return rate > 0 ? rate : 1000.0;
#else
    return 1000.0; // nanoseconds
#endif
}

} // namespace

double cycleCounterTicksPerMicrosecond() {
    // Measured on the first call only; threads arriving meanwhile wait for that result.
    static const double rate = measureTicksPerMicrosecond();
    return rate;
}

void pauseProcessor() {
#if ZARN_TIME_STAMP_COUNTER
    _mm_pause();
#endif
}
