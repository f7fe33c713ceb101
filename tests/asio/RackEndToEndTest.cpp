// Audio through the whole rack on the real virtual ASIO driver under Wine: ZarnGain in slot 0
// (chain 0, input pair 0 to output pair 0) and ZarnSynth in slot 4 (chain 1, played through
// midiMessage, to output pair 1), for every common driver sample type. The driver's output WAV
// is measured: the gain applied sample by sample to the input sines, the synth's tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asio/VirtualRackRig.h"
#include "drivers/virtual/WavFile.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"
#include "support/WavMeasure.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr double kLevel = 0.25; // input sine peak, fraction of the driver's full scale
constexpr double kLeftHz = 1000.0;
constexpr double kRightHz = 1500.0;
constexpr int kNote = 69; // A4
constexpr double kNoteHz = 440.0;
// ZarnGain's Gain runs from -48 dB (0) to +12 dB (1): 0.7 is -6 dB.
constexpr float kGainValue = 0.7f;
const double kGain = std::pow(10.0, -6.0 / 20.0);

using wav_measure::frequency;
using wav_measure::rms;

struct TypeCase {
    const char* name;
    ASIOSampleType type;
    double rackUnitsPerFullScale; // rack float 1.0 is a quarter of integer full scale
    double tolerance;             // two steps of the type, or float rounding
};

struct Measured {
    double leftRms, rightRms, leftHz, rightHz, worstError, synthRms, synthHz, synthRackRms;
    double otherRms;
    long frames, buffers, blockFrames;
};

// The first frame where the channel is not silent; -1 if none.
long firstSounding(const zva::WavData& wav, int channel) {
    for (long n = 0; n < wav.frames(); ++n)
        if (wav.at(n, channel) != 0.0f)
            return n;
    return -1;
}

Measured runRack(const TypeCase& c) {
    Measured m = {};
    VirtualRackRig rig("rack-end-to-end");
    const std::string wavPath = tempFile(std::string("rack-") + c.name + ".wav");
    rig.config.set("InputChannels", 8u);
    rig.config.set("OutputChannels", 8u);
    rig.config.set("InputSampleType", static_cast<DWORD>(c.type));
    rig.config.set("OutputSampleType", static_cast<DWORD>(c.type));
    rig.config.set("SampleRate", 44100u);
    rig.config.set("MinBufferSize", 256u);
    rig.config.set("PreferredBufferSize", 512u);
    rig.config.set("SineFrequencies", std::string("1000 1500"));
    rig.config.set("SineLevel", std::string("0.25"));
    rig.config.set("OutputWavPath", wavPath);
    rig.config.set("OutputWavFormat", std::string("float32"));

    EXPECT_NE(rig.plugs[0]->loadPlugin(demoPluginPath("ZarnGain").c_str()), 0);
    EXPECT_NE(rig.plugs[4]->loadPlugin(demoPluginPath("ZarnSynth").c_str()), 0);
    rig.plugs[0]->setParameter(0, kGainValue);
    RackState& r = rig.rack;
    r.chainInputPair[0] = 0;
    r.chainOutputPair[0] = 0;
    r.chainInputMuted[1] = 1; // the synth alone on pair 1
    r.chainOutputPair[1] = 1;
    r.chainInputMuted[2] = 1; // the two empty chains add silence
    r.chainInputMuted[3] = 1;
    if (!rig.chooseVirtualDriver()) {
        ADD_FAILURE() << "the virtual driver is not listed";
        return m;
    }
    EXPECT_TRUE(r.buffersCreated);
    const std::uint32_t before = r.bufferSwitchCount.load();
    startAudio(rig.rack, rig.services);
    EXPECT_TRUE(r.audioRunning.load());
    const long blockFrames = r.blockSize;
    rig.plugs[4]->midiMessage(0x90, kNote, 100, 0);
    // Two seconds of audio after the note, however long a busy machine takes to play them.
    const std::uint32_t noted = r.bufferSwitchCount.load();
    EXPECT_TRUE(rig.waitForBufferSwitches(
        noted + static_cast<std::uint32_t>(2.0 * kRate / static_cast<double>(blockFrames))));
    stopAudio(rig.rack);
    m.buffers = static_cast<long>(r.bufferSwitchCount.load() - before);
    m.blockFrames = blockFrames;
    rig.plugs[4]->midiMessage(0x80, kNote, 0, 0);

    zva::WavData wav;
    std::string error;
    if (!zva::readWav(wavPath, wav, error)) {
        ADD_FAILURE() << error;
        return m;
    }
    deleteFileUtf8(wavPath.c_str());
    EXPECT_EQ(wav.channels, 8);
    m.frames = wav.frames();
    // The stretches are found in the recording itself: the first buffers (before audioRunning
    // was set) are silent, and the note sounds from the buffer after it was sent. Each is
    // measured from half a second on, past the gain's first buffers and the note's attack and
    // decay.
    const long played = firstSounding(wav, 0), noteOn = firstSounding(wav, 2);
    if (played < 0 || noteOn < 0) {
        ADD_FAILURE() << "pair 0 or pair 1 never sounds";
        return m;
    }
    const long to = wav.frames();
    const long from = played + static_cast<long>(0.5 * kRate);
    const long noteFrom = noteOn + static_cast<long>(0.5 * kRate);
    if (to - noteFrom < static_cast<long>(kRate)) {
        ADD_FAILURE() << "only " << wav.frames() << " frames recorded";
        return m;
    }
    m.leftRms = rms(wav, 0, from, to);
    m.rightRms = rms(wav, 1, from, to);
    m.leftHz = frequency(wav, 0, from, to);
    m.rightHz = frequency(wav, 1, from, to);
    // The driver's inputs start at phase 0 with the recording, and the rack adds no latency:
    // output frame n is the gain times input frame n.
    for (long n = from; n < to; ++n)
        for (int ch = 0; ch < 2; ++ch) {
            const double hz = ch == 0 ? kLeftHz : kRightHz;
            const double expected = kGain * kLevel * std::sin(2 * kPi * hz * n / kRate);
            m.worstError = std::max(m.worstError, std::fabs(wav.at(n, ch) - expected));
        }
    m.synthRms = rms(wav, 2, noteFrom, to);
    m.synthHz = frequency(wav, 2, noteFrom, to);
    m.synthRackRms = m.synthRms * c.rackUnitsPerFullScale;
    double difference = 0;
    for (long n = noteFrom; n < to; ++n)
        difference =
            std::max(difference, std::fabs(static_cast<double>(wav.at(n, 2) - wav.at(n, 3))));
    EXPECT_EQ(difference, 0.0) << "the synth is mono on both channels of pair 1";
    for (int ch = 4; ch < 8; ++ch)
        m.otherRms = std::max(m.otherRms, rms(wav, ch, 0, to));
    return m;
}

