// Several plug-in folders in the real program, driven from outside as a user would: three
// folders listed give three submenus that each load; a plug-in copied into a folder is in the
// menu after "Rescan" while audio runs; removing a folder takes its plug-ins out of the menu
// and leaves the slots loaded from it playing; the order and the list survive a restart, and a
// setup's plug-in gone from its saved folder is found in another listed one; the five windows
// of the system menu open beside the rack, clear of its slots and of one another, and one the
// user moved opens there again; and the window answers while a rescan walks a tree of 5,000
// plug-ins, whose catalogue waits while the plug-in menu is up. The recording shows no gap.
// The tests run in order against one rack.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
const char* const kDriverConfigKey = "Software\\Zarn\\E2eFoldersAsio";
const char* const kProgramKey = "software\\Quillon";
const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kOutputWav = kWorkDir + "\\folders.wav";
const std::string kEffects = kWorkDir + "\\Effects";         // ZarnDelay, ZarnGain
const std::string kInstruments = kWorkDir + "\\Instruments"; // ZarnSynth
const std::string kExtra = kWorkDir + "\\Extra";             // ExtraGain
const std::string kLarge = kWorkDir + "\\Large";             // 5,000 plug-in files
constexpr long kBlock = 256;                                 // the virtual driver's buffer size
const char* const kWindowNames[] = {"Scenes", "MidiControls", "RackLoad", "PluginFolders", "Tempo"};

void copyPlugin(const char* name, const std::string& folder, const char* as) {
    createDirectoryUtf8(folder.c_str(), nullptr);
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\" + name + ".dll").c_str(),
                             (folder + "\\" + as + ".dll").c_str(), FALSE))
        << name;
}

void setMoreFolders(const std::vector<std::string>& folders) {
    std::wstring text;
    for (const std::string& f : folders)
        text += widen(f) + L'\0';
    text += L'\0';
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, L"Zarn.VstPaths", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    RegCloseKey(k);
}

std::vector<std::string> moreFolders() {
    std::vector<std::string> folders;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return folders;
    wchar_t text[4096] = {};
    DWORD size = sizeof text - 2 * sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(k, L"Zarn.VstPaths", nullptr, &type, reinterpret_cast<BYTE*>(text),
                         &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ)
        for (const wchar_t* at = text; *at; at += wcslen(at) + 1)
            folders.push_back(narrow(at));
    RegCloseKey(k);
    return folders;
}

std::string programText(const char* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    RegCloseKey(k);
    return registryTextUtf8(HKEY_LOCAL_MACHINE, kProgramKey, name);
}

int linesStartingWith(const std::string& start) {
    int n = 0;
    for (const std::string& line : logLines())
        n += line.compare(0, start.size(), start) == 0 ? 1 : 0;
    return n;
}

// Chooses, for a slot, item `item` (1 = first) of the `folder`-th submenu of the plug-in menu,
// by keys sent to the menu as a user presses them.
void loadFromSubmenu(int slot, int folder, int item) {
    postCommand(rackUnderTest.panels[slot], IDC_LOAD_PLUG);
    HWND menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
    for (int i = 0; i < folder; ++i)
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 0); // opens the submenu on its first item
    for (int i = 1; i < item; ++i)
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(waitFor([] { return visibleMenu() == nullptr; }));
}

std::string slotName(int slot) {
    return windowText(panelControl(slot, IDC_LOAD_PLUG));
}

HWND openFromSystemMenu(int command, const char* title) {
    PostMessageW(rackUnderTest.window, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
    return waitForDialog(title);
}

HWND foldersWindow() {
    return findDialog("Plug-in folders");
}

// Presses a button of the folders window and waits for the rescan it starts to be logged.
void pressAndAwaitRescan(int button) {
    const int before = linesStartingWith("Rescan: ");
    postCommand(foldersWindow(), button);
    ASSERT_TRUE(waitFor([&] { return linesStartingWith("Rescan: ") > before; }, 60000))
        << "no rescan was logged";
}

RECT rectOf(HWND w) {
    RECT r = {};
    GetWindowRect(w, &r);
    return r;
}

bool meet(const RECT& a, const RECT& b) {
    RECT shared;
    return IntersectRect(&shared, &a, &b) != 0;
}

std::string text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

class FoldersE2E : public SharedRackSuite {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        deleteFileUtf8(kOutputWav.c_str());
        for (const std::string& stale : {kInstruments + "\\NewDelay.dll"})
            deleteFileUtf8(stale.c_str());
        copyPlugin("ZarnGain", kEffects, "ZarnGain");
        copyPlugin("ZarnDelay", kEffects, "ZarnDelay");
        copyPlugin("ZarnSynth", kInstruments, "ZarnSynth");
        copyPlugin("ZarnGain", kExtra, "ExtraGain");
        setText(HKEY_LOCAL_MACHINE, kProgramKey, "Zarn.VstPath", kEffects);
        setMoreFolders({kInstruments, kExtra});
        HKEY k = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, KEY_ALL_ACCESS, &k);
        for (const char* name : kWindowNames)
            RegDeleteValueA(k, (std::string("Zarn.Window.") + name).c_str());
        RegCloseKey(k);

        registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverConfigKey, "InputChannels", 2);
        setNumber(kDriverConfigKey, "OutputChannels", 2);
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kOutputWav);
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
        startRack(ZARN_BIN_DIR);
    }
};

} // namespace

