// ZarnPad's sound: the low-pass filter passes what lies below its cutoff and removes what lies
// far above it, the tremolo's depth sets how deep the level dips, and the parameters and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/editordemo/PadState.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 4800; // 100 ms

struct SineRun {
    std::vector<float> left;
    std::vector<float> right;
};

// Processes a sine of `hz` through a fresh plug-in state in place, in blocks of 256 frames.
SineRun runSine(const float (&values)[pad::kParamCount], double hz) {
    pad::PadState state;
    state.sampleRate = kRate;
    for (int i = 0; i < pad::kParamCount; ++i)
        pad::setValue(state, i, values[i]);
    SineRun run;
    run.left.resize(kFrames);
    run.right.resize(kFrames);
    for (int n = 0; n < kFrames; ++n)
        run.left[n] = run.right[n] =
            static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * n / kRate));
    for (int start = 0; start < kFrames; start += 256) {
        const int frames = std::min(256, kFrames - start);
        float* channels[2] = {run.left.data() + start, run.right.data() + start};
        pad::processBlock(state, channels, channels, frames, false);
    }
    return run;
}

double rms(const std::vector<float>& x, int from, int to) {
    double sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / (to - from));
}

TEST(PadSound, TheFilterPassesLowsAndRemovesHighs) {
    const double sineRms = std::sqrt(0.5);
    const float open[pad::kParamCount] = {1.0f, 0.0f, 0.0f, 0.0f}; // cutoff 20 kHz, no tremolo
    const SineRun passed = runSine(open, 200.0);
    EXPECT_NEAR(rms(passed.left, 2400, kFrames), sineRms, 0.05 * sineRms);
    EXPECT_NEAR(rms(passed.right, 2400, kFrames), sineRms, 0.05 * sineRms);

    const float closed[pad::kParamCount] = {0.0f, 0.0f, 0.0f, 0.0f}; // cutoff 20 Hz
    const SineRun removed = runSine(closed, 5000.0);
    EXPECT_LT(rms(removed.left, 2400, kFrames), 0.001 * sineRms);
    for (float sample : removed.left)
        ASSERT_TRUE(std::isfinite(sample));
}

TEST(PadSound, TremoloDepthSetsHowDeepTheLevelDips) {
    // Rate 0.1 * 100^0.5 = 1 Hz: over 100 ms from phase 0 the gain falls from 1 towards
    // 1 - depth * (1 - cos(0.2 pi)) / 2, about 1 - 0.095 * depth.
    const float deep[pad::kParamCount] = {1.0f, 0.0f, 0.5f, 1.0f};
    const float none[pad::kParamCount] = {1.0f, 0.0f, 0.5f, 0.0f};
    const SineRun dipped = runSine(deep, 1000.0);
    const SineRun steady = runSine(none, 1000.0);
    const double early = rms(dipped.left, 480, 960);
    const double late = rms(dipped.left, kFrames - 480, kFrames);
    EXPECT_LT(late, 0.95 * early);
    EXPECT_NEAR(rms(steady.left, kFrames - 480, kFrames), rms(steady.left, 480, 960),
                0.01 * rms(steady.left, 480, 960));
}

TEST(PadSound, ValuesAreKeptInRangeAndShownInTheirUnits) {
    pad::PadState state;
    pad::setValue(state, pad::kCutoff, 2.0f);
    EXPECT_FLOAT_EQ(pad::valueOf(state, pad::kCutoff), 1.0f);
    pad::setValue(state, pad::kDepth, std::nanf(""));
    EXPECT_FLOAT_EQ(pad::valueOf(state, pad::kDepth), 0.0f);
    pad::setValue(state, 7, 0.5f); // not a parameter: nothing
    EXPECT_FLOAT_EQ(pad::valueOf(state, 7), 0.0f);

    struct Case {
        int param;
        float value;
        const char* display;
        const char* name;
        const char* label;
    };
    const Case cases[] = {{pad::kCutoff, 1.0f, "20000", "Cutoff", "Hz"},
                          {pad::kCutoff, 0.0f, "20", "Cutoff", "Hz"},
                          {pad::kResonance, 1.0f, "10.00", "Reso", "Q"},
                          {pad::kRate, 0.5f, "1.00", "Rate", "Hz"},
                          {pad::kDepth, 0.5f, "50", "Depth", "%"}};
    for (const Case& c : cases) {
        pad::setValue(state, c.param, c.value);
        char text[9] = "";
        pad::formatDisplay(state, c.param, text);
        EXPECT_STREQ(text, c.display) << c.name;
        EXPECT_STREQ(pad::paramName(c.param), c.name);
        EXPECT_STREQ(pad::paramLabel(c.param), c.label);
    }
}

} // namespace
