// A slot whose plug-in runs in a host program of its own (the real ZarnPluginHost.exe under
// Wine) against the same slot with the plug-in in this process: the same sound, programs,
// parameters, texts and chunks either way; a host program that ends leaves the slot crashed at
// once, passing its signal through, with its one log line.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/SlotProcesses.h"
#include "audio/RackState.h"
#include "host/RemoteGate.h"
#include "host/VstPlug.h"
#include "platform/win32/Win32Services.h"
#include "support/FakeRackView.h"
#include "support/TestServices.h"

namespace {

struct Signal {
    explicit Signal(int frames, float scale = 1.0f) : left(frames), right(frames) {
        for (int i = 0; i < frames; ++i) {
            left[i] = scale * 0.5f * std::sin(0.05f * static_cast<float>(i));
            right[i] = scale * 0.25f * std::cos(0.03f * static_cast<float>(i));
        }
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<float> left, right;
    float* pointers[2];
};

// The test's service set with the real fault guard and the real host program.
class Rig {
  public:
    TestServices services;
    Rig() {
        services.set.use(win32FaultGuard());
        services.set.use(win32ChildPrograms());
    }
};

// A slot in its own process that waits for every block, however loaded the machine: for the
// tests that compare every sample.
void patient(VstPlug& plug) {
    if (plug.gate().ownProcess())
        static_cast<RemoteGate&>(plug.gate()).setBlockShare(1000.0);
}

class SlotKinds : public ::testing::TestWithParam<bool> {
  protected:
    Rig rig;
    VstPlug plug{rig.services.set};
    void load(const char* name) {
        plug.ownProcess = GetParam();
        ASSERT_EQ(1, plug.loadPlugin(demoPluginPath(name).c_str()))
            << (rig.services.boxes.boxes().empty() ? "" : rig.services.boxes.boxes().back().text);
        ASSERT_EQ(GetParam(), plug.gate().ownProcess());
        patient(plug);
    }
};

// What a slot makes of ZarnGain: its texts, programs and a few blocks at a setting.
struct GainRun {
    std::vector<float> out;
    std::string texts;
};

GainRun runGain(VstPlug& plug) {
    GainRun run;
    plug.prepareAudio(44100, 256);
    plug.setParameter(0, 0.25f);
    char text[kParameterTextBytes];
    for (VstInt32 i = 0; i < plug.getNumParams(); ++i) {
        plug.getParameterName(i, text);
        run.texts += std::string(text) + "|";
        plug.getParameterDisplay(i, text);
        run.texts += std::string(text) + "|";
        plug.getParameterLabel(i, text);
        run.texts += std::string(text) + ";";
    }
    char name[kProgramNameBytes];
    for (VstInt32 p = 0; p < plug.getNumPrograms(); ++p) {
        plug.getProgramName(p, name);
        run.texts += std::string(name) + ",";
    }
    for (int b = 0; b < 8; ++b) {
        Signal block(256, static_cast<float>(b + 1) / 8.0f);
        plug.processBlock(block.pointers, block.pointers, 256);
        run.out.insert(run.out.end(), block.left.begin(), block.left.end());
        run.out.insert(run.out.end(), block.right.begin(), block.right.end());
    }
    run.texts += std::to_string(plug.getParameter(0));
    return run;
}

} // namespace

TEST_P(SlotKinds, ZarnGainSoundsAndReadsTheSameInEitherProcess) {
    load("ZarnGain");
    const GainRun here = runGain(plug);
    EXPECT_FALSE(plug.crashed());
    // The reference: the same plug-in in this process.
    VstPlug local{rig.services.set};
    ASSERT_EQ(1, local.loadPlugin(demoPluginPath("ZarnGain").c_str()));
    patient(local);
    const GainRun reference = runGain(local);
    EXPECT_EQ(reference.texts, here.texts);
    ASSERT_EQ(reference.out.size(), here.out.size());
    EXPECT_EQ(0, std::memcmp(reference.out.data(), here.out.data(),
                             reference.out.size() * sizeof(float)));
    if (GetParam()) {
        const auto* remote = static_cast<const RemoteGate*>(&plug.gate());
        EXPECT_EQ(0u, remote->missedBlocks());
    }
    EXPECT_TRUE(plug.unloadPlugin());
}

TEST_P(SlotKinds, ASynthChunkComesBackByteForByteAndPlaysNotes) {
    load("ZarnSynth");
    ASSERT_TRUE(plug.usesChunks);
    plug.prepareAudio(44100, 256);
    plug.setProgram(2);
    plug.setParameter(1, 0.75f);
    void* data = nullptr;
    const VstInt32 size = plug.getChunk(1, &data);
    ASSERT_GT(size, 0);
    const std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + size);
    plug.setParameter(1, 0.125f);
    plug.setChunk(1, size, const_cast<char*>(bank.data()));
    void* again = nullptr;
    ASSERT_EQ(size, plug.getChunk(1, &again));
    EXPECT_EQ(0, std::memcmp(bank.data(), again, static_cast<std::size_t>(size)));
    // A note sounds, through events that ride with the block.
    plug.midiMessage(0x90, 69, 100, 0);
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b) {
        Signal block(256, 0.0f);
        plug.processBlock(block.pointers, block.pointers, 256);
        for (float v : block.left)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_FALSE(plug.crashed());
}

