// Benchmarks of the audio path: each conversion, in and out, against memcpy of the same float
// bytes at 64 and 512 frames, and the buffer switch of a rack with sixteen empty slots and
// 8 in / 8 out Int32LSB channels against the conversions it makes. A summary of the ratios
// follows the usual table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/RackState.h"
#include "audio/SampleConversion.h"
#include "bench/audio/BenchRack.h"
#include "bench/audio/MedianReporter.h"

namespace {

struct TypeRow {
    const char* name;
    ASIOSampleType type;
    std::size_t sampleBytes;
};

const TypeRow kTypes[] = {
    {"Int16LSB", ASIOSTInt16LSB, 2},     {"Int24LSB", ASIOSTInt24LSB, 3},
    {"Int32LSB", ASIOSTInt32LSB, 4},     {"Float32LSB", ASIOSTFloat32LSB, 4},
    {"Float64LSB", ASIOSTFloat64LSB, 8}, {"Int32LSB16", ASIOSTInt32LSB16, 4},
    {"Int32LSB18", ASIOSTInt32LSB18, 4}, {"Int32LSB20", ASIOSTInt32LSB20, 4},
    {"Int32LSB24", ASIOSTInt32LSB24, 4},
};

const ConversionFactors kFactors = computeConversionFactors();

// A signal that keeps every rule on its ordinary path (no saturation).
std::vector<float> signal(long frames) {
    std::vector<float> f(static_cast<std::size_t>(frames));
    for (long n = 0; n < frames; ++n)
        f[static_cast<std::size_t>(n)] = 0.9f * static_cast<float>((n * 37) % 200 - 100) / 100.0f;
    return f;
}

void memcpyFloats(benchmark::State& state) {
    const long frames = state.range(0);
    std::vector<float> source = signal(frames), destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size() * sizeof(float));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// As the buffer switch converts: with the channel's conversion chosen once, at set-up.
void convertInBench(benchmark::State& state, TypeRow row) {
    const long frames = state.range(0);
    std::vector<float> f = signal(frames);
    std::vector<unsigned char> driver(row.sampleBytes * f.size());
    convertOut(f.data(), driver.data(), row.type, frames, kFactors);
    const InputConversion conversion = chooseInputConversion(row.type, kFactors);
    for (auto _ : state) {
        convertIn(conversion, f.data(), driver.data(), frames);
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
}

void convertOutBench(benchmark::State& state, TypeRow row) {
    const long frames = state.range(0);
    std::vector<float> f = signal(frames);
    std::vector<unsigned char> driver(row.sampleBytes * f.size());
    const OutputConversion conversion = chooseOutputConversion(row.type, kFactors);
    const float* chain = f.data();
    for (auto _ : state) {
        convertMixOut(conversion, &chain, 1, driver.data(), frames);
        benchmark::DoNotOptimize(driver.data());
        benchmark::ClobberMemory();
    }
}

// Sixteen empty slots (no plug-in loaded), every chain on input and output pair 0.
BenchRackSetup emptySlots() {
    BenchRackSetup setup;
    setup.chainsOnOwnPairs = false;
    return setup;
}

void bufferSwitchFullRack(benchmark::State& state) {
    BenchRack bench(emptySlots());
    if (state.range(1) == 0) // the rack's own work without the slots at all
        bench.removePlugs();
    long half = 0;
    for (auto _ : state) {
        bench.driver().fireBufferSwitch(half);
        half ^= 1;
        benchmark::ClobberMemory();
    }
}

// What the same buffer switch spent in conversions alone before the cycle wrote its mix
// straight into the driver's buffers: the 8 inputs and 8 outputs, each from a float buffer.
void conversionsOfFullRack(benchmark::State& state) {
    BenchRack bench(emptySlots());
    const RackState& r = bench.rack;
    std::vector<float> mix(static_cast<std::size_t>(r.blockSize), 0.25f);
    long half = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 8; ++i)
            convertIn(r.inputBuffers[i], r.bufferInfos[i].buffers[half], r.inputSampleTypes[i],
                      r.blockSize, r.conversionFactors);
        for (std::size_t i = 0; i < 8; ++i)
            convertOut(mix.data(), r.bufferInfos[8 + i].buffers[half], r.outputSampleTypes[i],
                       r.blockSize, r.conversionFactors);
        half ^= 1;
        benchmark::ClobberMemory();
    }
}

// Collects the per-iteration times to print the ratios the aims are stated in.
class RatioReporter : public MedianReporter {
  public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nConversion time / memcpy time of the same float bytes (aims at 512 frames: "
                    "in below 1.1, out below 1.5); conversions in %s\n",
                    conversionInstructionSet());
        for (int frames : {64, 512}) {
            const double copy = time("memcpy/" + std::to_string(frames));
            std::printf("  memcpy %3d frames: %.1f ns\n", frames, copy);
            for (const char* direction : {"convertIn", "convertOut"}) {
                double logSum = 0;
                int count = 0;
                for (const TypeRow& row : kTypes) {
                    const double t = time(std::string(direction) + "/" + row.name + "/" +
                                          std::to_string(frames));
                    if (copy <= 0 || t <= 0)
                        continue;
                    std::printf("  %-10s %-10s %3d frames: %7.1f ns %5.2f\n", direction, row.name,
                                frames, t, t / copy);
                    logSum += std::log(t / copy);
                    ++count;
                }
                if (count > 0)
                    std::printf("  %-10s geometric mean %3d frames:       %5.2f\n", direction,
                                frames, std::exp(logSum / count));
            }
        }
        const double whole = time("bufferSwitch/16EmptySlots/8in8outInt32LSB/64/1");
        const double noSlots = time("bufferSwitch/NoSlots/8in8outInt32LSB/64/0");
        const double conversions = time("conversionsAlone/8in8outInt32LSB/64");
        if (whole > 0 && noSlots > 0 && conversions > 0)
            std::printf(
                "\nBuffer switch, 16 empty slots, 8 in / 8 out Int32LSB, 64 frames: %.1f ns "
                "(without the slots %.1f ns; converting all 8 inputs and 8 outputs alone "
                "%.1f ns)\n",
                whole, noSlots, conversions);
    }
};

void registerAll() {
    for (int frames : {64, 512}) {
        benchmark::RegisterBenchmark("memcpy", memcpyFloats)->Arg(frames);
        for (const TypeRow& row : kTypes) {
            benchmark::RegisterBenchmark((std::string("convertIn/") + row.name).c_str(),
                                         convertInBench, row)
                ->Arg(frames);
            benchmark::RegisterBenchmark((std::string("convertOut/") + row.name).c_str(),
                                         convertOutBench, row)
                ->Arg(frames);
        }
    }
    benchmark::RegisterBenchmark("bufferSwitch/16EmptySlots/8in8outInt32LSB", bufferSwitchFullRack)
        ->Args({64, 1});
    benchmark::RegisterBenchmark("bufferSwitch/NoSlots/8in8outInt32LSB", bufferSwitchFullRack)
        ->Args({64, 0});
    benchmark::RegisterBenchmark("conversionsAlone/8in8outInt32LSB", conversionsOfFullRack)
        ->Arg(64);
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<RatioReporter>(argc, argv, registerAll);
}
