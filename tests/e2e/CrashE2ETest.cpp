// The real Zarn.exe with a plug-in that faults and one that hangs, driven from outside as a
// user would: a fault after some blocks in chain 2 leaves chain 1 playing without a gap and
// chain 2 passing its input through, with the slot marked and the log line there; a plug-in
// that never returns from its block is named by the watchdog, and closing the window still
// ends the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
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
const char* const kDriverConfigKey = "Software\\Zarn\\E2eCrashAsio";
const std::string kWorkDir = ZARN_E2E_DIR;
constexpr int kBlock = 256;        // the virtual driver's buffer size
constexpr int kFaultAfter = 400;   // blocks the faulty plug-in plays before it faults
constexpr int kStuckFloorMs = 500; // the watchdog's shortest stuck time

// A plug-in folder of its own for one run: a fixture (the recorder unless named) under `name`,
// and ZarnGain.
std::string preparePluginFolder(const std::string& run, const std::string& name,
                                const std::string& fixture = "recorder") {
    const std::string folder = kWorkDir + "\\" + run;
    createDirectoryUtf8(folder.c_str(), nullptr);
    EXPECT_TRUE(copyFileUtf8((std::string(ZARN_PLUGIN_DIR) + "\\" + fixture + ".dll").c_str(),
                             (folder + "\\" + name + ".dll").c_str(), FALSE));
    EXPECT_TRUE(copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnGain.dll").c_str(),
                             (folder + "\\ZarnGain.dll").c_str(), FALSE));
    setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
    return folder;
}

void setRecorderEnvironment(const char* faultCall, const char* faultAfter, const char* hangCall) {
    SetEnvironmentVariableA("ZARN_RECORDER_FAULT_CALL", faultCall);
    SetEnvironmentVariableA("ZARN_RECORDER_FAULT_AFTER", faultAfter);
    SetEnvironmentVariableA("ZARN_RECORDER_HANG_CALL", hangCall);
    SetEnvironmentVariableA("ZARN_RECORDER_GAIN", "0.5");
}

// Chooses the virtual driver and answers its three set-up boxes.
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

bool logHasLineStartingWith(const std::string& start) {
    for (const std::string& line : logLines())
        if (line.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

// The window still handles its messages.
bool windowAnswers() {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(rackUnderTest.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000,
                               &result) != 0;
}

float peak(const zva::WavData& wav, int channel, long from, long to) {
    float p = 0.0f;
    for (long f = std::max(0L, from); f < std::min(to, wav.frames()); ++f)
        p = std::max(p, std::fabs(wav.at(f, channel)));
    return p;
}

class CrashE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverConfigKey, "InputChannels", 4);
        setNumber(kDriverConfigKey, "OutputChannels", 4);
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kWorkDir + "\\crash.wav");
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
    }
    void TearDown() override { endRack(); }
};

TEST_F(CrashE2E, APluginThatFaultsInChainTwoLeavesTheRackPlaying) {
    deleteFileUtf8((kWorkDir + "\\crash.wav").c_str());
    preparePluginFolder("faulty-run", "Faulty");
    setRecorderEnvironment("3", "400", nullptr); // processReplacing, after 400 blocks
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.panels[4], nullptr);
    chooseVirtualDriver();
    selectPair(IDC_INPUT_PAIR_1, 1);
    selectPair(IDC_OUTPUT_PAIR_1, 1);
    loadFromMenu(0, 2);
    loadFromMenu(4, 1);
    ASSERT_EQ(windowText(panelControl(0, IDC_LOAD_PLUG)), "ZarnGain");
    ASSERT_EQ(windowText(panelControl(4, IDC_LOAD_PLUG)), "Faulty");

    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    const std::string crashLine =
        "Slot 5: \"Faulty\" crashed in processReplacing and is switched off";
    ASSERT_TRUE(waitFor([&] { return logHas(crashLine); }, 30000)) << "no crash line";
    EXPECT_TRUE(
        waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "Faulty (crashed)"; }));
    EXPECT_TRUE(windowAnswers());
    Sleep(1500); // chain 2 passes its input through from here on
    createDirectoryUtf8(ZARN_ARTEFACT_DIR, nullptr);
    RedrawWindow(rackUnderTest.window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    captureWindow(rackUnderTest.window, std::string(ZARN_ARTEFACT_DIR) + "\\crash-window.bmp");

    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(rackUnderTest.process.hProcess, &code);
    EXPECT_EQ(code, 0u);

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kWorkDir + "\\crash.wav", wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    const long faultFrame = static_cast<long>(kFaultAfter) * kBlock;
    ASSERT_GT(wav.frames(), faultFrame + 44100);
    // Chain 1 (outputs 1 and 2) plays on across the fault: no silence longer than one block.
    EXPECT_LE(wav_measure::longestGap(wav, 0), kBlock);
    EXPECT_LE(wav_measure::longestGap(wav, 1), kBlock);
    // Chain 2 (outputs 3 and 4): half of its input before the fault, all of it afterwards.
    const float before = peak(wav, 2, faultFrame / 4, faultFrame - 4 * kBlock);
    const float after = peak(wav, 2, wav.frames() - 22050, wav.frames());
    EXPECT_NEAR(before, 0.125f, 0.01f);
    EXPECT_NEAR(after, 0.25f, 0.01f);
}