TEST(RackEndToEnd, GainAndSynthThroughTheVirtualDriverForEverySampleType) {
    const TypeCase cases[] = {
        {"Int16LSB", ASIOSTInt16LSB, 2.0, 2.0 / 32768},
        {"Int24LSB", ASIOSTInt24LSB, 2.0, 2.0 / 8388608},
        {"Int32LSB", ASIOSTInt32LSB, 2.0, 1e-7},
        {"Int32LSB24", ASIOSTInt32LSB24, 2.0, 2.0 / 8388608},
        {"Float32LSB", ASIOSTFloat32LSB, 1.0, 1e-7},
    };
    const double inputRms = kLevel / std::sqrt(2.0);
    std::vector<double> synthLevels;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Measured m = runRack(c);
        std::printf("%-10s frames %ld | pair 0: RMS %.5f %.5f (expected %.5f), %.3f Hz %.3f Hz, "
                    "worst error %.2e | pair 1: RMS %.5f (%.5f rack units), %.3f Hz | "
                    "pairs 2-3 RMS %.1e\n",
                    c.name, m.frames, m.leftRms, m.rightRms, kGain * inputRms, m.leftHz, m.rightHz,
                    m.worstError, m.synthRms, m.synthRackRms, m.synthHz, m.otherRms);
        // A busy machine may delay buffers but the recording never loses one.
        EXPECT_EQ(m.frames, m.buffers * m.blockFrames);
        EXPECT_NEAR(m.leftRms, kGain * inputRms, kGain * inputRms * 0.002);
        EXPECT_NEAR(m.rightRms, kGain * inputRms, kGain * inputRms * 0.002);
        EXPECT_NEAR(m.leftHz, kLeftHz, 0.05);
        EXPECT_NEAR(m.rightHz, kRightHz, 0.05);
        // Rounded on the way in and on the way out, nothing more.
        EXPECT_LT(m.worstError, c.tolerance);
        EXPECT_GT(m.synthRms, 0.02) << "the synth sounds on pair 1";
        EXPECT_NEAR(m.synthHz, kNoteHz, 0.05);
        EXPECT_LT(m.otherRms, 1e-9) << "pairs no chain selects are silent";
        synthLevels.push_back(m.synthRackRms);
    }
    // The synth's own level in rack units is the same whatever the driver's type: the rack's
    // conversions scale each type by its own rule.
    for (double level : synthLevels)
        EXPECT_NEAR(level, synthLevels[0], synthLevels[0] * 0.005);
}

} // namespace
