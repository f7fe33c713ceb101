// Benchmarks of whole racks through the buffer switch, serial against the automatic choice:
// sixteen ZarnSynth instances holding four notes each, sixteen ZarnGain and an empty rack, at
// 64 and 256 frames. Run it pinned to four processors; a summary of the ratios follows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/CycleCounter.h"
#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "bench/audio/BenchRack.h"
#include "bench/audio/MedianReporter.h"
#include "platform/AudioThreads.h"

namespace {

struct RackRow {
    const char* name;
    const char* plugin;
    int notes;
};

const RackRow kRacks[] = {
    {"ZarnSynth16x4voices", "ZarnSynth", 4}, {"ZarnGain16", "ZarnGain", 0}, {"Empty", "", 0}};

// Blocks run before timing starts, so that the automatic choice has settled.
constexpr int kSettlingBlocks = 400;

void rackBench(benchmark::State& state, RackRow row, ParallelMode mode) {
    BenchRackSetup setup;
    setup.frames = state.range(0);
    setup.plugin = row.plugin;
    setup.notesPerSlot = row.notes;
    setup.mode = mode;
    BenchRack bench(setup);
    if (!bench.loaded()) {
        state.SkipWithError("demo plug-in missing");
        return;
    }
    long half = 0;
    for (int n = 0; n < kSettlingBlocks; ++n, half ^= 1)
        bench.driver().fireBufferSwitch(half);
    for (auto _ : state) {
        bench.driver().fireBufferSwitch(half);
        half ^= 1;
        benchmark::ClobberMemory();
    }
    state.counters["parallel"] = chainsRunInParallel() ? 1 : 0;
    // What the slowest chain cost in the last block, on whichever thread ran it.
    std::uint32_t slowest = 0;
    for (const auto& cost : bench.rack.chainCostTicks)
        slowest = std::max(slowest, cost.load());
    state.counters["slowestChainUs"] = slowest / cycleCounterTicksPerMicrosecond();
}

std::string nameOf(const RackRow& row, const char* mode) {
    return std::string("rack/") + row.name + "/" + mode;
}

// Collects the medians (or single runs) to print parallel against serial.
class RatioReporter : public MedianReporter {
  public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nAutomatic choice / serial cycle, %d processors available\n",
                    processorCount());
        for (const RackRow& row : kRacks)
            for (int frames : {64, 256}) {
                const double serial = time(nameOf(row, "serial") + "/" + std::to_string(frames));
                const double chosen = time(nameOf(row, "automatic") + "/" + std::to_string(frames));
                if (serial > 0 && chosen > 0)
                    std::printf("  %-20s %3d frames: %8.0f ns / %8.0f ns = %.3f\n", row.name,
                                frames, chosen, serial, chosen / serial);
            }
    }
};

void registerAll() {
    for (const RackRow& row : kRacks)
        for (int frames : {64, 256}) {
            benchmark::RegisterBenchmark(nameOf(row, "serial").c_str(), rackBench, row,
                                         ParallelMode::off)
                ->Arg(frames);
            benchmark::RegisterBenchmark(nameOf(row, "automatic").c_str(), rackBench, row,
                                         ParallelMode::automatic)
                ->Arg(frames);
        }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<RatioReporter>(argc, argv, registerAll);
}
