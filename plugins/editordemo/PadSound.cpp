// ZarnPad's sound: a resonant low-pass filter (a trapezoidal state-variable filter) followed by
// a tremolo, and what each parameter means and shows.
#include <cmath>
#include <cstdio>

#include "plugins/editordemo/PadState.h"

namespace pad {

namespace {

// Turns the four 0..1 parameters into units, texts and sound. setValue and valueOf are the guarded
// way to the atomics; the conversions serve both formatDisplay and processBlock, so what is shown
// matches what is heard, save for the cutoff limit at low sample rates. processBlock carries the
// filter memory and tremolo phase from block to block in Voice.
constexpr double kPi = 3.14159265358979323846;
constexpr int kTextBytes = 9; // 8 characters and the NUL, the interface's convention

void copyText(char* destination, const char* source) {
    int n = 0;
    for (; n < kTextBytes - 1 && source[n] != '\0'; ++n)
        destination[n] = source[n];
    destination[n] = '\0';
}

} // namespace

// An unknown parameter is ignored. Relaxed order is enough because each value stands alone.
void setValue(PadState& state, int param, float value) {
    if (param < 0 || param >= kParamCount)
        return;
    if (!(value >= 0.0f)) // also NaN
        value = 0.0f;
    if (value > 1.0f)
        value = 1.0f;
    state.values[param].store(value, std::memory_order_relaxed);
}

float valueOf(const PadState& state, int param) {
    if (param < 0 || param >= kParamCount)
        return 0.0f;
    return state.values[param].load(std::memory_order_relaxed);
}

// Equal knob steps multiply the frequency: 0 gives 20 Hz, 0.5 about 632 Hz and 1 gives 20000 Hz.
double cutoffHz(float value) {
    return 20.0 * std::pow(1000.0, static_cast<double>(value));
}
// Runs from 0.5 to 10 and never reaches zero, so processBlock can divide by it.
double resonanceQ(float value) {
    return 0.5 + 9.5 * static_cast<double>(value);
}
double rateHz(float value) {
    return 0.1 * std::pow(100.0, static_cast<double>(value));
}

const char* paramName(int param) {
    static const char* const names[kParamCount] = {"Cutoff", "Reso", "Rate", "Depth"};
    return param >= 0 && param < kParamCount ? names[param] : "";
}

const char* paramLabel(int param) {
    static const char* const labels[kParamCount] = {"Hz", "Q", "Hz", "%"};
    return param >= 0 && param < kParamCount ? labels[param] : "";
}

// The target needs room for 9 bytes; an unknown parameter gives an empty text.
void formatDisplay(const PadState& state, int param, char* text) {
    char buffer[32] = "";
    const float v = valueOf(state, param);
    switch (param) {
    case kCutoff:
        std::snprintf(buffer, sizeof buffer, "%.0f", cutoffHz(v));
        break;
    case kResonance:
        std::snprintf(buffer, sizeof buffer, "%.2f", resonanceQ(v));
        break;
    case kRate:
        std::snprintf(buffer, sizeof buffer, "%.2f", rateHz(v));
        break;
    case kDepth:
        std::snprintf(buffer, sizeof buffer, "%.0f", 100.0 * static_cast<double>(v));
        break;
    default:
        break;
    }
    copyText(text, buffer);
}

void processBlock(PadState& state, float** inputs, float** outputs, VstInt32 frames,
                  bool accumulate) {
    const double rate = state.sampleRate;
    double cutoff = cutoffHz(valueOf(state, kCutoff));
    // The tangent below grows without bound towards half the sample rate, so the cutoff stops
    // short of it: at 8000 Hz the limit is 3600 Hz.
    if (cutoff > 0.45 * rate)
        cutoff = 0.45 * rate;
    const double g = std::tan(kPi * cutoff / rate);
    const double k = 1.0 / resonanceQ(valueOf(state, kResonance));
    const float a1 = static_cast<float>(1.0 / (1.0 + g * (g + k)));
    const float a2 = static_cast<float>(g) * a1;
    const float a3 = static_cast<float>(g) * a2;
    const double phaseStep = rateHz(valueOf(state, kRate)) / rate;
    const float depth = valueOf(state, kDepth);

    Voice& voice = state.voice;
    double phase = voice.phase;
    for (int c = 0; c < 2; ++c) {
        float ic1 = voice.band[c];
        float ic2 = voice.low[c];
        // Each channel starts from the same stored phase, so left and right swell together; the
        // phase is stored once, after both.
        phase = voice.phase;
        for (VstInt32 n = 0; n < frames; ++n) {
            const float v0 = inputs[c][n];
            const float v3 = v0 - ic2;
            const float v1 = a1 * ic1 + a2 * v3;
            const float v2 = ic2 + a2 * ic1 + a3 * v3;
            // The trapezoidal rule: the new memory is twice the output minus the old memory. v1 is
            // the band-pass and v2 the low-pass output.
            ic1 = 2.0f * v1 - ic1;
            ic2 = 2.0f * v2 - ic2;
            // The gain is 1 at phase 0 and falls to 1 - depth at phase 0.5, so it never exceeds 1;
            // a depth of 0.5 dips to half.
            const float tremolo =
                1.0f - depth * 0.5f * (1.0f - static_cast<float>(std::cos(2.0 * kPi * phase)));
            phase += phaseStep;
            // One subtraction is enough: the step is at most 10 Hz / 8000 Hz = 0.00125.
            if (phase >= 1.0)
                phase -= 1.0;
            const float out = v2 * tremolo;
            outputs[c][n] = accumulate ? outputs[c][n] + out : out;
        }
        // A denormal or runaway state must not stay in the filter for good.
        voice.band[c] = std::isfinite(ic1) ? ic1 : 0.0f;
        voice.low[c] = std::isfinite(ic2) ? ic2 : 0.0f;
    }
    voice.phase = phase;
}

} // namespace pad
