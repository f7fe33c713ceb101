// Drives the real program (Zarn.exe, or Zarn64.exe in the 64-bit tree) as a user would: starts
// it in this test's own Wine prefix with the virtual ASIO driver registered and a plug-in folder
// of its own, sends commands to the real controls, reads the state back from them, and
// dismisses message boxes and file dialogs from outside. The tests run in order against one
// running rack; the last one closes it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverConfigKey = "Software\\Zarn\\E2eVirtualAsio";
const std::string kWorkDir = ZARN_E2E_DIR; // this test's folder in the build tree
const std::string kRootDrive = "R:";       // mapped by the test's script to a folder of its own

// BankPath as stored, "<none>" when there is no value.
std::string bankPath() {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tarnwick", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return "<no key>";
    RegCloseKey(k);
    return registryTextUtf8(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tarnwick", "BankPath");
}

// Expects `expected` to appear in `lines` in this order, each after the previous one.
void expectInOrder(const std::vector<std::string>& lines,
                   const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const std::string& e : expected) {
        at = std::find(at, lines.end(), e);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << e;
        ++at;
    }
}

void preparePluginFolder() {
    const std::string folder = kWorkDir + "\\plugins";
    createDirectoryUtf8(folder.c_str(), nullptr);
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_PLUGIN_DIR) + "\\e2e_rack_fixture.dll").c_str(),
                             (folder + "\\RackFixture.dll").c_str(), FALSE));
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnGain.dll").c_str(),
                             (folder + "\\ZarnGain.dll").c_str(), FALSE));
    // A real library of the other width, as a user who downloaded the wrong one has it.
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_PLUGIN_DIR) + "\\other_width.dll").c_str(),
                             (folder + "\\ZarnOtherWidth.dll").c_str(), FALSE));
    setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
}

void registerVirtualDriver() {
    registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
    setNumber(kDriverConfigKey, "InputChannels", 8);
    setNumber(kDriverConfigKey, "OutputChannels", 2);
    setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kWorkDir + "\\output.wav");
    SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
}

class RackE2E : public SharedRackSuite {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        createDirectoryUtf8((kWorkDir + "\\banks").c_str(), nullptr);
        deleteFileUtf8((kWorkDir + "\\output.wav").c_str());
        preparePluginFolder();
        registerVirtualDriver();
        // The key exists (the panel never creates it) and holds no folder yet.
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tarnwick", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegDeleteValueA(k, "BankPath");
        RegCloseKey(k);

        startRack(ZARN_BIN_DIR);
    }
};

TEST_F(RackE2E, StartUpLogsEveryStepInOrderAndSelectsTheNewestLine) {
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Initializing app...");
    expectInOrder(lines, {"Initializing app...", "Initing plug objects", "Creating AsioMaster",
                          "Analysing ASIO drivers", "Analysing MIDI drivers",
                          "Finishing initialization", "Basic init completed."});
    EXPECT_EQ(lines.back(), "Basic init completed.");
    EXPECT_EQ(SendMessageW(rackControl(IDC_MESSAGES), LB_GETCURSEL, 0, 0),
              static_cast<LRESULT>(lines.size() - 1));
    // Nothing is chosen at start-up.
    EXPECT_EQ(comboSelection(rackControl(IDC_DRIVER_LIST)), CB_ERR);
    EXPECT_EQ(comboCount(rackControl(IDC_INPUT_PAIR_0)), 0);
    EXPECT_EQ(SendMessageW(rackControl(IDC_MIDI_LIST), LB_GETSELCOUNT, 0, 0), 0);
    const auto drivers = comboEntries(rackControl(IDC_DRIVER_LIST));
    EXPECT_NE(std::find(drivers.begin(), drivers.end(), kDriverName), drivers.end());
    EXPECT_EQ(windowText(rackUnderTest.window), kRackTitle);
}

TEST_F(RackE2E, PanelsStandInFourColumnsOfFour) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        RECT r;
        GetWindowRect(rackUnderTest.panels[i], &r);
        POINT origin = {r.left, r.top};
        ScreenToClient(rackUnderTest.window, &origin);
        EXPECT_EQ(origin.x, 132 * (i / 4) + 6);
        EXPECT_EQ(origin.y, 122 * (i % 4) + 31);
        EXPECT_EQ(windowText(GetDlgItem(rackUnderTest.panels[i], IDC_LOAD_PLUG)), "Load Plug...");
    }
}

