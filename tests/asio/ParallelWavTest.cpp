// The same rack played through the real virtual ASIO driver under Wine twice, the chains
// kept on the driver's thread by the registry switch and then forced onto the chain workers:
// the two recorded WAV files hold the very same samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asio/VirtualRackRig.h"
#include "audio/RackCycle.h"
#include "drivers/virtual/WavFile.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"

namespace {

constexpr const char* kSettingsKey = "software\\Quillon";
constexpr const char* kSwitch = "Zarn.ParallelChains";
// The driver's run limit, one second at 44100 Hz, in buffers of 128 frames.
constexpr std::uint32_t kRunBuffers = (44100 + 127) / 128;

// The switch as a user would set it with regedit; removed again by the destructor.
class ParallelSwitch {
  public:
    explicit ParallelSwitch(DWORD value) {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, kSwitch, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
    ~ParallelSwitch() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, kSwitch);
        RegCloseKey(key);
    }
    ParallelSwitch(const ParallelSwitch&) = delete;
    ParallelSwitch& operator=(const ParallelSwitch&) = delete;
};

struct Played {
    zva::WavData wav;
    bool workersRan = false;
};

// Four synths, each chain with its own effects after it, two chains summed on pair 0; the
// notes are queued before the start, so they sound from the first buffer the rack plays.
Played play(DWORD parallelSwitch, const std::string& name) {
    Played played;
    ParallelSwitch setting(parallelSwitch);
    VirtualRackRig rig("parallel-wav");
    const std::string wavPath = tempFile(name + ".wav");
    rig.config.set("InputSource", std::string("silence"));
    rig.config.set("MinBufferSize", 128u);
    rig.config.set("OutputWavPath", wavPath);
    rig.config.set("OutputWavFormat", std::string("float32"));
    rig.config.set("MaxRunSeconds", 1u);
    const struct {
        int slot;
        const char* plugin;
    } loads[] = {{0, "ZarnSynth"}, {1, "ZarnDelay"},  {4, "ZarnSynth"},
                 {5, "ZarnGain"},  {8, "ZarnSynth"},  {9, "ZarnDelay"},
                 {10, "ZarnGain"}, {12, "ZarnSynth"}, {15, "ZarnDelay"}};
    for (const auto& l : loads)
        EXPECT_NE(rig.plugs[l.slot]->loadPlugin(demoPluginPath(l.plugin).c_str()), 0) << l.slot;
    const int outputPair[kChainCount] = {0, 0, 1, 2};
    for (int k = 0; k < kChainCount; ++k) {
        rig.rack.chainOutputPair[k] = outputPair[k];
        rig.plugs[4 * k]->midiMessage(0x90, static_cast<unsigned char>(57 + 5 * k), 100, 0);
        rig.plugs[4 * k]->midiMessage(0x90, static_cast<unsigned char>(64 + 3 * k), 80, 7);
    }
    if (!rig.chooseVirtualDriver()) {
        ADD_FAILURE() << "the virtual driver is not listed";
        return played;
    }
    const std::uint32_t before = rig.rack.bufferSwitchCount.load();
    startAudio(rig.rack, rig.services);
    played.workersRan = parallelChainsPrepared();
    // The driver stops calling back after its second of audio; a busy machine takes longer.
    EXPECT_TRUE(rig.waitForBufferSwitches(before + kRunBuffers));
    stopAudio(rig.rack);
    std::string error;
    if (!zva::readWav(wavPath, played.wav, error))
        ADD_FAILURE() << error;
    deleteFileUtf8(wavPath.c_str());
    return played;
}

// The first frame where any channel sounds: the first buffer the rack played (the driver may
// call back before audio counts as started, and those buffers stay silent).
long firstSounding(const zva::WavData& wav) {
    for (long n = 0; n < wav.frames(); ++n)
        for (int c = 0; c < wav.channels; ++c)
            if (wav.at(n, c) != 0.0f)
                return n;
    return -1;
}

TEST(ParallelWav, TheWorkersRecordTheSerialCyclesSamples) {
    const Played serial = play(0, "serial");
    const Played parallel = play(2, "parallel");
    EXPECT_FALSE(serial.workersRan);
    EXPECT_TRUE(parallel.workersRan);
    ASSERT_EQ(serial.wav.channels, 8);
    ASSERT_EQ(parallel.wav.channels, 8);
    const long a = firstSounding(serial.wav), b = firstSounding(parallel.wav);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Every buffer of the run is recorded; the rack plays them from its start on, which a busy
    // machine may delay by a few buffers.
    EXPECT_EQ(serial.wav.frames(), kRunBuffers * 128L);
    EXPECT_EQ(parallel.wav.frames(), kRunBuffers * 128L);
    const long frames = std::min(serial.wav.frames() - a, parallel.wav.frames() - b);
    EXPECT_GT(frames, 22050) << "at least half the second played by the rack";
    long differing = 0, firstDifference = -1;
    for (long n = 0; n < frames; ++n)
        for (int c = 0; c < 8; ++c)
            if (serial.wav.at(a + n, c) != parallel.wav.at(b + n, c)) {
                ++differing;
                if (firstDifference < 0)
                    firstDifference = n;
            }
    std::printf("compared %ld frames from frames %ld and %ld: %ld samples differ\n", frames, a, b,
                differing);
    EXPECT_EQ(differing, 0) << "first at frame " << firstDifference;
    // Pairs 0 to 2 play; pair 3 has no chain.
    for (int c = 0; c < 6; ++c) {
        float peak = 0;
        for (long n = 0; n < frames; ++n)
            peak = std::max(peak, std::abs(serial.wav.at(a + n, c)));
        EXPECT_GT(peak, 0.001f) << "channel " << c;
    }
}

} // namespace
