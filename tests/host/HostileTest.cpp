// The hostile plug-ins (plugins/fixtures/Hostile.cpp) in the rack's own process. Those a slot
// survives are loaded here: what each does to the slot. The others (memory overwritten, the
// process ended, a stack overflow, which Wine ends the process for as the handler runs out of
// stack, a loader or a call that never returns) end or freeze the process that hosts them, so
// each runs in a child program that hosts it as the rack does, watched from here.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/VstPlug.h"
#include "host/win32/PluginThreadFaults.h"
#include "platform/win32/Win32Services.h"
#include "presets/PresetFileByPath.h"
#include "support/PlatformFaultGuard.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"

namespace {

struct Block {
    explicit Block(int frames)
        : left(static_cast<std::size_t>(frames), 0.25f),
          right(static_cast<std::size_t>(frames), -0.5f), outLeft(left.size()),
          outRight(left.size()) {
        in[0] = left.data();
        in[1] = right.data();
        out[0] = outLeft.data();
        out[1] = outRight.data();
    }
    void play(VstPlug& plug) { plug.processBlock(in, out, static_cast<VstInt32>(left.size())); }
    bool passedThrough() const { return outLeft == left && outRight == right; }
    std::vector<float> left, right, outLeft, outRight;
    float* in[2];
    float* out[2];
};

// The first block of trivial_gain's (a gain of 0.5) that the plug-in processed: one in a host
// program of its own may miss its first blocks on a loaded machine (a late answer is not
// waited for: the slot passes that block's input through), so a few are played, 5 ms apart.
float firstGainedSample(VstPlug& plug) {
    float sample = 0.0f;
    for (int tries = 0; tries < 200; ++tries) {
        Block block(64);
        block.play(plug);
        sample = block.outLeft[5];
        if (sample != block.left[5])
            break;
        Sleep(5);
    }
    return sample;
}

std::string nameOf(const std::string& path) {
    char name[kPathBytes];
    deriveDisplayName(path.c_str(), name);
    return name;
}

class HostileTest : public ::testing::Test {
  protected:
    void SetUp() override { testServices.set.use(platformFaultGuard()); }
    TestServices testServices;
};

// The tests that hold for a slot wherever its plug-in runs: each runs with the plug-in in the
// rack's process and in a host program of its own.
class EitherProcess : public HostileTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        HostileTest::SetUp();
        testServices.set.use(win32ChildPrograms());
    }
    // A slot that runs its plug-ins where the test's parameter says.
    struct Slot : VstPlug {
        Slot(const Services& services, bool own) : VstPlug(services) { ownProcess = own; }
    };
};

// The loader catches the fault in DllMain and the load fails: the slot is refused the library,
// says why, stays empty and takes the next plug-in.
TEST_P(EitherProcess, AFaultInDllMainIsARefusedLibrary) {
    Slot plug{testServices.set, GetParam()};
    plug.slotIndex = 3;
    const std::string path = pluginPath("ZarnHostileDllMainFault");
    EXPECT_EQ(0, plug.loadPlugin(path.c_str()));
    EXPECT_FALSE(plug.crashed());
    const auto boxes = testServices.boxes.boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Cannot load the plug-in library (its start-up code failed):\n" + path,
              boxes[0].text);
    char line[kCrashReportBytes];
    EXPECT_FALSE(plug.takeCrashReport(line));
    ASSERT_EQ(1, plug.loadPlugin(pluginPath("trivial_gain").c_str()));
    EXPECT_EQ(0.125f, firstGainedSample(plug));
}