TEST_F(RackE2E, MuteToggleClickedTwiceIsReleasedAgain) {
    HWND mute = rackControl(IDC_MUTE_2);
    EXPECT_FALSE(isPressed(mute));
    SendMessageW(mute, BM_CLICK, 0, 0);
    EXPECT_TRUE(isPressed(mute));
    EXPECT_FALSE(isPressed(rackControl(IDC_MUTE_1)));
    SendMessageW(mute, BM_CLICK, 0, 0);
    EXPECT_FALSE(isPressed(mute));
}

HWND focusOfRack() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(rackUnderTest.process.dwThreadId, &info) ? info.hwndFocus : nullptr;
}

// The message loop does no dialog navigation: Tab stays with the control that has the focus.
TEST_F(RackE2E, TabDoesNotMoveTheFocus) {
    HWND mute = rackControl(IDC_MUTE_2); // focused by the clicks above
    ASSERT_TRUE(waitFor([&] { return focusOfRack() == mute; })) << focusOfRack();
    PostMessageW(mute, WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(mute, WM_KEYUP, VK_TAB, 0);
    Sleep(300);
    EXPECT_EQ(focusOfRack(), mute);
}

TEST_F(RackE2E, CancellingTheSetupDialogsChangesNothing) {
    const auto before = logLines();
    for (const auto& button : {std::make_pair(IDC_SETUP_LOAD, "Load Rack Setup..."),
                               std::make_pair(IDC_SETUP_SAVE, "Save Rack Setup...")}) {
        postCommand(rackUnderTest.window, button.first);
        HWND dialog = waitForDialog(button.second);
        ASSERT_NE(dialog, nullptr) << button.second;
        pressDialogButton(dialog, IDCANCEL);
        ASSERT_TRUE(waitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }));
    }
    Sleep(300);
    EXPECT_EQ(logLines(), before);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    EXPECT_EQ(comboSelection(rackControl(IDC_DRIVER_LIST)), CB_ERR);
}

TEST_F(RackE2E, ControlPanelWithoutADriverSaysSo) {
    postCommand(rackUnderTest.window, IDC_CONTROL_PANEL);
    dismissBox("Error", "No ASIO Driver");
}

TEST_F(RackE2E, DismissingThePluginMenuOnAnEmptySlotLeavesItEmpty) {
    postCommand(rackUnderTest.panels[8], IDC_LOAD_PLUG);
    HWND menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(waitFor([] { return visibleMenu() == nullptr; }));
    // The panel handles the end of the menu on the program's thread: a message sent to it
    // returns only after the click has been handled.
    SendMessageW(rackUnderTest.panels[8], WM_NULL, 0, 0);
    EXPECT_EQ(windowText(panelControl(8, IDC_LOAD_PLUG)), "Load Plug...");
    EXPECT_EQ(comboCount(panelControl(8, IDC_PROGRAMS)), 0);
}

TEST_F(RackE2E, LoadingFromTheMenuShowsTheNameAndEveryProgram) {
    loadFromMenu(0, 1); // RackFixture
    HWND button = panelControl(0, IDC_LOAD_PLUG);
    ASSERT_TRUE(waitFor([&] { return windowText(button) == "RackFixture"; })) << windowText(button);
    HWND programs = panelControl(0, IDC_PROGRAMS);
    ASSERT_TRUE(waitFor([&] { return comboSelection(programs) == 0; }));
    EXPECT_EQ(comboEntries(programs), (std::vector<std::string>{"Clean", "Warm", "Bright", "Dark",
                                                                "Wide", "Tight", "Soft", "Loud"}));
    loadFromMenu(4, 2); // ZarnGain, first slot of chain 1
    EXPECT_TRUE(waitFor([] { return windowText(panelControl(4, IDC_LOAD_PLUG)) == "ZarnGain"; }));
}