// A plug-in whose own worker thread faults (in no call of the rack's) while audio runs: the
// program plays on, chain 1 without a gap, and the slot is crashed with its line.
TEST_F(CrashE2E, APluginWhoseOwnThreadFaultsLeavesTheRackPlaying) {
    deleteFileUtf8((kWorkDir + "\\crash.wav").c_str());
    preparePluginFolder("worker-run", "Worker", "ZarnHostileWorkerFault");
    setRecorderEnvironment(nullptr, nullptr, nullptr);
    SetEnvironmentVariableA("ZARN_HOSTILE_AFTER_BLOCKS", "400");
    startRack(ZARN_BIN_DIR);
    SetEnvironmentVariableA("ZARN_HOSTILE_AFTER_BLOCKS", nullptr);
    ASSERT_NE(rackUnderTest.panels[4], nullptr);
    chooseVirtualDriver();
    selectPair(IDC_INPUT_PAIR_1, 1);
    selectPair(IDC_OUTPUT_PAIR_1, 1);
    loadFromMenu(0, 2);
    loadFromMenu(4, 1);
    ASSERT_EQ(windowText(panelControl(0, IDC_LOAD_PLUG)), "ZarnGain");
    ASSERT_EQ(windowText(panelControl(4, IDC_LOAD_PLUG)), "Worker");

    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    const auto ended = [] {
        return WaitForSingleObject(rackUnderTest.process.hProcess, 0) == WAIT_OBJECT_0;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            return ended() ||
                   logHas("Slot 5: \"Worker\" crashed in a thread of its own and is switched off");
        },
        30000))
        << "no crash line";
    ASSERT_FALSE(ended()) << "the program ended at the fault";
    EXPECT_TRUE(
        waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "Worker (crashed)"; }));
    EXPECT_TRUE(windowAnswers());
    Sleep(1500); // audio runs on past the fault
    EXPECT_FALSE(ended());

    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kWorkDir + "\\crash.wav", wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    const long faultFrame = static_cast<long>(kFaultAfter) * kBlock;
    ASSERT_GT(wav.frames(), faultFrame + 44100);
    EXPECT_LE(wav_measure::longestGap(wav, 0), kBlock);
    EXPECT_LE(wav_measure::longestGap(wav, 1), kBlock);
    // Chain 2 passes its input through (the fixture's own block does the same) to the end.
    EXPECT_NEAR(peak(wav, 2, faultFrame / 4, faultFrame - 4 * kBlock), 0.25f, 0.01f);
    EXPECT_NEAR(peak(wav, 2, wav.frames() - 22050, wav.frames()), 0.25f, 0.01f);
    EXPECT_LE(wav_measure::longestGap(wav, 2), kBlock);
}

// A plug-in that faults in its effClose as ZarnGain is loaded into its slot: ZarnGain loads and
// the crash has its line, as any crash.
TEST_F(CrashE2E, AFaultInCloseAsAnotherPluginLoadsHasItsLine) {
    preparePluginFolder("close-run", "Closer", "ZarnHostileCloseFault");
    setRecorderEnvironment(nullptr, nullptr, nullptr);
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.panels[2], nullptr);
    loadFromMenu(2, 1);
    ASSERT_EQ(windowText(panelControl(2, IDC_LOAD_PLUG)), "Closer");
    loadFromMenu(2, 2);
    ASSERT_TRUE(waitFor([] {
        return logHas("Slot 3: \"Closer\" crashed in effClose and is switched off");
    })) << "no crash line";
    EXPECT_TRUE(waitFor([] { return windowText(panelControl(2, IDC_LOAD_PLUG)) == "ZarnGain"; }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    EXPECT_TRUE(windowAnswers());
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
}

TEST_F(CrashE2E, APluginThatNeverReturnsIsNamedAndClosingStillEndsTheProgram) {
    preparePluginFolder("hang-run", "Hang");
    setRecorderEnvironment(nullptr, nullptr, "3"); // processReplacing never returns
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.panels[0], nullptr);
    chooseVirtualDriver();
    loadFromMenu(0, 1);
    ASSERT_EQ(windowText(panelControl(0, IDC_LOAD_PLUG)), "Hang");

    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(waitFor(
        [] {
            return logHasLineStartingWith(
                "Audio thread stuck: the buffer switch has not returned for ");
        },
        10 * kStuckFloorMs + 10000));
    bool named = false;
    for (const std::string& line : logLines())
        named = named || line.find("slot 1 (\"Hang\") is running") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_TRUE(windowAnswers());

    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 10000), WAIT_OBJECT_0)
        << "the program did not end";
    SetEnvironmentVariableA("ZARN_RECORDER_HANG_CALL", nullptr);
}

} // namespace
