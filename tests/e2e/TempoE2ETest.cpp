// Tempo end to end, driven from outside as a user would: ZarnSynth in two chains on one port and
// channel of the virtual MIDI device, the second followed by ZarnDelay synced to a quarter note
// (its Sync, Feedback and Mix set by control changes on a channel of its own), so that the
// second chain's recording is the first's, one quarter note later. The tempo is set in the
// "Tempo" window, then tapped with a learned note, then taken from a jittered MIDI clock, and
// last recalled with a scene by a program change while a note is held through the delay. The
// tests run in order against one rack; the last reads the recording.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>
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
const char* const kAsioKey = "Software\\Zarn\\E2eTempoAsio";
const std::string kMidiKey = "Software\\Zarn\\E2eTempoMidi";
const std::string kPipeName = "ZarnE2eTempo";
const char* const kPortName = "Zarn Tempo";
constexpr int kDrySlot = 0;   // chain 0 into output pair 0 (recording channel 0)
constexpr int kSynthSlot = 4; // chain 1 into output pair 1 (recording channel 2) ...
constexpr int kDelaySlot = 5; // ... through the delay
constexpr int kDryChannel = 0, kEchoChannel = 2;

// The delay on channel 2: Feedback 0, Mix 127/128, Sync "1/4" (value 57/128 of ten choices).
const char* const kDelaySettings = "B1 01 00\nB1 02 7F\nB1 03 39\n+200\n";
// A short A4 on channel 1 and the silence its echo needs.
const char* const kShortNote = "90 45 64\n+60 80 45 00\n+1400\n";

// The number a log line starting with `start` goes on with, -1 when there is no such line.
double loggedNumber(const std::string& start) {
    for (const std::string& line : logLines())
        if (line.rfind(start, 0) == 0)
            return std::atof(line.c_str() + start.size());
    return -1.0;
}

// Four taps 400 ms apart (150 BPM) with the learned note, C2 on channel 3.
std::string taps() {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += std::string(i ? "+360 " : "") + "92 24 64\n+40 82 24 00\n";
    return out + "+600\n";
}

// A MIDI clock at 128 BPM, each pulse up to 3 ms off its time (a fixed pseudo-random sequence),
// started with FA; the short note is played after `noteAfterBeats` beats; `beats` in all.
std::string jitteredClock(int beats, int noteAfterBeats) {
    const double period = 60000.0 / (24.0 * 128.0);
    std::uint32_t state = 12345;
    std::string out = "FA\n";
    long previous = 0;
    for (int pulse = 1; pulse <= beats * 24; ++pulse) {
        state = state * 1664525u + 1013904223u;
        const double jitter = (static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0) * 3.0;
        const long due = std::lround(period * pulse + jitter);
        out += "+" + std::to_string(due - previous) + " F8\n";
        previous = due;
        if (pulse == noteAfterBeats * 24)
            out += "90 45 64\n";
        if (pulse == noteAfterBeats * 24 + 3)
            out += "80 45 00\n";
    }
    return out;
}

void prepare() {
    ASSERT_TRUE(prepareSynthRack(kWorkDir, kAsioKey, kOutputWav));
    ASSERT_TRUE(copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnDelay.dll").c_str(),
                             (kWorkDir + "\\plugins\\ZarnDelay.dll").c_str(), FALSE));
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

void setField(HWND dialog, int id, const std::string& text) {
    const std::wstring wide = widen(text);
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Plays lines into the port and waits until the port has played them (it takes its next
// writer only then).
void play(const std::string& lines) {
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, lines));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "# played?\n", 30000));
}

HWND openWindow(WPARAM command, const char* title) {
    PostMessageW(rackUnderTest.window, WM_SYSCOMMAND, command, 0);
    return waitForDialog(title);
}

double shownTempo(HWND tempo) {
    return std::atof(windowText(GetDlgItem(tempo, IDC_TEMPO_BPM)).c_str());
}

std::string tempoStatus(HWND tempo) {
    return windowText(GetDlgItem(tempo, IDC_TEMPO_STATUS));
}

void setTempo(HWND tempo, const std::string& bpm) {
    setField(tempo, IDC_TEMPO_BPM, bpm);
    setField(tempo, IDC_TEMPO_NUMERATOR, "4");
    SendDlgItemMessageW(tempo, IDC_TEMPO_DENOMINATOR, CB_SETCURSEL, 2, 0); // 4
    sendCommand(tempo, IDC_TEMPO_APPLY);
}

class TempoE2E : public SharedRackSuite {
  protected:
    static void SetUpTestSuite() {
        prepare();
        startRack(ZARN_BIN_DIR);
    }
};

