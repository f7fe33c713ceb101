// ZarnSynth as a host drives it: the pitch and level of its notes, chords, release, event timing
// within a block, voice stealing, programs, parameter texts and its state chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DemoPluginHost.h"

using demotest::DemoPlugin;

namespace {

// Drives freshly loaded ZarnSynth instances: the tests set parameters and programs, queue MIDI
// events, render blocks and measure the frames that come back. Events sent before a render call
// take effect in it, so a release is checked by rendering the held part, sending the note-off and
// rendering again. Tests that need a predictable sound start from setPlainTone, whose open filter
// and full sustain leave a level and pitch that can be calculated. The chunk tests compare whole
// banks as text through stateOf, which visits programs by selecting them, and forge faulty chunks
// with put32 followed by resealChunk.
enum { kWave, kCutoff, kReso, kAttack, kDecay, kSustain, kRelease, kVolume, kNumParams };
constexpr int kRate = 48000;

// Inverse of the synth's time scale of 10^(4 * value) ms, which runs from 1 ms to 10 s: 1 ms gives
// 0, 100 ms gives 0.5 and 200 ms about 0.575. Times under 1 ms would come out negative, outside
// the parameter range.
float timeValue(double ms) {
    return static_cast<float>(std::log10(ms) / 4.0);
}
double noteFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plain tone: the given waveform, the filter open, full sustain, unity volume.
void setPlainTone(DemoPlugin& synth, float wave = 0.0f) {
    // Every parameter is overwritten here, so a test that wants another volume or release must set
    // it after this call. Attack 0 is still 1 ms, so the first frames of a note are below full
    // level.
    synth.setParameter(kWave, wave);
    synth.setParameter(kCutoff, 1.0f);
    synth.setParameter(kReso, 0.0f);
    synth.setParameter(kAttack, 0.0f);
    synth.setParameter(kDecay, timeValue(100.0));
    synth.setParameter(kSustain, 1.0f);
    synth.setParameter(kRelease, timeValue(100.0));
    synth.setParameter(kVolume, 1.0f);
}

struct ToneCase {
    int note;
    float wave;
    const char* waveName;
};

class SynthTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SynthTone, NoteOnSoundsAtItsEqualTemperedFrequency) {
    const ToneCase c = GetParam();
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    synth.prepare(kRate, 512);
    setPlainTone(synth, c.wave);
    synth.noteOn(c.note, 127);
    const std::vector<float> out = synth.render(kRate);
    const double expected = noteFrequency(c.note);
    const double measured = demotest::measuredFrequency(out, kRate / 10, out.size(), kRate);
    // Cents make the tolerance the same ratio at each pitch: 0.05 cents is about 0.013 Hz at 440
    // Hz, and under 0.001 Hz at 27.5 Hz.
    const double cents = 1200.0 * std::log2(measured / expected);
    std::printf("note %d %-8s expected %.4f Hz, error %+.2e Hz (%+.5f cents), rms %.5f\n", c.note,
                c.waveName, expected, measured - expected, cents,
                demotest::rms(out, kRate / 10, out.size()));
    EXPECT_NEAR(cents, 0.0, 0.05) << c.waveName << " at note " << c.note;
}

INSTANTIATE_TEST_SUITE_P(NotesAndWaveforms, SynthTone,
                         ::testing::Values(ToneCase{69, 0.0f, "sine"}, ToneCase{60, 0.0f, "sine"},
                                           ToneCase{36, 0.0f, "sine"}, ToneCase{96, 0.0f, "sine"},
                                           ToneCase{21, 0.0f, "sine"}, ToneCase{69, 0.3f, "saw"},
                                           ToneCase{57, 0.6f, "square"},
                                           ToneCase{81, 0.9f, "triangle"}));

