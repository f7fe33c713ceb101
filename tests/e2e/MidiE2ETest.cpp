// Plays the real Zarn.exe from the virtual MIDI device through Wine's real winmm, as a user
// with a keyboard would: the "MIDI Drivers" list shows the device's ports, selecting one opens
// it (a port that refuses shows the program's message while the other still plays), the slots'
// MIDI lists route port and channel, and ZarnSynth in two slots plays the notes of its own
// channel into the virtual ASIO driver's recording. The tests run in order against one rack.
#include <gtest/gtest.h>

#include <windows.h>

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

const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kOutputWav = kWorkDir + "\\output.wav";
const char* const kAsioKey = "Software\\Zarn\\E2eMidiVirtualAsio";
const std::string kMidiKey = "Software\\Zarn\\E2eVirtualMidi";
const std::string kPipeName = "ZarnE2eMidi";
const char* const kPlayingPort = "Zarn Keys";
const char* const kRefusingPort = "Zarn Locked";
const char* const kOpenFailure = "One or more of your MIDI ports could not be opened. Perhaps "
                                 "they are already in use by another application.";
constexpr int kSynthSlotA = 0; // chain 0, into output pair 0; listens to channel 1
constexpr int kSynthSlotB = 4; // chain 1, into output pair 1; listens to channel 2

// Channel 1 plays A4, channel 2 then plays E5, then channel 1's volume control goes to 64
// (0.5) and it plays A4 again. Each note lasts 600 ms; ZarnSynth's first program releases in
// 400 ms, so the 800 ms between notes fall silent. The control change has the note right
// behind it, so winmm hands it to the rack as MIM_MOREDATA (the rack opens with
// MIDI_IO_STATUS).
const char* const kPhrase = "90 45 64\n"
                            "+600 80 45 00\n"
                            "+800 91 4C 64\n"
                            "+600 81 4C 00\n"
                            "+800 B0 07 40\n"
                            "90 45 64\n"
                            "+600 80 45 00\n"
                            "+800\n";
constexpr double kNoteA4 = 440.0;
constexpr double kNoteE5 = 659.2551;

void prepare() {
    ASSERT_TRUE(prepareSynthRack(kWorkDir, kAsioKey, kOutputWav));

    // The device is registered before the rack starts: winmm takes its ports once.
    virtual_midi::useSettingsKey(kMidiKey);
    virtual_midi::setValue(kMidiKey, "PortCount", "2");
    virtual_midi::setValue(kMidiKey, "Port1Name", kPlayingPort);
    virtual_midi::setValue(kMidiKey, "Port2Name", kRefusingPort);
    virtual_midi::setValue(kMidiKey, "Port2Fail", "open");
    virtual_midi::setValue(kMidiKey, "PipeName", kPipeName);
    ASSERT_TRUE(virtual_midi::registerDevice(ZARN_BIN_DIR));
}

void routeSlot(int slot, int selection) {
    HWND combo = panelControl(slot, IDC_SLOT_MIDI);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    sendCommand(rackUnderTest.panels[slot], IDC_SLOT_MIDI, CBN_SELCHANGE);
}

std::vector<std::string> portEntries(const char* port) {
    std::vector<std::string> entries;
    for (int channel = 1; channel <= 16; ++channel)
        entries.push_back(std::string(port) + " : " + std::to_string(channel));
    return entries;
}

class MidiE2E : public SharedRackSuite {
  protected:
    static void SetUpTestSuite() {
        prepare();
        startRack(ZARN_BIN_DIR);
    }
};

TEST_F(MidiE2E, TheMidiListShowsTheDevicesPortsByName) {
    // The device's own ports come first; a machine with an ALSA sequencer adds its ports after
    // them (Wine's own driver, behind the device).
    std::vector<std::string> ports = listLines(rackControl(IDC_MIDI_LIST));
    ASSERT_GE(ports.size(), 2u);
    ports.resize(2);
    EXPECT_EQ(ports, (std::vector<std::string>{kPlayingPort, kRefusingPort}));
    EXPECT_EQ(comboCount(panelControl(kSynthSlotA, IDC_SLOT_MIDI)), 0);
}

TEST_F(MidiE2E, TwoSynthsOnTheirOwnOutputPairs) {
    ASSERT_TRUE(pickDriver("Zarn Virtual ASIO"));
    acknowledge("ASIO Status");
    acknowledge("ASIO format");
    acknowledge("ASIO format");
    HWND chain1Output = rackControl(IDC_OUTPUT_PAIR_1);
    ASSERT_TRUE(waitFor([&] { return comboCount(chain1Output) == 2; }));
    SendMessageW(chain1Output, CB_SETCURSEL, 1, 0);
    sendCommand(rackUnderTest.window, IDC_OUTPUT_PAIR_1, CBN_SELCHANGE);

    for (int slot : {kSynthSlotA, kSynthSlotB}) {
        loadFromMenu(slot, 1);
        EXPECT_TRUE(
            waitFor([&] { return windowText(panelControl(slot, IDC_LOAD_PLUG)) == "ZarnSynth"; }));
    }
}

