// A plug-in loaded while audio runs, through the real virtual ASIO driver under Wine at 48 kHz
// in blocks of 256: it is told the running rate and block size and switched on before its first
// block, it is never switched into the state it is in nor run while off, and a synth loaded
// that way plays in tune.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "asio/VirtualRackRig.h"
#include "drivers/virtual/WavFile.h"
#include "host/EditorHost.h"
#include "host/SlotWindows.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/Win32EditorHost.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"
#include "support/WavMeasure.h"

namespace {

constexpr DWORD kRate = 48000;
constexpr DWORD kBlock = 256;

void configure48k(VirtualRackRig& rig, const std::string& wavPath) {
    rig.config.set("InputChannels", 2u);
    rig.config.set("OutputChannels", 4u);
    rig.config.set("InputSampleType", static_cast<DWORD>(ASIOSTFloat32LSB));
    rig.config.set("OutputSampleType", static_cast<DWORD>(ASIOSTFloat32LSB));
    rig.config.set("SampleRate", kRate);
    rig.config.set("MinBufferSize", kBlock);
    rig.config.set("PreferredBufferSize", kBlock);
    rig.config.set("OutputWavPath", wavPath);
    rig.config.set("OutputWavFormat", std::string("float32"));
}

// Waits, within a bound, until the recorder has been run at least `blocks` more times.
void waitForBlocks(const RecorderLibrary& recorder, std::size_t blocks) {
    const std::size_t from = recorder.callsOf(kRecordProcessReplacing).size();
    for (int i = 0; i < 400 && recorder.callsOf(kRecordProcessReplacing).size() < from + blocks;
         ++i)
        Sleep(5);
}

std::vector<std::int64_t> mainsValues(const RecorderLibrary& recorder) {
    std::vector<std::int64_t> values;
    for (const RecorderCall& c : recorder.callsOf(kRecordDispatcher, effMainsChanged))
        values.push_back(c.value);
    return values;
}

TEST(LiveLoad, APluginLoadedWhileAudioRunsIsPreparedAtTheRunningRateBeforeItsFirstBlock) {
    // Made before the rig, so the rig's slots go first.
    const GenericEditorLook look;
    const std::unique_ptr<EditorHost> editors = makeWin32EditorHost(look);
    VirtualRackRig rig("live-load");
    configure48k(rig, std::string());
    rig.windows.editors = editors.get();
    ASSERT_TRUE(rig.chooseVirtualDriver());
    startAudio(rig.rack, rig.services);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    Sleep(50);

    RecorderLibrary recorder("recorder_editor");
    ASSERT_TRUE(recorder.valid());
    ASSERT_EQ(rig.plugs[0]->loadPlugin(recorder.path().c_str()), 1);
    waitForBlocks(recorder, 4);

    // Everything up to the first block: the running rate and size, then switched on.
    const std::vector<RecorderCall> calls = recorder.calls();
    std::size_t firstBlock = 0;
    while (firstBlock < calls.size() && calls[firstBlock].kind != kRecordProcessReplacing)
        ++firstBlock;
    ASSERT_LT(firstBlock, calls.size()) << "the plug-in was never run";
    std::vector<std::string> before;
    for (std::size_t i = 0; i < firstBlock; ++i) {
        const RecorderCall& c = calls[i];
        if (c.kind != kRecordDispatcher)
            continue;
        if (c.opcode == effSetSampleRate) {
            EXPECT_EQ(c.opt, 48000.0f);
            before.push_back("rate");
        } else if (c.opcode == effSetBlockSize) {
            EXPECT_EQ(c.value, 256);
            before.push_back("size");
        } else if (c.opcode == effMainsChanged) {
            before.push_back(c.value ? "on" : "off");
        }
    }
    EXPECT_EQ(before, (std::vector<std::string>{"rate", "size", "rate", "size", "on"}));
    EXPECT_EQ(calls[firstBlock].frames, 256);

    // Its editor opened and closed while audio runs leaves it running.
    rig.plugs[0]->openEditor(nullptr);
    ASSERT_TRUE(rig.plugs[0]->editorOpen);
    waitForBlocks(recorder, 2);
    rig.plugs[0]->closeEditor();
    EXPECT_FALSE(rig.plugs[0]->editorOpen);
    waitForBlocks(recorder, 4);

    // Stop, start again, stop, unload.
    stopAudio(rig.rack);
    startAudio(rig.rack, rig.services);
    waitForBlocks(recorder, 4);
    stopAudio(rig.rack);
    EXPECT_TRUE(rig.plugs[0]->unloadPlugin());

    EXPECT_EQ(mainsValues(recorder), (std::vector<std::int64_t>{1, 0, 1, 0}));
    EXPECT_EQ(recorder.control().mainsRepeats, 0);
    EXPECT_EQ(recorder.control().blocksWhileOff, 0);
    EXPECT_EQ(recorder.control().openCount, 0);
}

// ZarnSynth loaded into slot 4 (chain 1, to output pair 1) while audio runs at 48 kHz, played
// through midiMessage: A4 at 440 Hz in the recording. Told 44100 Hz it would play 479 Hz.
TEST(LiveLoad, ASynthLoadedWhileAudioRunsAt48kHzPlaysInTune) {
    VirtualRackRig rig("live-load");
    const std::string wavPath = tempFile("live-load-synth.wav");
    configure48k(rig, wavPath);
    RackState& r = rig.rack;
    r.chainInputMuted[0] = 1;
    r.chainInputMuted[1] = 1;
    r.chainOutputPair[1] = 1;
    r.chainInputMuted[2] = 1;
    r.chainInputMuted[3] = 1;
    ASSERT_TRUE(rig.chooseVirtualDriver());
    startAudio(rig.rack, rig.services);
    Sleep(100);
    ASSERT_NE(rig.plugs[4]->loadPlugin(demoPluginPath("ZarnSynth").c_str()), 0);
    rig.plugs[4]->midiMessage(0x90, 69, 100, 0);
    Sleep(1500);
    stopAudio(rig.rack);
    rig.plugs[4]->midiMessage(0x80, 69, 0, 0);

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(wavPath, wav, error)) << error;
    deleteFileUtf8(wavPath.c_str());
    EXPECT_EQ(wav.sampleRate, 48000.0);
    // From 0.6 s: past the load, the note's attack and its decay.
    const long from = static_cast<long>(0.6 * kRate), to = wav.frames();
    ASSERT_GT(to - from, static_cast<long>(0.5 * kRate)) << wav.frames() << " frames";
    const double hz = wav_measure::frequency(wav, 2, from, to);
    std::printf("synth loaded while running at 48 kHz: %.3f Hz, RMS %.4f\n", hz,
                wav_measure::rms(wav, 2, from, to));
    EXPECT_GT(wav_measure::rms(wav, 2, from, to), 0.01);
    EXPECT_NEAR(hz, 440.0, 0.05);
}

} // namespace