TEST(Synth, SineLevelFollowsVelocityAndVolume) {
    // Amplitude follows velocity / 127 and the square of the volume value, each adding its own dB:
    // velocity 100 is 20 * log10(100 / 127) = -2.08 dB and volume 0.25 is a factor of 0.0625, or
    // -24.08 dB, so the last case expects about -35.19 dB.
    struct LevelCase {
        int velocity;
        float volume;
        double expectedDb; // RMS relative to 1.0
    };
    // One voice peaks at 0.5 at full velocity: a sine of RMS 0.5 / sqrt(2), -9.03 dB.
    const LevelCase cases[] = {{127, 1.0f, -9.031},
                               {64, 1.0f, -9.031 + 20 * std::log10(64 / 127.0)},
                               {127, 0.5f, -9.031 - 12.041},
                               {100, 0.25f, -9.031 + 20 * std::log10(100 / 127.0) - 24.082}};
    for (const LevelCase& c : cases) {
        DemoPlugin synth("ZarnSynth");
        ASSERT_TRUE(synth.loaded());
        setPlainTone(synth);
        synth.setParameter(kVolume, c.volume);
        synth.prepare(kRate, 256);
        synth.noteOn(69, c.velocity);
        const std::vector<float> out = synth.render(kRate / 2);
        const double db = demotest::decibels(demotest::rms(out, kRate / 10, out.size()));
        std::printf("velocity %d volume %.2f: %.3f dB (expected %.3f)\n", c.velocity, c.volume, db,
                    c.expectedDb);
        EXPECT_NEAR(db, c.expectedDb, 0.05) << "velocity " << c.velocity << " volume " << c.volume;
    }
}

// Each note in a fresh voice starts at phase 0, so a chord is exactly the sum of its notes.
TEST(Synth, NotesOfAChordSum) {
    const int chord[] = {60, 64, 67, 71, 74, 77, 81, 84}; // eight voices at once
    std::vector<float> sum(kRate / 4, 0.0f);
    for (int note : chord) {
        DemoPlugin synth("ZarnSynth");
        ASSERT_TRUE(synth.loaded());
        setPlainTone(synth);
        synth.setParameter(kVolume, 0.5f);
        synth.prepare(kRate, 256);
        synth.noteOn(note, 90);
        const std::vector<float> single = synth.render(kRate / 4);
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += single[i];
    }
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.setParameter(kVolume, 0.5f);
    synth.prepare(kRate, 256);
    for (int note : chord)
        synth.noteOn(note, 90);
    const std::vector<float> together = synth.render(kRate / 4);
    double worst = 0.0;
    for (std::size_t i = 0; i < sum.size(); ++i)
        worst = std::fmax(worst, std::fabs(together[i] - sum[i]));
    EXPECT_LT(worst, 1e-5);
    // Two silent outputs would also agree, so the chord must be heard. Each note has an RMS of
    // 0.3536 * 90 / 127 * 0.25 = 0.0626, and eight unrelated tones add to roughly 0.0626 * sqrt(8)
    // = 0.177, above the limit of 0.15.
    EXPECT_GT(demotest::rms(together, kRate / 10, together.size()), 0.15);
}

TEST(Synth, NoteOffReleasesToSilenceWithinTheReleaseTime) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.setParameter(kRelease, timeValue(200.0));
    synth.prepare(kRate, 480);
    synth.noteOn(69);
    std::vector<float> held = synth.render(kRate / 4, 480);
    synth.noteOff(69);
    std::vector<float> after = synth.render(kRate / 2, 480);
    const double heldRms = demotest::rms(held, held.size() - 4800, held.size());
    const double first10ms = demotest::rms(after, 0, 480);
    // Frames 4320 to 4799 cover 90 to 100 ms, up to the middle of the release: the tone must be
    // below 5 % of its held level, which is -26 dB, yet not already at zero.
    const double at100ms = demotest::rms(after, 4800 - 480, 4800);
    std::printf("release 200 ms: held %.4f, first 10 ms %.4f, at 100 ms %.6f (%.1f dB)\n", heldRms,
                first10ms, at100ms, demotest::decibels(at100ms / heldRms));
    EXPECT_GT(first10ms, 0.5 * heldRms) << "the release must not cut the note";
    EXPECT_LT(at100ms, 0.05 * heldRms);
    EXPECT_GT(at100ms, 0.0);
    // 200 ms at 48 kHz is 9600 frames. From there on each frame must be exactly zero, so a voice
    // that merely fades towards silence without ending fails.
    for (std::size_t i = 200 * kRate / 1000; i < after.size(); ++i)
        ASSERT_EQ(after[i], 0.0f) << "still sounding " << i << " frames after the note-off";
}

