// Clock smoothing and tap tempo.
#include "midi/TempoControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMsPerMinute = 60000.0;
// The tempo shown moves when the fit leaves it by more than this.
constexpr double kShownSlack = 0.03;
// A move of the fit this large is shown at once.
constexpr double kClearMove = 0.5;
// A pulse off the fit by more than half a period (and 8 ms) strays; four in a row restart it.
constexpr double kStrayShare = 0.5;
constexpr double kStrayLeastMs = 8.0;
constexpr int kStraysToRestart = 4;
// Pulses slower than 20 BPM are a gap.
constexpr double kSlowestPulseMs = kMsPerMinute / (20.0 * ClockFollower::kPulsesPerQuarter);
constexpr std::uint32_t kTapPauseMs = 3000;
// Faster than 999 BPM: a bounce of the switch, not a tap.
constexpr std::uint32_t kTapBounceMs = 60;
constexpr double kTapFarOff = 0.4;

double clampedTempo(double bpm) {
    return bpm < 20.0 ? 20.0 : (bpm > 999.0 ? 999.0 : bpm);
}

} // namespace

void ClockFollower::reset() {
    count_ = next_ = strays_ = beyond_ = 0;
    shown_ = lastOff_ = 0.0;
}

void ClockFollower::keepOnly(int newest) {
    std::uint32_t kept[kWindow];
    for (int i = 0; i < newest; ++i)
        kept[i] = times_[(next_ - newest + i + kWindow) % kWindow];
    for (int i = 0; i < newest; ++i)
        times_[i] = kept[i];
    count_ = newest;
    next_ = newest % kWindow;
}

// The least-squares line through the window's pulses (x: the pulse's place, y: its time after
// the first), leaving out those further than `beyond` milliseconds from `around` (none when
// `around` is null). False when fewer than two pulses are left.
bool ClockFollower::fit(const Line* around, double beyond, Line& out) const {
    const int first = (next_ - count_ + kWindow) % kWindow;
    const std::uint32_t origin = times_[first];
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double x = i;
        const double y = static_cast<double>(times_[(first + i) % kWindow] - origin);
        if (around && std::fabs(y - (around->intercept + around->slope * x)) > beyond)
            continue;
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double spread = n * sxx - sx * sx;
    if (n < 2.0 || spread <= 0.0)
        return false;
    out.slope = (n * sxy - sx * sy) / spread;
    out.intercept = (sy - out.slope * sx) / n;
    return true;
}

// The least-squares fit of the pulses near a first guess made of medians (the median slope over
// half the window and the median offset from it), so that the pulses of a stall of the sender or
// the system and the burst after it are left out and a moment's hold-up does not bend the tempo.
// The plain fit of every pulse stands when fewer than half are near the guess.
ClockFollower::Line ClockFollower::line() const {
    Line all = {0.0, 0.0};
    if (!fit(nullptr, 0.0, all) || count_ < kFirstEstimate)
        return all;
    const int first = (next_ - count_ + kWindow) % kWindow;
    // The slopes over half the window, pulse by pulse: long enough that whole-millisecond stamps
    // and jitter hardly move them, and a burst touches few of them.
    double values[kWindow];
    const int span = count_ / 2;
    const int slopes = count_ - span;
    for (int i = 0; i < slopes; ++i)
        values[i] = static_cast<double>(times_[(first + i + span) % kWindow] -
                                        times_[(first + i) % kWindow]) /
                    span;
    std::nth_element(values, values + slopes / 2, values + slopes);
    Line guess = {values[slopes / 2], 0.0};
    for (int i = 0; i < count_; ++i)
        values[i] =
            static_cast<double>(times_[(first + i) % kWindow] - times_[first]) - guess.slope * i;
    std::nth_element(values, values + count_ / 2, values + count_);
    guess.intercept = values[count_ / 2];
    const double beyond = std::fmax(kStrayLeastMs, kStrayShare * guess.slope);
    int near = 0;
    for (int i = 0; i < count_; ++i) {
        const double y = static_cast<double>(times_[(first + i) % kWindow] - times_[first]);
        near += std::fabs(y - (guess.intercept + guess.slope * i)) <= beyond;
    }
    Line kept = all;
    if (near * 2 >= count_ && fit(&guess, beyond, kept))
        return kept;
    return all;
}

double ClockFollower::period() const {
    return count_ >= 2 ? line().slope : 0.0;
}

