// The real Zarn.exe with each plug-in in a host program of its own (Zarn.PluginProcess 1),
// played from the virtual MIDI device: ZarnSynth in chain 1 holds a note after its program and
// its Volume were changed; its host program is ended from outside (as a crash would end it),
// the slot shows crashed, and "Restart plug-in" from the slot's right-click menu brings it back
// with its last state: the note played again sounds at the same pitch and level as before.
// ZarnSynth in chain 2 holds its own note all along without a gap longer than one block.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "support/VirtualMidiDevice.h"
#include "support/WavMeasure.h"
#include "tests/e2e/PlayedRack.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;
using wav_measure::heldPart;
using wav_measure::Part;
using wav_measure::soundingStretches;

const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kOutputWav = kWorkDir + "\\restart.wav";
const char* const kAsioKey = "Software\\Zarn\\E2eRestartVirtualAsio";
const std::string kMidiKey = "Software\\Zarn\\E2eRestartVirtualMidi";
const std::string kPipeName = "ZarnE2eRestart";
constexpr int kRestarted = 0; // chain 1, output pair 1, MIDI channel 1
constexpr int kOther = 4;     // chain 2, output pair 2, MIDI channel 2
constexpr double kNoteA4 = 440.0;
// The host program of the rack's width.
const wchar_t* const kHostProgram =
    sizeof(void*) == 8 ? L"ZarnPluginHost64.exe" : L"ZarnPluginHost.exe";

void routeSlot(int slot, int selection) {
    HWND combo = panelControl(slot, IDC_SLOT_MIDI);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    sendCommand(rackUnderTest.panels[slot], IDC_SLOT_MIDI, CBN_SELCHANGE);
}

long long recordedFrames() {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(wideText(kOutputWav).c_str(), GetFileExInfoStandard, &data))
        return 0;
    const long long bytes = static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return bytes > 44 ? (bytes - 44) / 16 : 0; // four channels of 32-bit float
}

// Waits until the driver has recorded this many more frames, however slowly a loaded machine
// plays.
bool recordMore(long long frames) {
    const long long from = recordedFrames();
    return waitFor([&] { return recordedFrames() >= from + frames; }, 60000);
}

// The host programs the rack started, oldest first (the slots were loaded in that order).
std::vector<DWORD> hostPrograms() {
    std::vector<std::pair<ULONGLONG, DWORD>> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != rackUnderTest.process.dwProcessId ||
            _wcsicmp(entry.szExeFile, kHostProgram) != 0)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        FILETIME created = {}, ended = {}, kernel = {}, user = {};
        if (process && GetProcessTimes(process, &created, &ended, &kernel, &user))
            found.push_back(
                {static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime,
                 entry.th32ProcessID});
        if (process)
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    std::sort(found.begin(), found.end());
    std::vector<DWORD> ids;
    for (const auto& f : found)
        ids.push_back(f.second);
    return ids;
}

