// ZarnGain as a host drives it: the level each Gain and Pan setting gives each channel, in place
// and through separate buffers, its texts, and the glide that keeps a change from clicking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "DemoPluginHost.h"

using demotest::DemoPlugin;

namespace {

// Loads a fresh ZarnGain for each case, sets parameters by the indices declared here, prepares it
// for 48 kHz and compares what comes out with expected levels. The level and buffer tests set
// parameters before prepare, so the first frame already has the final gain; the glide test changes
// one after a first block to catch the transition. Frames pass through the helper host, or
// straight through the effect's process and processReplacing pointers when input and output
// buffers must differ.
enum { kGain, kPan };
constexpr int kRate = 48000;
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// Both dB values are output relative to input, not absolute. In the last row, gain 0.7 gives -48 +
// 60 * 0.7 = -6 dB on both sides, and pan 0.6 scales only the left by 2 * (1 - 0.6) = 0.8, a
// further -1.9382 dB.
struct LevelCase {
    float gain;
    float pan;
    double leftDb;
    double rightDb;
};

// Gain runs -48 .. +12 dB over 0 .. 1 (0 mutes); Pan is a balance, centre at unity.
const LevelCase kLevelCases[] = {
    {0.8f, 0.5f, 0.0, 0.0},
    {0.7f, 0.5f, -6.0, -6.0},
    {0.9f, 0.5f, 6.0, 6.0},
    {1.0f, 0.5f, 12.0, 12.0},
    {0.05f, 0.5f, -45.0, -45.0},
    {0.0f, 0.5f, kSilence, kSilence},
    {0.8f, 0.25f, 0.0, -6.0206},
    {0.8f, 0.75f, -6.0206, 0.0},
    {0.8f, 0.0f, 0.0, kSilence},
    {0.8f, 1.0f, kSilence, 0.0},
    {0.7f, 0.6f, -6.0 - 1.9382, -6.0},
};

void expectLevel(double measuredDb, double expectedDb, const char* side, const LevelCase& c) {
    // Infinity needs its own branch: the difference of two equal infinities is NaN, which no
    // tolerance accepts, so EXPECT_NEAR would fail a correctly muted channel.
    if (expectedDb == kSilence)
        EXPECT_EQ(measuredDb, kSilence) << side << " gain " << c.gain << " pan " << c.pan;
    else
        EXPECT_NEAR(measuredDb, expectedDb, 0.01) << side << " gain " << c.gain << " pan " << c.pan;
}

TEST(Gain, GainAndPanSetTheLevelOfEachChannelInPlace) {
    for (const LevelCase& c : kLevelCases) {
        DemoPlugin gain("ZarnGain");
        ASSERT_TRUE(gain.loaded());
        gain.setParameter(kGain, c.gain);
        gain.setParameter(kPan, c.pan);
        gain.prepare(kRate, 256);
        // Different signals on the two sides, so a crossed channel would show.
        std::vector<float> left = demotest::sine(1000.0, 0.5, kRate / 10, kRate);
        std::vector<float> right = demotest::sine(220.0, 0.25, kRate / 10, kRate);
        // The input levels must be taken before run, which overwrites both vectors with the
        // output.
        const double inLeft = demotest::rms(left, 0, left.size());
        const double inRight = demotest::rms(right, 0, right.size());
        const std::vector<float> originalRight = right;
        gain.run(left, right, 256);
        expectLevel(demotest::decibels(demotest::rms(left, 0, left.size()) / inLeft), c.leftDb,
                    "left", c);
        expectLevel(demotest::decibels(demotest::rms(right, 0, right.size()) / inRight), c.rightDb,
                    "right", c);
        // RMS says nothing of polarity or order in time, so a right side expected at unity is also
        // compared frame by frame.
        if (c.rightDb == 0.0) {
            for (std::size_t i = 0; i < right.size(); ++i)
                ASSERT_NEAR(right[i], originalRight[i], 1e-6f) << "right passes unchanged";
        }
    }
}

TEST(Gain, SeparateBuffersGiveTheSameAsInPlaceAndAccumulatingAdds) {
    DemoPlugin inPlace("ZarnGain");
    DemoPlugin separate("ZarnGain");
    ASSERT_TRUE(inPlace.loaded() && separate.loaded());
    for (DemoPlugin* p : {&inPlace, &separate}) {
        // Gain 0.65 is -9 dB and pan 0.3 scales the right side by 0.6, so the two outputs differ
        // and exchanged output buffers would fail.
        p->setParameter(kGain, 0.65f);
        p->setParameter(kPan, 0.3f);
        p->prepare(kRate, 512);
    }
    const std::vector<float> source = demotest::sine(440.0, 0.7, 512, kRate);
    std::vector<float> left = source, right = source;
    inPlace.processInPlace(left.data(), right.data(), 512);

    std::vector<float> inLeft = source, inRight = source;
    std::vector<float> outLeft(512, 0.0f), outRight(512, 0.0f);
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    separate.effect->processReplacing(separate.effect, inputs, outputs, 512);
    EXPECT_TRUE(outLeft == left && outRight == right);
    EXPECT_TRUE(inLeft == source && inRight == source) << "the inputs stay as they were";

    // Non-zero starting values tell adding from overwriting. No parameter has changed since the
    // first block, so this second pass over the same input must add what the first one produced.
    std::vector<float> sumLeft(512, 0.25f), sumRight(512, -0.25f);
    float* sums[2] = {sumLeft.data(), sumRight.data()};
    separate.effect->process(separate.effect, inputs, sums, 512);
    for (std::size_t i = 0; i < 512; ++i) {
        ASSERT_NEAR(sumLeft[i], 0.25f + left[i], 1e-6f);
        ASSERT_NEAR(sumRight[i], -0.25f + right[i], 1e-6f);
    }
}

TEST(Gain, AChangeGlidesToTheNewLevelInsteadOfJumping) {
    DemoPlugin gain("ZarnGain");
    ASSERT_TRUE(gain.loaded());
    gain.prepare(kRate, 480);
    // With a constant input of 1.0 each output frame is the gain itself, so the glide can be read
    // straight from the buffer.
    std::vector<float> left(480, 1.0f), right(480, 1.0f);
    gain.run(left, right, 480);
    EXPECT_FLOAT_EQ(left[0], 1.0f) << "unity from the first frame";
    gain.setParameter(kGain, 0.7f); // -6 dB
    std::vector<float> l2(kRate / 20, 1.0f), r2(kRate / 20, 1.0f);
    gain.run(l2, r2, 480);
    const float target = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    EXPECT_GT(l2[0], 0.95f) << "no jump on the first frame after the change";
    for (std::size_t i = 1; i < l2.size(); ++i)
        ASSERT_LE(l2[i], l2[i - 1]) << "falls steadily";
    EXPECT_NEAR(l2[kRate / 40], target, 0.005f) << "near the new level after 25 ms";
    EXPECT_NEAR(l2.back(), target, 1e-4f);
}

TEST(Gain, ParameterTextsAndProgram) {
    DemoPlugin gain("ZarnGain");
    ASSERT_TRUE(gain.loaded());
    EXPECT_EQ(gain.text(effGetParamName, kGain), "Gain");
    EXPECT_EQ(gain.text(effGetParamName, kPan), "Pan");
    EXPECT_EQ(gain.text(effGetParamLabel, kGain), "dB");
    EXPECT_EQ(gain.text(effGetParamDisplay, kGain), "0.0") << "starts at unity";
    EXPECT_EQ(gain.text(effGetParamDisplay, kPan), "C") << "starts centred";
    struct DisplayCase {
        int param;
        float value;
        const char* text;
    };
    // Gain 0.015 is -48 + 60 * 0.015 = -47.1 dB. Pan shows the distance from the centre in
    // percent: (0.675 - 0.5) * 200 = 35 to the right.
    const DisplayCase cases[] = {
        {kGain, 0.7f, "-6.0"},    {kGain, 1.0f, "12.0"}, {kGain, 0.0f, "-inf"},
        {kGain, 0.015f, "-47.1"}, {kPan, 0.5f, "C"},     {kPan, 0.4f, "L20"},
        {kPan, 0.675f, "R35"},    {kPan, 0.0f, "L100"},  {kPan, 1.0f, "R100"},
    };
    for (const DisplayCase& c : cases) {
        gain.setParameter(c.param, c.value);
        EXPECT_EQ(gain.text(effGetParamDisplay, c.param), c.text) << c.value;
    }
    const AEffect& e = *gain.effect;
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_NE(e.flags & effFlagsCanReplacing, 0);
    EXPECT_EQ(e.flags & effFlagsIsSynth, 0);
    EXPECT_GE(e.numPrograms, 1);
    EXPECT_EQ(gain.programName(), "Unity");
}

} // namespace
