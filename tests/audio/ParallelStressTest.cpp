// The parallel rack cycle under load, for ThreadSanitizer: a driver thread calling back all the
// time with the chains forced onto their workers, a MIDI thread playing every slot, and the
// test thread loading and unloading plug-ins in every chain, changing the routing and
// starting and stopping the audio (which starts and ends the workers) as it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "platform/AudioThreads.h"

namespace {

constexpr auto kStressTime = std::chrono::milliseconds(2500);
const char* const kPlugins[] = {"ZarnSynth", "ZarnGain", "ZarnDelay"};

TEST(ParallelStress, LoadsUnloadsRoutingAndMidiAgainstTheParallelCycle) {
    if (processorCount() < 2)
        GTEST_SKIP() << "one processor: no chain workers";
    RackTestRig rig;
    RigSlots plugs(rig);
    for (int s = 0; s < kSlotCount; ++s)
        ASSERT_NE(plugs[s]->loadPlugin(demoPluginPath(kPlugins[s % 3]).c_str()), 0);
    FakeAsioConfig c;
    c.inputs = c.outputs = 8;
    c.inputType = c.outputType = ASIOSTInt32LSB;
    c.minimumSize = 32;
    FakeAsioDriver& driver = rig.choose(c);
    rig.rack.parallelChains = ParallelMode::always;
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(parallelChainsPrepared());
    driver.startCallbackThread();

    std::atomic<bool> stopMidi{false};
    std::thread midi([&] {
        for (unsigned n = 0; !stopMidi.load(); ++n) {
            VstPlug& plug = *plugs[n % kSlotCount];
            const auto note = static_cast<unsigned char>(36 + n % 48);
            plug.midiMessage(n % 3 == 2 ? 0x80 : 0x90, note, 90, static_cast<VstInt32>(n % 32));
            if (n % 7 == 0)
                plug.midiMessage(0xB0, static_cast<unsigned char>(n % 8), 64, 0);
            if (n % 64 == 0)
                std::this_thread::yield();
        }
    });

    const long callbacksBefore = driver.callbackCount.load();
    int reloads = 0, restarts = 0;
    const auto end = std::chrono::steady_clock::now() + kStressTime;
    for (unsigned round = 0; std::chrono::steady_clock::now() < end; ++round) {
        const int slot = static_cast<int>((round * 7) % kSlotCount);
        if (round % 3 == 0) {
            plugs[slot]->unloadPlugin();
        } else {
            EXPECT_NE(plugs[slot]->loadPlugin(demoPluginPath(kPlugins[round % 3]).c_str()), 0);
            ++reloads;
        }
        const int chain = static_cast<int>(round % kChainCount);
        rig.rack.chainInputPair[chain] = static_cast<std::int32_t>(round % 4);
        rig.rack.chainOutputPair[chain] = static_cast<std::int32_t>((round / 4) % 4);
        rig.rack.chainInputMuted[chain] = round % 5 == 0 ? 1 : 0;
        if (round % 40 == 39) {
            stopAudio(rig.rack);
            EXPECT_FALSE(parallelChainsPrepared());
            startAudio(rig.rack, rig.services.set);
            EXPECT_TRUE(parallelChainsPrepared());
            ++restarts;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stopMidi = true;
    midi.join();
    stopAudio(rig.rack);
    driver.stopCallbackThread();
    EXPECT_FALSE(bufferSwitchActive(rig.rack));
    // Thousands on an idle machine; a few dozen where many more threads than processors spin.
    EXPECT_GT(driver.callbackCount.load() - callbacksBefore, 20);
    EXPECT_GT(reloads, 20);
    EXPECT_GT(restarts, 0);
}

} // namespace
