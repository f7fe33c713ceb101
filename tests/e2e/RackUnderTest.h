// The real Zarn.exe as the end-to-end tests run it: registering the project's drivers in the
// test's prefix, starting the program and finding its sixteen panels, its controls and log,
// commands to them, and loading a plug-in from a slot's menu as a user does.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "tests/e2e/WindowDriving.h"

namespace e2e {

struct Rack {
    PROCESS_INFORMATION process = {};
    HWND window = nullptr;
    HWND panels[16] = {};
};

inline Rack rackUnderTest;

inline HWND rackControl(int id) {
    return GetDlgItem(rackUnderTest.window, id);
}
inline HWND panelControl(int slot, int id) {
    return GetDlgItem(rackUnderTest.panels[slot], id);
}
inline std::vector<std::string> logLines() {
    return listLines(rackControl(IDC_MESSAGES));
}
inline bool logHas(const std::string& line) {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A command the rack handles at once.
inline void sendCommand(HWND dialog, int id, int notification = BN_CLICKED) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, notification),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
// A command that may open a modal box, menu or dialog: posted, so the test stays free to
// answer it.
inline void postCommand(HWND dialog, int id, int notification = BN_CLICKED) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, notification),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Picks the driver of that name in the "ASIO Driver" list as a user's click would; false when
// the list does not hold it. The set-up boxes that follow are the test's to answer.
inline bool pickDriver(const std::string& name) {
    HWND drivers = rackControl(IDC_DRIVER_LIST);
    const auto names = comboEntries(drivers);
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
        return false;
    SendMessageW(drivers, CB_SETCURSEL, static_cast<WPARAM>(at - names.begin()), 0);
    postCommand(rackUnderTest.window, IDC_DRIVER_LIST, CBN_SELCHANGE);
    return true;
}

// Presses OK on the next box of this title, whatever it says, and waits until it is gone.
inline void acknowledge(const char* title) {
    HWND box = waitForDialog(title);
    ASSERT_NE(box, nullptr) << "no box titled " << title;
    pressDialogButton(box, IDOK);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
}

// Selects exactly these entries of the "MIDI Drivers" list, as clicks with Ctrl would.
inline void selectPorts(const std::vector<int>& entries) {
    HWND list = rackControl(IDC_MIDI_LIST);
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    for (int entry : entries)
        SendMessageW(list, LB_SETSEL, TRUE, entry);
    postCommand(rackUnderTest.window, IDC_MIDI_LIST, LBN_SELCHANGE);
}

// Calls DllRegisterServer of a library of the build, as regsvr32 would.
inline void registerServer(const std::string& path) {
    HMODULE dll = loadLibraryUtf8(path.c_str());
    ASSERT_NE(dll, nullptr) << path;
    using Register = HRESULT(WINAPI*)();
    auto reg = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg(), S_OK);
    FreeLibrary(dll);
}

// The program startRack starts and the title it waits for: this tree's own (Zarn.exe, or
// Zarn64.exe in the 64-bit tree) unless a test chooses the other build's.
struct RackProgram {
    std::string file = ZARN_PROGRAM_FILE;
    std::string title = kRackTitle;
};
inline RackProgram rackProgram;

// Starts the program from `binDir`, with `arguments` after its name, and waits until start-up
// is complete; rackUnderTest then holds its process, window and panels (or no window if it did
// not appear within `timeoutMs`).
inline void startRack(const std::string& binDir, const std::string& arguments = "",
                      DWORD timeoutMs = 30000) {
    // ZARN_E2E_PLUGIN_PROCESS=1 runs a suite with each plug-in in a host program of its own.
    char process[8] = {};
    if (GetEnvironmentVariableA("ZARN_E2E_PLUGIN_PROCESS", process, sizeof process) > 0) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\Quillon", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            const DWORD value = process[0] == '1' ? 1 : 0;
            RegSetValueExA(key, "Zarn.PluginProcess", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), sizeof value);
            RegCloseKey(key);
        }
    }
    const std::string exe = binDir + "\\" + rackProgram.file;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring commandLine =
        wideText("\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments));
    if (!CreateProcessW(wideText(exe).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        wideText(binDir).c_str(), &startup, &rackUnderTest.process))
        return;
    waitFor(
        [] {
            rackUnderTest.window = FindWindowA("#32770", rackProgram.title.c_str());
            return rackUnderTest.window != nullptr;
        },
        timeoutMs);
    if (!rackUnderTest.window)
        return;
    waitFor([] { return logHas("Basic init completed."); }, 30000);
    // The panels are the rack window's dialog children, in the order they were created.
    int slot = 0;
    for (HWND c = GetWindow(rackUnderTest.window, GW_CHILD); c && slot < 16;
         c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32] = {};
        GetClassNameA(c, cls, sizeof cls);
        if (std::string(cls) == "#32770")
            rackUnderTest.panels[slot++] = c;
    }
}

// Ends the program if a test left it running, and lets go of it.
inline void endRack() {
    if (!rackUnderTest.process.hProcess)
        return;
    if (WaitForSingleObject(rackUnderTest.process.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(rackUnderTest.process.hProcess, 1);
    CloseHandle(rackUnderTest.process.hProcess);
    CloseHandle(rackUnderTest.process.hThread);
    rackUnderTest.process = {};
}

// A suite played against one program started for the whole suite (its SetUpTestSuite prepares
// the prefix and calls startRack): every test first checks that the window and its panels came.
class SharedRackSuite : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { endRack(); }
    void SetUp() override {
        ASSERT_NE(rackUnderTest.window, nullptr) << "the rack window did not appear";
        ASSERT_NE(rackUnderTest.panels[15], nullptr) << "fewer than sixteen slot panels";
    }
};

// Chooses the menu's n-th plug-in (1 = first) for a slot by keys sent to the menu window.
inline void loadFromMenu(int slot, int position) {
    postCommand(rackUnderTest.panels[slot], IDC_LOAD_PLUG);
    HWND menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
    for (int i = 0; i < position; ++i)
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(waitFor([] { return visibleMenu() == nullptr; }));
}

} // namespace e2e