INSTANTIATE_TEST_SUITE_P(Gates, SlotKinds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OwnProcess")
                                               : std::string("RackProcess");
                         });

// The audio thread of a slot in its own process makes no control call (each takes the gate's
// lock and waits for an answer), in the two cases that made one: a block longer than the
// buffers (run in pieces that fit, also past the shared buffers' size) and a plug-in found
// switched off (passed through and counted until the slot's timer switches it on).
TEST(OwnProcess, TheAudioThreadNeverMakesAControlCall) {
    Rig rig;
    VstPlug plug{rig.services.set};
    plug.ownProcess = true;
    ASSERT_EQ(1, plug.loadPlugin(demoPluginPath("ZarnGain").c_str()));
    patient(plug);
    auto& remote = static_cast<RemoteGate&>(plug.gate());
    // One block on a thread of its own, as the driver's would be.
    auto onAudioThread = [&plug](Signal& block, int frames) {
        std::thread audio([&] { plug.processBlock(block.pointers, block.pointers, frames); });
        audio.join();
    };
    // Every sample of a block is the input at ZarnGain's gain.
    auto expectGained = [](const Signal& before, const Signal& after, float gain) {
        int wrong = 0;
        for (std::size_t i = 0; i < before.left.size(); ++i)
            wrong += std::fabs(after.left[i] - gain * before.left[i]) > 1e-6f ||
                     std::fabs(after.right[i] - gain * before.right[i]) > 1e-6f;
        EXPECT_EQ(0, wrong) << "of " << before.left.size() << " frames";
    };
    plug.prepareAudio(44100, 256);
    plug.setParameter(0, 0.25f);
    Signal settled(256);
    for (int b = 0; b < 4; ++b) {
        settled = Signal(256);
        onAudioThread(settled, 256);
    }
    const float gain = settled.left[9] / Signal(256).left[9];
    ASSERT_GT(gain, 0.01f);
    ASSERT_LT(gain, 0.99f);
    const std::uint32_t calls = remote.foreignControlCalls();

    struct Case {
        int prepared, frames;
    };
    for (const Case c : {Case{256, 1000}, Case{256, 257}, Case{9000, 20000}}) {
        SCOPED_TRACE(std::to_string(c.prepared) + " frames prepared, a block of " +
                     std::to_string(c.frames));
        if (c.prepared != plug.slotBlockSize.load()) {
            plug.audioStopped();
            plug.prepareAudio(44100, c.prepared);
        }
        Signal block(c.frames);
        const Signal before(c.frames);
        onAudioThread(block, c.frames);
        expectGained(before, block, gain);
        EXPECT_EQ(calls, remote.foreignControlCalls());
        EXPECT_EQ(0u, remote.missedBlocks());
    }

    // Found off: the signal passes, counted, and the timer switches the plug-in on again.
    plug.suspendAudio();
    for (int b = 0; b < 3; ++b) {
        Signal block(256);
        const Signal before(256);
        onAudioThread(block, 256);
        EXPECT_EQ(0, std::memcmp(before.left.data(), block.left.data(), 256 * sizeof(float)));
    }
    EXPECT_EQ(3u, plug.offBlocks.load());
    EXPECT_EQ(calls, remote.foreignControlCalls());
    plug.takeDisplayChange();
    Signal block(256);
    const Signal before(256);
    onAudioThread(block, 256);
    expectGained(before, block, gain);
    EXPECT_EQ(3u, plug.offBlocks.load());
    EXPECT_EQ(calls, remote.foreignControlCalls());
    EXPECT_FALSE(plug.crashed());
}

