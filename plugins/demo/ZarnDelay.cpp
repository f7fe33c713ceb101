// ZarnDelay: a stereo echo with Time (ms), Feedback, Mix and Sync, one delay line per channel.
// Sync "Off" (the default) keeps the Time in milliseconds; a note value follows the host's tempo
// whenever the host gives one. The lines are sized for the longest time when the sample rate is
// set, never on the audio path.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "plugins/common/PluginEntry.h"
#include "plugins/demo/DemoEffect.h"

namespace {

enum Param { kTime, kFeedback, kMix, kSync, kNumParams };
constexpr int kNumPrograms = 4;
constexpr double kMinTimeMs = 1.0;
constexpr double kMaxTimeMs = 2000.0;
// A synced time may be longer than the Time parameter's range (a whole note at 60 BPM).
constexpr double kLongestLineMs = 4000.0;

// The Sync choices: "Off", then note values in quarter notes.
struct NoteValue {
    const char* name;
    double quarters;
};
// (A dot marks a dotted value, T a triplet.)
constexpr NoteValue kNoteValues[] = {
    {"Off", 0.0},   {"1/1", 4.0}, {"1/2", 2.0},        {"1/4.", 1.5},       {"1/4", 1.0},
    {"1/8.", 0.75}, {"1/8", 0.5}, {"1/4T", 2.0 / 3.0}, {"1/8T", 1.0 / 3.0}, {"1/16", 0.25}};
constexpr int kNoteValueCount = static_cast<int>(sizeof kNoteValues / sizeof kNoteValues[0]);

const NoteValue& noteValueFrom(float value) {
    const int at = static_cast<int>(std::floor(value * (kNoteValueCount - 1) + 0.5f));
    return kNoteValues[at < 0 ? 0 : (at >= kNoteValueCount ? kNoteValueCount - 1 : at)];
}
constexpr double kMaxFeedback = 0.95;
// A change of Time crossfades from the old tap to the new one over this long, so it neither
// clicks nor bends the pitch of what is already in the line.
constexpr double kTapFadeSeconds = 0.02;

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

// A reset (effMainsChanged, effSetSampleRate) silences the lines and takes the settings without
// a glide at the start of the next block.
struct DelayPlugin : demo::DemoEffect<DelayPlugin, kNumPrograms, kNumParams> {
    static constexpr const char* kProductName = "ZarnDelay";
    static constexpr VstIntPtr kCategory = demo::kPlugCategEffect;
    static constexpr const char* kParamNames[kNumParams] = {"Time", "Feedback", "Mix", "Sync"};
    static constexpr const char* kParamLabels[kNumParams] = {"ms", "%", "%", ""};

    // The host, asked for its tempo once a block while Sync is on.
    audioMasterCallback host = nullptr;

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

    // The host's tempo, 0 when it gives none. The thread of the block.
    double hostTempo() {
        if (!host)
            return 0.0;
        const auto* time = reinterpret_cast<const VstTimeInfo*>(
            host(&effect, audioMasterGetTime, 0, kVstTempoValid, nullptr, 0.0f));
        return time && (time->flags & kVstTempoValid) && time->tempo > 0.0 ? time->tempo : 0.0;
    }

    // The echo time: the note value at the host's tempo while Sync is on and the host has one,
    // else the Time setting.
    double delayMs() {
        const NoteValue& note = noteValueFrom(programs.value(kSync));
        if (note.quarters > 0.0)
            if (const double bpm = hostTempo(); bpm > 0.0)
                return note.quarters * 60000.0 / bpm;
        return timeMsFromValue(programs.value(kTime));
    }

    // Frames of the current echo time, kept inside the line.
    int targetDelay() {
        double frames = std::floor(delayMs() * sampleRate / 1000.0 + 0.5);
        const int limit = capacity - 1;
        if (frames > limit)
            frames = limit;
        return frames < 1.0 ? 1 : static_cast<int>(frames);
    }