TEST_F(TempoE2E, ASynthAndASynthThroughADelayListenToOnePort) {
    ASSERT_TRUE(pickDriver("Zarn Virtual ASIO"));
    acknowledge("ASIO Status");
    acknowledge("ASIO format");
    acknowledge("ASIO format");
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_1)) == 2; }));
    selectEntry(rackUnderTest.window, IDC_OUTPUT_PAIR_1, 1);
    // The menu lists ZarnDelay, then ZarnSynth.
    for (const auto& [slot, entry, name] :
         {std::tuple{kDrySlot, 2, "ZarnSynth"}, std::tuple{kSynthSlot, 2, "ZarnSynth"},
          std::tuple{kDelaySlot, 1, "ZarnDelay"}}) {
        loadFromMenu(slot, entry);
        ASSERT_TRUE(waitFor([&] { return windowText(panelControl(slot, IDC_LOAD_PLUG)) == name; }))
            << windowText(panelControl(slot, IDC_LOAD_PLUG));
    }
    selectPorts({0});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kDelaySlot, IDC_SLOT_MIDI)) == 16; }));
    selectEntry(rackUnderTest.panels[kDrySlot], IDC_SLOT_MIDI, 0);   // channel 1
    selectEntry(rackUnderTest.panels[kSynthSlot], IDC_SLOT_MIDI, 0); // channel 1
    selectEntry(rackUnderTest.panels[kDelaySlot], IDC_SLOT_MIDI, 1); // channel 2
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    play(kDelaySettings);
}

// 100 BPM by hand: one note (its echo a quarter later, 600 ms).
TEST_F(TempoE2E, TheTempoSetInTheTempoWindowReachesTheDelay) {
    HWND tempo = openWindow(IDM_TEMPO, "Tempo");
    ASSERT_NE(tempo, nullptr) << "no Tempo window";
    EXPECT_NE(tempoStatus(tempo).find("No tempo"), std::string::npos) << tempoStatus(tempo);
    setTempo(tempo, "100");
    EXPECT_TRUE(waitFor([] { return logHas("Tempo 100 BPM, 4/4"); }));
    EXPECT_TRUE(waitFor([&] {
        return tempoStatus(tempo).rfind("100.0 BPM, 4/4, playing", 0) == 0;
    })) << tempoStatus(tempo);
    // A tempo out of range is refused with a box and changes nothing.
    setField(tempo, IDC_TEMPO_BPM, "1000");
    postCommand(tempo, IDC_TEMPO_APPLY);
    dismissBox("Error", "The tempo must be 20 to 999 BPM and the time signature 1 to 99 beats of "
                        "1, 2, 4, 8, 16 or 32.");
    EXPECT_TRUE(waitFor([&] { return shownTempo(tempo) == 100.0; }));
    play(kShortNote);
}

// Tap: "Learn tap" takes the next note; four taps 400 ms apart make 150 BPM.
TEST_F(TempoE2E, FourTapsOfALearnedNoteSetTheTempo) {
    HWND tempo = findDialog("Tempo");
    ASSERT_NE(tempo, nullptr);
    sendCommand(tempo, IDC_TEMPO_LEARN_TAP);
    play("92 24 64\n+40 82 24 00\n");
    EXPECT_TRUE(waitFor([] { return logHas("Tap tempo learned: Zarn Tempo : 3  note 36"); }));
    play(taps());
    EXPECT_TRUE(waitFor([&] { return std::fabs(shownTempo(tempo) - 150.0) < 1.0; }))
        << shownTempo(tempo);
    play(kShortNote);
}

// The port's clock at 128 BPM with a few milliseconds of jitter a pulse: the rack follows it
// within a tenth of a BPM, plays with its start and stops with its stop, and keeps the tempo
// when it goes silent.
TEST_F(TempoE2E, AJitteredMidiClockLeadsTheRack) {
    HWND tempo = findDialog("Tempo");
    ASSERT_NE(tempo, nullptr);
    selectEntry(tempo, IDC_TEMPO_CLOCK, 1); // the port
    play(jitteredClock(16, 8));
    const double followed = shownTempo(tempo);
    std::cout << "clock at 128 BPM followed at " << followed << " BPM\n";
    EXPECT_NEAR(followed, 128.0, 0.1);
    EXPECT_NE(tempoStatus(tempo).find("playing"), std::string::npos) << tempoStatus(tempo);
    play("FC\n");
    EXPECT_TRUE(waitFor([&] { return tempoStatus(tempo).find("stopped") != std::string::npos; }))
        << tempoStatus(tempo);
    EXPECT_TRUE(waitFor([] { return loggedNumber("MIDI clock lost: keeping ") > 0.0; }));
    EXPECT_NEAR(loggedNumber("MIDI clock lost: keeping "), followed, 0.01);
    EXPECT_NEAR(shownTempo(tempo), followed, 0.01) << "the clock's last tempo is kept";
    play("FB\n");
    EXPECT_TRUE(waitFor([&] { return tempoStatus(tempo).find("playing") != std::string::npos; }));
    selectEntry(tempo, IDC_TEMPO_CLOCK, 0); // None
}