// A plug-in of the other width is listed like any library; choosing it where the host program
// of its width is missing shows the box that names the program that can load it and why this
// one cannot, and the slot keeps the plug-in and programs it had.
TEST_F(RackE2E, APluginOfTheOtherWidthIsRefusedAndTheSlotKeepsItsPlugin) {
    HWND button = panelControl(4, IDC_LOAD_PLUG);
    ASSERT_EQ(windowText(button), "ZarnGain");
    const std::vector<std::string> programs = comboEntries(panelControl(4, IDC_PROGRAMS));
    const int selected = comboSelection(panelControl(4, IDC_PROGRAMS));
    ASSERT_FALSE(programs.empty());
    loadFromMenu(4, 3); // ZarnOtherWidth
    // The build tree holds only the host program of its own width.
    dismissBox("Orrisk Error", sizeof(void*) == 8 ? "a 32-bit plug-in: use Zarn "
                                                    "(ZarnPluginHost.exe, which would run it "
                                                    "here, is missing)"
                                                  : "a 64-bit plug-in: use Zarn64 "
                                                    "(ZarnPluginHost64.exe, which would run it "
                                                    "here, is missing)");
    SendMessageW(rackUnderTest.panels[4], WM_NULL, 0, 0);
    EXPECT_EQ(windowText(button), "ZarnGain");
    EXPECT_EQ(comboEntries(panelControl(4, IDC_PROGRAMS)), programs);
    EXPECT_EQ(comboSelection(panelControl(4, IDC_PROGRAMS)), selected);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
}

TEST_F(RackE2E, BypassClickedTwiceIsReleasedAgain) {
    HWND bypass = panelControl(0, IDC_BYPASS);
    EXPECT_FALSE(isPressed(bypass));
    sendCommand(rackUnderTest.panels[0], IDC_BYPASS);
    EXPECT_TRUE(isPressed(bypass));
    sendCommand(rackUnderTest.panels[0], IDC_BYPASS);
    EXPECT_FALSE(isPressed(bypass));
}

// The informational boxes of every driver set-up: the status, then the sample type of the
// first input and of the first output (the virtual driver's 32-bit integers, type 18).
void dismissSetUpBoxes(const std::string& status) {
    dismissBox("ASIO Status", status);
    dismissBox("ASIO format", "ASIO format (input 1 L): 18");
    dismissBox("ASIO format", "ASIO format (output 1 L): 18");
}

TEST_F(RackE2E, ClearEmptiesTheLogAndChoosingTheDriverFillsThePairLists) {
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    EXPECT_TRUE(logLines().empty());

    ASSERT_TRUE(pickDriver(kDriverName));
    dismissSetUpBoxes("ASIO status: buffersize=256; inputs=8; outputs=2; stereo channels=4; "
                      "sample rate=44100.000000.");
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_3)) == 1; }));
    // The first line after "Clear" is the driver change, selected.
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ASIO config changing");
    EXPECT_EQ(SendMessageW(rackControl(IDC_MESSAGES), LB_GETCURSEL, 0, 0),
              static_cast<LRESULT>(lines.size() - 1));
    for (int id : {IDC_INPUT_PAIR_0, IDC_INPUT_PAIR_1, IDC_INPUT_PAIR_2, IDC_INPUT_PAIR_3}) {
        EXPECT_EQ(comboCount(rackControl(id)), 4);
        EXPECT_EQ(comboSelection(rackControl(id)), 0);
    }
    for (int id : {IDC_OUTPUT_PAIR_0, IDC_OUTPUT_PAIR_1, IDC_OUTPUT_PAIR_2, IDC_OUTPUT_PAIR_3}) {
        EXPECT_EQ(comboCount(rackControl(id)), 1);
        EXPECT_EQ(comboSelection(rackControl(id)), 0);
    }
}

TEST_F(RackE2E, AStoredPairBeyondANewDriversPairsIsResetToPairZero) {
    HWND chain1 = rackControl(IDC_INPUT_PAIR_1);
    SendMessageW(chain1, CB_SETCURSEL, 3, 0);
    sendCommand(rackUnderTest.window, IDC_INPUT_PAIR_1, CBN_SELCHANGE);
    HWND chain2 = rackControl(IDC_INPUT_PAIR_2);
    SendMessageW(chain2, CB_SETCURSEL, 1, 0);
    sendCommand(rackUnderTest.window, IDC_INPUT_PAIR_2, CBN_SELCHANGE);

    // The same driver again, now with four inputs: two pairs.
    setNumber(kDriverConfigKey, "InputChannels", 4);
    postCommand(rackUnderTest.window, IDC_DRIVER_LIST, CBN_SELCHANGE);
    dismissSetUpBoxes("ASIO status: buffersize=256; inputs=4; outputs=2; stereo channels=2; "
                      "sample rate=44100.000000.");
    ASSERT_TRUE(waitFor([&] { return comboCount(chain1) == 2; }));
    EXPECT_EQ(comboSelection(chain1), 0); // pair 3 no longer exists
    EXPECT_EQ(comboSelection(chain2), 1); // pair 1 still does
    setNumber(kDriverConfigKey, "InputChannels", 8);
}

