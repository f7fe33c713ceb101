// The demo plug-ins' audio path allocates nothing: every operator new in the process is counted
// while events and blocks (of announced and of longer lengths) go through each plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "DemoPluginHost.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* counted(std::size_t size) {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        std::abort(); // the tests throw nothing; running out here ends the test run
    return p;
}
} // namespace

// The plug-ins are loaded into this process, so their operator new is this one.
void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using demotest::DemoPlugin;

// Sends prepared events and processes one block in place, counting what the plug-in allocates.
long allocationsInBlock(DemoPlugin& plugin, VstEvents* events, float* left, float* right,
                        int frames) {
    float* channels[2] = {left, right};
    allocations.store(0);
    counting.store(true);
    if (events != nullptr)
        plugin.dispatch(effProcessEvents, 0, 0, events);
    plugin.effect->processReplacing(plugin.effect, channels, channels, frames);
    plugin.setParameter(1, 0.3f);
    counting.store(false);
    return allocations.load();
}

TEST(DemoPluginsRealtime, ProcessingAndEventsAllocateNothing) {
    // Events for a whole chord and its release, built before counting starts.
    std::vector<VstMidiEvent> midi;
    for (int i = 0; i < 20; ++i) {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = i * 37;
        e.midiData[0] = static_cast<char>(i < 17 ? 0x90 : 0x80);
        e.midiData[1] = static_cast<char>(40 + (i < 17 ? i : i - 17));
        e.midiData[2] = 100;
        midi.push_back(e);
    }
    std::vector<unsigned char> block(sizeof(VstEvents) + midi.size() * sizeof(VstEvent*));
    VstEvents* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = static_cast<VstInt32>(midi.size());
    for (std::size_t i = 0; i < midi.size(); ++i)
        events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);

    std::vector<float> left(8192, 0.1f), right(8192, -0.1f);
    for (const char* name : {"ZarnGain", "ZarnSynth", "ZarnDelay"}) {
        DemoPlugin plugin(name);
        ASSERT_TRUE(plugin.loaded());
        plugin.prepare(48000, 256);
        const bool synth = (plugin.effect->flags & effFlagsIsSynth) != 0;
        for (int frames : {256, 1, 77, 8192, 256}) // 8192: longer than announced
            EXPECT_EQ(allocationsInBlock(plugin, synth ? events : nullptr, left.data(),
                                         right.data(), frames),
                      0)
                << name << ", block of " << frames;
        // Re-preparing at the same rate, as the host does on the audio thread for a longer block.
        allocations.store(0);
        counting.store(true);
        plugin.prepare(48000, 8192);
        counting.store(false);
        EXPECT_EQ(allocations.load(), 0) << name << " allocated when re-prepared at the same rate";
    }
}

} // namespace