TEST(OwnProcess, AHostProgramThatEndsLeavesTheSlotCrashedAtOncePassingItsSignal) {
    Rig rig;
    VstPlug plug{rig.services.set};
    plug.ownProcess = true;
    ASSERT_EQ(1, plug.loadPlugin(demoPluginPath("ZarnGain").c_str()));
    plug.prepareAudio(44100, 256);
    plug.setParameter(0, 0.0f); // silence, were it still running
    auto& remote = static_cast<RemoteGate&>(plug.gate());
    remote.endHostProgram();
    Signal block(256);
    const Signal before(256);
    const auto start = std::chrono::steady_clock::now();
    plug.processBlock(block.pointers, block.pointers, 256);
    const auto took = std::chrono::steady_clock::now() - start;
    // Noticed at once: the wait wakes on the program's end (5 ms is the bench's target; a
    // loaded machine may take the thread off its processor for longer).
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_TRUE(plug.crashed());
    EXPECT_EQ(PluginGate::Loss::ended, plug.gate().loss());
    EXPECT_EQ(0, std::memcmp(before.left.data(), block.left.data(), 256 * sizeof(float)));
    char line[kCrashReportBytes];
    ASSERT_TRUE(plug.takeCrashReport(line));
    EXPECT_STREQ("Slot 1: \"ZarnGain\" ended its process in processReplacing and is switched off",
                 line);
    EXPECT_STREQ("ZarnGain (crashed)", plug.displayName);
    EXPECT_FALSE(plug.takeCrashReport(line));
    // Closing never waits on it.
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(plug.unloadPlugin());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1));
}

