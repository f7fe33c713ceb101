// ZarnDelay: a stereo echo with Time (ms), Feedback and Mix, one delay line per channel. The
// lines are sized for the longest time when the sample rate is set, never on the audio path.
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "plugins/common/PluginEntry.h"
#include "plugins/demo/DemoSupport.h"

namespace {

enum Param { kTime, kFeedback, kMix, kNumParams };
constexpr int kNumPrograms = 4;
constexpr double kMinTimeMs = 1.0;
constexpr double kMaxTimeMs = 2000.0;
constexpr double kMaxFeedback = 0.95;
// A change of Time crossfades from the old tap to the new one over this long, so it neither
// clicks nor bends the pitch of what is already in the line.
constexpr double kTapFadeSeconds = 0.02;

using Bank = demo::ProgramBank<kNumPrograms, kNumParams>;

// Whole milliseconds, so that the echo lands where the display says.
double timeMsFromValue(float value) {
    return std::floor(kMinTimeMs + (kMaxTimeMs - kMinTimeMs) * value + 0.5);
}
float valueFromTimeMs(double ms) {
    return static_cast<float>((ms - kMinTimeMs) / (kMaxTimeMs - kMinTimeMs));
}
float feedbackFromValue(float value) {
    return static_cast<float>(kMaxFeedback * value);
}
float valueFromFeedback(double feedback) {
    return static_cast<float>(feedback / kMaxFeedback);
}

// Recirculating signal this small is dropped, so a fading echo ends in true zeros instead of
// running for minutes in slow denormal arithmetic.
float flushTiny(float sample) {
    return std::fabs(sample) < 1e-30f ? 0.0f : sample;
}

struct DelayPlugin {
    AEffect effect;
    Bank programs;
    double sampleRate = 44100.0;
    // Set by effMainsChanged and effSetSampleRate; the audio thread silences the lines and takes
    // the settings without a glide at the start of its next block.
    std::atomic<bool> resetRequested{true};
    // Audio thread only from here on, except while the lines are sized (see sizeLines).
    std::unique_ptr<float[]> lines[2]; // left, right; capacity frames each
    int capacity = 0;
    int writeIndex = 0;
    int currentDelay = 1; // frames
    int nextDelay = 1;
    int fadePosition = 0; // 0: no crossfade running
    int fadeLength = 1;
    demo::SmoothedValue feedback;
    demo::SmoothedValue mix;

    float tap(int channel, int delay) const {
        int index = writeIndex - delay;
        if (index < 0)
            index += capacity;
        return lines[channel][index];
    }

    // Frames of the current Time setting, kept inside the line.
    int targetDelay() const {
        double frames =
            std::floor(timeMsFromValue(programs.value(kTime)) * sampleRate / 1000.0 + 0.5);
        const int limit = capacity - 1;
        if (frames > limit)
            frames = limit;
        return frames < 1.0 ? 1 : static_cast<int>(frames);
    }

    // User-interface thread (or the audio thread while the host re-prepares, when the rate is
    // unchanged and nothing is allocated). Allocates only when the rate needs another size; a
    // failed allocation keeps the lines it had.
    void sizeLines() {
        const int needed = static_cast<int>(std::ceil(kMaxTimeMs * sampleRate / 1000.0)) + 2;
        if (capacity >= needed && capacity <= 2 * needed)
            return;
        std::unique_ptr<float[]> left(new (std::nothrow) float[static_cast<std::size_t>(needed)]());
        std::unique_ptr<float[]> right(
            new (std::nothrow) float[static_cast<std::size_t>(needed)]());
        if (!left || !right)
            return;
        lines[0] = std::move(left);
        lines[1] = std::move(right);
        capacity = needed;
        writeIndex = 0;
    }

