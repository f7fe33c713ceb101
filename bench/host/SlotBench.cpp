// The slot's cost on the audio path: processBlock with a trivial gain plug-in (its call guarded
// against faults) against calling the same plug-in's processReplacing directly, and the MIDI
// event queue's throughput.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/SlotLoad.h"
#include "host/MidiEventQueue.h"
#include "host/VstPlug.h"
#include "platform/LoadedLibrary.h"
#include "platform/Services.h"
#include "platform/posix/PosixDynamicLibraries.h"
#include "platform/posix/PosixFaultGuard.h"
#include "support/TestServices.h"

namespace {

struct Buffers {
    explicit Buffers(int frames)
        : left(static_cast<std::size_t>(frames), 0.25f),
          right(static_cast<std::size_t>(frames), -0.25f) {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    std::vector<float> left, right;
    float* channels[2];
};

// Services for a slot without windows: the real dynamic libraries and the fault guard that
// every plug-in call runs under, as in the program.
struct BenchServices {
    BenchServices() {
        set.use(posixDynamicLibraries());
        set.use(posixFaultGuard());
    }
    Services set = nullServices();
};

void DirectProcessReplacing(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    LoadedLibrary library;
    library.load(posixDynamicLibraries(), pluginPath("trivial_gain").c_str());
    if (!library) {
        state.SkipWithError("trivial_gain fixture missing");
        return;
    }
    auto entry = reinterpret_cast<VstPluginEntry>(library.findExport("main"));
    AEffect* effect = entry(hostCallback);
    Buffers buffers(frames);
    // The slot hands the plug-in pointer arrays of its own; do the same here.
    float* inputs[2] = {buffers.channels[0], buffers.channels[1]};
    float* outputs[2] = {buffers.channels[0], buffers.channels[1]};
    for (auto _ : state) {
        effect->processReplacing(effect, inputs, outputs, frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// A slot holding the trivial gain plug-in, prepared for blocks of up to 1024 frames, and
// buffers of the benchmark's block length; on a missing fixture it marks the run skipped.
struct GainSlot {
    explicit GainSlot(benchmark::State& state)
        : frames(static_cast<int>(state.range(0))), buffers(frames) {
        loaded = plug.loadPlugin(pluginPath("trivial_gain").c_str()) == 1;
        if (!loaded) {
            state.SkipWithError("trivial_gain fixture missing");
            return;
        }
        plug.prepareAudio(44100, 1024);
    }
    BenchServices benchServices;
    VstPlug plug{benchServices.set};
    int frames;
    Buffers buffers;
    bool loaded = false;
};

void SlotProcessBlock(benchmark::State& state) {
    GainSlot slot(state);
    if (!slot.loaded)
        return;
    for (auto _ : state) {
        slot.plug.processBlock(slot.buffers.channels, slot.buffers.channels, slot.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * slot.frames);
}

// The same block measured for the slot's load meter, as the rack cycle does: two cycle counter
// reads and the counter's update around it. The difference to SlotProcessBlock is the meter's
// cost per slot and block.
void SlotProcessBlockMetered(benchmark::State& state) {
    GainSlot slot(state);
    if (!slot.loaded)
        return;
    SlotLoadCounter counter;
    for (auto _ : state) {
        const std::uint64_t begin = readCycleCounter();
        slot.plug.processBlock(slot.buffers.channels, slot.buffers.channels, slot.frames);
        counter.record(readCycleCounter() - begin);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counter.take());
    state.SetItemsProcessed(state.iterations() * slot.frames);
}

// The same loaded slot, its plug-in called past the slot: separates the slot's own path from
// differences of set-up (buffer placement and the like).
void SlotPluginDirect(benchmark::State& state) {
    GainSlot slot(state);
    if (!slot.loaded)
        return;
    VstPlug& plug = slot.plug;
    float** channels = slot.buffers.channels;
    AEffect* effect = plug.effect.load();
    for (auto _ : state) {
        float** const inputs = plug.inputScratch.views();
        float** const outputs = plug.outputScratch.views();
        inputs[0] = outputs[0] = channels[0];
        inputs[1] = outputs[1] = channels[1];
        effect->processReplacing(effect, inputs, outputs, slot.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * slot.frames);
}

// The same plug-in called through the slot's gate alone: the guard's cost per call.
void SlotGateProcessReplacing(benchmark::State& state) {
    GainSlot slot(state);
    if (!slot.loaded)
        return;
    VstPlug& plug = slot.plug;
    float** channels = slot.buffers.channels;
    for (auto _ : state) {
        float** const inputs = plug.inputScratch.views();
        float** const outputs = plug.outputScratch.views();
        inputs[0] = outputs[0] = channels[0];
        inputs[1] = outputs[1] = channels[1];
        plug.gate().processReplacing(inputs, outputs, slot.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * slot.frames);
}

// A block that also hands the plug-in four note events queued before it.
void SlotProcessBlockWithEvents(benchmark::State& state) {
    GainSlot slot(state);
    if (!slot.loaded)
        return;
    for (auto _ : state) {
        for (unsigned char n = 60; n < 64; ++n)
            slot.plug.midiMessage(0x90, n, 100, 0);
        slot.plug.processBlock(slot.buffers.channels, slot.buffers.channels, slot.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * slot.frames);
}

VstMidiEvent noteEvent(int i) {
    VstMidiEvent event = {};
    event.type = kVstMidiType;
    event.byteSize = 24;
    event.deltaFrames = i;
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[1] = static_cast<char>(i & 0x7F);
    return event;
}

// One thread: a block's worth of events in, then out.
void MidiQueuePushPop(benchmark::State& state) {
    static MidiEventQueue queue;
    const int batch = static_cast<int>(state.range(0));
    VstMidiEvent out;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            queue.tryPush(noteEvent(i));
        for (int i = 0; i < batch; ++i)
            queue.tryPop(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

// Two threads: a producer floods, the benchmark thread drains.
void MidiQueueAcrossThreads(benchmark::State& state) {
    static MidiEventQueue queue;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        int i = 0;
        while (!stop.load(std::memory_order_relaxed))
            if (!queue.tryPush(noteEvent(i++)))
                std::this_thread::yield();
    });
    std::int64_t taken = 0;
    VstMidiEvent out;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i)
            if (queue.tryPop(out))
                ++taken;
        benchmark::DoNotOptimize(out);
    }
    stop.store(true);
    producer.join();
    queue.discardAll();
    state.SetItemsProcessed(taken);
}

} // namespace

BENCHMARK(DirectProcessReplacing)->Arg(1)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(SlotProcessBlock)->Arg(1)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(SlotPluginDirect)->Arg(1)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(SlotGateProcessReplacing)->Arg(1)->Arg(64);
BENCHMARK(SlotProcessBlockMetered)->Arg(64)->Arg(256);
BENCHMARK(SlotProcessBlockWithEvents)->Arg(64)->Arg(256);
BENCHMARK(MidiQueuePushPop)->Arg(1)->Arg(64)->Arg(512);
BENCHMARK(MidiQueueAcrossThreads);

BENCHMARK_MAIN();
