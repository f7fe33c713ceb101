// The rack's tempo, meter and musical position: the setting the user-interface and MIDI threads
// ask for, the position the driver's thread runs with the audio, and the time record each block
// hands the plug-ins (see host/RackTime.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "host/RackTime.h"
#include "host/vst2.h"

constexpr double kSlowestTempo = 20.0;
constexpr double kFastestTempo = 999.0;
constexpr int kMostBeatsPerBar = 99;
constexpr int kShortestBeat = 32; // the largest denominator of a time signature
constexpr double kOpeningTempo = 120.0;

// A tempo and a time signature. Valid: 20-999 BPM, numerator 1-99, denominator 1, 2, 4, 8, 16
// or 32.
struct TempoSetting {
    double bpm = kOpeningTempo;
    int numerator = 4;
    int denominator = 4;

    bool operator==(const TempoSetting& o) const {
        return bpm == o.bpm && numerator == o.numerator && denominator == o.denominator;
    }
    bool operator!=(const TempoSetting& o) const { return !(*this == o); }
};
bool validTempo(double bpm);
bool validTimeSignature(int numerator, int denominator);
bool validTempoSetting(const TempoSetting& setting);
// The tempo as the rack carries it between threads: thousandths of a BPM, within 20-999.
std::uint32_t tempoThousandths(double bpm);

// The position arithmetic, driver's thread only (the user-interface thread sets it up while no
// block runs). The sample position is a whole count of frames; the musical position is worked
// out from the start of the tempo in force (its first sample and its position), never summed
// block by block, so an hour of blocks lands exactly where the tempo puts it.
class TransportPosition {
  public:
    // Position 0 at sample 0, playing, at the setting; `startNanos` is the system time of the
    // first frame. The first block's record says the transport changed.
    void start(double sampleRate, double startNanos, const TempoSetting& setting);
    // From the current frame on; the musical position goes on from where it stands.
    void setTempo(double bpm);
    // From the start of the current bar on.
    void setTimeSignature(int numerator, int denominator);
    // The musical position jumps to `ppq` (quarter notes) at the current frame.
    void moveTo(double ppq);
    void setPlaying(bool playing);
    // The block of `frames` frames has played.
    void advance(std::int64_t frames);
    // The driver's clock was resynchronised: the sample position is the driver's `sample` from
    // the current frame on; the musical position and the system time go on from where they
    // stand, and the block's record says the transport changed.
    void resyncTo(std::int64_t sample);

    std::int64_t samplePosition() const { return sample_; }
    double ppqPosition() const;
    double barStart() const;
    double tempo() const { return bpm_; }
    int numerator() const { return numerator_; }
    int denominator() const { return denominator_; }
    bool playing() const { return playing_; }
    // The record of the block that starts at the current frame. Without `tempoOn` it is the
    // record of a rack with no tempo: the sample position and rate, 120 BPM, 4/4, no flag.
    VstTimeInfo record(bool tempoOn) const;

  private:
    double quartersPerBar() const { return numerator_ * 4.0 / denominator_; }

    double sampleRate_ = 44100.0;
    double startNanos_ = 0.0;
    std::int64_t sample_ = 0;
    // The tempo in force since this frame, at this musical position.
    std::int64_t segmentSample_ = 0;
    double segmentPpq_ = 0.0;
    double bpm_ = kOpeningTempo;
    // The time signature in force since this bar line.
    double meterPpq_ = 0.0;
    int numerator_ = 4;
    int denominator_ = 4;
    bool playing_ = true;
    bool changed_ = true;
};

// What the other threads ask of the transport; the driver's thread takes it at the next block's
// start. Each field is one atomic value: the latest store wins.
struct TransportRequests {
    // The rack has a tempo (set by hand, by a setup, a scene, tap or clock). Without one the
    // plug-ins get the record of a rack with no tempo.
    std::atomic<bool> tempoOn{false};
    // The tempo in thousandths of a BPM (tempoThousandths) and the meter (numerator << 8 |
    // denominator): written by the user-interface thread (the tempo window, a scene, a setup)
    // and the MIDI thread (tap, clock).
    std::atomic<std::uint32_t> tempo{120000};
    std::atomic<std::uint32_t> meter{4u << 8 | 4u};
    // MIDI thread (clock start, stop, continue): whether the transport plays.
    std::atomic<bool> playing{true};
    // MIDI thread (clock start, song position): 1 + the position to move to, in sixteenth
    // notes; 0 for none. The driver's thread takes it with an exchange.
    std::atomic<std::uint32_t> moveTo{0};
};

// One per rack (a RackState member).
struct Transport {
    TransportRequests requests;
    // Driver's thread alone while audio runs; set up by prepareTransport before it starts.
    TransportPosition position;
    // The record the slots hand their plug-ins.
    RackTime time;
};

// UI thread, any thread: the setting the requests hold now.
TempoSetting requestedTempo(const TransportRequests& requests);
// UI or MIDI thread: asks for the setting (and turns the tempo on). Never allocates, locks or
// blocks.
void requestTempo(TransportRequests& requests, const TempoSetting& setting);
void requestTempoBpm(TransportRequests& requests, double bpm);

// UI thread at audio start, before the driver can call: position 0 at the requested setting.
void prepareTransport(Transport& transport, double sampleRate, double startNanos);
// Driver's thread at a block's start: takes the requests and writes and publishes the block's
// record. Never allocates, locks or makes a system call.
void beginTransportBlock(Transport& transport);
// Driver's thread at a block's end: the block's frames have played.
void endTransportBlock(Transport& transport, std::int64_t frames);