// A plug-in that faults in its effClose as another plug-in loads into its slot: the new one
// loads and plays, and the crash is reported under the old one's name, as any crash is.
TEST_P(EitherProcess, AFaultInCloseAsAnotherPluginLoadsIsReported) {
    Slot plug{testServices.set, GetParam()};
    plug.slotIndex = 7;
    const std::string path = pluginPath("ZarnHostileCloseFault");
    ASSERT_EQ(1, plug.loadPlugin(path.c_str()));
    const std::string next = pluginPath("trivial_gain");
    ASSERT_EQ(1, plug.loadPlugin(next.c_str()));
    EXPECT_FALSE(plug.crashed());
    EXPECT_EQ(nameOf(next), plug.displayName);
    EXPECT_TRUE(testServices.boxes.boxes().empty());
    char line[kCrashReportBytes];
    ASSERT_TRUE(plug.takeCrashReport(line));
    EXPECT_EQ("Slot 8: \"" + nameOf(path) + "\" crashed in effClose and is switched off",
              std::string(line));
    EXPECT_FALSE(plug.takeCrashReport(line));
    EXPECT_EQ(0.125f, firstGainedSample(plug));
}

bool waitUntil(bool (*done)(VstPlug&), VstPlug& plug, int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done(plug))
            return true;
        Sleep(5);
    }
    return done(plug);
}

// A fault on a thread the plug-in started itself, in no call of the host's, with the
// last-chance handler installed as the program installs it: every slot holding that library
// ends crashed with its line, its thread parked for good, and passes its signal through; a slot
// holding another plug-in plays on, and the process lives.
TEST_F(HostileTest, AFaultOnAPluginsOwnThreadCrashesEverySlotHoldingItsLibrary) {
    installPluginThreadFaults();
    const std::string path = pluginPath("ZarnHostileWorkerFault");
    VstPlug first{testServices.set};
    first.slotIndex = 4;
    VstPlug second{testServices.set};
    second.slotIndex = 9;
    VstPlug other{testServices.set};
    ASSERT_EQ(1, first.loadPlugin(path.c_str()));
    ASSERT_EQ(1, second.loadPlugin(path.c_str()));
    ASSERT_EQ(1, other.loadPlugin(pluginPath("trivial_gain").c_str()));
    for (VstPlug* plug : {&first, &second, &other})
        plug->prepareAudio(48000, 64);
    Block before(64);
    before.play(first);
    EXPECT_TRUE(before.passedThrough());
    EXPECT_FALSE(first.crashed());

    first.setParameter(0, 1.0f); // its worker faults from now on
    const auto crashed = [](VstPlug& plug) { return plug.crashed(); };
    ASSERT_TRUE(waitUntil(crashed, first, 20000)) << "the fault was not taken";
    ASSERT_TRUE(waitUntil(crashed, second, 1000));
    EXPECT_FALSE(other.crashed());
    for (VstPlug* plug : {&first, &second}) {
        char line[kCrashReportBytes];
        ASSERT_TRUE(plug->takeCrashReport(line));
        EXPECT_EQ("Slot " + std::to_string(plug->slotIndex + 1) + ": \"" + nameOf(path) +
                      "\" crashed in a thread of its own and is switched off",
                  std::string(line));
        EXPECT_EQ(nameOf(path) + " (crashed)", plug->displayName);
        Block block(64); // in place, as the chain runs it
        plug->processBlock(block.in, block.in, 64);
        EXPECT_EQ(0.25f, block.left[5]);
        EXPECT_EQ(-0.5f, block.right[5]);
    }
    Block played(64);
    played.play(other);
    EXPECT_EQ(0.125f, played.outLeft[5]);
    // The slots let the plug-in go without calling it (its thread never comes back), and a
    // load into them works as into an empty slot.
    EXPECT_TRUE(first.unloadPlugin());
    EXPECT_TRUE(second.unloadPlugin());
    ASSERT_EQ(1, first.loadPlugin(pluginPath("trivial_gain").c_str()));
    EXPECT_FALSE(first.crashed());
}

