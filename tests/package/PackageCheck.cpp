// Checks the unpacked Windows archive as a user meets it: its program (Zarn.exe, or Zarn64.exe
// in the 64-bit tree) started from the unpacked folder after its register script ran.
// run-package-test unpacks the archive into a fresh prefix, runs the scripts and picks the suite of
// each step with --gtest_filter.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/virtual/WavFile.h"
#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "tests/e2e/RackUnderTest.h"
#include "tests/support/WavMeasure.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";

// The unpacked archive's folder, as Windows spells it.
std::string packageFolder() {
    wchar_t text[MAX_PATH] = {};
    GetEnvironmentVariableW(L"ZARN_PACKAGE_DIR", text, MAX_PATH);
    return utf8Text(text);
}

std::string storedPluginFolder() {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\Quillon", 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    RegCloseKey(k);
    return registryTextUtf8(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath");
}

// The program of the archive, started from its own folder as a double-click does, and closed
// as a user closes it.
class RunningRack {
  public:
    // The first program with windows in a new prefix waits for Wine's font set-up.
    RunningRack() { startRack(packageFolder(), "", 90000); }
    ~RunningRack() {
        if (rackUnderTest.window)
            PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
        if (rackUnderTest.process.hProcess)
            WaitForSingleObject(rackUnderTest.process.hProcess, 10000);
        endRack();
        rackUnderTest = Rack();
    }
    RunningRack(const RunningRack&) = delete;
    RunningRack& operator=(const RunningRack&) = delete;

    // For failure messages: whether the program still runs, else how it ended.
    std::string state() const {
        const std::string program = ZARN_PROGRAM_FILE;
        DWORD code = 0;
        if (!rackUnderTest.process.hProcess)
            return program + " did not start";
        GetExitCodeProcess(rackUnderTest.process.hProcess, &code);
        return code == STILL_ACTIVE ? program + " runs"
                                    : program + " ended with " + std::to_string(code);
    }
    std::vector<std::string> drivers() const { return comboEntries(rackControl(IDC_DRIVER_LIST)); }
    std::string slotName(int slot) const { return windowText(panelControl(slot, IDC_LOAD_PLUG)); }
};

TEST(PackageFirstStart, TheRegisterScriptStoredTheBundledPluginFolder) {
    EXPECT_EQ(storedPluginFolder(), packageFolder() + "\\Plugins");
}

TEST(PackageFirstStart, ZarnStartsWithoutTheFolderBrowserListsTheDemoPluginsAndPlays) {
    RunningRack rack;
    ASSERT_NE(rackUnderTest.window, nullptr) << "the rack window did not appear; " << rack.state()
                                             << "; showing: " << describe(anyOtherDialog(nullptr));
    ASSERT_NE(rackUnderTest.panels[15], nullptr) << "fewer than sixteen slot panels";
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));

    // The menu holds the four demo plug-ins, in order: one into the first slot of each chain.
    const std::vector<std::string> demo = {"ZarnDelay", "ZarnGain", "ZarnPad", "ZarnSynth"};
    for (int i = 0; i < 4; ++i) {
        const int slot = 4 * i;
        loadFromMenu(slot, i + 1);
        EXPECT_TRUE(waitFor([&] { return rack.slotName(slot) == demo[static_cast<size_t>(i)]; }))
            << "slot " << slot << " shows " << rack.slotName(slot);
    }

    const auto names = rack.drivers();
    const auto at = std::find(names.begin(), names.end(), kDriverName);
    ASSERT_NE(at, names.end()) << "the virtual driver is not listed";
    HWND list = rackControl(IDC_DRIVER_LIST);
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at - names.begin()), 0);
    postCommand(rackUnderTest.window, IDC_DRIVER_LIST, CBN_SELCHANGE);
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"}) {
        HWND box = waitForDialog(title);
        ASSERT_NE(box, nullptr) << "no box " << title;
        pressDialogButton(box, IDOK);
        ASSERT_TRUE(waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
    }

    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string recording = std::string(temp) + "ZarnVirtualAsio.wav";
    deleteFileUtf8(recording.c_str());
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([&] { return logHas("ASIO Started"); }));
    Sleep(1000);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([&] { return logHas("ASIO Stopped"); }));
    // The driver's sine inputs run through the chains' plug-ins to the first output pair.
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(recording, wav, error)) << recording << ": " << error;
    ASSERT_GT(wav.frames(), 0);
    EXPECT_GT(wav_measure::rms(wav, 0, 0, wav.frames()), 0.01) << recording;
}

TEST(PackageUnregistered, TheDriverIsNoLongerListed) {
    RunningRack rack;
    ASSERT_NE(rackUnderTest.window, nullptr) << rack.state();
    const auto names = rack.drivers();
    EXPECT_EQ(std::find(names.begin(), names.end(), kDriverName), names.end());
}

} // namespace
