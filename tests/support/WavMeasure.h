// Measurements of a recorded WAV for the tests that play the rack through the virtual ASIO
// driver: the level, the frequency and the level of one tone of a channel over a stretch, and
// the longest silence inside a channel's sound.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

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

// The amplitude of the tone at `hz` in a Hann-windowed stretch (Goertzel): a sine of
// amplitude a gives about a, tones further than two bins away next to nothing.
inline double toneLevel(const zva::WavData& wav, int channel, long from, long to, double hz) {
    const double pi = 3.141592653589793;
    const long n = to - from;
    if (n < 2)
        return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * pi * hz / wav.sampleRate);
    double previous = 0.0, before = 0.0, windowSum = 0.0;
    for (long i = 0; i < n; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n - 1));
        windowSum += w;
        const double s = w * wav.at(from + i, channel) + coefficient * previous - before;
        before = previous;
        previous = s;
    }
    const double power = previous * previous + before * before - coefficient * previous * before;
    return 2.0 * std::sqrt(power > 0.0 ? power : 0.0) / windowSum;
}

// A stretch of frames: [from, to).
struct Part {
    long from, to;
};

// The stretches where a channel is louder than a twentieth of its loudest 10 ms.
inline std::vector<Part> soundingStretches(const zva::WavData& wav, int channel) {
    const long window = static_cast<long>(wav.sampleRate / 100);
    std::vector<double> levels;
    double loudest = 0;
    for (long at = 0; at + window <= wav.frames(); at += window) {
        levels.push_back(rms(wav, channel, at, at + window));
        loudest = std::max(loudest, levels.back());
    }
    std::vector<Part> stretches;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const bool sounding = loudest > 0 && levels[i] > loudest / 20;
        const long at = static_cast<long>(i) * window;
        if (sounding && (stretches.empty() || stretches.back().to != at))
            stretches.push_back({at, at + window});
        else if (sounding)
            stretches.back().to = at + window;
    }
    return stretches;
}

// The held part of a ZarnSynth note that sounded over `stretch` (its programs release in
// 400 ms): from 200 ms after it starts sounding, past the attack and decay, to 500 ms, and
// never into the release, which a busy machine playing fewer buffers than the note's
// wall-clock time brings forward. The stretch ends 26 dB down, about 130 ms into the
// release, so the held part stops 200 ms before the stretch's end.
inline Part heldPart(const zva::WavData& wav, const Part& stretch) {
    const auto frames = [&](double seconds) { return static_cast<long>(seconds * wav.sampleRate); };
    return {stretch.from + frames(0.2),
            std::min(stretch.from + frames(0.5), stretch.to - frames(0.2))};
}

// The longest run of exact silence between the first and the last sound of a channel.
inline long longestGap(const zva::WavData& wav, int channel) {
    long first = -1, last = -1;
    for (long f = 0; f < wav.frames(); ++f)
        if (wav.at(f, channel) != 0.0f) {
            if (first < 0)
                first = f;
            last = f;
        }
    long longest = 0, run = 0;
    for (long f = first; f >= 0 && f <= last; ++f) {
        run = wav.at(f, channel) == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace wav_measure
