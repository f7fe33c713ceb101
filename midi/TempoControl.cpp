// Clock smoothing and tap tempo.
#include "midi/TempoControl.h"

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
    shown_ = 0.0;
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

double ClockFollower::period() const {
    if (count_ < 2)
        return 0.0;
    const int first = (next_ - count_ + kWindow) % kWindow;
    const std::uint32_t origin = times_[first];
    const double meanX = (count_ - 1) / 2.0;
    double meanY = 0.0;
    for (int i = 0; i < count_; ++i)
        meanY += static_cast<double>(times_[(first + i) % kWindow] - origin);
    meanY /= count_;
    double sxy = 0.0, sxx = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double dx = i - meanX;
        sxy += dx * (static_cast<double>(times_[(first + i) % kWindow] - origin) - meanY);
        sxx += dx * dx;
    }
    return sxy / sxx;
}

double ClockFollower::residual() const {
    const int first = (next_ - count_ + kWindow) % kWindow;
    const std::uint32_t origin = times_[first];
    const double meanX = (count_ - 1) / 2.0;
    double meanY = 0.0;
    for (int i = 0; i < count_; ++i)
        meanY += static_cast<double>(times_[(first + i) % kWindow] - origin);
    meanY /= count_;
    const double fitted = meanY + period() * (count_ - 1 - meanX);
    return static_cast<double>(times_[(next_ - 1 + kWindow) % kWindow] - origin) - fitted;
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
            const double off = std::fabs(static_cast<double>(ms - last) - each - residual());
            const bool stray = off > kStrayShare * each && off > kStrayLeastMs;
            strays_ = stray ? strays_ + 1 : 0;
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
    // While the fit settles (two beats) it is shown as it goes; then a small move must last a
    // beat to be shown, so the noise of the fit never moves the tempo, a real change does.
    const bool settling = count_ <= 2 * kPulsesPerQuarter;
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