TEST(Synth, NoteOnWithVelocityZeroIsANoteOff) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.prepare(kRate, 512);
    synth.noteOn(64);
    synth.render(4096);
    synth.noteOn(64, 0);
    const std::vector<float> after = synth.render(kRate / 2);
    // The tail starts at frame 24000 - 4096 = 19904, about 415 ms after the message and well past
    // the 100 ms release of the plain tone. Had the message been ignored or started a second note,
    // the tail would still sound.
    EXPECT_EQ(demotest::rms(after, after.size() - 4096, after.size()), 0.0);
}

TEST(Synth, DeltaFramesPlaceTheOnsetAndTheReleaseWithinTheBlock) {
    struct OnsetCase {
        int blockSize;
        int delta;
    };
    // The longer blocks cross the synth's own rendering stretches.
    const OnsetCase cases[] = {{256, 0}, {256, 100}, {256, 255}, {1024, 700}, {4096, 3000}};
    for (const OnsetCase& c : cases) {
        DemoPlugin synth("ZarnSynth");
        ASSERT_TRUE(synth.loaded());
        setPlainTone(synth);
        synth.prepare(kRate, c.blockSize);
        synth.noteOn(69, 127, c.delta);
        // Two blocks are rendered because an onset at delta 255 of 256 may first be heard in the
        // second one; they also show a note placed a whole block late.
        const std::vector<float> block = synth.render(2 * c.blockSize, c.blockSize);
        int first = -1;
        for (int i = 0; i < 2 * c.blockSize; ++i)
            if (block[static_cast<std::size_t>(i)] != 0.0f) {
                first = i;
                break;
            }
        EXPECT_GE(first, c.delta) << "block " << c.blockSize << " delta " << c.delta;
        // A sine begins at phase 0 with a zero sample, so the first non-zero frame can come
        // slightly after the event itself.
        EXPECT_LE(first, c.delta + 2) << "block " << c.blockSize << " delta " << c.delta;
    }

    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.setParameter(kRelease, 0.0f); // 1 ms
    synth.prepare(kRate, 1024);
    synth.noteOn(69, 127, 10);
    synth.noteOff(69, 600);
    const std::vector<float> block = synth.render(1024, 1024);
    EXPECT_GT(demotest::rms(block, 500, 600), 0.3);
    // The 1 ms release lasts 48 frames after frame 600, and one more frame is allowed, so silence
    // is required from frame 649.
    for (int i = 600 + kRate / 1000 + 1; i < 1024; ++i)
        ASSERT_EQ(block[static_cast<std::size_t>(i)], 0.0f) << "frame " << i;
}

// Sixteen voices: a seventeenth note takes the voice of the oldest, whose own note-off then
// has nothing left to end.
TEST(Synth, SeventeenthNoteStealsTheOldestVoice) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.setParameter(kVolume, 0.3f);
    synth.prepare(kRate, 512);
    for (int note = 40; note < 57; ++note) {
        synth.noteOn(note, 100);
        // Rendering a block after each note gives the voices different ages, so that note 40 is
        // clearly the oldest when note 56 arrives.
        synth.render(512);
    }
    // Note 40 gets no note-off: if it still had a voice, that voice would be held and the tail
    // would not be silent.
    for (int note = 41; note < 57; ++note)
        synth.noteOff(note);
    const std::vector<float> after = synth.render(kRate / 2);
    EXPECT_EQ(demotest::rms(after, after.size() - 4096, after.size()), 0.0)
        << "the first note should have lost its voice to the seventeenth";
}

