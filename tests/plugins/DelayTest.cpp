// ZarnDelay as a host drives it: where its echoes land and how loud they are at every rate and
// block size, the Mix balance, a Time change without a click, and its texts and programs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DemoPluginHost.h"

using demotest::DemoPlugin;

namespace {

// Drives ZarnDelay through DemoPlugin, which processes in place, so the vectors passed to run hold
// the input before the call and the output after it. The tests set parameters, call prepare with a
// rate and block size, then feed an impulse or a sine and compare the result with frame positions
// and levels worked out from the settings. The synced test also steers the plug-in through
// demotest::testHostTime, a global shared by the tests of the program, so it must be cleared
// afterwards. The enumerators are the plug-in's parameter indices, so their order matters.
enum { kTime, kFeedback, kMix, kSync, kNumParams };

// Inverts the linear mapping of 0..1 onto 1..2000 ms: 1 ms gives 0, 2000 ms gives 1, and 250 ms
// gives 249 / 1999, about 0.1246. Times outside that range would leave 0..1.
float timeValue(double ms) {
    return static_cast<float>((ms - 1.0) / 1999.0);
}
// Takes the gain from one echo to the next, not a percentage. The parameter's full scale is a gain
// of 0.95, so 0.95 gives 1 and 0.4 gives about 0.421.
float feedbackValue(double feedback) {
    return static_cast<float>(feedback / 0.95);
}

// The time and feedback are in real units and pass through timeValue and feedbackValue, while mix
// is already the raw parameter value.
struct EchoCase {
    int rate;
    double ms;
    int announcedBlock;
    int block; // what the host then sends, sometimes longer than it announced
    double feedback;
    float mix;
};

// The rows cover both ends of the Time range (1 and 2000 ms), no feedback and the greatest
// feedback, single-frame blocks, and blocks both shorter and longer than the delay.
const EchoCase kEchoCases[] = {
    {44100, 250.0, 512, 512, 0.5, 0.5f},  {48000, 100.0, 256, 1000, 0.8, 0.5f},
    {48000, 1.0, 32, 1, 0.3, 0.7f},       {44100, 333.0, 128, 77, 0.95, 0.25f},
    {96000, 2000.0, 64, 4096, 0.6, 1.0f}, {22050, 1500.0, 2048, 8192, 0.0, 0.4f},
};

TEST(Delay, EchoesComeTimeLaterAndFallByTheFeedback) {
    for (const EchoCase& c : kEchoCases) {
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.ms) +
                                 " ms, block " + std::to_string(c.block);
        DemoPlugin delay("ZarnDelay");
        ASSERT_TRUE(delay.loaded());
        delay.setParameter(kTime, timeValue(c.ms));
        delay.setParameter(kFeedback, feedbackValue(c.feedback));
        delay.setParameter(kMix, c.mix);
        EXPECT_EQ(delay.text(effGetParamDisplay, kTime), std::to_string(static_cast<int>(c.ms)));
        delay.prepare(c.rate, c.announcedBlock);

        // The delay in whole frames, rounded to nearest: 333 ms at 44100 Hz is 14685.3, so 14685.
        const std::size_t d = static_cast<std::size_t>(std::lround(c.ms * c.rate / 1000.0));
        // Long enough for the impulse at frame 0 and echoes at d, 2d and 3d, with nine frames
        // after the last to show that it does not smear.
        std::vector<float> left(3 * d + 10, 0.0f), right(left.size(), 0.0f);
        left[0] = 1.0f;
        // A different level and sign on the right reveals swapped or mixed channels.
        right[0] = -0.5f;
        delay.run(left, right, c.block);

        const double dry = 1.0 - c.mix;
        // Goes through the same float parameter value the plug-in receives, so the expected gain
        // carries its rounding.
        const double fb = static_cast<float>(0.95 * feedbackValue(c.feedback));
        // The first echo is scaled by mix alone; feedback counts from the second on. With mix 0.5
        // and feedback 0.8 the levels are 0.5, 0.5, 0.4 and 0.32.
        const double expected[4] = {dry, c.mix, c.mix * fb, c.mix * fb * fb};
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Frames that are not a multiple of d must be silent, so a stray or misplaced echo
            // fails too. The i / d < 4 test keeps the index inside expected.
            const double want = i % d == 0 && i / d < 4 ? expected[i / d] : 0.0;
            ASSERT_NEAR(left[i], want, 1e-6) << what << ", frame " << i;
            ASSERT_NEAR(right[i], -0.5 * want, 1e-6) << what << ", frame " << i;
        }
    }
}

