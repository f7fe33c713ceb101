// The real Zarn.exe with Zarn.PluginProcess 1 (each plug-in in a host program of its own) and a
// hostile plug-in in chain 2 beside ZarnGain playing in chain 1, driven from outside as a user
// would: whatever the hostile one does to its process, chain 1 plays on without a gap longer
// than one block, the slot shows crashed with its line, the window answers, Start / Stop and
// choosing the driver again work at once, and closing ends the program within 5 seconds.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "drivers/virtual/WavFile.h"
#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverConfigKey = "Software\\Zarn\\E2eOwnProcessAsio";
const std::string kWorkDir = ZARN_E2E_DIR;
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

// The longest run of exact silence between the first and the last sound of a channel.
long longestGap(const zva::WavData& wav, int channel) {
    long first = -1, last = -1;
    for (long f = 0; f < wav.frames(); ++f)
        if (wav.at(f, channel) != 0.0f) {
            if (first < 0)
                first = f;
            last = f;
        }
    long longest = 0, run = 0;
    for (long f = first; f >= 0 && f <= last; ++f) {
        run = wav.at(f, channel) == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

class OwnProcessE2E : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverConfigKey, "InputChannels", 4);
        setNumber(kDriverConfigKey, "OutputChannels", 4);
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kWorkDir + "\\own.wav");
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
        setNumber("software\\Quillon", "Zarn.PluginProcess", 1);
    }
    void TearDown() override { endRack(); }
};

TEST_P(OwnProcessE2E, TheRackPlaysOnAndTheSlotShowsItCrashed) {
    const std::string fixture = GetParam();
    deleteFileUtf8((kWorkDir + "\\own.wav").c_str());
    deleteFileUtf8((kWorkDir + "\\own-first.wav").c_str());
    // A plug-in folder of its own: the hostile one as "Hostile" (first in the menu), ZarnGain.
    const std::string folder = kWorkDir + "\\" + fixture;
    createDirectoryUtf8(folder.c_str(), nullptr);
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_PLUGIN_DIR) + "\\" + fixture + ".dll").c_str(),
                             (folder + "\\Hostile.dll").c_str(), FALSE));
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnGain.dll").c_str(),
                             (folder + "\\ZarnGain.dll").c_str(), FALSE));
    setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
    SetEnvironmentVariableA("ZARN_HOSTILE_AFTER_BLOCKS", std::to_string(kArmAfter).c_str());
    startRack(ZARN_BIN_DIR);
    SetEnvironmentVariableA("ZARN_HOSTILE_AFTER_BLOCKS", nullptr);
    ASSERT_NE(rackUnderTest.panels[4], nullptr);
    chooseVirtualDriver();
    selectPair(IDC_INPUT_PAIR_1, 1);
    selectPair(IDC_OUTPUT_PAIR_1, 1);
    // Each load waits for its host program's answers while the window handles the messages
    // sent to it: the next load is asked for once the first has ended.
    loadFromMenu(0, 2);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(0, IDC_LOAD_PLUG)) == "ZarnGain"; }));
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
    // Chain 1 plays on past the crash: a second of it recorded (four channels of 32-bit float
    // after the 44-byte header), however slowly a loaded machine gets there.
    const long long wanted =
        44 + (static_cast<long long>(kArmAfter) * kBlock + 44100 + 8 * kBlock) * 16;
    EXPECT_TRUE(waitFor(
        [&] {
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            return GetFileAttributesExW(wideText(kWorkDir + "\\own.wav").c_str(),
                                        GetFileExInfoStandard, &data) &&
                   (static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) > wanted;
        },
        60000));

    // Start / Stop and the driver choice answer at once.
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

    // Closing while audio runs ends the program within 5 seconds.
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 5000), WAIT_OBJECT_0);

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kWorkDir + "\\own-first.wav", wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    ASSERT_GT(wav.frames(), static_cast<long>(kArmAfter) * kBlock + 44100);
    // Chain 1 (outputs 1 and 2) across the crash: no silence longer than one block.
    EXPECT_LE(longestGap(wav, 0), kBlock);
    EXPECT_LE(longestGap(wav, 1), kBlock);
}

INSTANTIATE_TEST_SUITE_P(Hostile, OwnProcessE2E,
                         ::testing::Values("ZarnHostileExitProcess", "ZarnHostileTerminateProcess",
                                           "ZarnHostileOverwriteHeap", "ZarnHostileStackOverflow",
                                           "ZarnHostileEndlessProcess", "ZarnHostileWorkerFault"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(11);
                         });

} // namespace
