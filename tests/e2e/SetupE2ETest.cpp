// Rack setups end to end, driven from outside as a user would: a rack built by hand (the
// virtual ASIO driver, ZarnSynth played from the virtual MIDI device, ZarnDelay bypassed,
// pairs and a mute changed) is saved through the Setup dialog; Zarn.exe started again with the
// file on its command line shows the same rack and sounds the same; a setup of sixteen
// plug-ins loads while audio runs. The tests run in order.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "support/VirtualMidiDevice.h"
#include "support/WavMeasure.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverKey = "Software\\Zarn\\E2eSetupAsio";
const char* const kMidiKey = "Software\\Zarn\\E2eSetupMidi";
const char* const kPipeName = "ZarnSetupE2e";
const char* const kPortName = "Zarn Virtual MIDI 1";
const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kSetupPath = kWorkDir + "\\live rack.zrk";
const std::string kSixteenPath = kWorkDir + "\\sixteen.zrk";

// The synth's note, long enough to reach its sustain; the volume change (control change 7
// sets parameter 7, the synth's volume) comes between two such notes in the first run.
const std::string kNote = "90 45 64\n+1500\n80 45 00\n";
const std::string kFirstRunPhrase = kNote + "+2000\nB0 07 20\n+300\n" + kNote;
constexpr double kSecondNoteAfter = 3.0; // seconds after the first note's onset

// The time the program took for its last setup load, from its "Setup loaded in <n> ms"
// line; -1 before any.
int setupLoadMs() {
    int ms = -1;
    for (const std::string& line : listLines(rackControl(IDC_MESSAGES)))
        if (line.rfind("Setup loaded in ", 0) == 0)
            ms = std::atoi(line.c_str() + 16);
    return ms;
}

void selectEntry(HWND dialog, int id, int entry, bool list = false) {
    SendMessageW(GetDlgItem(dialog, id), list ? LB_SETSEL : CB_SETCURSEL,
                 list ? TRUE : static_cast<WPARAM>(entry), list ? entry : 0);
    postCommand(dialog, id, list ? LBN_SELCHANGE : CBN_SELCHANGE);
}

void dismissSetUpBoxes() {
    dismissBox("ASIO Status", "ASIO status: buffersize=256; inputs=8; outputs=4; stereo "
                              "channels=4; sample rate=44100.000000.");
    dismissBox("ASIO format", "ASIO format (input 1 L): 18");
    dismissBox("ASIO format", "ASIO format (output 1 L): 18");
}

// Loads the menu's n-th plug-in (1 = first) into a slot and waits for its name on the button.
void loadNamed(int slot, int position, const char* name) {
    loadFromMenu(slot, position);
    ASSERT_TRUE(waitFor([&] { return windowText(panelControl(slot, IDC_LOAD_PLUG)) == name; }))
        << windowText(panelControl(slot, IDC_LOAD_PLUG));
}

// A Setup button's file dialog, filled as a user fills it.
void chooseThroughDialog(int button, const char* title, const std::string& path) {
    postCommand(rackUnderTest.window, button);
    fillFileDialog(title, path);
}

void startAudio() {
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
}
// Stopping completes the recording.
void stopAudio() {
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
}

void closeRack() {
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 30000), WAIT_OBJECT_0);
    endRack();
}

void recordTo(const std::string& name) {
    setText(HKEY_LOCAL_MACHINE, kDriverKey, "OutputWavPath", kWorkDir + "\\" + name);
}

// ---- measuring the recordings ----------------------------------------------------------------

constexpr long kRate = 44100;
constexpr long kWindow = kRate / 50; // 20 ms

// The first frame of the first 20 ms window of a channel that is not silence.
long onsetOf(const zva::WavData& wav, int channel) {
    for (long at = 0; at + kWindow <= wav.frames(); at += kWindow)
        if (wav_measure::rms(wav, channel, at, at + kWindow) > 1e-4)
            return at;
    return wav.frames();
}

