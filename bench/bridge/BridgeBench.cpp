// The plug-in bridge's cost per block under Wine: ZarnGain in a slot of this process, the same
// in a host program of its own (spinning for the answer, and sleeping on the event at once),
// and the bare round trip of the audio channel with no plug-in call (the floor); then sixteen
// out-of-process slots played block after block at the driver's pace, with the misses counted.
//   bench_bridge [--quick] [--seconds N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/RemoteGate.h"
#include "host/VstPlug.h"
#include "platform/win32/Win32Services.h"
#include "support/TestServices.h"

namespace {

double nowUs() {
    static const double perUs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perUs;
}

struct Buffers {
    explicit Buffers(int frames) : left(frames, 0.25f), right(frames, -0.25f) {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    std::vector<float> left, right;
    float* channels[2];
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

struct Rig {
    TestServices services;
    Rig() {
        services.set.use(win32FaultGuard());
        services.set.use(win32ChildPrograms());
    }
};

// Median and 99th percentile of one block through the slot, in microseconds.
void timeSlot(const char* what, VstPlug& plug, int frames, int blocks) {
    plug.prepareAudio(44100, frames);
    Buffers buffers(frames);
    std::vector<double> took;
    for (int i = 0; i < blocks + 50; ++i) {
        const double start = nowUs();
        plug.processBlock(buffers.channels, buffers.channels, frames);
        if (i >= 50)
            took.push_back(nowUs() - start);
    }
    std::printf("%-44s %4d frames: median %8.2f us, 99%% %8.2f us\n", what, frames, median(took),
                percentile(took, 0.99));
}

void timeFloor(RemoteGate& gate, int blocks) {
    std::vector<double> took;
    for (int i = 0; i < blocks + 50; ++i) {
        const double start = nowUs();
        gate.emptyRoundTrip();
        if (i >= 50)
            took.push_back(nowUs() - start);
    }
    std::printf("%-44s             median %8.2f us, 99%% %8.2f us\n",
                "bare event round trip (floor)", median(took), percentile(took, 0.99));
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
    }
    const int blocks = quick ? 200 : 5000;
    if (quick)
        seconds = 0.5;
    Rig rig;
    const std::string gain = demoPluginPath("ZarnGain");
    for (int frames : {64, 256}) {
        VstPlug here{rig.services.set};
        if (!here.loadPlugin(gain.c_str()))
            return 1;
        timeSlot("ZarnGain in the rack's process", here, frames, blocks);
        VstPlug there{rig.services.set};
        there.ownProcess = true;
        if (!there.loadPlugin(gain.c_str()))
            return 1;
        auto& remote = static_cast<RemoteGate&>(there.gate());
        remote.setBlockShare(1000.0); // every block waited for: the cost, not the misses
        timeSlot("ZarnGain in its own process (spin 50 us)", there, frames, blocks);
        remote.setSpin(0);
        timeSlot("ZarnGain in its own process (no spin)", there, frames, blocks);
        if (frames == 64)
            timeFloor(remote, blocks);
    }

    // Sixteen slots in their own processes, four chains of four, each block paced at the
    // driver's period (256 frames at 44100 Hz); misses as the rack counts them.
    constexpr int kFrames = 256;
    std::vector<std::unique_ptr<VstPlug>> slots;
    for (int i = 0; i < 16; ++i) {
        slots.push_back(std::make_unique<VstPlug>(rig.services.set));
        slots.back()->ownProcess = true;
        if (!slots.back()->loadPlugin(gain.c_str()))
            return 1;
        slots.back()->prepareAudio(44100, kFrames);
    }
    Buffers chains[4] = {Buffers(kFrames), Buffers(kFrames), Buffers(kFrames), Buffers(kFrames)};
    const double period = 1e6 * kFrames / 44100.0;
    const double end = nowUs() + seconds * 1e6;
    double next = nowUs();
    long played = 0;
    std::vector<double> cycle;
    while (nowUs() < end) {
        const double start = nowUs();
        for (int i = 0; i < 16; ++i)
            slots[static_cast<std::size_t>(i)]->processBlock(chains[i / 4].channels,
                                                             chains[i / 4].channels, kFrames);
        cycle.push_back(nowUs() - start);
        ++played;
        next += period;
        while (nowUs() < next - 1500.0)
            Sleep(1);
        while (nowUs() < next) {
        }
    }
    unsigned long misses = 0;
    for (const auto& slot : slots)
        misses += static_cast<const RemoteGate&>(slot->gate()).missedBlocks();
    std::printf("16 own-process slots, 4 chains serial, 256 frames, %.0f s: %ld blocks, %lu "
                "missed slot blocks, cycle median %.1f us, 99%% %.1f us\n",
                seconds, played, misses, median(cycle), percentile(cycle, 0.99));
    return 0;
}