// Two scenes at 100 and 120 BPM; program change 1 on channel 4 recalls the second while a note
// is held through the delay, and the next note's echo comes 500 ms later.
TEST_F(TempoE2E, AScenesTempoIsRecalledWhileANoteIsHeld) {
    HWND tempo = findDialog("Tempo");
    ASSERT_NE(tempo, nullptr);
    HWND scenes = openWindow(IDM_SCENES, "Scenes");
    ASSERT_NE(scenes, nullptr);
    for (const char* bpm : {"100", "120"}) {
        setTempo(tempo, bpm);
        ASSERT_TRUE(waitFor([&] { return shownTempo(tempo) == std::atof(bpm); }));
        const LRESULT fresh = SendDlgItemMessageW(scenes, IDC_SCENE_LIST, LB_GETCOUNT, 0, 0) - 1;
        SendDlgItemMessageW(scenes, IDC_SCENE_LIST, LB_SETCURSEL, static_cast<WPARAM>(fresh), 0);
        setField(scenes, IDC_SCENE_NAME, std::string("At ") + bpm);
        sendCommand(scenes, IDC_SCENE_STORE);
    }
    selectEntry(scenes, IDC_SCENE_CONTROL, 1 + 3); // "Zarn Tempo : 4"
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "C3 00\n+300\n"));
    ASSERT_TRUE(waitFor([&] { return shownTempo(tempo) == 100.0; }));
    play("90 45 64\n+1500 C3 01\n+1500 80 45 00\n+1500\n");
    EXPECT_TRUE(logHas("Scene 2 recalled"));
    EXPECT_TRUE(waitFor([&] { return shownTempo(tempo) == 120.0; }));
    play(kShortNote);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
}

using wav_measure::Part;

// The first frame of the stretch louder than `threshold`.
long onset(const zva::WavData& wav, int channel, long from, long to, double threshold) {
    for (long at = std::max(0L, from); at < to && at < wav.frames(); ++at)
        if (std::fabs(wav.at(at, channel)) > threshold)
            return at;
    return -1;
}

double peak(const zva::WavData& wav, int channel, const Part& p) {
    double loudest = 0.0;
    for (long at = p.from; at < p.to; ++at)
        loudest = std::max(loudest, static_cast<double>(std::fabs(wav.at(at, channel))));
    return loudest;
}

// How far after a dry note its echo comes, in milliseconds (-1 when none came).
double echoMs(const zva::WavData& wav, const Part& dry) {
    const double threshold = 0.2 * peak(wav, kDryChannel, dry);
    const long from = onset(wav, kDryChannel, dry.from - 1000, dry.to, threshold);
    const long echo = onset(wav, kEchoChannel, from + static_cast<long>(0.1 * wav.sampleRate),
                            from + static_cast<long>(1.2 * wav.sampleRate), threshold * 127 / 128);
    return from < 0 || echo < 0 ? -1.0 : 1000.0 * static_cast<double>(echo - from) / wav.sampleRate;
}

double largestStep(const zva::WavData& wav, int channel, long from, long to) {
    double step = 0.0;
    for (long at = from + 1; at < to; ++at)
        step = std::max(
            step, static_cast<double>(std::fabs(wav.at(at, channel) - wav.at(at - 1, channel))));
    return step;
}

TEST_F(TempoE2E, TheRecordingRepeatsEachNoteAQuarterNoteLater) {
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kOutputWav, wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    const std::vector<Part> dry = wav_measure::soundingStretches(wav, kDryChannel);
    ASSERT_EQ(dry.size(), 5u) << "notes: by hand, tapped, on the clock, held, after the recall";
    const double blockMs = 1000.0 * kPlayedRackBlock / wav.sampleRate;
    const struct {
        const char* what;
        double ms;
    } expected[] = {{"100 BPM by hand", 600.0},
                    {"150 BPM tapped", 400.0},
                    {"128 BPM from the clock", 468.75},
                    {"the held note at 100 BPM", 600.0},
                    {"120 BPM recalled", 500.0}};
    for (std::size_t i = 0; i < dry.size(); ++i) {
        const double ms = echoMs(wav, dry[i]);
        std::cout << expected[i].what << ": echo after " << ms << " ms\n";
        // Up to one block either way, that block included (its length in ms is not exact).
        EXPECT_NEAR(ms, expected[i].ms, blockMs + 1e-6) << expected[i].what;
    }
    // The echo is the two synths' one note, a quarter note apart to the frame: the tempo the
    // plug-in was told under the clock is within a tenth of the clock's.
    EXPECT_NEAR(60000.0 / echoMs(wav, dry[2]), 128.0, 0.1);
    // The held note's echo through the recall: the delay crossfades to its new time, so no
    // step in it is larger than the tone's own steps before the recall.
    const Part held = dry[3];
    const long echoFrom = held.from + static_cast<long>(0.9 * wav.sampleRate);
    const long steadyTo = echoFrom + static_cast<long>(0.5 * wav.sampleRate);
    const long echoTo = held.from + static_cast<long>(3.2 * wav.sampleRate);
    const double steady = largestStep(wav, kEchoChannel, echoFrom, steadyTo);
    const double through = largestStep(wav, kEchoChannel, echoFrom, echoTo);
    std::cout << "held echo: largest step " << through << " against " << steady << " before\n";
    EXPECT_GT(steady, 0.0);
    EXPECT_LT(through, 1.5 * steady) << "a click at the recall";
}

} // namespace
