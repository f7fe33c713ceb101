// Live control end to end, driven from outside as a user would: ZarnSynth in two slots on one
// port and channel of the virtual MIDI device, two scenes stored through the "Scenes" window
// with different programs and key zones, and a program change on the control port and channel
// that recalls the second scene while a note is held. The virtual ASIO driver's recording
// shows the held note going on without a gap and ending in its release tail, and the new
// scene's zones and sound after. The tests run in order against one rack.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iostream>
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

const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kOutputWav = kWorkDir + "\\output.wav";
const char* const kAsioKey = "Software\\Zarn\\E2eLiveAsio";
const std::string kMidiKey = "Software\\Zarn\\E2eLiveMidi";
const std::string kPipeName = "ZarnE2eLive";
const char* const kPortName = "Zarn Stage";
constexpr int kLowSlot = 0;  // chain 0, into output pair 0 (recording channel 0)
constexpr int kHighSlot = 4; // chain 1, into output pair 1 (recording channel 2)

// The scenes keep the low slot on "Soft Sine"; the high slot goes from "Soft Sine" to
// "Hollow Square" an octave down. Scene 1 splits the keyboard at middle C; scene 2 gives the
// high slot everything from C3 up; scene 3 is scene 1 with the low slot bypassed.
struct SlotSetting {
    int program;
    int lowest, highest, transpose;
    bool bypassed;
};
struct SceneSetting {
    const char* name;
    SlotSetting low, high;
};
const SceneSetting kScenes[] = {
    {"Split", {0, 0, 59, 0, false}, {0, 60, 127, 0, false}},
    {"Low square", {0, 0, 47, 0, false}, {2, 48, 127, -12, false}},
    {"Low off", {0, 0, 59, 0, true}, {0, 60, 127, 0, false}},
};

// On channel 1: A3 is held through everything; E5 sounds in scene 1, then program change 1 on
// the same port and channel (the control channel) recalls scene 2, and E5 sounds again; then
// A3 ends in its 400 ms release.
const char* const kPhrase = "90 39 64\n"
                            "+600 90 4C 64\n"
                            "+600 80 4C 00\n"
                            "+800 C0 01\n"
                            "+600 90 4C 64\n"
                            "+600 80 39 00\n"
                            "+600 80 4C 00\n"
                            "+1000\n";
// Then scene 1 again, and A3 is held when program change 2 recalls scene 3, which bypasses
// the low slot; A3's note-off comes while it is bypassed, and scene 1 takes bypass off again:
// the note must not come back.
const char* const kBypassPhrase = "C0 00\n"
                                  "+300 90 39 64\n"
                                  "+800 C0 02\n"
                                  "+300 80 39 00\n"
                                  "+1500 C0 00\n"
                                  "+1500\n";
constexpr double kHeldNote = 220.0;      // A3 on the low slot
constexpr double kFirstNote = 659.2551;  // E5 on the high slot
constexpr double kSecondNote = 329.6276; // E5 an octave down on the high slot
constexpr int kLowChannel = 0, kHighChannel = 2;
constexpr long kBlock = kPlayedRackBlock; // the virtual driver's buffer size

void prepare() {
    ASSERT_TRUE(prepareSynthRack(kWorkDir, kAsioKey, kOutputWav));
    setText(HKEY_LOCAL_MACHINE, kAsioKey, "OutputWavFormat", "float32");

    virtual_midi::useSettingsKey(kMidiKey);
    virtual_midi::setValue(kMidiKey, "PortCount", "1");
    virtual_midi::setValue(kMidiKey, "Port1Name", kPortName);
    virtual_midi::setValue(kMidiKey, "PipeName", kPipeName);
    ASSERT_TRUE(virtual_midi::registerDevice(ZARN_BIN_DIR));
}

void selectEntry(HWND dialog, int id, int entry) {
    SendMessageW(GetDlgItem(dialog, id), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    sendCommand(dialog, id, CBN_SELCHANGE);
}

void setText(HWND dialog, int id, const std::string& text) {
    const std::wstring wide = widen(text);
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// "Key zone..." from the slot's right-click menu, its dialog filled and confirmed.
void setKeyZone(int slot, const SlotSetting& s) {
    HWND panel = rackUnderTest.panels[slot];
    RECT r;
    GetWindowRect(panel, &r);
    PostMessageW(panel, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    HWND menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleMenu()) != nullptr; }));
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    HWND dialog = waitForDialog("Key zone");
    ASSERT_NE(dialog, nullptr) << "no Key zone dialog";
    setText(dialog, IDC_ZONE_LOW, std::to_string(s.lowest));
    setText(dialog, IDC_ZONE_HIGH, std::to_string(s.highest));
    setText(dialog, IDC_ZONE_TRANSPOSE, std::to_string(s.transpose));
    pressDialogButton(dialog, IDOK);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }));
}

