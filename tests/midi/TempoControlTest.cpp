// Tempo from MIDI: the clock's smoothing against jittered pulses, tap tempo, and the clock and
// tap messages on their way through the routing (they move the transport and reach no slot).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/LiveControl.h"
#include "midi/MidiTestSupport.h"
#include "midi/TempoControl.h"

namespace {

// A steady clock's pulse times in whole milliseconds, each off its true time by up to
// `jitterMs` either way (a fixed pseudo-random sequence per seed).
class JitteredClock {
  public:
    JitteredClock(double bpm, double jitterMs, std::uint32_t seed)
        : period_(60000.0 / (24.0 * bpm)), jitter_(jitterMs), state_(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        const double offset = (static_cast<double>(state_ >> 8) / 16777216.0 * 2.0 - 1.0) * jitter_;
        const double at = 1000.0 + period_ * static_cast<double>(pulse_++) + offset;
        return static_cast<std::uint32_t>(std::lround(at));
    }

  private:
    double period_, jitter_;
    std::uint32_t state_;
    std::uint64_t pulse_ = 0;
};

struct ClockRun {
    double worst = 0.0;   // the furthest the tempo shown went from the clock's, from `settled` on
    int changes = 0;      // how often it moved after eight beats
    double largest = 0.0; // its largest move after eight beats
};

ClockRun follow(double bpm, double jitterMs, std::uint32_t seed, int settledBeats) {
    ClockFollower follower;
    JitteredClock clock(bpm, jitterMs, seed);
    ClockRun run;
    double shown = 0.0;
    for (int p = 1; p <= 64 * 24; ++p) {
        const double moved = follower.pulse(clock.next());
        if (moved > 0.0) {
            if (p > 8 * 24) {
                ++run.changes;
                run.largest = std::fmax(run.largest, std::fabs(moved - shown));
            }
            shown = moved;
        }
        if (p >= settledBeats * 24)
            run.worst = std::fmax(run.worst, std::fabs(shown - bpm));
    }
    return run;
}

// A steady clock with jitter per pulse (and whole-millisecond stamps): within a tenth of a BPM
// once the fit has enough pulses (three beats at a millisecond of jitter, four at two, six at
// three), staying there, and once settled it holds one tempo instead of hunting around it.
TEST(ClockFollower, AJitteredSteadyClockIsFollowedWithinATenthWithoutHunting) {
    struct Case {
        double bpm, jitterMs;
        int settledBeats;
    };
    for (const Case c : {Case{128.0, 1.0, 3}, Case{128.0, 2.0, 4}, Case{128.0, 3.0, 6},
                         Case{90.0, 3.0, 4}, Case{60.0, 4.0, 3}, Case{174.0, 1.0, 5}}) {
        SCOPED_TRACE(std::to_string(c.bpm) + " BPM, +/-" + std::to_string(c.jitterMs) + " ms");
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            const ClockRun run = follow(c.bpm, c.jitterMs, seed, c.settledBeats);
            EXPECT_LE(run.worst, 0.1) << "seed " << seed;
            // Small corrections now and then, never a swing.
            EXPECT_LE(run.changes, 14) << "seed " << seed;
            EXPECT_LT(run.largest, 0.1) << "seed " << seed;
        }
    }
}

// A sender (or the system) that stalls for a moment and then delivers the held-back pulses at
// once does not bend the tempo: the fit leaves those pulses out.
TEST(ClockFollower, AStallAndTheBurstAfterItLeaveTheTempoAlone) {
    for (const int stallMs : {40, 100, 300}) {
        SCOPED_TRACE(std::to_string(stallMs) + " ms stall");
        ClockFollower follower;
        JitteredClock clock(128.0, 2.0, 7);
        double shown = 0.0, worst = 0.0;
        std::uint32_t heldUntil = 0;
        for (int p = 1; p <= 24 * 24; ++p) {
            std::uint32_t at = clock.next();
            if (p == 12 * 24)
                heldUntil = at + static_cast<std::uint32_t>(stallMs);
            at = std::max(at, heldUntil);
            if (const double moved = follower.pulse(at))
                shown = moved;
            if (p >= 6 * 24)
                worst = std::fmax(worst, std::fabs(shown - 128.0));
        }
        EXPECT_LE(worst, 0.1);
    }
}

TEST(ClockFollower, ATempoChangeOrAGapIsFollowedAfresh) {
    ClockFollower follower;
    double shown = 0.0;
    std::uint32_t at = 0;
    auto play = [&](double bpm, int pulses) {
        const double period = 60000.0 / (24.0 * bpm);
        double exact = at;
        for (int p = 0; p < pulses; ++p) {
            exact += period;
            if (const double moved = follower.pulse(static_cast<std::uint32_t>(std::lround(exact))))
                shown = moved;
        }
        at = static_cast<std::uint32_t>(std::lround(exact));
    };
    play(120.0, 4 * 24);
    EXPECT_NEAR(120.0, shown, 0.1);
    play(90.0, 4 * 24); // a jump in tempo: the old pulses are dropped
    EXPECT_NEAR(90.0, shown, 0.1);
    play(90.5, 8 * 24); // a drift the fit follows
    EXPECT_NEAR(90.5, shown, 0.1);
    at += 5000; // the clock stopped for five seconds, then starts at another tempo
    play(150.0, 3 * 24);
    EXPECT_NEAR(150.0, shown, 0.1);
}