TEST_F(RackE2E, StartStopTogglesAudio) {
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));

    createDirectoryUtf8(ZARN_ARTEFACT_DIR, nullptr);
    Sleep(300); // let the window repaint after the boxes
    RedrawWindow(rackUnderTest.window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    EXPECT_TRUE(
        captureWindow(rackUnderTest.window, std::string(ZARN_ARTEFACT_DIR) + "\\rack-window.bmp"));
}

// A slot's file dialog, filled as a user fills it.
void chooseThroughDialog(int slot, int button, const char* title, const std::string& path) {
    postCommand(rackUnderTest.panels[slot], button);
    fillFileDialog(title, path);
}

void saveThroughDialog(int slot, int button, const std::string& path) {
    chooseThroughDialog(slot, button, "Save VST Preset...", path);
}

void typeInto(HWND combo, const std::string& keys) {
    HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_NE(edit, nullptr);
    for (char c : keys)
        PostMessageW(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
}

TEST_F(RackE2E, TypingRenamesTheProgramAtEachKeystrokeAndABankKeepsItsExactName) {
    HWND programs = panelControl(0, IDC_PROGRAMS);
    SendMessageW(programs, CB_SETCURSEL, 2, 0);
    sendCommand(rackUnderTest.panels[0], IDC_PROGRAMS, CBN_SELCHANGE);
    SendMessageW(GetWindow(programs, GW_CHILD), EM_SETSEL, 0, -1);
    typeInto(programs, "Du");
    ASSERT_TRUE(waitFor([&] { return windowText(programs) == "Du"; }));

    const std::string folder = kWorkDir + "\\banks";
    const std::string first = folder + "\\after two keys";
    saveThroughDialog(0, IDC_SAVE_FXB, first);
    ASSERT_TRUE(waitFor([&] { return fileExists(first); })) << first;
    EXPECT_FALSE(fileExists(first + ".fxb"));
    // The folder is stored just after the file is in place; on a loaded machine the rack's
    // idle-priority thread may not have got there yet.
    EXPECT_TRUE(waitFor([&] { return bankPath() == folder; })) << bankPath();
    const std::string bank = fileContents(first);
    EXPECT_EQ(bank.substr(0, 4), "CcnK");
    EXPECT_NE(bank.find(std::string("Du\0", 3)), std::string::npos);
    EXPECT_NE(bank.find("Clean"), std::string::npos);
    EXPECT_EQ(bank.find("Bright"), std::string::npos); // renamed

    typeInto(programs, "sk");
    ASSERT_TRUE(waitFor([&] { return windowText(programs) == "Dusk"; }));
    const std::string second = folder + "\\after four keys";
    saveThroughDialog(0, IDC_SAVE_FXB, second);
    ASSERT_TRUE(waitFor([&] { return fileExists(second); }));
    EXPECT_NE(fileContents(second).find("Dusk"), std::string::npos);
    // The list keeps the names it was filled with.
    EXPECT_EQ(comboEntries(programs)[2], "Bright");
}

TEST_F(RackE2E, APresetInARootFolderStoresOnlyTheDrive) {
    saveThroughDialog(0, IDC_SAVE_FXP, kRootDrive + "\\root preset.fxp");
    ASSERT_TRUE(waitFor([] { return bankPath() == kRootDrive; })) << bankPath();
    EXPECT_TRUE(fileExists(kRootDrive + "\\root preset.fxp"));
}

// A file that cannot be opened leaves the remembered folder where the last good one was.
TEST_F(RackE2E, AFileThatCannotBeOpenedIsNotRemembered) {
    ASSERT_EQ(bankPath(), kRootDrive);
    saveThroughDialog(0, IDC_SAVE_FXB, kWorkDir + "\\no such folder\\bank.fxb");
    dismissBox("Tarnwick Error", "The effect file could not be written.");
    EXPECT_EQ(bankPath(), kRootDrive);

    chooseThroughDialog(0, IDC_LOAD_FXP, "Load VST Preset...", kWorkDir + "\\banks\\absent.fxp");
    Sleep(300);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    EXPECT_EQ(bankPath(), kRootDrive);

    // Loading the bank saved before works and remembers its folder again.
    chooseThroughDialog(0, IDC_LOAD_FXB, "Load VST Preset...",
                        kWorkDir + "\\banks\\after four keys");
    ASSERT_TRUE(waitFor([] { return bankPath() == kWorkDir + "\\banks"; })) << bankPath();
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
}

// A bare file name lands in the folder the dialog opened in: the remembered one, for any slot.
TEST_F(RackE2E, TheNextDialogOfAnySlotOpensInTheRememberedFolder) {
    const std::string folder = kWorkDir + "\\banks";
    ASSERT_EQ(bankPath(), folder);
    saveThroughDialog(4, IDC_SAVE_FXP, "from slot four");
    ASSERT_TRUE(waitFor([&] { return fileExists(folder + "\\from slot four"); }));
    EXPECT_EQ(bankPath(), folder);
}

TEST_F(RackE2E, CancellingAFileDialogChangesNothing) {
    const std::string before = bankPath();
    const auto lines = logLines();
    postCommand(rackUnderTest.panels[0], IDC_LOAD_FXP);
    HWND dialog = waitForDialog("Load VST Preset...");
    ASSERT_NE(dialog, nullptr);
    pressDialogButton(dialog, IDCANCEL);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }));
    Sleep(200);
    EXPECT_EQ(bankPath(), before);
    EXPECT_EQ(logLines(), lines);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    EXPECT_EQ(windowText(panelControl(0, IDC_LOAD_PLUG)), "RackFixture");
}