TEST(Synth, AllNotesOffAndModeMessagesReleaseEverything) {
    // Controller 123 is All Notes Off; 126 switches to mono mode, and by the MIDI standard the
    // mode messages also end sounding notes.
    for (int controller : {123, 126}) {
        DemoPlugin synth("ZarnSynth");
        ASSERT_TRUE(synth.loaded());
        setPlainTone(synth);
        synth.prepare(kRate, 512);
        synth.noteOn(60);
        synth.noteOn(67);
        synth.render(4096);
        synth.midi(0xB0, controller, 0);
        const std::vector<float> after = synth.render(kRate / 2);
        // The notes must go through their release and not be cut: the first 256 frames still
        // sound, and only the tail has to be silent.
        EXPECT_GT(demotest::rms(after, 0, 256), 0.1) << "controller " << controller;
        EXPECT_EQ(demotest::rms(after, after.size() - 4096, after.size()), 0.0)
            << "controller " << controller;
    }
}

TEST(Synth, SustainPedalHoldsReleasedNotesUntilItIsLifted) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.prepare(kRate, 512);
    synth.midi(0xB0, 64, 127);
    synth.noteOn(60);
    synth.render(4096);
    synth.noteOff(60);
    std::vector<float> held = synth.render(kRate / 2);
    // Half a second is five times the 100 ms release, so sound at its end can only come from the
    // pedal holding the note.
    EXPECT_GT(demotest::rms(held, held.size() - 4096, held.size()), 0.2);
    synth.midi(0xB0, 64, 0);
    std::vector<float> lifted = synth.render(kRate / 2);
    EXPECT_EQ(demotest::rms(lifted, lifted.size() - 4096, lifted.size()), 0.0);
}

TEST(Synth, PitchBendMovesTheToneUpToTwoSemitones) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    setPlainTone(synth);
    synth.prepare(kRate, 512);
    synth.midi(0xE0, 0x7F, 0x7F); // full up
    synth.noteOn(69);
    const std::vector<float> out = synth.render(kRate / 2);
    const double measured = demotest::measuredFrequency(out, kRate / 10, out.size(), kRate);
    // The data bytes 0x7F, 0x7F make 127 * 128 + 127 = 16383, which is 8191 above the centre of
    // 8192. A full bend up therefore falls just short of two semitones: 199.976 cents.
    EXPECT_NEAR(1200.0 * std::log2(measured / 440.0), 200.0 * 8191.0 / 8192.0, 0.1);
}

TEST(Synth, ProgramChangeMessageSelectsAProgram) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    synth.prepare(kRate, 256);
    synth.midi(0xC3, 4, 0); // any channel
    // A block is processed before the program is read, as the message is an event that travels
    // with the audio.
    synth.render(256);
    EXPECT_EQ(synth.dispatch(effGetProgram), 4);
    EXPECT_EQ(synth.programName(), "Pluck");
    synth.midi(0xC0, 100, 0); // no such program
    synth.render(256);
    EXPECT_EQ(synth.dispatch(effGetProgram), 4);
}

