// ZarnGain: a stereo gain and balance effect for any chain. Gain in dB (the bottom of its range
// mutes), Pan as a balance that keeps the centre at unity and fades the opposite side.
#include <atomic>
#include <cmath>
#include <new>

#include "plugins/common/PluginEntry.h"
#include "plugins/demo/DemoSupport.h"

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

using Bank = demo::ProgramBank<kNumPrograms, kNumParams>;

struct GainPlugin {
    AEffect effect;
    Bank programs;
    double sampleRate = 44100.0;
    // Set by effMainsChanged; the audio thread takes the settings as they are, without a glide,
    // at the start of its next block.
    std::atomic<bool> resetRequested{true};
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
};

GainPlugin* instanceOf(AEffect* effect) {
    return static_cast<GainPlugin*>(effect->object);
}

void paramName(VstInt32 index, char* text) {
    demo::copyText(text,
                   index == kGain  ? "Gain"
                   : index == kPan ? "Pan"
                                   : "",
                   demo::kParamTextCapacity);
}

void paramLabel(VstInt32 index, char* text) {
    demo::copyText(text, index == kGain ? "dB" : "", demo::kParamTextCapacity);
}

void paramDisplay(const GainPlugin& plugin, VstInt32 index, char* text) {
    if (index == kGain) {
        demo::formatDecibels(text, gainFromValue(plugin.programs.value(kGain)));
    } else if (index == kPan) {
        long position = std::lround(panFromValue(plugin.programs.value(kPan)) * 100.0);
        if (position == 0)
            demo::copyText(text, "C", demo::kParamTextCapacity);
        else
            demo::formatParamText(text, position < 0 ? "L%.0f" : "R%.0f",
                                  static_cast<double>(position < 0 ? -position : position));
    } else {
        demo::copyText(text, "", demo::kParamTextCapacity);
    }
}

// User-interface thread; the host's audio thread also sends effMainsChanged, effSetSampleRate
// and effSetBlockSize when it re-prepares for a longer block. Never blocks.
VstIntPtr VSTCALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* ptr, float opt) {
    GainPlugin* plugin = instanceOf(effect);
    char* text = static_cast<char*>(ptr);
    VstIntPtr result = 0;
    switch (opcode) {
    case effClose:
        delete plugin;
        return 0;
    case effSetProgram:
        plugin->programs.select(static_cast<int>(value));
        return 0;
    case effGetProgram:
        return plugin->programs.current();
    case effSetProgramName:
        if (text != nullptr)
            plugin->programs.rename(plugin->programs.current(), text);
        return 0;
    case effGetProgramName:
        demo::copyText(text, plugin->programs.name(plugin->programs.current()),
                       demo::kProgramNameCapacity);
        return 0;
    case demo::effGetProgramNameIndexed:
        demo::copyText(text, plugin->programs.name(index), demo::kProgramNameCapacity);
        return Bank::validProgram(index) ? 1 : 0;
    case effGetParamName:
        paramName(index, text);
        return 0;
    case effGetParamLabel:
        paramLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr)
            paramDisplay(*plugin, index, text);
        return 0;
    case effSetSampleRate:
        plugin->sampleRate = demo::sampleRateFrom(value, opt, plugin->sampleRate);
        plugin->resetRequested.store(true);
        return 0;
    case effMainsChanged:
        if (value != 0)
            plugin->resetRequested.store(true);
        return 0;
    default:
        if (demo::answerCommonRequest(opcode, ptr, "ZarnGain", demo::kPlugCategEffect, result))
            return result;
        return 0;
    }
}

// Any thread (the host's MIDI thread maps control changes here); lock-free.
void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
    instanceOf(effect)->programs.setValue(index, value);
}

// Any thread; lock-free.
float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index) {
    return instanceOf(effect)->programs.value(index);
}

// Audio thread; never allocates. Each frame reads both inputs before writing, so the host may
// hand the same buffers as inputs and outputs.
template <bool Accumulate>
void render(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
    GainPlugin* plugin = instanceOf(effect);
    if (plugin->resetRequested.exchange(false))
        plugin->snapGains();
    const float targetLeft = plugin->targetLeft();
    const float targetRight = plugin->targetRight();
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    for (VstInt32 i = 0; i < frames; ++i) {
        const float left = inLeft[i] * plugin->leftGain.next(targetLeft);
        const float right = inRight[i] * plugin->rightGain.next(targetRight);
        if (Accumulate) {
            outLeft[i] += left;
            outRight[i] += right;
        } else {
            outLeft[i] = left;
            outRight[i] = right;
        }
    }
}

void VSTCALLBACK processReplacing(AEffect* effect, float** inputs, float** outputs,
                                  VstInt32 frames) {
    render<false>(effect, inputs, outputs, frames);
}

void VSTCALLBACK processAccumulating(AEffect* effect, float** inputs, float** outputs,
                                     VstInt32 frames) {
    render<true>(effect, inputs, outputs, frames);
}

} // namespace

// Called by the host's loader, once per instance; allocates the instance.
extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback) {
    GainPlugin* plugin = new (std::nothrow) GainPlugin();
    if (plugin == nullptr)
        return nullptr;
    AEffect& effect = plugin->effect;
    std::memset(&effect, 0, sizeof effect);
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatch;
    effect.process = processAccumulating;
    effect.processReplacing = processReplacing;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numPrograms = kNumPrograms;
    effect.numParams = kNumParams;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = effFlagsCanReplacing;
    effect.object = plugin;
    effect.uniqueID = fourCharacters('Z', 'G', 'a', 'n');
    effect.version = 1000;

    plugin->programs.rename(0, "Unity");
    plugin->programs.setProgramValue(0, kGain, kUnityGainValue);
    plugin->programs.setProgramValue(0, kPan, 0.5f);
    return &effect;
}
