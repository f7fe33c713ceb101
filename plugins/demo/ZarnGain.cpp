// ZarnGain: a stereo gain and balance effect for any chain. Gain in dB (the bottom of its range
// mutes), Pan as a balance that keeps the centre at unity and fades the opposite side.
#include <cmath>

#include "plugins/common/PluginEntry.h"
#include "plugins/demo/DemoEffect.h"

namespace {

enum Param { kGain, kPan, kNumParams };
constexpr int kNumPrograms = 1;
constexpr double kMinDecibels = -48.0;
constexpr double kMaxDecibels = 12.0;
constexpr float kUnityGainValue = 0.8f; // -48 + 60 * 0.8 = 0 dB

double gainFromValue(float value) {
    if (value <= 0.0f)
        return 0.0;
    return std::pow(10.0, (kMinDecibels + (kMaxDecibels - kMinDecibels) * value) / 20.0);
}

// -1 (hard left) .. 0 (centre) .. 1 (hard right).
double panFromValue(float value) {
    return 2.0 * value - 1.0;
}
double leftBalance(double pan) {
    return pan > 0.0 ? 1.0 - pan : 1.0;
}
double rightBalance(double pan) {
    return pan < 0.0 ? 1.0 + pan : 1.0;
}

struct GainPlugin : demo::DemoEffect<GainPlugin, kNumPrograms, kNumParams> {
    static constexpr const char* kProductName = "ZarnGain";
    static constexpr VstIntPtr kCategory = demo::kPlugCategEffect;
    static constexpr const char* kParamNames[kNumParams] = {"Gain", "Pan"};
    static constexpr const char* kParamLabels[kNumParams] = {"dB", ""};

    demo::SmoothedValue leftGain; // audio thread only, as is rightGain
    demo::SmoothedValue rightGain;

    float targetLeft() const {
        return static_cast<float>(gainFromValue(programs.value(kGain)) *
                                  leftBalance(panFromValue(programs.value(kPan))));
    }
    float targetRight() const {
        return static_cast<float>(gainFromValue(programs.value(kGain)) *
                                  rightBalance(panFromValue(programs.value(kPan))));
    }
    void snapGains() {
        leftGain.setSampleRate(sampleRate);
        rightGain.setSampleRate(sampleRate);
        leftGain.reset(targetLeft());
        rightGain.reset(targetRight());
    }

    void paramDisplay(VstInt32 index, char* text) const {
        if (index == kGain) {
            demo::formatDecibels(text, gainFromValue(programs.value(kGain)));
        } else if (index == kPan) {
            long position = std::lround(panFromValue(programs.value(kPan)) * 100.0);
            if (position == 0)
                demo::copyText(text, "C", demo::kParamTextCapacity);
            else
                demo::formatParamText(text, position < 0 ? "L%.0f" : "R%.0f",
                                      static_cast<double>(position < 0 ? -position : position));
        } else {
            demo::copyText(text, "", demo::kParamTextCapacity);
        }
    }

    // Audio thread; never allocates. Each frame reads both inputs before writing, so the host
    // may hand the same buffers as inputs and outputs.
    template <bool Accumulate> void render(float** inputs, float** outputs, VstInt32 frames) {
        if (resetRequested.exchange(false))
            snapGains();
        const float leftTarget = targetLeft();
        const float rightTarget = targetRight();
        const float* inLeft = inputs[0];
        const float* inRight = inputs[1];
        float* outLeft = outputs[0];
        float* outRight = outputs[1];
        for (VstInt32 i = 0; i < frames; ++i) {
            const float left = inLeft[i] * leftGain.next(leftTarget);
            const float right = inRight[i] * rightGain.next(rightTarget);
            if (Accumulate) {
                outLeft[i] += left;
                outRight[i] += right;
            } else {
                outLeft[i] = left;
                outRight[i] = right;
            }
        }
    }
};

} // namespace

// Called by the host's loader, once per instance; allocates the instance.
extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback) {
    GainPlugin* plugin =
        GainPlugin::create(fourCharacters('Z', 'G', 'a', 'n'), 2, effFlagsCanReplacing);
    if (plugin == nullptr)
        return nullptr;
    plugin->programs.rename(0, "Unity");
    plugin->programs.setProgramValue(0, kGain, kUnityGainValue);
    plugin->programs.setProgramValue(0, kPan, 0.5f);
    return &plugin->effect;
}