TEST(Delay, MixBalancesTheDrySignalAgainstTheEcho) {
    for (float mix : {0.0f, 0.25f, 0.5f, 1.0f}) {
        DemoPlugin delay("ZarnDelay");
        ASSERT_TRUE(delay.loaded());
        delay.setParameter(kTime, timeValue(10.0));
        delay.setParameter(kFeedback, 0.0f);
        delay.setParameter(kMix, mix);
        delay.prepare(48000, 256);
        std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
        // 10 ms at 48000 Hz is 480 frames, so the impulse at frame 5 returns at 485, in the second
        // block of 256.
        left[5] = right[5] = 0.8f;
        delay.run(left, right, 256);
        EXPECT_NEAR(left[5], 0.8 * (1.0 - mix), 1e-6) << "mix " << mix;
        EXPECT_NEAR(left[485], 0.8 * mix, 1e-6) << "mix " << mix;
        EXPECT_EQ(demotest::rms(left, 486, left.size()), 0.0) << "one echo only without feedback";
        EXPECT_EQ(delay.text(effGetParamDisplay, kMix), std::to_string(std::lround(mix * 100)));
    }
}

// A new Time crossfades between the old and the new echo instead of jumping between them.
TEST(Delay, ChangingTimeWhilePlayingDoesNotClickAndMovesTheEcho) {
    const int rate = 48000;
    DemoPlugin delay("ZarnDelay");
    ASSERT_TRUE(delay.loaded());
    delay.setParameter(kTime, timeValue(100.0));
    delay.setParameter(kFeedback, 0.0f);
    delay.setParameter(kMix, 1.0f);
    delay.prepare(rate, 480);
    // 200 Hz over one second is a whole number of periods, so the second sine below continues this
    // one without a phase jump. With Mix at 1 only the echo is heard.
    std::vector<float> left = demotest::sine(200.0, 0.5, rate, rate);
    std::vector<float> right = left;
    delay.run(left, right, 480);
    delay.setParameter(kTime, timeValue(317.0));
    std::vector<float> tail = demotest::sine(200.0, 0.5, rate, rate);
    std::vector<float> tailRight = tail;
    delay.run(tail, tailRight, 480);

    float worst = 0.0f;
    for (std::size_t i = 1; i < tail.size(); ++i)
        worst = std::fmax(worst, std::fabs(tail[i] - tail[i - 1]));
    // The step across the two runs counts as well, since the new Time first takes effect there.
    worst = std::fmax(worst, std::fabs(tail[0] - left.back()));
    // The steepest step of the sine itself, amplitude times 2 pi f / rate, about 0.0131. The limit
    // of 1.5 times that leaves room for the crossfade but not for a jump.
    const float sineStep = static_cast<float>(0.5 * 6.283185307179586 * 200.0 / rate);
    EXPECT_LT(worst, 1.5f * sineStep) << "largest step " << worst;

    // Once settled, an impulse echoes at the new time.
    std::vector<float> impulse(rate / 2, 0.0f), impulseRight(impulse.size(), 0.0f);
    // One second of silence outlasts the 317 ms delay, so no tone is left to add to the impulse's
    // echo.
    std::vector<float> flush(rate, 0.0f), flushRight(flush.size(), 0.0f);
    delay.run(flush, flushRight, 480);
    impulse[0] = 1.0f;
    delay.run(impulse, impulseRight, 480);
    const std::size_t d = 317 * rate / 1000;
    EXPECT_NEAR(impulse[d], 1.0f, 1e-6);
    EXPECT_EQ(impulse[d - 1], 0.0f);
}