void setSlot(int slot, const SlotSetting& s) {
    selectEntry(rackUnderTest.panels[slot], IDC_PROGRAMS, s.program);
    ASSERT_EQ(comboSelection(panelControl(slot, IDC_PROGRAMS)), s.program);
    setKeyZone(slot, s);
    if (isPressed(panelControl(slot, IDC_BYPASS)) != s.bypassed)
        sendCommand(rackUnderTest.panels[slot], IDC_BYPASS);
    ASSERT_EQ(isPressed(panelControl(slot, IDC_BYPASS)), s.bypassed);
}

HWND scenesWindow() {
    return findDialog("Scenes");
}

HWND openScenes() {
    PostMessageW(rackUnderTest.window, WM_SYSCOMMAND, IDM_SCENES, 0);
    return waitForDialog("Scenes");
}

void selectScene(HWND scenes, int entry) {
    SendDlgItemMessageW(scenes, IDC_SCENE_LIST, LB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    sendCommand(scenes, IDC_SCENE_LIST, LBN_SELCHANGE);
}

int selectedSceneEntry(HWND scenes) {
    return static_cast<int>(SendDlgItemMessageW(scenes, IDC_SCENE_LIST, LB_GETCURSEL, 0, 0));
}

class LiveE2E : public SharedRackSuite {
  protected:
    static void SetUpTestSuite() {
        prepare();
        startRack(ZARN_BIN_DIR);
    }
};

TEST_F(LiveE2E, TwoSynthsListenToOnePortAndChannel) {
    ASSERT_TRUE(pickDriver("Zarn Virtual ASIO"));
    acknowledge("ASIO Status");
    acknowledge("ASIO format");
    acknowledge("ASIO format");
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_1)) == 2; }));
    selectEntry(rackUnderTest.window, IDC_OUTPUT_PAIR_1, 1);

    for (int slot : {kLowSlot, kHighSlot}) {
        loadFromMenu(slot, 1);
        ASSERT_TRUE(
            waitFor([&] { return windowText(panelControl(slot, IDC_LOAD_PLUG)) == "ZarnSynth"; }));
    }
    const std::vector<std::string> ports = listLines(rackControl(IDC_MIDI_LIST));
    ASSERT_FALSE(ports.empty());
    ASSERT_EQ(ports[0], kPortName);
    selectPorts({0});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kLowSlot, IDC_SLOT_MIDI)) == 16; }));
    for (int slot : {kLowSlot, kHighSlot})
        selectEntry(rackUnderTest.panels[slot], IDC_SLOT_MIDI, 0); // "Zarn Stage : 1"
}

TEST_F(LiveE2E, TwoScenesAreStoredAndTheControlChannelChosenInTheScenesWindow) {
    HWND scenes = openScenes();
    ASSERT_NE(scenes, nullptr) << "no Scenes window";
    EXPECT_EQ(listLines(GetDlgItem(scenes, IDC_SCENE_LIST)),
              (std::vector<std::string>{"(new scene)"}));
    for (const SceneSetting& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        setSlot(kLowSlot, scene.low);
        setSlot(kHighSlot, scene.high);
        selectScene(scenes, static_cast<int>(listLines(GetDlgItem(scenes, IDC_SCENE_LIST)).size()) -
                                1); // "(new scene)"
        setText(scenes, IDC_SCENE_NAME, scene.name);
        sendCommand(scenes, IDC_SCENE_STORE);
    }
    EXPECT_EQ(listLines(GetDlgItem(scenes, IDC_SCENE_LIST)),
              (std::vector<std::string>{"1  Split", "2  Low square", "3  Low off", "(new scene)"}));

    // "Program change from": "None", then the port's sixteen channels.
    HWND control = GetDlgItem(scenes, IDC_SCENE_CONTROL);
    const std::vector<std::string> sources = comboEntries(control);
    ASSERT_EQ(sources.size(), 17u);
    EXPECT_EQ(sources[0], "None");
    EXPECT_EQ(sources[1], std::string(kPortName) + " : 1");
    EXPECT_EQ(comboSelection(control), 0);
    selectEntry(scenes, IDC_SCENE_CONTROL, 1);

    // Recalled from the window, scene 2 then scene 1 put the high slot's program and the low
    // slot's bypass where they were stored.
    for (int entry : {1, 0}) {
        selectScene(scenes, entry);
        sendCommand(scenes, IDC_SCENE_RECALL);
        const std::string recalled = "Scene " + std::to_string(entry + 1) + " recalled";
        EXPECT_TRUE(waitFor([&] { return logHas(recalled); })) << recalled;
        EXPECT_EQ(comboSelection(panelControl(kHighSlot, IDC_PROGRAMS)),
                  kScenes[entry].high.program);
        EXPECT_TRUE(waitFor([] { return !isPressed(panelControl(kLowSlot, IDC_BYPASS)); }));
        sendCommand(rackUnderTest.window, IDC_CLEAR);
    }
}