TEST(Synth, DescribesItselfAsAStereoSynthWithChunks) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    const AEffect& e = *synth.effect;
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_TRUE(e.numInputs == 0 || e.numInputs == 2);
    EXPECT_EQ(e.numPrograms, 8);
    EXPECT_EQ(e.numParams, kNumParams);
    EXPECT_NE(e.flags & effFlagsIsSynth, 0);
    EXPECT_NE(e.flags & effFlagsCanReplacing, 0);
    EXPECT_NE(e.flags & effFlagsProgramChunks, 0);
    EXPECT_EQ(e.uniqueID, fourCharacters('Z', 'S', 'y', 'n'));
    EXPECT_EQ(synth.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
    EXPECT_EQ(synth.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")), 1);
}

TEST(Synth, EightNamedProgramsSelectAndRename) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    std::vector<std::string> names;
    for (int p = 0; p < 8; ++p) {
        synth.dispatch(effSetProgram, p, p);
        EXPECT_EQ(synth.dispatch(effGetProgram), p);
        names.push_back(synth.programName());
        EXPECT_FALSE(names.back().empty());
        for (int q = 0; q < p; ++q)
            EXPECT_NE(names[static_cast<std::size_t>(q)], names.back());
    }
    EXPECT_EQ(names[0], "Soft Sine");
    EXPECT_EQ(names[1], "Bright Saw");

    // Programs keep their own values: the Saw program is not the Sine one.
    synth.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(synth.text(effGetParamDisplay, kWave), "Sine");
    synth.dispatch(effSetProgram, 1, 1);
    EXPECT_EQ(synth.text(effGetParamDisplay, kWave), "Saw");

    char name[64] = "My Lead";
    synth.dispatch(effSetProgramName, 1, 1, name);
    synth.dispatch(effSetProgram, 3, 3);
    synth.dispatch(effSetProgram, 1, 1);
    EXPECT_EQ(synth.programName(), "My Lead");

    char longName[64] = "A name far longer than twenty-four characters";
    synth.dispatch(effSetProgramName, 1, 1, longName);
    EXPECT_EQ(synth.programName(), std::string(longName, 24));

    synth.dispatch(effSetProgram, 8, 8);
    EXPECT_EQ(synth.dispatch(effGetProgram), 1) << "a program past the last is not selected";
    synth.dispatch(effSetProgram, -1, -1);
    EXPECT_EQ(synth.dispatch(effGetProgram), 1);
}

TEST(Synth, ParametersHaveNamesLabelsAndValueTexts) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    const char* names[kNumParams] = {"Wave",  "Cutoff",  "Reso",    "Attack",
                                     "Decay", "Sustain", "Release", "Volume"};
    const char* labels[kNumParams] = {"", "Hz", "%", "ms", "ms", "%", "ms", "dB"};
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(synth.text(effGetParamName, i), names[i]);
        EXPECT_EQ(synth.text(effGetParamLabel, i), labels[i]);
    }
    struct DisplayCase {
        int param;
        float value;
        const char* text;
    };
    // Times follow 10^(4 * value): 0.25 is 10 ms and 0.5 is 100 ms, and in these cases only times
    // below 100 show a decimal. Volume is 40 * log10(value), so 0.5 is -12.04 dB, shown as -12.0,
    // and 0 has no finite level.
    const DisplayCase cases[] = {
        {kWave, 0.0f, "Sine"},     {kWave, 0.3f, "Saw"},     {kWave, 0.6f, "Square"},
        {kWave, 1.0f, "Triangle"}, {kCutoff, 0.0f, "20"},    {kCutoff, 1.0f, "20000"},
        {kReso, 0.25f, "25"},      {kAttack, 0.0f, "1.0"},   {kAttack, 0.5f, "100"},
        {kDecay, 1.0f, "10000"},   {kSustain, 0.5f, "50"},   {kRelease, 0.25f, "10.0"},
        {kVolume, 1.0f, "0.0"},    {kVolume, 0.5f, "-12.0"}, {kVolume, 0.0f, "-inf"},
    };
    for (const DisplayCase& c : cases) {
        synth.setParameter(c.param, c.value);
        EXPECT_FLOAT_EQ(synth.getParameter(c.param), c.value);
        EXPECT_EQ(synth.text(effGetParamDisplay, c.param), c.text)
            << names[c.param] << " at " << c.value;
    }
    synth.setParameter(kReso, 7.0f);
    EXPECT_FLOAT_EQ(synth.getParameter(kReso), 1.0f) << "values stay in 0..1";
    EXPECT_EQ(synth.text(effGetParamName, kNumParams), "");
}

// Everything a chunk carries, program by program, as text: names and parameter values.
std::string stateOf(DemoPlugin& synth) {
    const VstIntPtr current = synth.dispatch(effGetProgram);
    std::string state = "current " + std::to_string(current) + "\n";
    for (int p = 0; p < 8; ++p) {
        synth.dispatch(effSetProgram, p, p);
        state += synth.programName() + ":";
        for (int i = 0; i < kNumParams; ++i)
            state += " " + std::to_string(synth.getParameter(i));
        state += "\n";
    }
    synth.dispatch(effSetProgram, static_cast<VstInt32>(current), current);
    return state;
}

