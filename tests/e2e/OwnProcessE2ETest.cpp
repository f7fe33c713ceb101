// The real Zarn.exe with Zarn.PluginProcess 1 (each plug-in in a host program of its own) and a
// hostile plug-in in chain 2 beside ZarnGain playing in chain 1, driven from outside as a user
// would: whatever the hostile one does to its process, chain 1 plays on without a gap longer
// than one block, the slot shows crashed with its line, the window answers, Start / Stop and
// choosing the driver again work at once, and closing ends the program within 5 seconds.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/virtual/WavFile.h"
#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "support/WavMeasure.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverConfigKey = "Software\\Zarn\\E2eOwnProcessAsio";
const std::string kWorkDir = ZARN_E2E_DIR;
const char* const kLoadErrorTitle = "Orrisk Error";
constexpr int kBlock = 256;    // the virtual driver's buffer size
constexpr int kArmAfter = 400; // blocks the hostile plug-in plays before it misbehaves

void chooseVirtualDriver() {
    ASSERT_TRUE(pickDriver(kDriverName));
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"}) {
        HWND box = waitForDialog(title);
        ASSERT_NE(box, nullptr) << title;
        pressDialogButton(box, IDOK);
        ASSERT_TRUE(waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
    }
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_1)) == 2; }));
}

void selectPair(int comboId, int pair) {
    SendMessageW(rackControl(comboId), CB_SETCURSEL, static_cast<WPARAM>(pair), 0);
    sendCommand(rackUnderTest.window, comboId, CBN_SELCHANGE);
}

std::string lineStartingWith(const std::string& start) {
    for (const std::string& line : logLines())
        if (line.compare(0, start.size(), start) == 0)
            return line;
    return std::string();
}

bool windowAnswers() {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(rackUnderTest.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000,
                               &result) != 0;
}

void prepareSuite() {
    createDirectoryUtf8(kWorkDir.c_str(), nullptr);
    registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
    setNumber(kDriverConfigKey, "InputChannels", 4);
    setNumber(kDriverConfigKey, "OutputChannels", 4);
    setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kWorkDir + "\\own.wav");
    SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
    setNumber("software\\Quillon", "Zarn.PluginProcess", 1);
}

// The rack started on a plug-in folder of its own holding these libraries (copied under the
// names given, which is their order in the menu), the hostile ones armed after kArmAfter
// blocks, the virtual driver chosen, chain 1 and 2 routed to pair 1 and 2, and ZarnGain (the
// menu's entry gainPosition) loaded in slot 1.
struct Library {
    std::string from; // full path of the built library
    std::string as;   // file name in the folder
};
void startOn(const std::string& name, const std::vector<Library>& libraries, int gainPosition) {
    deleteFileUtf8((kWorkDir + "\\own.wav").c_str());
    deleteFileUtf8((kWorkDir + "\\own-first.wav").c_str());
    const std::string folder = kWorkDir + "\\" + name;
    createDirectoryUtf8(folder.c_str(), nullptr);
    for (const Library& library : libraries)
        ASSERT_TRUE(copyFileUtf8(library.from.c_str(), (folder + "\\" + library.as).c_str(), FALSE))
            << library.from;
    setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
    SetEnvironmentVariableA("ZARN_HOSTILE_AFTER_BLOCKS", std::to_string(kArmAfter).c_str());
    startRack(ZARN_BIN_DIR);
    SetEnvironmentVariableA("ZARN_HOSTILE_AFTER_BLOCKS", nullptr);
    ASSERT_NE(rackUnderTest.panels[5], nullptr);
    chooseVirtualDriver();
    selectPair(IDC_INPUT_PAIR_1, 1);
    selectPair(IDC_OUTPUT_PAIR_1, 1);
    // Each load waits for its host program's answers while the window handles the messages
    // sent to it: the next load is asked for once the first has ended.
    loadFromMenu(0, gainPosition);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(0, IDC_LOAD_PLUG)) == "ZarnGain"; }));
}

