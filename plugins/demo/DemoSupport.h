// What the demo plug-ins share: a bank of named programs whose values any thread may read, the
// text conventions of the VST 2 name/label/display buffers, and a click-free gain smoother.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/vst2.h"

namespace demo {

// Parameter names, labels and displays: 8 characters and the NUL, as hosts expect (they give
// more room, but some give no more than that).
constexpr std::size_t kParamTextCapacity = 9;
// Program names: 24 characters and the NUL.
constexpr std::size_t kProgramNameCapacity = 25;
// Effect, product and vendor strings: 32 characters and the NUL.
constexpr std::size_t kProductTextCapacity = 33;

// Plug-in categories of the interface that the demo plug-ins answer to effGetPlugCategory.
constexpr VstIntPtr kPlugCategEffect = 1;
constexpr VstIntPtr kPlugCategSynth = 2;
// The indexed program name request of the interface, for hosts that list programs without
// selecting each one.
constexpr VstInt32 effGetProgramNameIndexed = 29;

// Copies at most capacity - 1 characters and always terminates; a null source gives "".
inline void copyText(char* destination, const char* source, std::size_t capacity) {
    if (destination == nullptr || capacity == 0)
        return;
    std::size_t n = 0;
    if (source != nullptr)
        while (n + 1 < capacity && source[n] != '\0') {
            destination[n] = source[n];
            ++n;
        }
    destination[n] = '\0';
}

// A number as parameter text, cut to the convention's 8 characters.
inline void formatParamText(char* destination, const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    copyText(destination, text, kParamTextCapacity);
}

inline void formatDecibels(char* destination, double gain) {
    if (gain <= 0.0)
        copyText(destination, "-inf", kParamTextCapacity);
    else
        formatParamText(destination, "%.1f", 20.0 * std::log10(gain));
}

// Parameter values of the interface lie in 0..1; anything else a host sends is brought there.
// `count` zeroed floats, or null when there is no memory for them. Not an array new-expression:
// its length check throws, which links the exception support the plug-ins keep out (see
// plugins/common/PluginHeap.cpp).
inline std::unique_ptr<float[]> zeroedFloats(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(float))
        return nullptr;
    auto* floats = static_cast<float*>(::operator new[](count * sizeof(float), std::nothrow));
    if (floats)
        std::memset(floats, 0, count * sizeof(float));
    return std::unique_ptr<float[]>(floats);
}

inline float clampUnit(float value) {
    if (!(value >= 0.0f)) // also catches NaN
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// The rate effSetSampleRate announces: opt carries it, value may (0 when sent at open). Rates
// outside what audio hardware runs at keep the previous one.
inline double sampleRateFrom(VstIntPtr value, float opt, double previous) {
    double rate = opt > 0.0f ? static_cast<double>(opt) : static_cast<double>(value);
    if (!(rate >= 8000.0 && rate <= 384000.0))
        return previous;
    return rate;
}

// The programs of a plug-in: names, and the parameter values of each. The current program's
// values are the live parameters.
template <int Programs, int Params> class ProgramBank {
  public:
    static constexpr int kPrograms = Programs;
    static constexpr int kParams = Params;

    ProgramBank() {
        for (int p = 0; p < Programs; ++p) {
            names_[p][0] = '\0';
            for (int i = 0; i < Params; ++i)
                values_[p][i].store(0.0f, std::memory_order_relaxed);
        }
    }

    // Any thread (audio, MIDI, user interface); lock-free, never allocates.
    int current() const { return current_.load(std::memory_order_relaxed); }
    // Any thread; lock-free. A value of the current program.
    float value(int param) const { return programValue(current(), param); }
    // Any thread; lock-free. Sets a value of the current program.
    void setValue(int param, float value) { setProgramValue(current(), param, value); }

    // Any thread; lock-free.
    float programValue(int program, int param) const {
        if (!validProgram(program) || !validParam(param))
            return 0.0f;
        return values_[program][param].load(std::memory_order_relaxed);
    }
    // Any thread; lock-free.
    void setProgramValue(int program, int param, float value) {
        if (validProgram(program) && validParam(param))
            values_[program][param].store(clampUnit(value), std::memory_order_relaxed);
    }

    // Any thread (the host's user-interface thread; the synth's audio thread on a MIDI program
    // change); lock-free.
    bool select(int program) {
        if (!validProgram(program))
            return false;
        current_.store(program, std::memory_order_relaxed);
        return true;
    }

    // User-interface thread only: names are never touched by the audio path.
    const char* name(int program) const { return validProgram(program) ? names_[program] : ""; }
    void rename(int program, const char* text) {
        if (validProgram(program))
            copyText(names_[program], text, kProgramNameCapacity);
    }

    static bool validProgram(int program) { return program >= 0 && program < Programs; }
    static bool validParam(int param) { return param >= 0 && param < Params; }

  private:
    std::atomic<int> current_{0};
    std::atomic<float> values_[Programs][Params];
    char names_[Programs][kProgramNameCapacity];
};

// A gain that follows its target over a few milliseconds so that moving a control does not
// click. Audio thread only; never allocates.
class SmoothedValue {
  public:
    void setSampleRate(double rate) {
        coefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (kTimeConstantSeconds * rate)));
    }
    void reset(float target) { current_ = target; }
    float next(float target) {
        current_ += (target - current_) * coefficient_;
        if (std::fabs(target - current_) < 1e-6f)
            current_ = target;
        return current_;
    }

  private:
    static constexpr double kTimeConstantSeconds = 0.005;
    float current_ = 0.0f;
    float coefficient_ = 0.1f;
};

// Answers the informational requests every demo plug-in shares. Returns true when it answered.
// User-interface thread.
inline bool answerCommonRequest(VstInt32 opcode, void* ptr, const char* productName,
                                VstIntPtr category, VstIntPtr& result) {
    switch (opcode) {
    case effGetEffectName:
    case effGetProductString:
        copyText(static_cast<char*>(ptr), productName, kProductTextCapacity);
        result = 1;
        return true;
    case effGetVendorString:
        copyText(static_cast<char*>(ptr), "Zarn", kProductTextCapacity);
        result = 1;
        return true;
    case effGetVendorVersion:
        result = 1000;
        return true;
    case effGetVstVersion:
        result = 2400;
        return true;
    case effGetPlugCategory:
        result = category;
        return true;
    default:
        return false;
    }
}

} // namespace demo
