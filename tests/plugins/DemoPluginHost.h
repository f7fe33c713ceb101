// A tiny host for the demo plug-in tests: loads a plug-in library by file, drives its AEffect
// directly (dispatcher, parameters, MIDI events, in-place processing) and measures the sound.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/vst2.h"
#include "support/TestServices.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/Utf8Calls.h"
#else
#include <dlfcn.h>
#endif

namespace demotest {

// The time record the test host answers audioMasterGetTime with (a host without a tempo until a
// test sets one).
inline VstTimeInfo testHostTime = {};

inline VstIntPtr VSTCALLBACK testHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                              float) {
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<VstIntPtr>(&testHostTime);
    return opcode == audioMasterVersion ? 2400 : 0;
}

// One instance of a plug-in; the library stays loaded for the instance's life.
class DemoPlugin {
  public:
    explicit DemoPlugin(const std::string& name) {
        const std::string path = demoPluginPath(name);
#if defined(_WIN32)
        library_ = loadLibraryUtf8(path.c_str());
        void* entry =
            library_
                ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_), "main"))
                : nullptr;
#else
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* entry = library_ ? dlsym(library_, "main") : nullptr;
#endif
        if (entry == nullptr) {
            ADD_FAILURE() << "cannot load " << path;
            return;
        }
        effect = reinterpret_cast<VstPluginEntry>(entry)(testHostCallback);
        if (effect == nullptr || effect->magic != kEffectMagic) {
            ADD_FAILURE() << name << " gave no valid effect";
            effect = nullptr;
            return;
        }
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(effSetBlockSize, 0, 1024);
    }

    ~DemoPlugin() {
        if (effect != nullptr) {
            dispatch(effMainsChanged, 0, 0);
            dispatch(effClose);
        }
#if defined(_WIN32)
        if (library_ != nullptr)
            FreeLibrary(static_cast<HMODULE>(library_));
#else
        if (library_ != nullptr)
            dlclose(library_);
#endif
    }

    DemoPlugin(const DemoPlugin&) = delete;
    DemoPlugin& operator=(const DemoPlugin&) = delete;

    bool loaded() const {
        return effect != nullptr;
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // What the rack does when audio starts.
    void prepare(int sampleRate, int blockSize) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, sampleRate, nullptr, static_cast<float>(sampleRate));
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
    }

    void setParameter(int index, float value) {
        effect->setParameter(effect, index, value);
    }
    float getParameter(int index) {
        return effect->getParameter(effect, index);
    }

    // A text request into a 32-byte buffer, as the rack gives; the plug-in must keep to the
    // 8 characters and the NUL of the convention.
    std::string text(VstInt32 opcode, VstInt32 index) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        const void* end = std::memchr(buffer, '\0', 9);
        EXPECT_NE(end, nullptr) << "text of opcode " << opcode << " index " << index
                                << " is longer than 8 characters";
        for (std::size_t i = 9; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'x') << "wrote past the 9 bytes of the convention";
        return end != nullptr ? std::string(buffer) : std::string();
    }

    std::string programName() {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        dispatch(effGetProgramName, 0, 0, buffer);
        EXPECT_NE(std::memchr(buffer, '\0', 25), nullptr) << "program name over 24 characters";
        buffer[63] = '\0';
        return buffer;
    }

    // Queues a short MIDI message for the next processing call.
    void midi(int status, int data1, int data2, int deltaFrames = 0) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = deltaFrames;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events_.push_back(event);
    }
    void noteOn(int note, int velocity = 127, int deltaFrames = 0) {
        midi(0x90, note, velocity, deltaFrames);
    }
    void noteOff(int note, int deltaFrames = 0) {
        midi(0x80, note, 0, deltaFrames);
    }

    // One block in place (inputs are the outputs, as in the rack), events first.
    void processInPlace(float* left, float* right, int frames) {
        sendEvents();
        float* channels[2] = {left, right};
        effect->processReplacing(effect, channels, channels, frames);
    }

    // Renders frames of a mono or stereo signal in blocks of blockSize; left and right are the
    // inputs on entry and the outputs on return.
    void run(std::vector<float>& left, std::vector<float>& right, int blockSize) {
        const int frames = static_cast<int>(left.size());
        for (int start = 0; start < frames; start += blockSize) {
            const int n = frames - start < blockSize ? frames - start : blockSize;
            processInPlace(left.data() + start, right.data() + start, n);
        }
    }

    // Renders frames of silence input (the synth's output) in blocks of blockSize.
    std::vector<float> render(int frames, int blockSize = 512) {
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f);
        std::vector<float> right(left.size(), 0.0f);
        run(left, right, blockSize);
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i] != right[i]) {
                ADD_FAILURE() << "left and right differ at frame " << i;
                break;
            }
        return left;
    }

    AEffect* effect = nullptr;

  private:
    void sendEvents() {
        if (events_.empty())
            return;
        std::vector<unsigned char> block(sizeof(VstEvents) + events_.size() * sizeof(VstEvent*));
        VstEvents* list = reinterpret_cast<VstEvents*>(block.data());
        list->numEvents = static_cast<VstInt32>(events_.size());
        list->reserved = 0;
        for (std::size_t i = 0; i < events_.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent*>(&events_[i]);
        dispatch(effProcessEvents, 0, 0, list);
        events_.clear();
    }

    void* library_ = nullptr;
    std::vector<VstMidiEvent> events_;
};

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Frequency from the rising zero crossings between from and to, each placed between its two
// samples by linear interpolation.
inline double measuredFrequency(const std::vector<float>& x, std::size_t from, std::size_t to,
                                double sampleRate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

inline std::vector<float> sine(double frequency, double amplitude, int frames, double rate) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(6.283185307179586 * frequency * i / rate));
    return x;
}

} // namespace demotest
