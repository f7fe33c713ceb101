// The user-interface side of the slot load meters: a second of samples per slot, and the
// length of a block in cycle counter ticks.
#include "audio/SlotLoad.h"

void SlotLoadMeter::add(const LoadSample& sample) {
    samples_[next_] = sample;
    next_ = (next_ + 1) % kSamples;
}

LoadShare SlotLoadMeter::share(double periodTicks) const {
    LoadShare share;
    if (periodTicks <= 0.0)
        return share;
    double ticks = 0.0;
    double blocks = 0.0;
    std::uint32_t peak = 0;
    for (const LoadSample& sample : samples_) {
        ticks += static_cast<double>(sample.ticks);
        blocks += sample.blocks;
        if (sample.peak > peak)
            peak = sample.peak;
    }
    if (blocks > 0.0)
        share.average = ticks / blocks / periodTicks;
    share.peak = peak / periodTicks;
    return share;
}

double blockPeriodTicks(double ticksPerSecond, std::int32_t blockSize, double sampleRate) {
    if (ticksPerSecond <= 0.0 || blockSize <= 0 || sampleRate <= 0.0)
        return 0.0;
    return ticksPerSecond * blockSize / sampleRate;
}