// Index 0 asks for the whole bank and 1 for the current program. The bytes are copied at once, as
// the memory behind data belongs to the plug-in; on failure the result is empty.
std::vector<unsigned char> chunkOf(DemoPlugin& synth, int index) {
    void* data = nullptr;
    const VstIntPtr size = synth.dispatch(effGetChunk, index, 0, &data);
    EXPECT_GT(size, 0);
    EXPECT_NE(data, nullptr);
    if (size <= 0 || data == nullptr)
        return {};
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

// The chunk is taken by value so that its bytes can be passed through a non-const pointer while
// the caller's copy stays intact. An empty chunk goes in as a null pointer, and only an answer of
// exactly 1 counts as accepted.
bool setChunk(DemoPlugin& synth, int index, std::vector<unsigned char> chunk, std::size_t size) {
    return synth.dispatch(effSetChunk, index, static_cast<VstIntPtr>(size),
                          chunk.empty() ? nullptr : chunk.data()) == 1;
}

// setParameter acts on the selected program, so each effSetProgram must come before the edits
// meant for it. Programs 3 and 6 are changed, and 5, which is not, is left selected, so a restored
// selection can be told from the default of 0.
void customise(DemoPlugin& synth) {
    char name[64] = "Edited Pad";
    synth.dispatch(effSetProgram, 3, 3);
    synth.dispatch(effSetProgramName, 3, 3, name);
    synth.setParameter(kCutoff, 0.123f);
    synth.setParameter(kAttack, 0.77f);
    synth.dispatch(effSetProgram, 6, 6);
    synth.setParameter(kWave, 0.9f);
    synth.setParameter(kVolume, 0.31f);
    synth.dispatch(effSetProgram, 5, 5);
}

TEST(SynthChunk, BankChunkRestoresEveryProgramAndTheCurrentOne) {
    DemoPlugin source("ZarnSynth");
    DemoPlugin target("ZarnSynth");
    ASSERT_TRUE(source.loaded() && target.loaded());
    customise(source);
    const std::string before = stateOf(source);
    const std::vector<unsigned char> bank = chunkOf(source, 0);
    ASSERT_FALSE(bank.empty());
    EXPECT_NE(stateOf(target), before);
    EXPECT_TRUE(setChunk(target, 0, bank, bank.size()));
    EXPECT_EQ(stateOf(target), before);
    EXPECT_EQ(target.dispatch(effGetProgram), 5);

    // The restored programs play the same.
    for (DemoPlugin* synth : {&source, &target}) {
        synth->dispatch(effSetProgram, 6, 6);
        synth->prepare(kRate, 512);
        synth->noteOn(57);
    }
    EXPECT_TRUE(source.render(4096) == target.render(4096));
}

TEST(SynthChunk, PresetChunkReplacesOnlyTheCurrentProgram) {
    DemoPlugin source("ZarnSynth");
    DemoPlugin target("ZarnSynth");
    ASSERT_TRUE(source.loaded() && target.loaded());
    customise(source);
    source.dispatch(effSetProgram, 3, 3);
    const std::vector<unsigned char> preset = chunkOf(source, 1);
    ASSERT_FALSE(preset.empty());
    EXPECT_LT(preset.size(), chunkOf(source, 0).size());

    // The target stands on another program than the one the preset came from, so the data must go
    // to the current program and not back to number 3.
    target.dispatch(effSetProgram, 1, 1);
    const std::string untouched = stateOf(target);
    EXPECT_TRUE(setChunk(target, 1, preset, preset.size()));
    EXPECT_EQ(target.dispatch(effGetProgram), 1);
    EXPECT_EQ(target.programName(), "Edited Pad");
    for (int i = 0; i < kNumParams; ++i) {
        source.dispatch(effSetProgram, 3, 3);
        const float expected = source.getParameter(i);
        EXPECT_FLOAT_EQ(target.getParameter(i), expected) << "parameter " << i;
    }
    // Every other program is as it was.
    const std::string after = stateOf(target);
    auto withoutLine = [](const std::string& s, int line) {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < s.size()) {
            const std::size_t end = s.find('\n', at);
            lines.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        lines.erase(lines.begin() + line);
        std::string joined;
        for (const std::string& l : lines)
            joined += l + "\n";
        return joined;
    };
    EXPECT_EQ(withoutLine(after, 2), withoutLine(untouched, 2)); // line 0 is "current"
}

// The chunk's own check, recomputed so a test can forge a chunk that is well-formed but for the
// one fault it carries.
void resealChunk(std::vector<unsigned char>& chunk) {
    // 32-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^32. The
    // last four bytes hold the result and are left out of it, so the chunk must have at least four
    // bytes.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i + 4 < chunk.size(); ++i) {
        hash ^= chunk[i];
        hash *= 16777619u;
    }
    for (int b = 0; b < 4; ++b)
        chunk[chunk.size() - 4 + static_cast<std::size_t>(b)] =
            static_cast<unsigned char>(hash >> (8 * b));
}