TEST(OwnProcess, AMissingLibraryIsRefusedWithTheSameBoxAsInTheRacksProcess) {
    Rig rig;
    std::string texts[2];
    for (int kind = 0; kind < 2; ++kind) {
        VstPlug plug{rig.services.set};
        plug.ownProcess = kind == 1;
        EXPECT_EQ(0, plug.loadPlugin("C:\\no\\such\\plugin.dll"));
        ASSERT_FALSE(rig.services.boxes.boxes().empty());
        texts[kind] = rig.services.boxes.boxes().back().text;
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(std::string::npos, texts[1].find("Cannot load the plug-in library"));
}

// A file under the host program's name that is built for the other width (left from an older
// build, or copied over) is no host program: the check calls it missing instead of starting it.
TEST(OwnProcess, AHostProgramOfTheWrongWidthCountsAsMissing) {
    wchar_t own[MAX_PATH * 2] = {};
    std::wstring folder(own, GetModuleFileNameW(nullptr, own, MAX_PATH * 2));
    folder.resize(folder.find_last_of(L"\\/") + 1);
    const bool own64 = sizeof(void*) == 8;
    const std::wstring real = folder + (own64 ? L"ZarnPluginHost64.exe" : L"ZarnPluginHost.exe");
    const std::wstring copy = folder + L"ZarnHostWidthCheck.exe";
    ASSERT_TRUE(CopyFileW(real.c_str(), copy.c_str(), FALSE));
    ChildPrograms& children = win32ChildPrograms();
    const ProgramCheck asOwnWidth = children.check("ZarnHostWidthCheck.exe", own64);
    const ProgramCheck asOtherWidth = children.check("ZarnHostWidthCheck.exe", !own64);
    DeleteFileW(copy.c_str());
    EXPECT_EQ(ProgramCheck::runs, asOwnWidth);
    EXPECT_EQ(ProgramCheck::missing, asOtherWidth);
    EXPECT_EQ(ProgramCheck::missing, children.check("ZarnHostWidthCheck.exe", own64));
}

namespace {

// ZarnSynth's note through a few blocks: the frequency (zero crossings) and the peak.
struct Heard {
    int crossings = 0;
    float peak = 0.0f;
};

Heard playNote(VstPlug& plug) {
    plug.midiMessage(0x90, 69, 100, 0);
    Heard heard;
    float last = 0.0f;
    for (int b = 0; b < 16; ++b) {
        Signal block(256, 0.0f);
        plug.processBlock(block.pointers, block.pointers, 256);
        for (float v : block.left) {
            heard.peak = std::max(heard.peak, std::fabs(v));
            if ((last < 0.0f) != (v < 0.0f))
                ++heard.crossings;
            last = v;
        }
    }
    plug.midiMessage(0x80, 69, 0, 0);
    for (int b = 0; b < 64; ++b) {
        Signal block(256, 0.0f);
        plug.processBlock(block.pointers, block.pointers, 256);
    }
    return heard;
}

} // namespace

TEST(OwnProcess, ACrashedSynthRestartsWithItsLastStateAndSoundsAsBefore) {
    Rig rig;
    VstPlug plug{rig.services.set};
    FakeRackView view;
    RackState rack;
    rack.view = &view;
    rack.slotPlugs[0] = &plug;
    SlotProcesses processes;
    plug.ownProcess = true;
    ASSERT_EQ(1, plug.loadPlugin(demoPluginPath("ZarnSynth").c_str()));
    patient(plug);
    plug.prepareAudio(44100, 256);
    processes.onTimer(rack, 1000); // the state as loaded
    ASSERT_TRUE(processes.kept(0).valid);
    const std::vector<unsigned char> loaded = processes.kept(0).bank;
    plug.setProgram(3);
    plug.setParameter(7, 0.6f); // Volume
    // Not taken until the slot has been left alone for a moment.
    processes.onTimer(rack, 1040);
    EXPECT_EQ(loaded, processes.kept(0).bank);
    processes.onTimer(rack, 1040 + SlotProcesses::kSettleMs);
    EXPECT_NE(loaded, processes.kept(0).bank);
    const Heard before = playNote(plug);
    ASSERT_GT(before.peak, 0.01f);

    static_cast<RemoteGate&>(plug.gate()).endHostProgram();
    plug.gate().service();
    ASSERT_TRUE(plug.crashed());
    char line[kCrashReportBytes];
    ASSERT_TRUE(plug.takeCrashReport(line));
    EXPECT_STREQ("Slot 1: \"ZarnSynth\" ended its process and is switched off", line);

    ASSERT_TRUE(processes.restart(rack, 0));
    patient(plug);
    EXPECT_FALSE(plug.crashed());
    EXPECT_TRUE(plug.gate().ownProcess());
    EXPECT_EQ(3, plug.getProgram());
    ASSERT_FALSE(view.log.empty());
    EXPECT_EQ("Slot 1: \"ZarnSynth\" restarted with its last state", view.log.back());
    const Heard after = playNote(plug);
    EXPECT_EQ(before.crossings, after.crossings);
    EXPECT_NEAR(before.peak, after.peak, before.peak * 0.01f);
    // Moved into the rack's process, it keeps its sound as well.
    ASSERT_TRUE(processes.move(rack, 0, false));
    EXPECT_FALSE(plug.gate().ownProcess());
    const Heard here = playNote(plug);
    EXPECT_EQ(before.crossings, here.crossings);
    EXPECT_NEAR(before.peak, here.peak, before.peak * 0.01f);
}

namespace {

// The endings of the slot's log line after the plug-in's name that fit what a kind does: how
// a crash shows depends on whether the host program's guard caught the fault, the program was
// gone before its answer, or hung in the system's handler until it was given up.
const char* const kFault = " crashed in processReplacing and is switched off";
const char* const kEndedInBlock = " ended its process in processReplacing and is switched off";
const char* const kEnded = " ended its process and is switched off";
const char* const kNoAnswer =
    " did not answer in processReplacing and is switched off; its process is ended";

struct Hostile {
    const char* name;
    std::vector<const char*> lines;
};

} // namespace

// The hostile plug-ins that end, overwrite or freeze the process they run in: each in a host
// program of its own leaves this process running, the slot crashed with its line, every block
// answered at once with the signal passed through, and the slot free for the next plug-in.
TEST(OwnProcess, EveryHostilePluginIsSurvivedAndNamedInItsSlot) {
    const std::vector<const char*> crashes = {kFault, kEndedInBlock, kEnded, kNoAnswer};
    const Hostile kinds[] = {
        {"ZarnHostileOverwriteHeap", crashes},
        {"ZarnHostileOverwriteStack", crashes},
        {"ZarnHostileExitProcess", {kEndedInBlock, kEnded}},
        {"ZarnHostileTerminateProcess", {kEndedInBlock, kEnded}},
        {"ZarnHostileStackOverflow", crashes},
        {"ZarnHostileEndlessProcess", {kNoAnswer}},
        {"ZarnHostileDispatcherDeadlock",
         {" did not answer in effGetProgram and is switched off; its process is ended"}},
        {"ZarnHostileWorkerFault", {kEnded, kEndedInBlock, kNoAnswer}},
    };
    Rig rig;
    for (const Hostile& kind : kinds) {
        SCOPED_TRACE(kind.name);
        VstPlug plug{rig.services.set};
        plug.ownProcess = true;
        ASSERT_EQ(1, plug.loadPlugin(pluginPath(kind.name).c_str()));
        plug.prepareAudio(44100, 256);
        plug.setParameter(0, 1.0f); // armed
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto longest = std::chrono::steady_clock::duration::zero();
        while (!plug.crashed() && std::chrono::steady_clock::now() < until) {
            Signal block(256);
            const Signal before(256);
            const auto start = std::chrono::steady_clock::now();
            plug.processBlock(block.pointers, block.pointers, 256);
            longest = std::max(longest, std::chrono::steady_clock::now() - start);
            EXPECT_EQ(0, std::memcmp(before.left.data(), block.left.data(), 256 * sizeof(float)));
            if (std::string(kind.name) == "ZarnHostileDispatcherDeadlock")
                plug.getProgram();
            plug.takeDisplayChange(); // the loop timer's service of the slot
        }
        ASSERT_TRUE(plug.crashed());
        // A block waits at most half its period (5.8 ms at 256 frames), never for the hang:
        // far less than a control call's bound even on a loaded machine.
        EXPECT_LT(longest, std::chrono::milliseconds(200));
        char line[kCrashReportBytes];
        ASSERT_TRUE(plug.takeCrashReport(line));
        const std::string start = "Slot 1: \"" + std::string(kind.name) + "\"";
        const std::string text = line;
        bool fits = false;
        for (const char* ending : kind.lines)
            fits = fits || text == start + ending;
        EXPECT_TRUE(fits) << text;
        Signal block(256);
        const Signal before(256);
        plug.processBlock(block.pointers, block.pointers, 256);
        EXPECT_EQ(0, std::memcmp(before.left.data(), block.left.data(), 256 * sizeof(float)));
        const auto closing = std::chrono::steady_clock::now();
        ASSERT_EQ(1, plug.loadPlugin(pluginPath("trivial_gain").c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
        patient(plug);
        plug.processBlock(block.pointers, block.pointers, 256);
        EXPECT_EQ(0.5f * before.left[9], block.left[9]);
        EXPECT_TRUE(plug.unloadPlugin());
    }
}

// A loader that never returns (DllMain, effOpen): the load is refused after its bound and the
// slot stays empty; this process never enters the plug-in's library.
TEST(OwnProcess, ALoadThatNeverReturnsIsRefusedAfterItsBound) {
    Rig rig;
    for (const char* name : {"ZarnHostileDllMainHang", "ZarnHostileOpenHang"}) {
        SCOPED_TRACE(name);
        VstPlug plug{rig.services.set};
        plug.ownProcess = true;
        rig.services.boxes.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, plug.loadPlugin(pluginPath(name).c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(RemoteGate::kLongCallBoundMs + 3000));
        EXPECT_FALSE(plug.holdsPlugin());
        char line[kCrashReportBytes];
        if (plug.takeCrashReport(line))
            EXPECT_NE(std::string::npos, std::string(line).find("did not answer in")) << line;
        else
            EXPECT_FALSE(rig.services.boxes.boxes().empty());
        ASSERT_EQ(1, plug.loadPlugin(pluginPath("trivial_gain").c_str()));
        EXPECT_TRUE(plug.unloadPlugin());
    }
}