Library fixture(const char* name, const std::string& as) {
    return {std::string(ZARN_PLUGIN_DIR) + "\\" + name + ".dll", as};
}
Library zarnGain() {
    return {std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnGain.dll", "ZarnGain.dll"};
}

long long recordedBytes() {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(wideText(kWorkDir + "\\own.wav").c_str(), GetFileExInfoStandard,
                              &data))
        return 0;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Waits until the recording (four channels of 32-bit float after the 44-byte header) holds
// this many frames, however slowly a loaded machine gets there.
bool recordedAtLeast(long long frames) {
    return waitFor([&] { return recordedBytes() > 44 + frames * 16; }, 60000);
}

// Start / Stop and the driver choice answer at once, and closing while audio runs ends the
// program within 5 seconds; the first run's recording is kept as own-first.wav.
void stopChooseStartAndClose() {
    const DWORD stopAsked = GetTickCount();
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    EXPECT_LT(GetTickCount() - stopAsked, 3000u);
    // The first run's recording, before the next start writes the file anew.
    ASSERT_TRUE(waitFor([] {
        return copyFileUtf8((kWorkDir + "\\own.wav").c_str(),
                            (kWorkDir + "\\own-first.wav").c_str(), FALSE) != 0;
    }));
    chooseVirtualDriver();
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] {
        const auto lines = logLines();
        return std::count(lines.begin(), lines.end(), std::string("ASIO Started")) >= 2;
    }));
    Sleep(500);
    EXPECT_TRUE(windowAnswers());
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));

    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 5000), WAIT_OBJECT_0);
}

// Chain 1 (outputs 1 and 2) in the first run's recording: at least this many frames, and no
// silence longer than one block between its first and last sound.
void expectChainOneWithoutGap(long frames) {
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kWorkDir + "\\own-first.wav", wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    ASSERT_GT(wav.frames(), frames);
    EXPECT_LE(wav_measure::longestGap(wav, 0), kBlock);
    EXPECT_LE(wav_measure::longestGap(wav, 1), kBlock);
}

class OwnProcessE2E : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() { prepareSuite(); }
    void TearDown() override { endRack(); }
};

class OwnProcessRackE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepareSuite(); }
    void TearDown() override { endRack(); }
};

TEST_P(OwnProcessE2E, TheRackPlaysOnAndTheSlotShowsItCrashed) {
    const std::string fixtureName = GetParam();
    // The hostile one as "Hostile" (first in the menu), ZarnGain second.
    ASSERT_NO_FATAL_FAILURE(
        startOn(fixtureName, {fixture(GetParam(), "Hostile.dll"), zarnGain()}, 2));
    loadFromMenu(4, 1);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "Hostile"; }));

    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(waitFor([] { return !lineStartingWith("Slot 5: \"Hostile\" ").empty(); }, 30000))
        << "no crash line";
    const std::string line = lineStartingWith("Slot 5: \"Hostile\" ");
    EXPECT_NE(std::string::npos, line.find("and is switched off")) << line;
    EXPECT_TRUE(
        waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "Hostile (crashed)"; }));
    EXPECT_TRUE(windowAnswers());
    // Chain 1 plays on past the crash: a second of it recorded.
    EXPECT_TRUE(recordedAtLeast(static_cast<long long>(kArmAfter) * kBlock + 44100 + 8 * kBlock));

    stopChooseStartAndClose();
    expectChainOneWithoutGap(static_cast<long>(kArmAfter) * kBlock + 44100);
}