TEST_F(FoldersE2E, ThreeFoldersGiveThreeSubmenusInListedOrderAndEachLoads) {
    loadFromSubmenu(0, 1, 2); // Effects: ZarnDelay, ZarnGain
    EXPECT_EQ(slotName(0), "ZarnGain");
    loadFromSubmenu(5, 2, 1); // Instruments: ZarnSynth
    EXPECT_EQ(slotName(5), "ZarnSynth");
    loadFromSubmenu(9, 3, 1); // Extra: ExtraGain
    EXPECT_EQ(slotName(9), "ExtraGain");
    // Every folder was there: start-up named none.
    EXPECT_EQ(linesStartingWith("Plug-in folder"), 0);
}

TEST_F(FoldersE2E, ACopiedPlugInIsInTheMenuAfterRescanWhileAudioRuns) {
    ASSERT_TRUE(pickDriver(kDriverName));
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"})
        acknowledge(title);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));

    HWND window = openFromSystemMenu(IDM_PLUGIN_FOLDERS, "Plug-in folders");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(listLines(GetDlgItem(window, IDC_FOLDER_LIST)),
              (std::vector<std::string>{kEffects, kInstruments, kExtra}));

    copyPlugin("ZarnDelay", kInstruments, "NewDelay");
    pressAndAwaitRescan(IDC_FOLDER_RESCAN);
    EXPECT_TRUE(logHas("Rescanning the plug-in folders"));
    EXPECT_EQ(linesStartingWith("Rescan: 5 plug-ins found in "), 1);
    loadFromSubmenu(8, 2, 1); // Instruments: NewDelay, ZarnSynth
    EXPECT_EQ(slotName(8), "NewDelay");
    EXPECT_EQ(slotName(0), "ZarnGain"); // the slots keep their plug-ins
    EXPECT_EQ(slotName(5), "ZarnSynth");
}

TEST_F(FoldersE2E, RemovingAFolderTakesItsPlugInsOutAndItsSlotsPlayOn) {
    HWND window = foldersWindow();
    ASSERT_NE(window, nullptr);
    HWND list = GetDlgItem(window, IDC_FOLDER_LIST);
    SendMessageW(list, LB_SETCURSEL, 2, 0); // Extra
    pressAndAwaitRescan(IDC_FOLDER_REMOVE);
    EXPECT_EQ(listLines(list), (std::vector<std::string>{kEffects, kInstruments}));
    EXPECT_EQ(moreFolders(), (std::vector<std::string>{kInstruments}));
    EXPECT_EQ(linesStartingWith("Rescan: 4 plug-ins found in "), 1);

    // Two submenus now: a third press down comes round to the first.
    loadFromSubmenu(12, 3, 1);
    EXPECT_EQ(slotName(12), "ZarnDelay");
    EXPECT_EQ(slotName(9), "ExtraGain"); // loaded from the folder removed, still in its slot

    // Instruments first: the menu follows the order, and so does the registry.
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    pressAndAwaitRescan(IDC_FOLDER_UP);
    EXPECT_EQ(listLines(list), (std::vector<std::string>{kInstruments, kEffects}));
    EXPECT_EQ(programText("Zarn.VstPath"), kInstruments);
    EXPECT_EQ(moreFolders(), (std::vector<std::string>{kEffects}));
    loadFromSubmenu(13, 1, 2); // Instruments: NewDelay, ZarnSynth
    EXPECT_EQ(slotName(13), "ZarnSynth");
}

