// What the virtual driver delivers on its input channels: a sine per channel, silence, or a
// WAV file played in a loop.
#include "drivers/virtual/InputSignal.h"

#include <cmath>

namespace zva {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

void InputSignal::prepare(const DriverConfig& config, long channels, double sampleRate,
                          std::string& error) {
    source_ = config.inputSource;
    level_ = config.sineLevel;
    // One slot per driver input channel, whether or not the host asked for a buffer on it, so
    // render can index by channel number.
    phase_.assign(static_cast<size_t>(channels), 0.0);
    increment_.assign(static_cast<size_t>(channels), 0.0);
    // Radians per frame: 441 Hz at a 44100 Hz clock gives 2 pi / 100, a full cycle every 100
    // frames.
    for (long c = 0; c < channels; ++c)
        increment_[static_cast<size_t>(c)] = kTwoPi * config.sineFrequency(c) / sampleRate;
    wav_ = WavData();
    wavFrame_ = 0;
    // A file without frames falls back to silence like an unreadable one, because advance takes a
    // remainder by the frame count.
    if (source_ == InputSource::Wav &&
        (!readWav(config.inputWavPath, wav_, error) || wav_.frames() == 0)) {
        if (error.empty())
            error = "the input WAV file holds no frames";
        source_ = InputSource::Silence;
    }
}

void InputSignal::render(long channel, double* out, long frames) {
    switch (source_) {
    case InputSource::Sine: {
        // The stored phase is only read here; advance moves it once per block, so the order in
        // which channels are rendered does not matter.
        const double start = phase_[static_cast<size_t>(channel)];
        const double step = increment_[static_cast<size_t>(channel)];
        for (long n = 0; n < frames; ++n)
            out[n] = level_ * std::sin(start + step * static_cast<double>(n));
        break;
    }
    case InputSource::Wav: {
        // With a two-channel file, driver channel 3 takes file channel 3 % 2 = 1.
        const int fileChannel = static_cast<int>(channel % wav_.channels);
        long frame = wavFrame_;
        const long length = wav_.frames();
        for (long n = 0; n < frames; ++n) {
            out[n] = wav_.at(frame, fileChannel);
            if (++frame == length)
                frame = 0;
        }
        break;
    }
    default:
        for (long n = 0; n < frames; ++n)
            out[n] = 0.0;
        break;
    }
}

void InputSignal::advance(long frames) {
    // Wrapping to one turn keeps the phase small, so sin does not lose precision over a long run.
    for (size_t c = 0; c < phase_.size(); ++c)
        phase_[c] = std::fmod(phase_[c] + increment_[c] * static_cast<double>(frames), kTwoPi);
    // A block may be longer than the file: position 200 plus 512 frames in a 300-frame file gives
    // 712 % 300 = 112.
    if (source_ == InputSource::Wav)
        wavFrame_ = static_cast<long>((wavFrame_ + frames) % wav_.frames());
}

void InputSignal::release() {
    source_ = InputSource::Silence;
    std::vector<double>().swap(phase_);
    std::vector<double>().swap(increment_);
    wav_ = WavData();
    wavFrame_ = 0;
}

} // namespace zva