// A library whose start-up faults or never returns, and an effOpen that never returns: each
// load into slot 5 while chain 1 plays is refused with its message, the window answers while a
// hanging load waits for its host program, and the slot then takes ZarnGain.
TEST_F(OwnProcessRackE2E, ALoadThatFaultsOrNeverReturnsIsRefusedWhileTheRackPlays) {
    ASSERT_NO_FATAL_FAILURE(startOn("refusals",
                                    {fixture("ZarnHostileDllMainFault", "Hostile1.dll"),
                                     fixture("ZarnHostileDllMainHang", "Hostile2.dll"),
                                     fixture("ZarnHostileOpenHang", "Hostile3.dll"), zarnGain()},
                                    4));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(recordedAtLeast(8 * kBlock));
    const std::string folder = kWorkDir + "\\refusals\\";
    const std::string ownProcess = "Cannot run the plug-in in a process of its own (";
    // A start-up that never returns: refused at the load's bound, or sooner when Wine's loader
    // gives up its lock and the host program ends.
    const std::vector<std::string> hangTexts = {
        ownProcess + "the host program did not answer):\n",
        ownProcess + "the host program ended while it opened the plug-in):\n"};
    const struct {
        int position;
        bool hangs;
        const char* title;
        std::vector<std::string> texts; // followed by the library's path
    } loads[] = {
        {1,
         false,
         kLoadErrorTitle,
         {"Cannot load the plug-in library (its start-up code failed):\n"}},
        {2, true, kLoadErrorTitle, hangTexts},
        // The library opened, its entry point never returned: a crash in effOpen, as one in
        // the rack's own process would be.
        {3, true, "Exception", {}},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.position);
        const std::string path = folder + "Hostile" + std::to_string(load.position) + ".dll";
        const DWORD asked = GetTickCount();
        loadFromMenu(4, load.position);
        if (load.hangs) {
            // The load is still waiting for its host program: the window answers meanwhile.
            const DWORD sent = GetTickCount();
            EXPECT_TRUE(windowAnswers());
            EXPECT_LT(GetTickCount() - sent, 1000u);
            EXPECT_EQ(findDialog(load.title), nullptr) << "refused before its bound";
        }
        HWND box = waitForDialog(load.title, 30000);
        ASSERT_NE(box, nullptr) << describe(anyOtherDialog(rackUnderTest.window));
        const std::string text = boxText(box);
        if (load.texts.empty()) {
            EXPECT_EQ(text, "Ooops");
        } else {
            bool fits = false;
            for (const std::string& start : load.texts)
                fits = fits || text == start + path;
            EXPECT_TRUE(fits) << text;
        }
        EXPECT_LT(GetTickCount() - asked, 20000u);
        std::printf("load %d refused after %lu ms\n", load.position,
                    static_cast<unsigned long>(GetTickCount() - asked));
        pressDialogButton(box, IDOK);
        ASSERT_TRUE(waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
        EXPECT_EQ(windowText(panelControl(4, IDC_LOAD_PLUG)), "Load Plug...");
        EXPECT_TRUE(windowAnswers());
    }
    loadFromMenu(4, 4);
    EXPECT_TRUE(waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "ZarnGain"; }));
    const long long now = (recordedBytes() - 44) / 16;
    EXPECT_TRUE(recordedAtLeast(now + 8 * kBlock));

    ASSERT_NO_FATAL_FAILURE(stopChooseStartAndClose());
    expectChainOneWithoutGap(16 * kBlock);
}

// A thread storming the host callback (slot 5) and a dispatcher that deadlocks against the
// plug-in's own thread (slot 6, asked for a program once armed): the window answers all along,
// the deadlocked slot shows crashed with its line, and chain 1 never misses a block.
TEST_F(OwnProcessRackE2E, AStormAndADeadlockLeaveTheRackAnswering) {
    ASSERT_NO_FATAL_FAILURE(
        startOn("storm",
                {fixture("ZarnHostileAudioMasterStorm", "Hostile1.dll"),
                 fixture("ZarnHostileDispatcherDeadlock", "Hostile2.dll"), zarnGain()},
                3));
    loadFromMenu(4, 1);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "Hostile1"; }));
    loadFromMenu(5, 2);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(5, IDC_LOAD_PLUG)) == "Hostile2"; }));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    // Both armed, and the storm a second old.
    ASSERT_TRUE(recordedAtLeast(static_cast<long long>(kArmAfter) * kBlock + 44100));
    for (int i = 0; i < 10; ++i) {
        const DWORD asked = GetTickCount();
        EXPECT_TRUE(windowAnswers());
        EXPECT_LT(GetTickCount() - asked, 1000u);
        Sleep(50);
    }
    SendMessageW(panelControl(5, IDC_PROGRAMS), CB_SETCURSEL, 0, 0);
    postCommand(rackUnderTest.panels[5], IDC_PROGRAMS, CBN_SELCHANGE);
    ASSERT_TRUE(waitFor([] { return !lineStartingWith("Slot 6: \"Hostile2\" ").empty(); }, 30000))
        << "no crash line";
    const std::string line = lineStartingWith("Slot 6: \"Hostile2\" ");
    EXPECT_NE(std::string::npos, line.find("did not answer in")) << line;
    EXPECT_NE(std::string::npos, line.find("and is switched off")) << line;
    EXPECT_TRUE(
        waitFor([] { return windowText(panelControl(5, IDC_LOAD_PLUG)) == "Hostile2 (crashed)"; }));
    EXPECT_TRUE(windowAnswers());
    const long long now = (recordedBytes() - 44) / 16;
    EXPECT_TRUE(recordedAtLeast(now + 44100 / 2));
    EXPECT_TRUE(windowAnswers());

    ASSERT_NO_FATAL_FAILURE(stopChooseStartAndClose());
    expectChainOneWithoutGap(static_cast<long>(kArmAfter) * kBlock + 44100);
}