double ClockFollower::residual() const {
    const Line l = line();
    const int first = (next_ - count_ + kWindow) % kWindow;
    const double newest =
        static_cast<double>(times_[(next_ - 1 + kWindow) % kWindow] - times_[first]);
    return newest - (l.intercept + l.slope * (count_ - 1));
}

double ClockFollower::estimate() const {
    const double ms = count_ >= kFirstEstimate ? period() : 0.0;
    return ms > 0.0 ? clampedTempo(kMsPerMinute / (kPulsesPerQuarter * ms)) : 0.0;
}

double ClockFollower::pulse(std::uint32_t ms) {
    if (count_ > 0) {
        const std::uint32_t last = times_[(next_ - 1 + kWindow) % kWindow];
        const double gap = static_cast<double>(ms - last);
        const double each = period();
        const double twoBeats = 2.0 * kPulsesPerQuarter * (each > 0.0 ? each : kSlowestPulseMs);
        if (gap > twoBeats || gap > 2.0 * kPulsesPerQuarter * kSlowestPulseMs) {
            count_ = next_ = strays_ = 0;
        } else if (count_ >= kFirstEstimate) {
            // Off the fit by more and more, pulse after pulse: the clock's tempo has changed (a
            // stall's pulses come back towards the fit instead).
            const double off = static_cast<double>(ms - last) - each + residual();
            const bool stray = std::fabs(off) > kStrayShare * each &&
                               std::fabs(off) > kStrayLeastMs &&
                               (strays_ == 0 || (off > 0) == (lastOff_ > 0)) &&
                               std::fabs(off) >= std::fabs(lastOff_);
            strays_ = stray ? strays_ + 1 : 0;
            lastOff_ = off;
            // The clock has changed its tempo: the fit starts again from the straying pulses.
            if (strays_ >= kStraysToRestart) {
                keepOnly(kStraysToRestart);
                strays_ = 0;
            }
        }
    }
    times_[next_] = ms;
    next_ = (next_ + 1) % kWindow;
    if (count_ < kWindow)
        ++count_;
    const double bpm = estimate();
    const double away = std::fabs(bpm - shown_);
    beyond_ = away > kShownSlack ? beyond_ + 1 : 0;
    // While the fit settles (four beats) it is shown as it goes; then a small move must last a
    // beat to be shown, so the noise of the fit never moves the tempo, a real change does.
    const bool settling = count_ <= 4 * kPulsesPerQuarter;
    if (bpm <= 0.0 || away <= kShownSlack ||
        (!settling && away < kClearMove && beyond_ < kPulsesPerQuarter))
        return 0.0;
    shown_ = bpm;
    beyond_ = 0;
    return bpm;
}

double TapTempo::average() const {
    double sum = 0.0;
    for (int i = 0; i < count_; ++i)
        sum += intervals_[i];
    return sum / count_;
}

double TapTempo::tap(std::uint32_t ms) {
    if (started_ && ms - last_ < kTapBounceMs)
        return 0.0;
    const double interval = static_cast<double>(ms - last_);
    const bool fresh = !started_ || ms - last_ > kTapPauseMs;
    started_ = true;
    last_ = ms;
    if (fresh) {
        count_ = 0;
        stray_ = 0.0;
        return 0.0;
    }
    if (count_ > 0 && std::fabs(interval - average()) > kTapFarOff * average()) {
        // Far off the others: ignored, unless the tap before was far off in the same way.
        if (stray_ > 0.0 && std::fabs(interval - stray_) <= kTapFarOff * stray_) {
            intervals_[0] = stray_;
            count_ = 1;
            stray_ = 0.0;
        } else {
            stray_ = interval;
            return 0.0;
        }
    } else {
        stray_ = 0.0;
    }
    if (count_ == kKept) {
        for (int i = 1; i < kKept; ++i)
            intervals_[i - 1] = intervals_[i];
        --count_;
    }
    intervals_[count_++] = interval;
    return clampedTempo(kMsPerMinute / average());
}

std::int32_t packTapSource(const TapSource& s) {
    if (s.kind == 0)
        return -1;
    return (s.kind & 0x3) << 28 | (s.input & 0xFFF) << 16 | (s.channel & 0x0F) << 8 |
           (s.number & 0x7F);
}

TapSource unpackTapSource(std::int32_t packed) {
    if (packed < 0)
        return {};
    return {(packed >> 28) & 0x3, (packed >> 16) & 0xFFF, (packed >> 8) & 0x0F, packed & 0x7F};
}