    // Silences the lines and takes the settings as they are. Audio thread; never allocates.
    void restart() {
        for (std::unique_ptr<float[]>& line : lines)
            if (line)
                std::memset(line.get(), 0, sizeof(float) * static_cast<std::size_t>(capacity));
        writeIndex = 0;
        currentDelay = nextDelay = targetDelay();
        fadePosition = 0;
        fadeLength = static_cast<int>(kTapFadeSeconds * sampleRate);
        if (fadeLength < 1)
            fadeLength = 1;
        feedback.setSampleRate(sampleRate);
        mix.setSampleRate(sampleRate);
        feedback.reset(feedbackFromValue(programs.value(kFeedback)));
        mix.reset(programs.value(kMix));
    }
};

DelayPlugin* instanceOf(AEffect* effect) {
    return static_cast<DelayPlugin*>(effect->object);
}

void paramName(VstInt32 index, char* text) {
    static const char* const names[kNumParams] = {"Time", "Feedback", "Mix"};
    demo::copyText(text, Bank::validParam(index) ? names[index] : "", demo::kParamTextCapacity);
}

void paramLabel(VstInt32 index, char* text) {
    static const char* const labels[kNumParams] = {"ms", "%", "%"};
    demo::copyText(text, Bank::validParam(index) ? labels[index] : "", demo::kParamTextCapacity);
}

void paramDisplay(const DelayPlugin& plugin, VstInt32 index, char* text) {
    const float value = plugin.programs.value(index);
    switch (index) {
    case kTime:
        demo::formatParamText(text, "%.0f", timeMsFromValue(value));
        break;
    case kFeedback:
        demo::formatParamText(text, "%.0f", 100.0 * feedbackFromValue(value));
        break;
    case kMix:
        demo::formatParamText(text, "%.0f", 100.0 * value);
        break;
    default:
        demo::copyText(text, "", demo::kParamTextCapacity);
    }
}

// User-interface thread; the host's audio thread also sends effMainsChanged, effSetSampleRate
// and effSetBlockSize when it re-prepares for a longer block (same rate: nothing allocated).
VstIntPtr VSTCALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* ptr, float opt) {
    DelayPlugin* plugin = instanceOf(effect);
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
    case effSetSampleRate: {
        const double rate = demo::sampleRateFrom(value, opt, plugin->sampleRate);
        if (rate != plugin->sampleRate) {
            plugin->sampleRate = rate;
            plugin->sizeLines();
        }
        plugin->resetRequested.store(true);
        return 0;
    }
    case effMainsChanged:
        if (value != 0)
            plugin->resetRequested.store(true);
        return 0;
    default:
        if (demo::answerCommonRequest(opcode, ptr, "ZarnDelay", demo::kPlugCategEffect, result))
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

// Audio thread; never allocates. Works frame by frame, so any block length is safe, and reads
// both inputs of a frame before writing its outputs (the host processes in place).
template <bool Accumulate>
void render(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
    DelayPlugin& plugin = *instanceOf(effect);
    if (plugin.resetRequested.exchange(false))
        plugin.restart();
    if (plugin.capacity < 2) { // no line could be allocated: pass the signal through dry
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] = Accumulate ? outputs[c][i] + inputs[c][i] : inputs[c][i];
        return;
    }
    const int target = plugin.targetDelay();
    const float targetFeedback = feedbackFromValue(plugin.programs.value(kFeedback));
    const float targetMix = plugin.programs.value(kMix);
    float* left = plugin.lines[0].get();
    float* right = plugin.lines[1].get();

    for (VstInt32 i = 0; i < frames; ++i) {
        if (plugin.fadePosition == 0 && target != plugin.currentDelay) {
            plugin.nextDelay = target;
            plugin.fadePosition = 1;
        }
        float delayedLeft = plugin.tap(0, plugin.currentDelay);
        float delayedRight = plugin.tap(1, plugin.currentDelay);
        if (plugin.fadePosition != 0) {
            const float w =
                static_cast<float>(plugin.fadePosition) / static_cast<float>(plugin.fadeLength);
            delayedLeft += w * (plugin.tap(0, plugin.nextDelay) - delayedLeft);
            delayedRight += w * (plugin.tap(1, plugin.nextDelay) - delayedRight);
            if (++plugin.fadePosition > plugin.fadeLength) {
                plugin.currentDelay = plugin.nextDelay;
                plugin.fadePosition = 0;
            }
        }
        const float fb = plugin.feedback.next(targetFeedback);
        const float wet = plugin.mix.next(targetMix);
        const float inLeft = inputs[0][i];
        const float inRight = inputs[1][i];
        left[plugin.writeIndex] = flushTiny(inLeft + fb * delayedLeft);
        right[plugin.writeIndex] = flushTiny(inRight + fb * delayedRight);
        if (++plugin.writeIndex == plugin.capacity)
            plugin.writeIndex = 0;
        const float outLeft = inLeft + wet * (delayedLeft - inLeft);
        const float outRight = inRight + wet * (delayedRight - inRight);
        if (Accumulate) {
            outputs[0][i] += outLeft;
            outputs[1][i] += outRight;
        } else {
            outputs[0][i] = outLeft;
            outputs[1][i] = outRight;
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

struct Preset {
    const char* name;
    double timeMs;
    double feedback;
    float mix;
};

const Preset kPresets[kNumPrograms] = {
    {"Slapback", 90.0, 0.10, 0.30f},
    {"Quarter Echo", 500.0, 0.40, 0.35f},
    {"Dotted Eighth", 375.0, 0.45, 0.35f},
    {"Long Repeats", 750.0, 0.70, 0.40f},
};

} // namespace

// Called by the host's loader, once per instance; allocates the instance and its delay lines.
extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback) {
    DelayPlugin* plugin = new (std::nothrow) DelayPlugin();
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
    effect.uniqueID = fourCharacters('Z', 'D', 'l', 'y');
    effect.version = 1000;

    for (int p = 0; p < kNumPrograms; ++p) {
        plugin->programs.rename(p, kPresets[p].name);
        plugin->programs.setProgramValue(p, kTime, valueFromTimeMs(kPresets[p].timeMs));
        plugin->programs.setProgramValue(p, kFeedback, valueFromFeedback(kPresets[p].feedback));
        plugin->programs.setProgramValue(p, kMix, kPresets[p].mix);
    }
    plugin->sizeLines();
    if (plugin->capacity < 2) {
        delete plugin;
        return nullptr;
    }
    return &effect;
}