// Synced to a note value, the echo follows the host's tempo, and the Time setting while the host
// gives none; a tempo change moves the echo without a click.
TEST(Delay, SyncedTheEchoFollowsTheHostsTempo) {
    const int rate = 48000;
    struct Case {
        const char* note;
        double bpm; // 0: the host gives no tempo
        double ms;
    };
    // The ms column is the note's length in quarters times 60000 / bpm: a dotted eighth at 120 is
    // 0.75 * 500 = 375. The whole note at 60 gives 4000 ms, beyond the Time parameter's own range.
    // The last two rows expect the 250 ms set through Time.
    const Case cases[] = {{"1/4", 100.0, 600.0},  {"1/4", 150.0, 400.0}, {"1/8.", 120.0, 375.0},
                          {"1/8T", 125.0, 160.0}, {"1/1", 60.0, 4000.0}, {"1/4", 0.0, 250.0},
                          {"Off", 100.0, 250.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.note) + " at " + std::to_string(c.bpm));
        demotest::testHostTime = {};
        // Without a tempo the record still holds 120 but the valid flag is clear, so a plug-in
        // that ignored the flag would echo at 500 ms instead of 250.
        demotest::testHostTime.tempo = c.bpm > 0.0 ? c.bpm : 120.0;
        demotest::testHostTime.flags = c.bpm > 0.0 ? kVstTempoValid : 0;
        DemoPlugin delay("ZarnDelay");
        ASSERT_TRUE(delay.loaded());
        EXPECT_EQ(delay.text(effGetParamDisplay, kSync), "Off") << "off by default";
        // Steps through the ten positions v / 9 until the display shows the wanted note; the
        // assertion after it catches a note that was never found.
        for (int v = 0; v <= 9 && delay.text(effGetParamDisplay, kSync) != c.note; ++v)
            delay.setParameter(kSync, static_cast<float>(v) / 9.0f);
        ASSERT_EQ(delay.text(effGetParamDisplay, kSync), c.note);
        delay.setParameter(kTime, timeValue(250.0));
        delay.setParameter(kFeedback, 0.0f);
        delay.setParameter(kMix, 1.0f);
        delay.prepare(rate, 256);
        const std::size_t d = static_cast<std::size_t>(std::lround(c.ms * rate / 1000.0));
        std::vector<float> left(d + 100, 0.0f), right(left.size(), 0.0f);
        left[0] = 1.0f;
        delay.run(left, right, 256);
        EXPECT_NEAR(left[d], 1.0f, 1e-6);
        EXPECT_EQ(demotest::rms(left, 1, d), 0.0);
    }

    // 100 to 150 BPM while a tone plays through: crossfaded, no step larger than the tone's own.
    demotest::testHostTime = {};
    demotest::testHostTime.tempo = 100.0;
    demotest::testHostTime.flags = kVstTempoValid;
    DemoPlugin delay("ZarnDelay");
    ASSERT_TRUE(delay.loaded());
    delay.setParameter(kSync, 4.0f / 9.0f); // 1/4
    delay.setParameter(kFeedback, 0.0f);
    delay.setParameter(kMix, 1.0f);
    delay.prepare(rate, 480);
    std::vector<float> left = demotest::sine(200.0, 0.5, rate, rate);
    std::vector<float> right = left;
    delay.run(left, right, 480);
    // The callback hands out the address of this record, so changing it between runs is enough.
    // The echo moves from 28800 to 19200 frames, and the first run is long enough for it to be
    // sounding already.
    demotest::testHostTime.tempo = 150.0;
    std::vector<float> tail = demotest::sine(200.0, 0.5, rate, rate);
    std::vector<float> tailRight = tail;
    delay.run(tail, tailRight, 480);
    float worst = std::fabs(tail[0] - left.back());
    for (std::size_t i = 1; i < tail.size(); ++i)
        worst = std::fmax(worst, std::fabs(tail[i] - tail[i - 1]));
    const float sineStep = static_cast<float>(0.5 * 6.283185307179586 * 200.0 / rate);
    EXPECT_LT(worst, 1.5f * sineStep) << "largest step " << worst;
    // Later tests would otherwise inherit the 150 BPM.
    demotest::testHostTime = {};
}

TEST(Delay, ParameterTextsAndPrograms) {
    DemoPlugin delay("ZarnDelay");
    ASSERT_TRUE(delay.loaded());
    const char* names[kNumParams] = {"Time", "Feedback", "Mix", "Sync"};
    const char* labels[kNumParams] = {"ms", "%", "%", ""};
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(delay.text(effGetParamName, i), names[i]);
        EXPECT_EQ(delay.text(effGetParamLabel, i), labels[i]);
    }
    delay.setParameter(kTime, 1.0f);
    EXPECT_EQ(delay.text(effGetParamDisplay, kTime), "2000");
    delay.setParameter(kTime, 0.0f);
    EXPECT_EQ(delay.text(effGetParamDisplay, kTime), "1");
    delay.setParameter(kFeedback, 1.0f);
    EXPECT_EQ(delay.text(effGetParamDisplay, kFeedback), "95");
    delay.setParameter(kFeedback, feedbackValue(0.4));
    EXPECT_EQ(delay.text(effGetParamDisplay, kFeedback), "40");

    const AEffect& e = *delay.effect;
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_NE(e.flags & effFlagsCanReplacing, 0);
    ASSERT_GE(e.numPrograms, 1);
    std::vector<std::string> programs;
    // The loop ends on the last program, so the checks below select program 1 explicitly.
    for (int p = 0; p < e.numPrograms; ++p) {
        delay.dispatch(effSetProgram, p, p);
        programs.push_back(delay.programName());
        EXPECT_FALSE(programs.back().empty());
    }
    EXPECT_EQ(programs[0], "Slapback");
    delay.dispatch(effSetProgram, 1, 1); // untouched by the settings above, made in program 0
    EXPECT_EQ(delay.text(effGetParamDisplay, kTime), "500");
    EXPECT_EQ(delay.text(effGetParamDisplay, kFeedback), "40");
}

} // namespace
