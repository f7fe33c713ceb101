// Benchmarks of whole racks through the buffer switch, serial against the automatic choice:
// sixteen ZarnSynth instances holding four notes each, sixteen ZarnGain and an empty rack, at
// 64 and 256 frames. Run it pinned to four processors; a summary of the ratios follows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/RackCycle.h"
#include "bench/audio/BenchRack.h"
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
}

std::string nameOf(const RackRow& row, const char* mode) {
    return std::string("rack/") + row.name + "/" + mode;
}

// Collects the medians (or single runs) to print parallel against serial.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_[run.run_name.str()]))
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            if (median)
                medians_[run.run_name.str()] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }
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

  private:
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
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
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