    // User-interface thread (or the audio thread while the host re-prepares, when the rate is
    // unchanged and nothing is allocated). Allocates only when the rate needs another size; a
    // failed allocation keeps the lines it had.
    void sizeLines() {
        const int needed = static_cast<int>(std::ceil(kLongestLineMs * sampleRate / 1000.0)) + 2;
        if (capacity >= needed && capacity <= 2 * needed)
            return;
        std::unique_ptr<float[]> left = demo::zeroedFloats(static_cast<std::size_t>(needed));
        std::unique_ptr<float[]> right = demo::zeroedFloats(static_cast<std::size_t>(needed));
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

    // effSetSampleRate brought a new rate: the lines are sized for it.
    void sampleRateChanged() { sizeLines(); }

    void paramDisplay(VstInt32 index, char* text) const {
        const float value = programs.value(index);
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
        case kSync:
            demo::copyText(text, noteValueFrom(value).name, demo::kParamTextCapacity);
            break;
        default:
            demo::copyText(text, "", demo::kParamTextCapacity);
        }
    }

    // Audio thread; never allocates. Works frame by frame, so any block length is safe, and reads
    // both inputs of a frame before writing its outputs (the host processes in place).
    template <bool Accumulate> void render(float** inputs, float** outputs, VstInt32 frames) {
        if (resetRequested.exchange(false))
            restart();
        if (capacity < 2) { // no line could be allocated: pass the signal through dry
            for (int c = 0; c < 2; ++c)
                for (VstInt32 i = 0; i < frames; ++i)
                    outputs[c][i] = Accumulate ? outputs[c][i] + inputs[c][i] : inputs[c][i];
            return;
        }
        const int target = targetDelay();
        const float targetFeedback = feedbackFromValue(programs.value(kFeedback));
        const float targetMix = programs.value(kMix);
        float* left = lines[0].get();
        float* right = lines[1].get();

        for (VstInt32 i = 0; i < frames; ++i) {
            if (fadePosition == 0 && target != currentDelay) {
                nextDelay = target;
                fadePosition = 1;
            }
            float delayedLeft = tap(0, currentDelay);
            float delayedRight = tap(1, currentDelay);
            if (fadePosition != 0) {
                const float w = static_cast<float>(fadePosition) / static_cast<float>(fadeLength);
                delayedLeft += w * (tap(0, nextDelay) - delayedLeft);
                delayedRight += w * (tap(1, nextDelay) - delayedRight);
                if (++fadePosition > fadeLength) {
                    currentDelay = nextDelay;
                    fadePosition = 0;
                }
            }
            const float fb = feedback.next(targetFeedback);
            const float wet = mix.next(targetMix);
            const float inLeft = inputs[0][i];
            const float inRight = inputs[1][i];
            left[writeIndex] = flushTiny(inLeft + fb * delayedLeft);
            right[writeIndex] = flushTiny(inRight + fb * delayedRight);
            if (++writeIndex == capacity)
                writeIndex = 0;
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
};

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
extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback host) {
    DelayPlugin* plugin =
        DelayPlugin::create(fourCharacters('Z', 'D', 'l', 'y'), 2, effFlagsCanReplacing);
    if (plugin == nullptr)
        return nullptr;
    plugin->host = host;
    for (int p = 0; p < kNumPrograms; ++p) {
        plugin->programs.rename(p, kPresets[p].name);
        plugin->programs.setProgramValue(p, kTime, valueFromTimeMs(kPresets[p].timeMs));
        plugin->programs.setProgramValue(p, kFeedback, valueFromFeedback(kPresets[p].feedback));
        plugin->programs.setProgramValue(p, kMix, kPresets[p].mix);
    }
    plugin->sizeLines();
    if (plugin->capacity < 2) {
        delete plugin; // made by create, never handed to the host
        return nullptr;
    }
    return &plugin->effect;
}
