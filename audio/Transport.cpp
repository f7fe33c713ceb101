// The transport's arithmetic and the hand-over of its requests to the driver's thread.
#include "audio/Transport.h"

#include <cmath>

namespace {

// Other threads leave their requests in atomics. beginTransportBlock applies them to the position,
// then records and publishes it, and endTransportBlock moves the position on by the frames played.
// The musical position is worked out from the start of a segment, so a change of tempo, play state
// or sample count first fixes the position reached so far as the new segment's start. The changed
// mark set by such a step lasts until the next advance, so the record must be taken before it.
constexpr double kNanosPerSecond = 1e9;
// A position this close below a bar line is on it (the rounding of the position's last bit).
constexpr double kBarLineSlack = 1e-9;

// The denominator takes the low 8 bits, which hold the largest valid one, 32; 3/4 packs to 3 * 256
// + 4 = 772.
std::uint32_t packedMeter(int numerator, int denominator) {
    return static_cast<std::uint32_t>(numerator) << 8 | static_cast<std::uint32_t>(denominator);
}

} // namespace

bool validTempo(double bpm) {
    // NaN fails both comparisons and so is refused.
    return bpm >= kSlowestTempo && bpm <= kFastestTempo;
}

bool validTimeSignature(int numerator, int denominator) {
    if (numerator < 1 || numerator > kMostBeatsPerBar)
        return false;
    for (int d = 1; d <= kShortestBeat; d *= 2)
        if (denominator == d)
            return true;
    return false;
}

bool validTempoSetting(const TempoSetting& setting) {
    return validTempo(setting.bpm) && validTimeSignature(setting.numerator, setting.denominator);
}

std::uint32_t tempoThousandths(double bpm) {
    const double kept =
        bpm < kSlowestTempo ? kSlowestTempo : (bpm > kFastestTempo ? kFastestTempo : bpm);
    // Rounded, not truncated: a product just under a whole thousandth would otherwise lose one.
    return static_cast<std::uint32_t>(std::lround(kept * 1000.0));
}

void TransportPosition::start(double sampleRate, double startNanos, const TempoSetting& setting) {
    // The rate is a divisor later, so it must not be zero.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 44100.0;
    startNanos_ = startNanos;
    sample_ = segmentSample_ = 0;
    segmentPpq_ = meterPpq_ = 0.0;
    bpm_ = setting.bpm;
    numerator_ = setting.numerator;
    denominator_ = setting.denominator;
    playing_ = true;
    changed_ = true;
}

double TransportPosition::ppqPosition() const {
    if (!playing_)
        return segmentPpq_;
    const double frames = static_cast<double>(sample_ - segmentSample_);
    // At 120 BPM and 48000 Hz, 24000 frames give 24000 * 120 / (60 * 48000) = 1 quarter note.
    return segmentPpq_ + frames * bpm_ / (60.0 * sampleRate_);
}

double TransportPosition::barStart() const {
    const double bar = quartersPerBar();
    const double bars = std::floor((ppqPosition() - meterPpq_) / bar + kBarLineSlack);
    return meterPpq_ + bars * bar;
}

void TransportPosition::setTempo(double bpm) {
    // Called at each block, so an unchanged tempo must not start a segment or set the changed
    // mark.
    if (bpm == bpm_)
        return;
    // Read before the segment's start and the tempo change, as ppqPosition uses both.
    segmentPpq_ = ppqPosition();
    segmentSample_ = sample_;
    bpm_ = bpm;
    changed_ = true;
}

void TransportPosition::setTimeSignature(int numerator, int denominator) {
    if (numerator == numerator_ && denominator == denominator_)
        return;
    // Found with the old meter still in place. Going from 4/4 to 3/4 at position 6 anchors the
    // grid at 4, so the next bar line is 7.
    meterPpq_ = barStart();
    numerator_ = numerator;
    denominator_ = denominator;
    changed_ = true;
}

void TransportPosition::moveTo(double ppq) {
    segmentPpq_ = ppq;
    segmentSample_ = sample_;
    // The bar grid starts again at the new position's bar line of the meter in force.
    meterPpq_ = 0.0;
    changed_ = true;
}