// "Restart plug-in", the slot menu's sixth entry.
void restartFromSlotMenu(int slot) {
    HWND panel = rackUnderTest.panels[slot];
    RECT r;
    GetWindowRect(panel, &r);
    PostMessageW(panel, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    HWND menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
    for (int i = 0; i < 6; ++i)
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(waitFor([] { return visibleMenu() == nullptr; }));
}

TEST(RestartE2E, ARestartedSynthSoundsAsBeforeAndTheOtherChainNeverStops) {
    ASSERT_TRUE(prepareSynthRack(kWorkDir, kAsioKey, kOutputWav));
    setNumber("software\\Quillon", "Zarn.PluginProcess", 1);
    virtual_midi::useSettingsKey(kMidiKey);
    virtual_midi::setValue(kMidiKey, "PortCount", "1");
    virtual_midi::setValue(kMidiKey, "Port1Name", "Zarn Keys");
    virtual_midi::setValue(kMidiKey, "PipeName", kPipeName);
    ASSERT_TRUE(virtual_midi::registerDevice(ZARN_BIN_DIR));
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.window, nullptr);
    ASSERT_NE(rackUnderTest.panels[15], nullptr);

    ASSERT_TRUE(pickDriver("Zarn Virtual ASIO"));
    acknowledge("ASIO Status");
    acknowledge("ASIO format");
    acknowledge("ASIO format");
    HWND chain2Output = rackControl(IDC_OUTPUT_PAIR_1);
    ASSERT_TRUE(waitFor([&] { return comboCount(chain2Output) == 2; }));
    SendMessageW(chain2Output, CB_SETCURSEL, 1, 0);
    sendCommand(rackUnderTest.window, IDC_OUTPUT_PAIR_1, CBN_SELCHANGE);
    for (int slot : {kRestarted, kOther}) {
        loadFromMenu(slot, 1);
        ASSERT_TRUE(
            waitFor([&] { return windowText(panelControl(slot, IDC_LOAD_PLUG)) == "ZarnSynth"; }));
    }
    ASSERT_EQ(hostPrograms().size(), 2u);
    selectPorts({0});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kRestarted, IDC_SLOT_MIDI)) == 16; }));
    routeSlot(kRestarted, 0); // "Zarn Keys : 1"
    routeSlot(kOther, 1);     // "Zarn Keys : 2"

    // The state to keep: the second program, and Volume at 0.5 from its MIDI control.
    HWND programs = panelControl(kRestarted, IDC_PROGRAMS);
    ASSERT_GE(comboCount(programs), 2);
    SendMessageW(programs, CB_SETCURSEL, 1, 0);
    sendCommand(rackUnderTest.panels[kRestarted], IDC_PROGRAMS, CBN_SELCHANGE);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "B0 07 40\n91 4C 64\n"));
    // The control change and the state it leaves are taken (300 ms after the last change).
    ASSERT_TRUE(recordMore(44100));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "90 45 64\n"));
    ASSERT_TRUE(recordMore(44100));

    // The slot's host program ends, as a crash would end it.
    const std::vector<DWORD> hosts = hostPrograms();
    ASSERT_EQ(hosts.size(), 2u);
    HANDLE host = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, hosts[0]);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(TerminateProcess(host, 3));
    WaitForSingleObject(host, 5000);
    CloseHandle(host);
    ASSERT_TRUE(waitFor([] {
        return windowText(panelControl(kRestarted, IDC_LOAD_PLUG)) == "ZarnSynth (crashed)";
    }));
    ASSERT_TRUE(recordMore(22050));

    restartFromSlotMenu(kRestarted);
    ASSERT_TRUE(waitFor([] {
        return logHas("Slot 1: \"ZarnSynth\" restarted with its last state");
    })) << "no restart line";
    EXPECT_EQ(windowText(panelControl(kRestarted, IDC_LOAD_PLUG)), "ZarnSynth");
    EXPECT_EQ(comboSelection(programs), 1);
    EXPECT_EQ(hostPrograms().size(), 2u);
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "90 45 64\n"));
    ASSERT_TRUE(recordMore(44100));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "80 45 00\n81 4C 00\n"));
    ASSERT_TRUE(recordMore(22050));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
    endRack();

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kOutputWav, wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    // Chain 1 sounded before the crash and after the restart, silent between.
    const std::vector<Part> chain1 = soundingStretches(wav, 0);
    ASSERT_EQ(chain1.size(), 2u);
    const Part before = heldPart(wav, chain1[0]), after = heldPart(wav, chain1[1]);
    for (const Part& held : {before, after})
        ASSERT_GE(held.to - held.from, static_cast<long>(0.1 * wav.sampleRate))
            << "a note held for less than 100 ms, from frame " << held.from;
    EXPECT_NEAR(wav_measure::frequency(wav, 0, before.from, before.to), kNoteA4, 1.0);
    EXPECT_NEAR(wav_measure::frequency(wav, 0, after.from, after.to), kNoteA4, 1.0);
    const double levelBefore = wav_measure::rms(wav, 0, before.from, before.to);
    const double levelAfter = wav_measure::rms(wav, 0, after.from, after.to);
    EXPECT_GT(levelBefore, 0.01);
    EXPECT_NEAR(levelAfter / levelBefore, 1.0, 0.02) << levelBefore << " then " << levelAfter;
    // Chain 2 held its note throughout, never missing more than a block.
    const std::vector<Part> chain2 = soundingStretches(wav, 2);
    ASSERT_EQ(chain2.size(), 1u);
    EXPECT_LT(chain2[0].from, chain1[0].from);
    EXPECT_GT(chain2[0].to, chain1[1].from);
    EXPECT_LE(wav_measure::longestGap(wav, 2), kPlayedRackBlock);
    EXPECT_LE(wav_measure::longestGap(wav, 3), kPlayedRackBlock);
}

} // namespace