// Writes the lowest byte first on any machine: 7 becomes 07 00 00 00. The caller must keep at + 4
// within the chunk.
void put32(std::vector<unsigned char>& chunk, std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b)
        chunk[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
}

TEST(SynthChunk, DamagedChunksAreRefusedAndChangeNothing) {
    DemoPlugin source("ZarnSynth");
    DemoPlugin target("ZarnSynth");
    ASSERT_TRUE(source.loaded() && target.loaded());
    customise(source);
    const std::vector<unsigned char> bank = chunkOf(source, 0);
    const std::vector<unsigned char> preset = chunkOf(source, 1);
    // The forgeries below write at fixed offsets, the highest ending at byte 24 + 32 + 4 + 4 = 64,
    // so a smaller chunk must stop the test here.
    ASSERT_GT(bank.size(), 64u);
    target.dispatch(effSetProgram, 2, 2);
    const std::string before = stateOf(target);

    auto refused = [&](int index, const std::vector<unsigned char>& chunk, std::size_t size,
                       const std::string& what) {
        EXPECT_FALSE(setChunk(target, index, chunk, size)) << what;
        EXPECT_EQ(stateOf(target), before) << what;
    };

    // Truncated: each size short of the whole, read from a buffer of exactly that size so
    // that AddressSanitizer sees any read past it.
    for (std::size_t size = 0; size < bank.size(); ++size)
        refused(0, std::vector<unsigned char>(bank.begin(), bank.begin() + static_cast<long>(size)),
                size, "bank cut to " + std::to_string(size) + " bytes");
    for (std::size_t size = 0; size < preset.size(); ++size)
        refused(
            1, std::vector<unsigned char>(preset.begin(), preset.begin() + static_cast<long>(size)),
            size, "preset cut to " + std::to_string(size) + " bytes");
    std::vector<unsigned char> longer = bank;
    longer.push_back(0);
    refused(0, longer, longer.size(), "bank with a byte too many");

    // Corrupted: any single flipped bit.
    for (std::size_t at = 0; at < bank.size(); ++at) {
        std::vector<unsigned char> damaged = bank;
        // One bit is flipped per byte, and its position moves along: byte 10 has 10 % 8 = 2, so it
        // is XORed with 4.
        damaged[at] ^= static_cast<unsigned char>(1u << (at % 8));
        refused(0, damaged, damaged.size(), "bank with byte " + std::to_string(at) + " damaged");
    }

    // Well-sealed but wrong: kind, version, counts, values, names, current program.
    refused(1, bank, bank.size(), "bank chunk as a preset");
    refused(0, preset, preset.size(), "preset chunk as a bank");
    struct Forgery {
        std::size_t at;
        std::uint32_t value;
        const char* what;
    };
    const float two = 2.0f;
    // NaN needs its own case: ordered comparisons with it are false, so a check written as below 0
    // or above 1 would let it pass.
    const float nan = std::nanf("");
    std::uint32_t twoBits, nanBits;
    std::memcpy(&twoBits, &two, 4);
    std::memcpy(&nanBits, &nan, 4);
    const Forgery forgeries[] = {
        {4, 2, "version 2"},
        {16, 7, "seven parameters"},
        {12, 9, "nine programs"},
        {20, 8, "current program 8"},
        {24 + 32, twoBits, "value 2.0"},
        {24 + 32 + 4, nanBits, "value NaN"},
    };
    for (const Forgery& f : forgeries) {
        std::vector<unsigned char> forged = bank;
        put32(forged, f.at, f.value);
        // Without a new hash the chunk would already fail its checksum, and the refusal would say
        // nothing about the forged field.
        resealChunk(forged);
        refused(0, forged, forged.size(), f.what);
    }
    std::vector<unsigned char> endless = bank;
    // The first program's name field is 32 bytes at offset 24; filling it all leaves no
    // terminating zero.
    std::memset(endless.data() + 24, 'A', 32);
    resealChunk(endless);
    refused(0, endless, endless.size(), "name without its end");
    refused(0, {}, 0, "no data");
    // A negative size with valid data: taken as unsigned, it would turn into a huge length.
    EXPECT_EQ(target.dispatch(effSetChunk, 0, -5, const_cast<unsigned char*>(bank.data())), 0);

    // The undamaged chunk is still taken.
    EXPECT_TRUE(setChunk(target, 0, bank, bank.size()));
    EXPECT_EQ(stateOf(target), stateOf(source));
}