// A folder and a file named in letters outside the ANSI code page: the dialogs, the file and
// the remembered folder all keep them.
TEST_F(RackE2E, APresetSavedInAFolderNamedInJapaneseLoadsBack) {
    const std::string folder = kWorkDir + "\\日本語";
    const std::string preset = folder + "\\音色.fxp";
    const std::string check = folder + "\\確認.fxp";
    createDirectoryUtf8(folder, nullptr);
    deleteFileUtf8(preset);
    deleteFileUtf8(check);
    HWND programs = panelControl(0, IDC_PROGRAMS);
    const auto rename = [&](const std::string& name) {
        SendMessageW(GetWindow(programs, GW_CHILD), EM_SETSEL, 0, -1);
        typeInto(programs, name);
        ASSERT_TRUE(waitFor([&] { return windowText(programs) == name; })) << name;
    };

    rename("Kyoto");
    saveThroughDialog(0, IDC_SAVE_FXP, preset);
    ASSERT_TRUE(waitFor([&] { return fileExists(preset); })) << preset;
    EXPECT_TRUE(waitFor([&] { return bankPath() == folder; })) << bankPath();
    const std::string saved = fileContents(preset);
    EXPECT_EQ(saved.substr(0, 4), "CcnK");
    EXPECT_NE(saved.find("Kyoto"), std::string::npos);

    // Renamed again, then loaded back: saved once more, the preset is the same file.
    rename("Osaka");
    chooseThroughDialog(0, IDC_LOAD_FXP, "Load VST Preset...", preset);
    saveThroughDialog(0, IDC_SAVE_FXP, check);
    ASSERT_TRUE(waitFor([&] { return fileExists(check); })) << check;
    EXPECT_EQ(fileContents(check), saved);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
}

TEST_F(RackE2E, ClosingWhileAudioRunsShutsDownInOrder) {
    ASSERT_TRUE(logHas("ASIO Started"));
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    // The fixture in slot 0 holds the shutdown at its close with a box of its own.
    HWND box = waitForDialog("Rack fixture");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Shutting down...", "Shutting down ASIO",
                                                    "Attempting to stop ASIO", "ASIO Stopped",
                                                    "Shutting down MIDI", "Cleaning up."}));
    // Slot 0's panel went first, the others are still there.
    EXPECT_FALSE(IsWindow(rackUnderTest.panels[0]));
    EXPECT_TRUE(IsWindow(rackUnderTest.panels[1]));
    // The box runs a message loop; the rack and its panels take no clicks meanwhile, so none
    // can restart audio, reopen a MIDI port or reach the released driver.
    EXPECT_FALSE(IsWindowEnabled(rackUnderTest.window));
    pressDialogButton(box, IDOK);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(rackUnderTest.process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(rackUnderTest.window));
    // The driver recorded the run.
    EXPECT_TRUE(fileExists(kWorkDir + "\\output.wav"));
}

} // namespace