// A note's level: its loudest 20 ms window within `seconds` from `from`.
double noteLevel(const zva::WavData& wav, int channel, long from, double seconds) {
    double loudest = 0.0;
    const long end = std::min(wav.frames(), from + static_cast<long>(seconds * kRate));
    for (long at = from; at + kWindow <= end; at += kWindow)
        loudest = std::max(loudest, wav_measure::rms(wav, channel, at, at + kWindow));
    return loudest;
}

double decibels(double a, double b) {
    return 20.0 * std::log10(a / b);
}

zva::WavData recording(const std::string& name) {
    zva::WavData wav;
    std::string error;
    EXPECT_TRUE(zva::readWav(kWorkDir + "\\" + name, wav, error)) << error;
    return wav;
}

// ---- the suite -------------------------------------------------------------------------------

class SetupE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        const std::string plugins = kWorkDir + "\\plugins";
        createDirectoryUtf8(plugins.c_str(), nullptr);
        for (const char* name : {"ZarnDelay", "ZarnSynth"})
            copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\" + name + ".dll").c_str(),
                         (plugins + "\\" + name + ".dll").c_str(), FALSE);
        setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", plugins);
        for (const char* f : {"\\run1.wav", "\\run2.wav", "\\live rack.zrk", "\\sixteen.zrk"})
            deleteFileUtf8((kWorkDir + f).c_str());

        registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverKey, "InputChannels", 8);
        setNumber(kDriverKey, "OutputChannels", 4);
        setText(HKEY_LOCAL_MACHINE, kDriverKey, "OutputWavFormat", "float32");
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverKey);

        virtual_midi::useSettingsKey(kMidiKey);
        virtual_midi::setValue(kMidiKey, "PipeName", kPipeName);
        midiRegistered = virtual_midi::registerDevice(ZARN_BIN_DIR);
    }
    static void TearDownTestSuite() { endRack(); }
    static bool midiRegistered;
};
bool SetupE2E::midiRegistered = false;

TEST_F(SetupE2E, ARackBuiltByHandPlays) {
    ASSERT_TRUE(midiRegistered);
    recordTo("run1.wav");
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.panels[15], nullptr) << "the rack did not come up";

    // The virtual port comes first; the prefix's own ports (if any) follow it.
    const auto ports = listLines(rackControl(IDC_MIDI_LIST));
    ASSERT_FALSE(ports.empty());
    ASSERT_EQ(ports[0], kPortName);
    selectEntry(rackUnderTest.window, IDC_MIDI_LIST, 0, true);
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(4, IDC_SLOT_MIDI)) == 16; }));

    const auto drivers = comboEntries(rackControl(IDC_DRIVER_LIST));
    const auto driver = std::find(drivers.begin(), drivers.end(), kDriverName);
    ASSERT_NE(driver, drivers.end());
    selectEntry(rackUnderTest.window, IDC_DRIVER_LIST, static_cast<int>(driver - drivers.begin()));
    dismissSetUpBoxes();
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_1)) == 2; }));

    loadNamed(0, 1, "ZarnDelay");
    sendCommand(rackUnderTest.panels[0], IDC_BYPASS);
    loadNamed(4, 2, "ZarnSynth");
    selectEntry(rackUnderTest.panels[4], IDC_PROGRAMS, 3);
    selectEntry(rackUnderTest.panels[4], IDC_SLOT_MIDI, 0); // the port, channel 1
    selectEntry(rackUnderTest.window, IDC_INPUT_PAIR_0, 1);
    selectEntry(rackUnderTest.window, IDC_OUTPUT_PAIR_1, 1);
    SendMessageW(rackControl(IDC_MUTE_2), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitFor([] { return comboSelection(panelControl(4, IDC_PROGRAMS)) == 3; }));

    startAudio();
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, kFirstRunPhrase));
    Sleep(8000);
    stopAudio();
}