void TransportPosition::setPlaying(bool playing) {
    if (playing == playing_)
        return;
    // Read under the old play state: stopping keeps the position reached, starting goes on from
    // the one kept.
    segmentPpq_ = ppqPosition();
    segmentSample_ = sample_;
    playing_ = playing;
    changed_ = true;
}

void TransportPosition::advance(std::int64_t frames) {
    sample_ += frames > 0 ? frames : 0;
    // While stopped the sample count still runs; the segment's start follows it, so those frames
    // never count as music.
    if (!playing_)
        segmentSample_ = sample_;
    changed_ = false;
}

void TransportPosition::resyncTo(std::int64_t sample) {
    segmentPpq_ = ppqPosition();
    // Shifts the start time against the jump, so the system time in the record stays put: 480
    // samples forward at 48000 Hz move it back 10 ms.
    startNanos_ -= static_cast<double>(sample - sample_) * kNanosPerSecond / sampleRate_;
    sample_ = segmentSample_ = sample;
    changed_ = true;
}

VstTimeInfo TransportPosition::record(bool tempoOn) const {
    VstTimeInfo info = {};
    info.samplePos = static_cast<double>(sample_);
    info.sampleRate = sampleRate_;
    info.tempo = kOpeningTempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    if (!tempoOn)
        return info;
    info.nanoSeconds = startNanos_ + static_cast<double>(sample_) * kNanosPerSecond / sampleRate_;
    info.ppqPos = ppqPosition();
    info.tempo = bpm_;
    info.barStartPos = barStart();
    info.timeSigNumerator = numerator_;
    info.timeSigDenominator = denominator_;
    info.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                 kVstTimeSigValid | (playing_ ? kVstTransportPlaying : 0) |
                 (changed_ ? kVstTransportChanged : 0);
    return info;
}

TempoSetting requestedTempo(const TransportRequests& requests) {
    const std::uint32_t meter = requests.meter.load(std::memory_order_relaxed);
    return {requests.tempo.load(std::memory_order_relaxed) / 1000.0, static_cast<int>(meter >> 8),
            static_cast<int>(meter & 0xFF)};
}

void requestTempoBpm(TransportRequests& requests, double bpm) {
    requests.tempo.store(tempoThousandths(bpm), std::memory_order_relaxed);
    requests.tempoOn.store(true, std::memory_order_relaxed);
}

void requestTempo(TransportRequests& requests, const TempoSetting& setting) {
    // An invalid meter leaves the one in force, while the tempo is still taken, clamped to its
    // range.
    if (validTimeSignature(setting.numerator, setting.denominator))
        requests.meter.store(packedMeter(setting.numerator, setting.denominator),
                             std::memory_order_relaxed);
    requestTempoBpm(requests, setting.bpm);
}

void prepareTransport(Transport& transport, double sampleRate, double startNanos) {
    // Drops a move left from before, which would shift the first block off position 0.
    transport.requests.moveTo.store(0, std::memory_order_relaxed);
    transport.position.start(sampleRate, startNanos, requestedTempo(transport.requests));
    transport.position.setPlaying(transport.requests.playing.load(std::memory_order_relaxed));
}

void beginTransportBlock(Transport& transport) {
    TransportRequests& requests = transport.requests;
    TransportPosition& position = transport.position;
    const TempoSetting setting = requestedTempo(requests);
    position.setTempo(setting.bpm);
    if (validTimeSignature(setting.numerator, setting.denominator))
        position.setTimeSignature(setting.numerator, setting.denominator);
    // Taken after the meter, since moveTo puts the bar grid back to 0; the other way round, a new
    // meter would be anchored at the old meter's bar line. A request of 17 means 16 sixteenths,
    // position 4.
    if (const std::uint32_t to = requests.moveTo.exchange(0, std::memory_order_relaxed))
        position.moveTo((to - 1) / 4.0);
    position.setPlaying(requests.playing.load(std::memory_order_relaxed));
    transport.time.block = position.record(requests.tempoOn.load(std::memory_order_relaxed));
    transport.time.published.publish(transport.time.block);
}

void endTransportBlock(Transport& transport, std::int64_t frames) {
    transport.position.advance(frames);
}