// A run of the hostile child program (tests/host/HostileChild.cpp) with one fixture: what it
// printed and how it ended.
class ChildRun {
  public:
    ChildRun(const std::string& mode, const std::string& fixture)
        : output_(testing::TempDir() + "hostile-" + mode + "-" + fixture + ".txt") {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE out = createFileUtf8(output_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string command = "\"" + std::string(ZARN_BIN_DIR) + "\\" + ZARN_HOSTILE_CHILD + "\" " +
                              mode + " \"" + pluginPath(fixture) + "\"";
        std::wstring wideCommand = wideText(command);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        started_ = CreateProcessW(nullptr, &wideCommand[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process_) != 0;
        CloseHandle(out);
    }
    ~ChildRun() {
        if (!started_)
            return;
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        deleteFileUtf8(output_.c_str());
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    bool started() const { return started_; }
    bool endsWithin(DWORD ms) const { return WaitForSingleObject(process_.hProcess, ms) == 0; }
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    std::string output() const {
        std::string text;
        if (FILE* f = openFileUtf8(output_.c_str(), "rb")) {
            char buffer[512];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
        }
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    // The last step the child printed.
    std::string lastStep() const {
        std::string text = output();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t start = text.rfind('\n');
        return start == std::string::npos ? text : text.substr(start + 1);
    }

  private:
    std::string output_;
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
};

// What the hostile plug-ins the rack's process cannot survive do to a process that hosts them
// as the rack does (the in-process gate under the fault guard): each ends it, or freezes the
// thread that called it for good, at the step named. All run at once; a frozen one is ended by
// the test.
TEST_F(HostileTest, WhatThePluginsARackCannotSurviveDoToItsProcess) {
    // Any exit code: Wine ends a process whose stack is wrecked or spent with 0 as well. That
    // the step never came back shows in the last step printed.
    constexpr DWORD kAnyCode = 0xFFFFFFFFu;
    struct Case {
        const char* fixture;
        const char* mode;
        bool freezes;   // else it ends the process
        DWORD exitCode; // for one that ends it
        const char* at; // the last step printed
    };
    const Case cases[] = {
        {"ZarnHostileExitProcess", "block", false, 7, "armed"},
        {"ZarnHostileTerminateProcess", "block", false, 7, "armed"},
        {"ZarnHostileOverwriteStack", "block", false, kAnyCode, "armed"},
        {"ZarnHostileStackOverflow", "block", false, kAnyCode, "armed"},
        {"ZarnHostileEndlessProcess", "block", true, 0, "armed"},
        {"ZarnHostileDispatcherDeadlock", "dispatch", true, 0, "armed"},
        {"ZarnHostileDllMainHang", "open", true, 0, "loading"},
        {"ZarnHostileOpenHang", "open", true, 0, "entry"},
        {"ZarnHostileWorkerFault", "program-fault", false, EXCEPTION_ACCESS_VIOLATION, "opened"},
    };
    std::vector<std::unique_ptr<ChildRun>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::make_unique<ChildRun>(c.mode, c.fixture));
        ASSERT_TRUE(runs.back()->started()) << c.fixture;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        ChildRun& run = *runs[i];
        SCOPED_TRACE(c.fixture);
        if (c.freezes) {
            // It reaches its step, and stays there.
            for (int waited = 0; waited < 60000 && run.lastStep() != c.at; waited += 20)
                Sleep(20);
            EXPECT_EQ(c.at, run.lastStep());
            EXPECT_FALSE(run.endsWithin(500)) << run.output();
            continue;
        }
        ASSERT_TRUE(run.endsWithin(60000)) << run.output();
        if (c.exitCode != kAnyCode) {
            EXPECT_EQ(c.exitCode, run.exitCode()) << std::hex << run.exitCode();
        }
        EXPECT_EQ(c.at, run.lastStep()) << run.output();
    }
}

// A plug-in that writes over the host's memory from its input buffer on: its fault, when it
// reaches memory no one maps, is caught and the slot is crashed, but what the host kept after
// the buffer is gone; the process is not to be trusted after that.
TEST_F(HostileTest, AnOverwriteIsCaughtOnlyAfterTheHostsMemoryIsGone) {
    ChildRun run("overwrite", "ZarnHostileOverwriteHeap");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.endsWithin(60000)) << run.output();
    EXPECT_EQ("crashed, host memory DBDBDBDB", run.lastStep()) << run.output();
}

// A thread storming the host callback reaches it tens of thousands of times a second, and its
// plug-in's close stops it.
TEST_F(HostileTest, TheStormingThreadCallsTheHostWithoutPause) {
    ChildRun run("storm", "ZarnHostileAudioMasterStorm");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.endsWithin(60000)) << run.output();
    EXPECT_EQ(0u, run.exitCode());
    EXPECT_EQ("closed", run.lastStep());
    const std::string text = run.output();
    const std::size_t at = text.find("calls ");
    ASSERT_NE(std::string::npos, at) << text;
    EXPECT_GT(std::stol(text.substr(at + 6)), 3000L) << text;
}

