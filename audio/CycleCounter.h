// A cheap clock for the audio path: the processor's time-stamp counter on x86, the steady
// clock elsewhere. It measures what each chain costs per block, and bounds the workers' spins.
#pragma once

#include <cstdint>

// Any thread; never blocks, allocates or (on x86) calls the system. Ticks since some start.
std::uint64_t readCycleCounter();

// Any thread; blocks for about two milliseconds the first time (the user-interface thread
// calls it before audio starts). Ticks of readCycleCounter per microsecond.
double cycleCounterTicksPerMicrosecond();

// Any thread. A hint to the processor inside a spin loop (PAUSE on x86); no system call.
void pauseProcessor();
