// Checks the unpacked Windows archive as a user meets it: Zarn.exe started from the unpacked
// folder after its register script ran. run-package-test unpacks the archive into a fresh
// prefix, runs the scripts and picks the suite of each step with --gtest_filter.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/WindowDriving.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";

// The unpacked archive's folder, as Windows spells it.
std::string packageFolder() {
    char text[MAX_PATH] = {};
    GetEnvironmentVariableA("ZARN_PACKAGE_DIR", text, sizeof text);
    return text;
}

std::string storedPluginFolder() {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\Quillon", 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    char text[300] = {};
    DWORD bytes = sizeof text - 1;
    const LONG r = RegQueryValueExA(k, "Zarn.VstPath", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::string(text) : std::string("<none>");
}

// Zarn.exe of the archive, started from its own folder as a double-click does.
class RunningRack {
  public:
    RunningRack() {
        const std::string folder = packageFolder();
        const std::string exe = folder + "\\Zarn.exe";
        std::string commandLine = "\"" + exe + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &process_))
            return;
        // The first program with windows in a new prefix waits for Wine's font set-up.
        waitFor([this] { return (window = FindWindowA("#32770", kRackTitle)) != nullptr; }, 90000);
        if (window)
            waitFor([this] { return logHas("Basic init completed."); }, 30000);
        for (HWND c = GetWindow(window, GW_CHILD); c && panels.size() < 16;
             c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[32] = {};
            GetClassNameA(c, cls, sizeof cls);
            if (std::string(cls) == "#32770")
                panels.push_back(c);
        }
    }
    ~RunningRack() {
        if (window)
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 10000) == WAIT_TIMEOUT)
                TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    RunningRack(const RunningRack&) = delete;
    RunningRack& operator=(const RunningRack&) = delete;

    // For failure messages: whether Zarn.exe still runs, else how it ended.
    std::string state() const {
        DWORD code = 0;
        if (!process_.hProcess)
            return "Zarn.exe did not start";
        GetExitCodeProcess(process_.hProcess, &code);
        return code == STILL_ACTIVE ? "Zarn.exe runs"
                                    : "Zarn.exe ended with " + std::to_string(code);
    }
    HWND control(int id) const { return GetDlgItem(window, id); }
    bool logHas(const std::string& line) const {
        const auto lines = listLines(control(IDC_MESSAGES));
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> drivers() const { return comboEntries(control(IDC_DRIVER_LIST)); }

    // The menu's n-th plug-in (1 = first) for a slot, chosen by keys as a user would.
    void loadFromMenu(int slot, int position) const {
        PostMessageW(panels[static_cast<size_t>(slot)], WM_COMMAND,
                     MAKEWPARAM(IDC_LOAD_PLUG, BN_CLICKED), 0);
        HWND menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
        for (int i = 0; i < position; ++i)
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_TRUE(waitFor([] { return visibleMenu() == nullptr; }));
    }
    std::string slotName(int slot) const {
        return windowText(GetDlgItem(panels[static_cast<size_t>(slot)], IDC_LOAD_PLUG));
    }

    HWND window = nullptr;
    std::vector<HWND> panels;

  private:
    PROCESS_INFORMATION process_ = {};
};

// The largest absolute sample of a 32-bit float WAV file, -1 when it is not one.
float wavPeak(const std::string& path) {
    const std::string bytes = fileContents(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return -1.0f;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            float peak = 0.0f;
            const size_t end = std::min(bytes.size(), at + 8 + size);
            for (size_t i = at + 8; i + 4 <= end; i += 4) {
                float v = 0.0f;
                std::memcpy(&v, bytes.data() + i, 4);
                peak = std::max(peak, v < 0 ? -v : v);
            }
            return peak;
        }
        at += 8 + size + (size & 1);
    }
    return -1.0f;
}

TEST(PackageFirstStart, TheRegisterScriptStoredTheBundledPluginFolder) {
    EXPECT_EQ(storedPluginFolder(), packageFolder() + "\\Plugins");
}

TEST(PackageFirstStart, ZarnStartsWithoutTheFolderBrowserListsTheDemoPluginsAndPlays) {
    RunningRack rack;
    ASSERT_NE(rack.window, nullptr) << "the rack window did not appear; " << rack.state()
                                    << "; showing: " << describe(anyOtherDialog(nullptr));
    ASSERT_EQ(rack.panels.size(), 16u);
    EXPECT_EQ(anyOtherDialog(rack.window), nullptr) << describe(anyOtherDialog(rack.window));

    // The menu holds the four demo plug-ins, in order: one into the first slot of each chain.
    const std::vector<std::string> demo = {"ZarnDelay", "ZarnGain", "ZarnPad", "ZarnSynth"};
    for (int i = 0; i < 4; ++i) {
        const int slot = 4 * i;
        rack.loadFromMenu(slot, i + 1);
        EXPECT_TRUE(waitFor([&] { return rack.slotName(slot) == demo[static_cast<size_t>(i)]; }))
            << "slot " << slot << " shows " << rack.slotName(slot);
    }

    const auto names = rack.drivers();
    const auto at = std::find(names.begin(), names.end(), kDriverName);
    ASSERT_NE(at, names.end()) << "the virtual driver is not listed";
    HWND list = rack.control(IDC_DRIVER_LIST);
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at - names.begin()), 0);
    PostMessageW(rack.window, WM_COMMAND, MAKEWPARAM(IDC_DRIVER_LIST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"}) {
        HWND box = waitForDialog(title);
        ASSERT_NE(box, nullptr) << "no box " << title;
        pressDialogButton(box, IDOK);
        ASSERT_TRUE(waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
    }

    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string recording = std::string(temp) + "ZarnVirtualAsio.wav";
    DeleteFileA(recording.c_str());
    PostMessageW(rack.window, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED), 0);
    ASSERT_TRUE(waitFor([&] { return rack.logHas("ASIO Started"); }));
    Sleep(1000);
    PostMessageW(rack.window, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED), 0);
    ASSERT_TRUE(waitFor([&] { return rack.logHas("ASIO Stopped"); }));
    // The driver's sine inputs run through the chains' plug-ins to the first output pair.
    EXPECT_GT(wavPeak(recording), 0.01f) << recording;
}

TEST(PackageUnregistered, TheDriverIsNoLongerListed) {
    RunningRack rack;
    ASSERT_NE(rack.window, nullptr) << rack.state();
    const auto names = rack.drivers();
    EXPECT_EQ(std::find(names.begin(), names.end(), kDriverName), names.end());
}

} // namespace