TEST(Synth, InstancesAreIndependent) {
    DemoPlugin first("ZarnSynth");
    DemoPlugin second("ZarnSynth");
    ASSERT_TRUE(first.loaded() && second.loaded());
    first.prepare(kRate, 256);
    second.prepare(kRate, 256);
    first.setParameter(kVolume, 0.1f);
    EXPECT_NE(second.getParameter(kVolume), 0.1f);
    first.dispatch(effSetProgram, 4, 4);
    EXPECT_EQ(second.dispatch(effGetProgram), 0);
    first.noteOn(60);
    EXPECT_GT(demotest::rms(first.render(2048, 256), 0, 2048), 0.0);
    EXPECT_EQ(demotest::rms(second.render(2048, 256), 0, 2048), 0.0);
}

// The host sets parameters from its MIDI thread and selects programs from its user-interface
// thread while the audio thread plays; the thread sanitizer tree checks the hand-over.
TEST(Synth, ParametersAndProgramsChangeWhilePlaying) {
    DemoPlugin synth("ZarnSynth");
    ASSERT_TRUE(synth.loaded());
    synth.prepare(kRate, 128);
    std::atomic<bool> done{false};
    std::thread controller([&] {
        unsigned step = 0;
        while (!done.load()) {
            // Since 8 divides 128, parameter k gets the values (k + 8m) / 128, so Volume, index 7,
            // is never set to 0 by this loop.
            synth.setParameter(static_cast<int>(step % kNumParams),
                               static_cast<float>(step % 128) / 128.0f);
            if (step % 64 == 0)
                synth.dispatch(effSetProgram, static_cast<VstInt32>(step / 64 % 8),
                               static_cast<VstIntPtr>(step / 64 % 8));
            ++step;
        }
    });
    double energy = 0.0;
    for (int block = 0; block < 400; ++block) {
        // Each note starts at a multiple of 20 blocks and ends ten blocks later. The integer
        // division gives both the same number, as 40 / 20 and 50 / 20 are both 2, so notes 48 to
        // 67 are played.
        if (block % 20 == 0)
            synth.noteOn(48 + block / 20, 100);
        if (block % 20 == 10)
            synth.noteOff(48 + block / 20);
        const std::vector<float> out = synth.render(128, 128);
        for (float x : out) {
            // With parameters changing at unpredictable moments no exact level can be expected,
            // only finite samples and, over the whole run, some sound.
            ASSERT_TRUE(std::isfinite(x));
            energy += static_cast<double>(x) * x;
        }
    }
    done.store(true);
    controller.join();
    EXPECT_GT(energy, 0.0);
}

} // namespace