TEST_F(SetupE2E, SaveWritesTheSetupThroughTheDialog) {
    ASSERT_NE(rackUnderTest.window, nullptr);
    chooseThroughDialog(IDC_SETUP_SAVE, "Save Rack Setup...", kSetupPath);
    ASSERT_TRUE(waitFor([] { return logHas("Setup saved: " + kSetupPath); }));
    const std::string text = fileContents(kSetupPath);
    EXPECT_EQ(text.rfind("ZarnRackSetup 1\r\n[rack]\r\ndriver=Zarn Virtual ASIO\r\n", 0), 0u);
    EXPECT_NE(text.find("midiPort=" + std::string(kPortName) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("[slot 0]\r\n"), std::string::npos);
    EXPECT_NE(text.find("[slot 4]\r\n"), std::string::npos);
    EXPECT_NE(text.find("program=3\r\n"), std::string::npos);
    EXPECT_NE(text.find("muted.2=1\r\n"), std::string::npos);
    EXPECT_FALSE(fileExists(kSetupPath + ".zarn-saving"));
    closeRack();
}

TEST_F(SetupE2E, StartedWithTheFileTheRackShowsTheSameSlotsRoutingAndMutes) {
    recordTo("run2.wav");
    startRack(ZARN_BIN_DIR, "\"" + kSetupPath + "\"");
    ASSERT_NE(rackUnderTest.panels[15], nullptr) << "the rack did not come up";
    dismissSetUpBoxes();
    ASSERT_TRUE(waitFor([] { return setupLoadMs() >= 0; }, 30000));
    for (const std::string& line : listLines(rackControl(IDC_MESSAGES)))
        EXPECT_NE(line.rfind("Setup:", 0), 0u) << line;

    EXPECT_EQ(windowText(rackControl(IDC_DRIVER_LIST)), kDriverName);
    EXPECT_EQ(SendMessageW(rackControl(IDC_MIDI_LIST), LB_GETSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(rackControl(IDC_MIDI_LIST), LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_EQ(windowText(panelControl(0, IDC_LOAD_PLUG)), "ZarnDelay");
    EXPECT_TRUE(isPressed(panelControl(0, IDC_BYPASS)));
    EXPECT_EQ(windowText(panelControl(4, IDC_LOAD_PLUG)), "ZarnSynth");
    EXPECT_FALSE(isPressed(panelControl(4, IDC_BYPASS)));
    EXPECT_EQ(comboSelection(panelControl(4, IDC_PROGRAMS)), 3);
    EXPECT_EQ(comboCount(panelControl(4, IDC_PROGRAMS)), 8);
    EXPECT_EQ(comboSelection(panelControl(4, IDC_SLOT_MIDI)), 0);
    EXPECT_EQ(comboSelection(panelControl(0, IDC_SLOT_MIDI)), -1);
    for (int slot : {1, 2, 3, 5, 15})
        EXPECT_EQ(windowText(panelControl(slot, IDC_LOAD_PLUG)), "Load Plug...") << slot;
    const int inputIds[] = {IDC_INPUT_PAIR_0, IDC_INPUT_PAIR_1, IDC_INPUT_PAIR_2, IDC_INPUT_PAIR_3};
    const int outputIds[] = {IDC_OUTPUT_PAIR_0, IDC_OUTPUT_PAIR_1, IDC_OUTPUT_PAIR_2,
                             IDC_OUTPUT_PAIR_3};
    const int muteIds[] = {IDC_MUTE_0, IDC_MUTE_1, IDC_MUTE_2, IDC_MUTE_3};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(comboSelection(rackControl(inputIds[k])), k == 0 ? 1 : 0);
        EXPECT_EQ(comboSelection(rackControl(outputIds[k])), k == 1 ? 1 : 0);
        EXPECT_EQ(isPressed(rackControl(muteIds[k])), k == 2);
    }

    createDirectoryUtf8(ZARN_ARTEFACT_DIR, nullptr);
    RedrawWindow(rackUnderTest.window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    captureWindow(rackUnderTest.window, std::string(ZARN_ARTEFACT_DIR) + "\\setup-restored.bmp");

    startAudio();
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, kNote));
    Sleep(4000);
    stopAudio();
}

TEST_F(SetupE2E, TheSecondRunSoundsLikeTheFirst) {
    const zva::WavData first = recording("run1.wav");
    const zva::WavData second = recording("run2.wav");
    ASSERT_EQ(first.channels, 4);
    ASSERT_EQ(second.channels, 4);

    // The synth plays on output pair 1 only: the note after the volume change in the first
    // run, and the one note of the second, at the same level and pitch.
    for (int c : {2, 3}) {
        SCOPED_TRACE(c);
        const long a = onsetOf(first, c), b = onsetOf(second, c);
        ASSERT_LT(a, first.frames());
        ASSERT_LT(b, second.frames());
        const long later = a + static_cast<long>(kSecondNoteAfter * kRate);
        const double before = noteLevel(first, c, a, kSecondNoteAfter);
        const double after = noteLevel(first, c, later, 3.0);
        const double restored = noteLevel(second, c, b, kSecondNoteAfter);
        std::cout << "channel " << c << ": note before the volume change " << before << ", after "
                  << after << ", second run " << restored << "\n";
        EXPECT_GT(std::fabs(decibels(before, after)), 3.0) << "the volume change was not heard";
        EXPECT_NEAR(decibels(restored, after), 0.0, 0.5);
        EXPECT_NEAR(wav_measure::frequency(second, c, b + kRate / 2, b + kRate),
                    wav_measure::frequency(first, c, later + kRate / 2, later + kRate), 2.0);
    }
    // Output pair 0: chain 0's input pair 1 through the bypassed delay, plus chain 3's pair 0;
    // chain 2 is muted. A lost mute, pair or bypass changes this level.
    for (int c : {0, 1}) {
        SCOPED_TRACE(c);
        const double a = wav_measure::rms(first, c, kRate / 2, 3 * kRate / 2);
        const double b = wav_measure::rms(second, c, kRate / 2, 3 * kRate / 2);
        std::cout << "channel " << c << ": " << a << " and " << b << "\n";
        EXPECT_GT(a, 0.01);
        EXPECT_NEAR(decibels(b, a), 0.0, 0.1);
    }
}

// Sixteen synths, each with the saved synth's whole state, loaded while audio runs.
TEST_F(SetupE2E, ASetupOfSixteenPluginsLoadsWhileAudioRuns) {
    ASSERT_NE(rackUnderTest.window, nullptr);
    const std::string saved = fileContents(kSetupPath);
    const std::size_t slotStart = saved.find("[slot 4]\r\n");
    const std::size_t slotEnd = saved.find("[end]");
    ASSERT_NE(slotStart, std::string::npos);
    const std::string body = saved.substr(slotStart + 10, slotEnd - slotStart - 10);
    std::string sixteen = saved.substr(0, saved.find("[slot 0]"));
    for (int i = 0; i < 16; ++i)
        sixteen += "[slot " + std::to_string(i) + "]\r\n" + body;
    sixteen += "[end]\r\n";
    std::FILE* out = openFileUtf8(kSixteenPath.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(sixteen.data(), 1, sixteen.size(), out);
    std::fclose(out);

    startAudio();
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    chooseThroughDialog(IDC_SETUP_LOAD, "Load Rack Setup...", kSixteenPath);
    // The program's own figure runs from reading the file to audio playing again; the one
    // seen from here adds the file dialog's closing under Wine.
    const DWORD start = GetTickCount();
    ASSERT_TRUE(waitFor([] { return setupLoadMs() >= 0; }, 30000));
    std::cout << "loading sixteen plug-ins while audio runs: " << setupLoadMs()
              << " ms in the program, " << GetTickCount() - start << " ms from the dialog's OK\n";
    RecordProperty("sixteenPluginLoadMs", setupLoadMs());
    const auto lines = listLines(rackControl(IDC_MESSAGES));
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto loaded = lines.end() - 1 - lines.begin();
    EXPECT_LT(at("ASIO Stopped"), loaded);
    EXPECT_LT(at("ASIO Started"), loaded);
    EXPECT_LT(at("ASIO Stopped"), at("ASIO Started"));
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(windowText(panelControl(slot, IDC_LOAD_PLUG)), "ZarnSynth") << slot;
        EXPECT_EQ(comboSelection(panelControl(slot, IDC_PROGRAMS)), 3) << slot;
    }
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    stopAudio();
    closeRack();
}

} // namespace