TEST_F(FoldersE2E, TheSystemMenusWindowsOpenBesideTheRackClearOfItsSlotsAndOfOneAnother) {
    HWND windows[5] = {openFromSystemMenu(IDM_SCENES, "Scenes"),
                       openFromSystemMenu(IDM_MIDI_CONTROLS, "MIDI Controls"),
                       openFromSystemMenu(IDM_RACK_LOAD, "Rack load"), foldersWindow(),
                       openFromSystemMenu(IDM_TEMPO, "Tempo")};
    for (HWND w : windows)
        ASSERT_NE(w, nullptr);
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kWindowNames[i]);
        const RECT r = rectOf(windows[i]);
        EXPECT_TRUE(r.left >= screen.left && r.top >= screen.top && r.right <= screen.right &&
                    r.bottom <= screen.bottom)
            << text(r);
        for (int slot = 0; slot < 16; ++slot)
            EXPECT_FALSE(meet(r, rectOf(rackUnderTest.panels[slot])))
                << text(r) << " covers slot " << slot + 1;
        for (int j = i + 1; j < 5; ++j)
            EXPECT_FALSE(meet(r, rectOf(windows[j])))
                << text(r) << " covers " << kWindowNames[j] << " " << text(rectOf(windows[j]));
    }
    Sleep(300);
    captureWindow(GetDesktopWindow(), std::string(ZARN_ARTEFACT_DIR) + "\\folders-windows.bmp");

    // Moved by the user and closed, "Scenes" opens where it was left, now and after a restart.
    SetWindowPos(windows[0], nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PostMessageW(windows[0], WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(windows[0]); }));
    EXPECT_EQ(programText("Zarn.Window.Scenes"), "20 30");
    HWND again = openFromSystemMenu(IDM_SCENES, "Scenes");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rectOf(again).left, 20);
    EXPECT_EQ(rectOf(again).top, 30);
    // Those left where they opened keep no place.
    EXPECT_EQ(programText("Zarn.Window.RackLoad"), "<none>");
}

TEST_F(FoldersE2E, TheWindowAnswersWhileARescanWalksFiveThousandPlugIns) {
    // 50 folders of 100 files each: the scan lists them, it loads none.
    createDirectoryUtf8(kLarge.c_str(), nullptr);
    for (int f = 0; f < 50; ++f) {
        const std::string folder = kLarge + "\\Vendor " + std::to_string(f);
        createDirectoryUtf8(folder.c_str(), nullptr);
        for (int p = 0; p < 100; ++p) {
            const std::string file = folder + "\\Plug " + std::to_string(p) + ".dll";
            HANDLE h =
                createFileUtf8(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << file;
            CloseHandle(h);
        }
    }
    std::vector<std::string> more = moreFolders();
    more.push_back(kLarge);
    setMoreFolders(more);
    HWND window = foldersWindow();
    ASSERT_NE(window, nullptr);
    // The window reads the stored list when it opens.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(window); }));
    window = openFromSystemMenu(IDM_PLUGIN_FOLDERS, "Plug-in folders");
    ASSERT_NE(window, nullptr);

    const int before = linesStartingWith("Rescan: ");
    postCommand(window, IDC_FOLDER_RESCAN);
    long slowestAnswerMs = 0;
    int answers = 0;
    while (linesStartingWith("Rescan: ") == before) {
        const auto sent = std::chrono::steady_clock::now();
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(rackUnderTest.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                      &result),
                  0)
            << "the window did not answer";
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - sent)
                                              .count());
        slowestAnswerMs = std::max(slowestAnswerMs, ms);
        ++answers;
        Sleep(20);
        ASSERT_LT(answers, 6000) << "no rescan was logged";
    }
    const std::vector<std::string> lines = logLines();
    std::string found;
    for (const std::string& line : lines)
        if (line.compare(0, 8, "Rescan: ") == 0)
            found = line;
    const std::string expected = "Rescan: 5004 plug-ins found in ";
    EXPECT_EQ(found.compare(0, expected.size(), expected), 0) << found;
    std::printf("rescan of 5,004 plug-ins: \"%s\"; the window answered %d times during it, the "
                "slowest in %ld ms\n",
                found.c_str(), answers, slowestAnswerMs);

    // A rescan that ends while the plug-in menu is up waits for the menu to close.
    const int rescans = linesStartingWith("Rescan: ");
    postCommand(window, IDC_FOLDER_RESCAN);
    postCommand(rackUnderTest.panels[15], IDC_LOAD_PLUG);
    HWND menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
    Sleep(1000); // the walk took a tenth of that above
    EXPECT_EQ(linesStartingWith("Rescan: "), rescans) << "the menu changed while it was up";
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(waitFor([] { return visibleMenu() == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return linesStartingWith("Rescan: ") > rescans; }, 30000));
    EXPECT_EQ(slotName(15), "Load Plug...");
}