TEST(TapTempo, AveragesTheLastTapsAndIgnoresOneFarOff) {
    TapTempo tap;
    EXPECT_EQ(0.0, tap.tap(10000));
    EXPECT_DOUBLE_EQ(150.0, tap.tap(10400));
    EXPECT_DOUBLE_EQ(150.0, tap.tap(10800));
    EXPECT_DOUBLE_EQ(60000.0 / 410.0, tap.tap(11230)); // 400, 400, 430: the average
    EXPECT_EQ(0.0, tap.tap(11900)) << "670 ms is far off: ignored";
    EXPECT_EQ(0.0, tap.tap(11930)) << "a bounce of the switch";
    // Two far-off taps that agree start the new tempo: 670, 700, then 690 ms.
    EXPECT_DOUBLE_EQ(60000.0 / 685.0, tap.tap(12600));
    EXPECT_DOUBLE_EQ(60000.0 / ((670.0 + 700.0 + 690.0) / 3.0), tap.tap(13290));
    // After a pause the first tap starts again.
    EXPECT_EQ(0.0, tap.tap(20000));
    EXPECT_DOUBLE_EQ(100.0, tap.tap(20600));
}

std::uintptr_t shortMessage(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
    return status | (data1 << 8) | (data2 << 16);
}

class TempoRouting : public MidiRoutingTest {
  protected:
    void SetUp() override {
        MidiRoutingTest::SetUp();
        usePorts({{"Keys"}, {"Drums"}});
        selectPorts({0, 1});
        for (int slot : {0, 1})
            selectMidiRoute(rack, slot, 16 * slot); // "Keys : 1" and "Drums : 1"
        // The channel a pulse's status byte names (0xF8): where a plain route would send it.
        selectMidiRoute(rack, 2, 16 + 8);
    }
    // As the port's MIDI thread delivers it, with its time stamp.
    void play(int input, std::uintptr_t message, std::uint32_t ms) {
        onMidiInput(midi->handleOf(static_cast<unsigned>(input)), kMimData,
                    static_cast<std::uintptr_t>(input), message, ms);
    }
    TransportRequests& transport() { return rack.transport.requests; }
    TempoControl& tempo() { return live.midi.tempo; }
};

TEST_F(TempoRouting, TheChosenPortsClockMovesTheTransportAndReachesNoSlot) {
    tempo().clockInput = 1;
    transport().playing = false;
    play(1, shortMessage(0xFA), 0);
    EXPECT_TRUE(transport().playing.load());
    EXPECT_EQ(1u, transport().moveTo.load()) << "start: from the top";
    std::uint32_t ms = 0;
    for (int p = 0; p < 4 * 24; ++p)
        play(1, shortMessage(0xF8), ms += (p % 8 == 0 ? 20 : 25)); // 24.375 ms: 102.56 BPM
    EXPECT_TRUE(transport().tempoOn.load());
    EXPECT_NEAR(60000.0 / (24 * 24.375), requestedTempo(transport()).bpm, 0.1);
    EXPECT_EQ(96u, tempo().clockPulses.load());
    play(1, shortMessage(0xFC), ms);
    EXPECT_FALSE(transport().playing.load());
    play(1, shortMessage(0xF2, 0x10, 0x01), ms); // 16 + 128 sixteenths
    EXPECT_EQ(1u + 144u, transport().moveTo.load());
    play(1, shortMessage(0xFB), ms);
    EXPECT_TRUE(transport().playing.load());
    // The clock reached no slot; another port's clock is not followed.
    EXPECT_TRUE(slots[1].received().empty());
    EXPECT_TRUE(slots[2].received().empty());
    play(0, shortMessage(0xFC), ms);
    play(0, shortMessage(0xF8), ms);
    EXPECT_TRUE(transport().playing.load());
    EXPECT_EQ(96u, tempo().clockPulses.load());
    play(0, shortMessage(0x90, 60, 100), ms);
    EXPECT_EQ(1u, slots[0].received().size()) << "notes still play";
}

TEST_F(TempoRouting, ALearnedTapControlSetsTheTempoAndGoesNowhereElse) {
    struct Case {
        const char* what;
        std::uintptr_t press, release;
    };
    for (const Case c :
         {Case{"note", shortMessage(0x90, 36, 100), shortMessage(0x80, 36, 0)},
          Case{"foot switch", shortMessage(0xB0, 64, 127), shortMessage(0xB0, 64, 0)}}) {
        SCOPED_TRACE(c.what);
        slots[1].clear();
        tempo().tapLearnArmed = true;
        play(1, c.press, 0); // learned, not a tap
        EXPECT_TRUE(tempo().tapLearned.exchange(false));
        play(1, c.release, 10);
        std::uint32_t ms = 5000;
        for (int beat = 0; beat < 4; ++beat) {
            play(1, c.press, ms);
            play(1, c.release, ms + 100);
            ms += 400;
        }
        EXPECT_EQ(150.0, requestedTempo(transport()).bpm);
        EXPECT_TRUE(slots[1].received().empty());
        requestTempoBpm(transport(), 120.0);
    }
    // Other notes and controllers of the port play on.
    play(1, shortMessage(0x90, 37, 100), 9000);
    EXPECT_EQ(1u, slots[1].received().size());
}

} // namespace
