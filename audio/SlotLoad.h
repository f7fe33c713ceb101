// Slot load meters: the audio thread adds each slot's block time, read from the cycle counter
// that also measures the chains' cost (no system call), to a counter per slot; the
// user-interface thread takes the counters every 40 ms and shows each slot's average and peak
// share of the block period over the last second.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/CycleCounter.h"

struct LoadSample {
    std::uint64_t ticks = 0; // the sum of the blocks' times
    std::uint32_t blocks = 0;
    std::uint32_t peak = 0; // the longest block
};

class SlotLoadCounter {
  public:
    // Audio thread (the driver's or a chain worker's); never allocates, locks or blocks. A
    // measurement, not a change of the rack: callable on a const record.
    void record(std::uint64_t ticks) const {
        const std::uint32_t block =
            ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ticks);
        ticks_.fetch_add(ticks, std::memory_order_relaxed);
        blocks_.fetch_add(1, std::memory_order_relaxed);
        std::uint32_t peak = peak_.load(std::memory_order_relaxed);
        while (block > peak &&
               !peak_.compare_exchange_weak(peak, block, std::memory_order_relaxed)) {
        }
    }
    // UI thread: what was recorded since the last call.
    LoadSample take() {
        LoadSample sample;
        sample.ticks = ticks_.exchange(0, std::memory_order_relaxed);
        sample.blocks = blocks_.exchange(0, std::memory_order_relaxed);
        sample.peak = peak_.exchange(0, std::memory_order_relaxed);
        return sample;
    }

  private:
    mutable std::atomic<std::uint64_t> ticks_{0};
    mutable std::atomic<std::uint32_t> blocks_{0};
    mutable std::atomic<std::uint32_t> peak_{0};
};

struct LoadShare {
    double average = 0.0; // of the block period, 1.0 = all of it
    double peak = 0.0;
    bool overloading() const { return peak > 1.0; }
};

// UI thread: the last second of one slot's samples, one every 40 ms.
class SlotLoadMeter {
  public:
    static constexpr int kSamples = 25;
    void add(const LoadSample& sample);
    // With the period of one block in counter ticks; zero shares for no period or no block.
    LoadShare share(double periodTicks) const;

  private:
    LoadSample samples_[kSamples] = {};
    int next_ = 0;
};

// The length of one block in counter ticks.
double blockPeriodTicks(double ticksPerSecond, std::int32_t blockSize, double sampleRate);
