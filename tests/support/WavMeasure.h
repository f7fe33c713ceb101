// Measurements of a recorded WAV for the tests that play the rack through the virtual ASIO
// driver: the level and the frequency of one channel over a stretch of frames.
#pragma once

#include <cmath>

#include "drivers/virtual/WavFile.h"

namespace wav_measure {

inline double rms(const zva::WavData& wav, int channel, long from, long to) {
    double sum = 0;
    for (long n = from; n < to; ++n)
        sum += static_cast<double>(wav.at(n, channel)) * wav.at(n, channel);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// From the upward zero crossings, interpolated between frames.
inline double frequency(const zva::WavData& wav, int channel, long from, long to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (long n = from + 1; n < to; ++n) {
        const double a = wav.at(n - 1, channel), b = wav.at(n, channel);
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(n - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * wav.sampleRate / (last - first) : 0.0;
}

} // namespace wav_measure