TEST_F(LiveE2E, AProgramChangeOnTheControlChannelRecallsTheSecondSceneWhileANoteIsHeld) {
    HWND scenes = scenesWindow();
    ASSERT_NE(scenes, nullptr);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, kPhrase));
    // The port takes its next writer once it has played the last one's lines.
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "# played?\n", 20000));

    EXPECT_TRUE(logHas("Scene 2 recalled"));
    EXPECT_EQ(comboSelection(panelControl(kHighSlot, IDC_PROGRAMS)), kScenes[1].high.program);
    EXPECT_EQ(comboSelection(panelControl(kLowSlot, IDC_PROGRAMS)), kScenes[1].low.program);
    EXPECT_EQ(selectedSceneEntry(scenes), 1) << "the window shows the recalled scene";
    EXPECT_EQ(windowText(GetDlgItem(scenes, IDC_SCENE_NAME)), kScenes[1].name);

    createDirectoryUtf8(ZARN_ARTEFACT_DIR, nullptr);
    const std::string artefacts = ZARN_ARTEFACT_DIR;
    EXPECT_TRUE(captureWindow(rackUnderTest.window, artefacts + "\\live-rack.bmp"));
    EXPECT_TRUE(captureWindow(scenes, artefacts + "\\live-scenes.bmp"));

    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, kBypassPhrase));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "# played?\n", 20000));
    EXPECT_TRUE(logHas("Scene 3 recalled"));
    EXPECT_EQ(selectedSceneEntry(scenes), 0);
    EXPECT_TRUE(waitFor([] { return !isPressed(panelControl(kLowSlot, IDC_BYPASS)); }));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
}

// The Scenes window follows the rack's port list while it stays open.
TEST_F(LiveE2E, TheControlChoiceFollowsThePortList) {
    HWND scenes = scenesWindow();
    ASSERT_NE(scenes, nullptr);
    HWND control = GetDlgItem(scenes, IDC_SCENE_CONTROL);
    selectPorts({});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kLowSlot, IDC_SLOT_MIDI)) == 0; }));
    EXPECT_TRUE(waitFor([&] { return comboCount(control) == 1; }))
        << "the window still offers the ports it read when it opened";
    EXPECT_EQ(comboEntries(control), (std::vector<std::string>{"None"}));
    selectPorts({0});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kLowSlot, IDC_SLOT_MIDI)) == 16; }));
    EXPECT_TRUE(waitFor([&] { return comboCount(control) == 17; }));
    EXPECT_EQ(comboSelection(control), 1) << "the port's channel 1 is the control channel again";

    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
}

// ---- the recording --------------------------------------------------------------------------

using wav_measure::Part;
using wav_measure::soundingStretches;

long frames(const zva::WavData& wav, double seconds) {
    return static_cast<long>(seconds * wav.sampleRate);
}

double decibels(double a, double b) {
    return 20.0 * std::log10(a / b);
}

// The louder of the second and third harmonic against the fundamental, in dB.
double harmonics(const zva::WavData& wav, int channel, Part p, double hz) {
    const double fundamental = wav_measure::toneLevel(wav, channel, p.from, p.to, hz);
    const double overtones = std::max(wav_measure::toneLevel(wav, channel, p.from, p.to, 2 * hz),
                                      wav_measure::toneLevel(wav, channel, p.from, p.to, 3 * hz));
    return decibels(overtones + 1e-12, fundamental);
}