// A thread of the plug-in's own calling the host without pause: blocks go on passing their
// signal, the slot stays sound, and the plug-in's close stops the thread.
TEST_P(EitherProcess, AThreadStormingTheHostLeavesTheSlotPlaying) {
    Slot plug{testServices.set, GetParam()};
    ASSERT_EQ(1, plug.loadPlugin(pluginPath("ZarnHostileAudioMasterStorm").c_str()));
    plug.prepareAudio(48000, 64);
    plug.setParameter(0, 1.0f);
    EXPECT_EQ(1.0f, plug.getParameter(0));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int blocks = 0;
    while (std::chrono::steady_clock::now() < end) {
        Block block(64);
        block.play(plug);
        ASSERT_TRUE(block.passedThrough()) << "block " << blocks;
        ++blocks;
    }
    EXPECT_GT(blocks, 10);
    plug.takeDisplayChange(); // what the loop timer does after audioMasterUpdateDisplay
    EXPECT_FALSE(plug.crashed());
    EXPECT_TRUE(plug.unloadPlugin());
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

// A chunk of 64 MB goes out with a bank save and comes back whole with the bank's load: the
// plug-in checks every word and takes its parameter from it. A damaged chunk it refuses
// leaves its parameter as it was.
TEST_P(EitherProcess, AChunkOf64MegabytesMakesTheRoundTripOfABank) {
    Slot plug{testServices.set, GetParam()};
    ASSERT_EQ(1, plug.loadPlugin(pluginPath("ZarnHostileBigChunk").c_str()));
    plug.setParameter(0, 0.25f);
    const std::string file = testing::TempDir() + "big-chunk.fxb";
    ASSERT_TRUE(savePresetFile(plug, file.c_str(), true));
    ASSERT_TRUE(testServices.boxes.boxes().empty());
    {
        FILE* f = openFileUtf8(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 0, SEEK_END);
        EXPECT_GT(std::ftell(f), 64L * 1024 * 1024);
        std::fclose(f);
    }
    plug.setParameter(0, 0.75f);
    EXPECT_EQ(0.0f, plug.getParameter(1));
    ASSERT_TRUE(loadPresetFile(plug, file.c_str(), true));
    EXPECT_EQ(0.25f, plug.getParameter(0));
    EXPECT_EQ(1.0f, plug.getParameter(1));
    EXPECT_TRUE(testServices.boxes.boxes().empty());

    // One word in the middle of the chunk changed: the plug-in refuses it.
    {
        FILE* f = openFileUtf8(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 32L * 1024 * 1024, SEEK_SET);
        const unsigned char damage[4] = {1, 2, 3, 4};
        std::fwrite(damage, 1, sizeof damage, f);
        std::fclose(f);
    }
    plug.setParameter(0, 0.5f);
    loadPresetFile(plug, file.c_str(), true);
    EXPECT_EQ(0.5f, plug.getParameter(0));
    EXPECT_EQ(0.0f, plug.getParameter(1));
    EXPECT_FALSE(plug.crashed());
    std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Gates, EitherProcess, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OwnProcess")
                                               : std::string("RackProcess");
                         });

} // namespace