TEST_F(FoldersE2E, TheListAndTheOrderSurviveARestartAndTheRecordingHasNoGap) {
    for (const char* title : {"Scenes", "MIDI Controls", "Rack load", "Plug-in folders", "Tempo"})
        if (HWND w = findDialog(title))
            PostMessageW(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([] { return foldersWindow() == nullptr; }));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 30000), WAIT_OBJECT_0);

    // Chain 1 (ZarnGain in slot 1) played through every rescan without a gap.
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kOutputWav, wav, error)) << error;
    EXPECT_GT(wav.frames(), 44100);
    EXPECT_LE(wav_measure::longestGap(wav, 0), kBlock);
    EXPECT_LE(wav_measure::longestGap(wav, 1), kBlock);

    endRack();
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.window, nullptr);
    HWND window = openFromSystemMenu(IDM_PLUGIN_FOLDERS, "Plug-in folders");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(listLines(GetDlgItem(window, IDC_FOLDER_LIST)),
              (std::vector<std::string>{kInstruments, kEffects, kLarge}));
    loadFromSubmenu(0, 1, 2); // Instruments: NewDelay, ZarnSynth
    EXPECT_EQ(slotName(0), "ZarnSynth");

    // A setup's plug-in no longer at its saved path is found by file name in another listed
    // folder: ZarnGain, saved from a folder since gone, is in Effects.
    loadFromSubmenu(2, 2, 2); // Effects: ZarnDelay, ZarnGain
    ASSERT_EQ(slotName(2), "ZarnGain");
    const std::string setupPath = kWorkDir + "\\moved.zrk";
    deleteFileUtf8(setupPath.c_str());
    postCommand(rackUnderTest.window, IDC_SETUP_SAVE);
    fillFileDialog("Save Rack Setup...", setupPath);
    ASSERT_TRUE(
        waitFor([&] { return fileContents(setupPath).find("[end]") != std::string::npos; }));
    std::string setup = fileContents(setupPath);
    const std::string saved = kEffects + "\\ZarnGain.dll";
    const std::string gone = kWorkDir + "\\Gone\\ZarnGain.dll";
    const std::size_t at = setup.find("path=" + saved);
    ASSERT_NE(at, std::string::npos) << setup;
    setup.replace(at + 5, saved.size(), gone);
    {
        HANDLE f =
            createFileUtf8(setupPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, setup.data(), static_cast<DWORD>(setup.size()), &written, nullptr);
        CloseHandle(f);
    }
    postCommand(rackUnderTest.window, IDC_SETUP_LOAD);
    fillFileDialog("Load Rack Setup...", setupPath);
    ASSERT_TRUE(waitFor([] { return linesStartingWith("Setup loaded in ") == 1; }, 30000));
    EXPECT_EQ(slotName(2), "ZarnGain");
    EXPECT_EQ(slotName(0), "ZarnSynth");
    EXPECT_TRUE(logHas("Setup: slot 2 (ZarnGain) was not found at " + gone + "; loaded " + saved))
        << "no line for the moved plug-in";
    // Down to one folder: its tree is the menu's top level again, as it always was.
    HWND list = GetDlgItem(window, IDC_FOLDER_LIST);
    for (int i = 0; i < 2; ++i) {
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        pressAndAwaitRescan(IDC_FOLDER_REMOVE);
    }
    EXPECT_EQ(listLines(list), (std::vector<std::string>{kInstruments}));
    EXPECT_EQ(moreFolders(), std::vector<std::string>{});
    loadFromMenu(1, 2); // NewDelay, ZarnSynth
    EXPECT_EQ(slotName(1), "ZarnSynth");
    // The last folder is kept: removing it is refused with a message.
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    postCommand(window, IDC_FOLDER_REMOVE);
    dismissBox("Error",
               "The rack keeps one plug-in folder at least: add another before removing this one.");
    EXPECT_EQ(listLines(list), (std::vector<std::string>{kInstruments}));
    EXPECT_EQ(programText("Zarn.VstPath"), kInstruments);
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 30000), WAIT_OBJECT_0);
}