// A slot's file dialog, filled as a user fills it.
void chooseThroughDialog(int slot, int button, const char* title, const std::string& path) {
    postCommand(rackUnderTest.panels[slot], button);
    fillFileDialog(title, path);
}

long long fileBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(wideText(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// A 64 MB chunk through the slot's bank buttons while the rack plays: the bank is saved whole
// (the header and the plug-in's words), loaded back, and saved again the same; the window
// answers and chain 1 never misses a block.
TEST_F(OwnProcessRackE2E, ABankOfA64MegabyteChunkIsSavedAndLoadedWhileTheRackPlays) {
    ASSERT_NO_FATAL_FAILURE(
        startOn("big-chunk", {fixture("ZarnHostileBigChunk", "Hostile.dll"), zarnGain()}, 2));
    loadFromMenu(4, 1);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "Hostile"; }));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(recordedAtLeast(8 * kBlock));

    constexpr long long kChunkBytes = 64ll * 1024 * 1024;
    constexpr long long kBankHeaderBytes = 160; // up to and with the chunk's size
    const std::string first = kWorkDir + "\\big-chunk\\first.fxb";
    const std::string second = kWorkDir + "\\big-chunk\\second.fxb";
    deleteFileUtf8(first.c_str());
    deleteFileUtf8(second.c_str());
    chooseThroughDialog(4, IDC_SAVE_FXB, "Save VST Preset...", first);
    EXPECT_TRUE(windowAnswers());
    ASSERT_TRUE(waitFor([&] { return fileBytes(first) == kBankHeaderBytes + kChunkBytes; }, 60000))
        << fileBytes(first);
    chooseThroughDialog(4, IDC_LOAD_FXB, "Load VST Preset...", first);
    EXPECT_TRUE(windowAnswers());
    // The next dialog opens once the load has ended.
    chooseThroughDialog(4, IDC_SAVE_FXB, "Save VST Preset...", second);
    ASSERT_TRUE(waitFor([&] { return fileBytes(second) == kBankHeaderBytes + kChunkBytes; }, 60000))
        << fileBytes(second);
    EXPECT_EQ(windowText(panelControl(4, IDC_LOAD_PLUG)), "Hostile");
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    {
        // Each word of the plug-in's chunk is k * 2654435761 ^ seed: two neighbours differ by
        // the multiplier, whatever the seed.
        const std::string bank = fileContents(first);
        ASSERT_EQ(static_cast<long long>(bank.size()), kBankHeaderBytes + kChunkBytes);
        EXPECT_EQ(bank.substr(0, 4), "CcnK");
        std::uint32_t words[3];
        std::memcpy(words, bank.data() + kBankHeaderBytes + 4096, sizeof words);
        EXPECT_EQ(words[0] ^ words[1], 1024u * 2654435761u ^ 1025u * 2654435761u);
        EXPECT_EQ(words[1] ^ words[2], 1025u * 2654435761u ^ 1026u * 2654435761u);
        EXPECT_TRUE(bank == fileContents(second)) << "the loaded chunk saved again differs";
    }
    deleteFileUtf8(first.c_str());
    deleteFileUtf8(second.c_str());
    const long long now = (recordedBytes() - 44) / 16;
    EXPECT_TRUE(recordedAtLeast(now + 8 * kBlock));

    ASSERT_NO_FATAL_FAILURE(stopChooseStartAndClose());
    expectChainOneWithoutGap(16 * kBlock);
}

INSTANTIATE_TEST_SUITE_P(Hostile, OwnProcessE2E,
                         ::testing::Values("ZarnHostileExitProcess", "ZarnHostileTerminateProcess",
                                           "ZarnHostileOverwriteHeap", "ZarnHostileStackOverflow",
                                           "ZarnHostileEndlessProcess", "ZarnHostileWorkerFault"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(11);
                         });

} // namespace