TEST_F(MidiE2E, SelectingThePortOffersItsSixteenChannelsToEverySlot) {
    selectPorts({0});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kSynthSlotA, IDC_SLOT_MIDI)) == 16; }));
    EXPECT_EQ(comboEntries(panelControl(kSynthSlotA, IDC_SLOT_MIDI)), portEntries(kPlayingPort));
    EXPECT_EQ(comboEntries(panelControl(15, IDC_SLOT_MIDI)), portEntries(kPlayingPort));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    routeSlot(kSynthSlotA, 0); // "Zarn Keys : 1"
    routeSlot(kSynthSlotB, 1); // "Zarn Keys : 2"
}

TEST_F(MidiE2E, APortThatRefusesGivesTheMessageAndTheOtherStaysRouted) {
    selectPorts({0, 1});
    dismissBox("MIDI Error", kOpenFailure);
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kSynthSlotA, IDC_SLOT_MIDI)) == 32; }));
    EXPECT_EQ(comboSelection(panelControl(kSynthSlotA, IDC_SLOT_MIDI)), 0);
    EXPECT_EQ(comboSelection(panelControl(kSynthSlotB, IDC_SLOT_MIDI)), 1);
    EXPECT_EQ(comboEntries(panelControl(kSynthSlotA, IDC_SLOT_MIDI))[16],
              std::string(kRefusingPort) + " : 1");
}

TEST_F(MidiE2E, ThePhrasePlaysAndDeselectingThePortStopsFurtherNotes) {
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, kPhrase));
    // The port takes its next writer once it has played the last one's lines.
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "# played?\n", 20000));

    createDirectoryUtf8(ZARN_ARTEFACT_DIR, nullptr);
    EXPECT_TRUE(
        captureWindow(rackUnderTest.window, std::string(ZARN_ARTEFACT_DIR) + "\\midi-rack.bmp"));

    selectPorts({});
    ASSERT_TRUE(waitFor([] { return comboCount(panelControl(kSynthSlotA, IDC_SLOT_MIDI)) == 0; }));
    // The port is closed: nothing can reach the rack through it any more.
    EXPECT_FALSE(virtual_midi::send(kPipeName, 1, "90 45 64\n", 1000));
    Sleep(500);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
}

// ---- the recording --------------------------------------------------------------------------

using wav_measure::heldPart;
using wav_measure::Part;
using wav_measure::soundingStretches;

TEST_F(MidiE2E, EachSlotPlaysItsChannelAtItsPitchAndTheVolumeControlHalvesTheLevel) {
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kOutputWav, wav, error)) << error;
    ASSERT_EQ(wav.channels, 4);
    const int slotA = 0, slotB = 2; // left channels of output pairs 0 and 1
    const std::vector<Part> a = soundingStretches(wav, slotA);
    const std::vector<Part> b = soundingStretches(wav, slotB);
    // Channel 1 sounded twice, channel 2 once, in the phrase's order; nothing after.
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_LT(a[0].to, b[0].from);
    EXPECT_LT(b[0].to, a[1].from);

    const Part first = heldPart(wav, a[0]), second = heldPart(wav, a[1]),
               other = heldPart(wav, b[0]);
    ASSERT_LT(second.to, wav.frames());
    for (const Part& held : {first, second, other})
        ASSERT_GE(held.to - held.from, static_cast<long>(0.1 * wav.sampleRate))
            << "a note held for less than 100 ms, from frame " << held.from;
    EXPECT_NEAR(wav_measure::frequency(wav, slotA, first.from, first.to), kNoteA4, 1.0);
    EXPECT_NEAR(wav_measure::frequency(wav, slotA, second.from, second.to), kNoteA4, 1.0);
    EXPECT_NEAR(wav_measure::frequency(wav, slotB, other.from, other.to), kNoteE5, 1.5);
    // Each slot is silent while the other's channel plays.
    EXPECT_EQ(wav_measure::rms(wav, slotA, other.from, other.to), 0.0);
    EXPECT_EQ(wav_measure::rms(wav, slotB, first.from, first.to), 0.0);
    EXPECT_EQ(wav_measure::rms(wav, slotB, second.from, second.to), 0.0);
    // ZarnSynth's Volume is the square of its parameter: from 0.708 (-6 dB) to 0.5, half the
    // amplitude.
    const double before = wav_measure::rms(wav, slotA, first.from, first.to);
    const double after = wav_measure::rms(wav, slotA, second.from, second.to);
    EXPECT_GT(before, 0.01);
    EXPECT_NEAR(after / before, 0.5, 0.02) << before << " then " << after;
}

} // namespace