TEST_F(LiveE2E, TheHeldNoteGoesOnThroughTheRecallAndTheNewSceneSoundsAfter) {
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kOutputWav, wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    const std::vector<Part> low = soundingStretches(wav, kLowChannel);
    const std::vector<Part> high = soundingStretches(wav, kHighChannel);
    // The low slot sounds twice, the held A3 and the A3 that scene 3's bypass silences; the
    // high slot twice, E5 before and after the recall, both while the first A3 is held.
    ASSERT_EQ(low.size(), 2u) << "the low slot sounded again after its bypass";
    ASSERT_EQ(high.size(), 2u);
    const Part held = low[0];
    EXPECT_LT(held.from, high[0].from);
    EXPECT_LT(high[1].from, held.to);
    const long half = kBlock / 2;

    // The held note's level, half a block at a time, from its sustain until after the second
    // scene's note began: a gap of a block, or a note cut or changed by the recall, shows as
    // a window far from the median.
    const long sustainFrom = held.from + frames(wav, 0.5);
    const long sustainTo = high[1].from + frames(wav, 0.2);
    ASSERT_LT(sustainFrom, high[0].from);
    std::vector<double> levels;
    for (long at = sustainFrom; at + half <= sustainTo; at += half / 2)
        levels.push_back(wav_measure::rms(wav, kLowChannel, at, at + half));
    ASSERT_GT(levels.size(), 100u);
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.01);
    EXPECT_GT(sorted.front(), 0.75 * median) << "the held note dipped";
    EXPECT_LT(sorted.back(), 1.25 * median) << "the held note jumped";

    // The same pitch and the same pure sine before and after: the program change reached no
    // plug-in (it would have turned the held note into "Bright Saw").
    const Part before{sustainFrom, high[0].from};
    const Part after{high[1].from, sustainTo};
    EXPECT_NEAR(wav_measure::frequency(wav, kLowChannel, before.from, before.to), kHeldNote, 1.0);
    EXPECT_NEAR(wav_measure::frequency(wav, kLowChannel, after.from, after.to), kHeldNote, 1.0);
    EXPECT_LT(harmonics(wav, kLowChannel, before, kHeldNote), -40.0);
    EXPECT_LT(harmonics(wav, kLowChannel, after, kHeldNote), -40.0);
    EXPECT_NEAR(decibels(wav_measure::rms(wav, kLowChannel, after.from, after.to),
                         wav_measure::rms(wav, kLowChannel, before.from, before.to)),
                0.0, 0.5);

    // Its note-off came after the recall, with A3 outside the low slot's new zone: it still
    // reached the slot, and the note ends in its release tail (400 ms to silence), not cut.
    // (20 ms windows: four periods of A3 measure its level to a percent.)
    const long window = frames(wav, 0.02);
    long releaseFrom = sustainTo;
    while (releaseFrom + window <= held.to &&
           wav_measure::rms(wav, kLowChannel, releaseFrom, releaseFrom + window) > 0.9 * median)
        releaseFrom += window / 4;
    const double tailMs = 1000.0 * static_cast<double>(held.to - releaseFrom) / wav.sampleRate;
    std::cout << "held note: sustain " << median << ", dips to " << sorted.front() / median
              << " of it, release tail " << tailMs << " ms to -26 dB\n";
    EXPECT_GT(releaseFrom, high[1].from + frames(wav, 0.3)) << "A3 ended at the recall";
    EXPECT_GT(tailMs, 60.0);
    EXPECT_LT(tailMs, 400.0);
    // Every note-off arrived: at the end of the recording (a second after the last one, less
    // what a loaded machine's driver fell behind) each channel is 60 dB under its notes.
    for (int channel : {kLowChannel, kHighChannel})
        EXPECT_LT(wav_measure::rms(wav, channel, wav.frames() - frames(wav, 0.1), wav.frames()),
                  1e-3 * median)
            << "a note is still sounding on channel " << channel;

    // The second A3 ended with scene 3's bypass and got its note-off while bypassed: when
    // scene 1 took bypass off, neither the note nor its release came back.
    const Part silenced = low[1];
    EXPECT_GT(silenced.from, high[1].to);
    double loudestAfter = 0;
    for (long at = silenced.to; at + window <= wav.frames(); at += window / 4)
        loudestAfter = std::max(loudestAfter, wav_measure::rms(wav, kLowChannel, at, at + window));
    EXPECT_LT(loudestAfter, 1e-3 * median) << "the bypassed note came back";
    EXPECT_GT(wav.frames() - silenced.to, frames(wav, 0.5)) << "the recording ends too early";

    // Scene 1: E5 on the high slot as a sine; scene 2: E5 an octave down as a square, whose
    // third harmonic is a third of its fundamental. Neither reached the low slot's zone.
    const Part first = wav_measure::heldPart(wav, high[0]),
               second = wav_measure::heldPart(wav, high[1]);
    EXPECT_NEAR(wav_measure::frequency(wav, kHighChannel, first.from, first.to), kFirstNote, 1.5);
    EXPECT_NEAR(wav_measure::frequency(wav, kHighChannel, second.from, second.to), kSecondNote,
                1.0);
    EXPECT_LT(harmonics(wav, kHighChannel, first, kFirstNote), -40.0);
    EXPECT_GT(harmonics(wav, kHighChannel, second, kSecondNote), -20.0);
    for (const auto& [part, hz] : {std::pair{first, kFirstNote}, std::pair{second, kSecondNote},
                                   std::pair{second, kFirstNote}})
        EXPECT_LT(decibels(wav_measure::toneLevel(wav, kLowChannel, part.from, part.to, hz) + 1e-12,
                           wav_measure::toneLevel(wav, kLowChannel, part.from, part.to, kHeldNote)),
                  -40.0)
            << hz << " Hz reached the low slot";
}

} // namespace
