// Tempo from MIDI: the clock of one chosen port (24 pulses a quarter note, start, continue,
// stop, song position) and tap tempo, from a learned note or controller (a foot switch) or the
// tempo window's button. The MIDI thread's parts allocate, lock and call the system for nothing.
#pragma once

#include <atomic>
#include <cstdint>

// Smooths a clock's pulses into a tempo: the pulse period is the least-squares slope of the
// last pulses' arrival times (milliseconds), fitted again without the pulses far off it, so a
// few milliseconds of jitter per pulse average out and a stall does not bend it; a gap of two
// beats, or pulses that leave the fit further and further, start the fit afresh. One
// thread (the clock port's MIDI thread) calls it.
class ClockFollower {
  public:
    static constexpr int kPulsesPerQuarter = 24;
    // A pulse at `ms`. The tempo to show from now on, or 0 to keep the one shown: once the fit
    // has settled (four beats), the tempo shown moves only when the fit leaves it by more than
    // 0.03 BPM for a beat (or by half a BPM at once), so a steady clock holds one tempo instead
    // of hunting around it.
    double pulse(std::uint32_t ms);
    // Forgets every pulse (the clock stopped, or another port was chosen).
    void reset();
    // The tempo of the fit so far, 0 before there are enough pulses.
    double estimate() const;

  private:
    static constexpr int kWindow = 192; // eight beats
    static constexpr int kFirstEstimate = 6;
    void keepOnly(int newest);
    struct Line {
        double slope;     // milliseconds a pulse
        double intercept; // the first pulse's fitted time after its own
    };
    bool fit(const Line* around, double beyond, Line& out) const;
    Line line() const;
    double period() const; // milliseconds a pulse; 0 before two pulses
    // How far the newest pulse lies after the fit's line (before it), in milliseconds.
    double residual() const;
    std::uint32_t times_[kWindow] = {};
    int count_ = 0; // pulses in the window, the newest at (next_ - 1)
    int next_ = 0;
    int strays_ = 0;       // pulses in a row off the fit
    int beyond_ = 0;       // pulses in a row whose fit left the tempo shown
    double lastOff_ = 0.0; // how far the last pulse was off the fit
    double shown_ = 0.0;
};

// Tap tempo: the average of the last taps' intervals; a tap far off the others is ignored, and
// two far-off taps that agree with each other start a new tempo. A pause of more than three
// seconds starts again. One thread calls a given instance.
class TapTempo {
  public:
    // A tap at `ms`: the tempo to set, or 0 when there is none yet (or the tap was ignored).
    double tap(std::uint32_t ms);

  private:
    static constexpr int kKept = 4;
    double average() const;
    std::uint32_t last_ = 0;
    bool started_ = false;
    double intervals_[kKept] = {};
    int count_ = 0;
    double stray_ = 0.0; // the interval of the last far-off tap, 0 for none
};

// A learned tap control: a note (any velocity above 0) or a controller (a press: the value
// reaching 64 from below) of one port position and channel.
struct TapSource {
    static constexpr int kNote = 1;
    static constexpr int kController = 2;
    int kind = 0; // 0: none
    int input = 0;
    int channel = 0;
    int number = 0;
};
std::int32_t packTapSource(const TapSource& source);
TapSource unpackTapSource(std::int32_t packed);

// The tempo control the MIDI thread reads for every message; one per rack, in its LiveMidi.
struct TempoControl {
    // The port position whose clock the rack follows, -1 for none. Written by the user-interface
    // thread; read by the MIDI thread for each clock message.
    std::atomic<std::int32_t> clockInput{-1};
    // The learned tap control (packTapSource, -1 for none), and tap learn: the user-interface
    // thread arms it, the MIDI thread claims the next note-on or controller press for it.
    std::atomic<std::int32_t> tapSource{-1};
    std::atomic<bool> tapLearnArmed{false};
    std::atomic<bool> tapLearned{false};
    // Pulses of the chosen clock received, for the user-interface thread's "clock lost" watch.
    std::atomic<std::uint32_t> clockPulses{0};
    // MIDI thread only (the clock port's, the tap port's).
    ClockFollower clock;
    TapTempo midiTap;
    bool tapPressed = false;
};
