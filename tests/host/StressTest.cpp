// The slot's hand-overs under load, for ThreadSanitizer: one thread floods MIDI, one runs
// small blocks, one loads, unloads and changes programs. Every event the queue accepted must
// reach the plug-in exactly once and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

constexpr auto kStressTime = std::chrono::milliseconds(2500);
constexpr int kBlock = 32;

TEST(SlotStress, MidiFloodBlocksAndReloadsTogether) {
    TestServices testServices;
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    recorder.control().numParams = 8;
    recorder.control().checkSequence = 1;
    recorder.control().spinInCalls = 200;
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    plug.prepareAudio(44100, kBlock);

    std::atomic<bool> stopMidi{false};
    std::atomic<bool> stopAudio{false};
    std::int64_t notesSent = 0;
    std::int64_t controlsSent = 0;
    std::int64_t blocks = 0;

    std::thread midi([&] {
        std::int32_t sequence = 0;
        while (!stopMidi.load()) {
            ++sequence;
            plug.midiMessage(0x90, static_cast<unsigned char>(sequence & 0x7F),
                             static_cast<unsigned char>((sequence >> 7) & 0x7F), sequence);
            if (sequence % 2 == 0) {
                plug.midiMessage(0xB0, static_cast<unsigned char>(sequence % 8), 64, 0);
                ++controlsSent;
            }
            if (sequence % 64 == 0)
                std::this_thread::yield();
        }
        notesSent = sequence;
    });
    std::thread audio([&] {
        std::vector<float> left(kBlock, 0.25f), right(kBlock, -0.25f);
        float* channels[2] = {left.data(), right.data()};
        while (!stopAudio.load()) {
            plug.processBlock(channels, channels, kBlock);
            ++blocks;
        }
    });

    const auto end = std::chrono::steady_clock::now() + kStressTime;
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++round;
        if (round % 3 == 0)
            plug.unloadPlugin();
        else
            plug.loadPlugin(recorder.path().c_str());
        plug.setProgram(round % 4);
        char name[kProgramNameBytes];
        plug.getProgramName(round % 4, name);
        plug.getParameter(round % 8);
        std::this_thread::yield();
    }
    stopMidi.store(true);
    midi.join();
    // A plug-in in the slot takes what is still queued.
    if (!plug.effect.load())
        plug.loadPlugin(recorder.path().c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopAudio.store(true);
    audio.join();
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    for (int i = 0; i < 4; ++i)
        plug.processBlock(channels, channels, kBlock);

    const std::int64_t controlsTaken = recorder.control().setParameterCount;
    const std::int64_t refused = plug.refusedMessages.load();
    const std::int64_t notesRefused = refused - (controlsSent - controlsTaken);
    const std::int64_t accepted =
        notesSent - notesRefused - static_cast<std::int64_t>(plug.eventQueue.droppedCount());
    EXPECT_GT(round, 10);
    EXPECT_GT(blocks, 100);
    EXPECT_GT(accepted, 1000);
    EXPECT_EQ(0, recorder.control().sequenceErrors);
    EXPECT_EQ(accepted, recorder.control().sequenceReceived);
    EXPECT_TRUE(plug.handOver.isReady());
    EXPECT_FALSE(plug.handOver.blockRunning());
    EXPECT_EQ(0, plug.handOver.midiUsers());
}

} // namespace

namespace {

// A plug-in that asks for idle time from inside its audio and parameter calls while the slot
// is reloaded on another thread: the load waits for those calls to end, so the idle request
// must not wait for the load.
TEST(SlotStress, IdleAskedFromInsideBlocksAndParametersDuringReloadsDoesNotDeadlock) {
    TestServices testServices;
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    recorder.control().idleInCalls = 1;
    recorder.control().spinInCalls = 50;
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    plug.prepareAudio(44100, kBlock);

    // Rounds of 600 ms of blocks, control changes and reloads; on a loaded machine the MIDI
    // thread can be starved for a whole round, so more rounds follow, within a bound, until a
    // control change has reached the plug-in between the reloads.
    int reloads = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto round = [&] {
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<float> left(kBlock), right(kBlock);
            float* channels[2] = {left.data(), right.data()};
            while (!stop.load())
                plug.processBlock(channels, channels, kBlock);
        });
        std::thread midi([&] {
            while (!stop.load())
                plug.midiMessage(0xB0, 1, 10, 0);
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < end) {
            plug.loadPlugin(recorder.path().c_str());
            ++reloads;
        }
        stop.store(true);
        audio.join();
        midi.join();
    };
    do
        round();
    while ((reloads <= 10 || recorder.control().setParameterCount == 0) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
    EXPECT_GT(reloads, 10);
    EXPECT_GT(recorder.control().setParameterCount, 0);
    EXPECT_TRUE(plug.handOver.isReady());
}

} // namespace
