// ZarnSynth: a 16-voice subtractive synth played by MIDI notes, with eight programs, a chunk for
// its state, and events placed on the frame the host gives them within the block.
#include <cmath>
#include <cstring>

#include "plugins/common/PluginEntry.h"
#include "plugins/demo/DemoEffect.h"
#include "plugins/demo/SynthChunk.h"
#include "plugins/demo/SynthVoice.h"

namespace {

// The order puts the controls where the host's control-change mapping (controller n sets
// parameter n) makes musical sense: the modulation wheel (1) opens the filter and the volume
// controller (7) sets Volume.
enum Param { kWave, kCutoff, kReso, kAttack, kDecay, kSustain, kRelease, kVolume, kNumParams };
constexpr int kNumPrograms = 8;
constexpr int kNumVoices = 16;
constexpr int kWaveforms = 4;
// Events the host may hand over for one block; further ones in the same block are dropped.
constexpr int kMaxPendingEvents = 1024;
// Voices render into a scratch of this many frames, so any block length the host sends works.
constexpr int kRenderFrames = 256;
constexpr double kMinTimeMs = 1.0; // attack, decay and release: 1 ms .. 10 s
constexpr double kTimeRange = 10000.0;
constexpr double kMinCutoffHz = 20.0; // 20 Hz .. 20 kHz
constexpr double kCutoffRange = 1000.0;
constexpr double kPitchBendSemitones = 2.0;

demo::Waveform waveformFromValue(float value) {
    int index = static_cast<int>(value * kWaveforms);
    return static_cast<demo::Waveform>(index >= kWaveforms ? kWaveforms - 1 : index);
}
float valueFromWaveform(demo::Waveform waveform) {
    return (static_cast<float>(waveform) + 0.5f) / kWaveforms;
}
double timeMsFromValue(float value) {
    return kMinTimeMs * std::pow(kTimeRange, value);
}
float valueFromTimeMs(double ms) {
    return static_cast<float>(std::log(ms / kMinTimeMs) / std::log(kTimeRange));
}
double cutoffFromValue(float value) {
    return kMinCutoffHz * std::pow(kCutoffRange, value);
}
float valueFromCutoff(double hz) {
    return static_cast<float>(std::log(hz / kMinCutoffHz) / std::log(kCutoffRange));
}
double volumeFromValue(float value) {
    return static_cast<double>(value) * value;
}
float valueFromDecibels(double db) {
    return static_cast<float>(std::pow(10.0, db / 40.0));
}
double noteFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

struct PendingEvent {
    int frame;
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
};

const char* const kWaveNames[kWaveforms] = {"Sine", "Saw", "Square", "Triangle"};

bool canDo(const char* what) {
    return what != nullptr && (std::strcmp(what, "receiveVstEvents") == 0 ||
                               std::strcmp(what, "receiveVstMidiEvent") == 0);
}

void formatTime(char* text, double ms) {
    demo::formatParamText(text, ms < 100.0 ? "%.1f" : "%.0f", ms);
}

// A reset (effMainsChanged, effSetSampleRate) silences the voices at the start of the next block.
struct SynthPlugin : demo::DemoEffect<SynthPlugin, kNumPrograms, kNumParams> {
    static constexpr const char* kProductName = "ZarnSynth";
    static constexpr VstIntPtr kCategory = demo::kPlugCategSynth;
    static constexpr const char* kParamNames[kNumParams] = {
        "Wave", "Cutoff", "Reso", "Attack", "Decay", "Sustain", "Release", "Volume"};
    static constexpr const char* kParamLabels[kNumParams] = {"",   "Hz", "%",  "ms",
                                                             "ms", "%",  "ms", "dB"};

    // Audio thread only from here on.
    demo::SynthVoice voices[kNumVoices];
    unsigned long noteCounter = 0;
    double pitchRatio = 1.0;
    bool sustainPedal = false;
    demo::SmoothedValue volume;
    PendingEvent pending[kMaxPendingEvents];
    int pendingCount = 0;
    float scratch[kRenderFrames];

    // The chunk handed out by effGetChunk; valid until the next request (user-interface thread).
    unsigned char chunk[demo::chunkBytes(kNumPrograms, kNumParams)];

    demo::VoiceSettings settings() const {
        demo::VoiceSettings s;
        const double rate = sampleRate;
        s.waveform = waveformFromValue(programs.value(kWave));
        s.attackStep =
            static_cast<float>(1000.0 / (timeMsFromValue(programs.value(kAttack)) * rate));
        // Decay covers 60 dB of the way to the sustain level in its time; release falls 80 dB
        // (to silence) in its time.
        s.decayFactor = static_cast<float>(
            std::exp(std::log(1e-3) * 1000.0 / (timeMsFromValue(programs.value(kDecay)) * rate)));
        s.sustain = programs.value(kSustain);
        s.releaseFactor =
            static_cast<float>(std::exp(std::log(demo::kSilentLevel) * 1000.0 /
                                        (timeMsFromValue(programs.value(kRelease)) * rate)));
        double cutoff = cutoffFromValue(programs.value(kCutoff));
        if (cutoff > 0.45 * rate)
            cutoff = 0.45 * rate;
        const double g = std::tan(3.141592653589793 * cutoff / rate);
        const double k = std::sqrt(2.0) - (std::sqrt(2.0) - 0.1) * programs.value(kReso);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        s.a1 = static_cast<float>(a1);
        s.a2 = static_cast<float>(g * a1);
        s.a3 = static_cast<float>(g * g * a1);
        return s;
    }

    void silence() {
        for (demo::SynthVoice& voice : voices)
            voice.stop();
        pitchRatio = 1.0;
        sustainPedal = false;
        volume.setSampleRate(sampleRate);
        volume.reset(static_cast<float>(volumeFromValue(programs.value(kVolume))));
    }

    // A voice for a new note: the one already playing that note, else a free one, else the
    // quietest released one, else the one that started longest ago.
    demo::SynthVoice& voiceFor(int note) {
        demo::SynthVoice* quietestReleased = nullptr;
        demo::SynthVoice* oldest = &voices[0];
        demo::SynthVoice* idle = nullptr;
        for (demo::SynthVoice& voice : voices) {
            if (voice.active() && voice.note() == note)
                return voice;
            if (!voice.active()) {
                if (idle == nullptr)
                    idle = &voice;
                continue;
            }
            if (voice.releasing() &&
                (quietestReleased == nullptr || voice.level() < quietestReleased->level()))
                quietestReleased = &voice;
            if (voice.startOrder() < oldest->startOrder())
                oldest = &voice;
        }
        if (idle != nullptr)
            return *idle;
        return quietestReleased != nullptr ? *quietestReleased : *oldest;
    }

    void noteOn(int note, int velocity) {
        voiceFor(note).start(note, static_cast<float>(velocity) / 127.0f, noteFrequency(note),
                             ++noteCounter);
    }

    void noteOff(int note) {
        for (demo::SynthVoice& voice : voices)
            if (voice.active() && !voice.releasing() && voice.note() == note) {
                if (sustainPedal)
                    voice.sustained = true;
                else
                    voice.release();
            }
    }

    void releaseAll() {
        for (demo::SynthVoice& voice : voices)
            voice.release();
    }

    void controlChange(int controller, int value) {
        switch (controller) {
        case 64: // sustain pedal
            sustainPedal = value >= 64;
            if (!sustainPedal)
                for (demo::SynthVoice& voice : voices)
                    if (voice.sustained)
                        voice.release();
            break;
        case 120: // all sound off
            for (demo::SynthVoice& voice : voices)
                voice.stop();
            break;
        case 121: // reset all controllers
            pitchRatio = 1.0;
            sustainPedal = false;
            break;
        default:
            // All notes off, and the mode messages, which end all notes as well.
            if (controller >= 123 && controller <= 127) {
                sustainPedal = false;
                releaseAll();
            }
        }
    }

    void apply(const PendingEvent& event) {
        const int kind = event.status & 0xF0;
        switch (kind) {
        case 0x90:
            if (event.data2 != 0) {
                noteOn(event.data1, event.data2);
                break;
            }
            noteOff(event.data1); // a note-on with velocity 0 is a note-off
            break;
        case 0x80:
            noteOff(event.data1);
            break;
        case 0xB0:
            controlChange(event.data1, event.data2);
            break;
        case 0xC0: // a program change picks one of the programs, as on a hardware synth
            programs.select(event.data1);
            break;
        case 0xE0: {
            const int bend = ((event.data2 & 0x7F) << 7 | (event.data1 & 0x7F)) - 8192;
            pitchRatio = std::pow(2.0, kPitchBendSemitones * bend / 8192.0 / 12.0);
            break;
        }
        default:
            break;
        }
    }

    // Keeps the events ordered by frame, and in arrival order within a frame.
    void queue(const VstMidiEvent& event) {
        if (pendingCount == kMaxPendingEvents)
            return;
        PendingEvent added{event.deltaFrames < 0 ? 0 : event.deltaFrames,
                           static_cast<unsigned char>(event.midiData[0]),
                           static_cast<unsigned char>(event.midiData[1] & 0x7F),
                           static_cast<unsigned char>(event.midiData[2] & 0x7F)};
        int at = pendingCount;
        while (at > 0 && pending[at - 1].frame > added.frame) {
            pending[at] = pending[at - 1];
            --at;
        }
        pending[at] = added;
        ++pendingCount;
    }

    void renderVoices(float* out, int frames, const demo::VoiceSettings& s) {
        if (frames <= 0)
            return;
        const double step = 1.0 / sampleRate;
        for (demo::SynthVoice& voice : voices)
            if (voice.active())
                voice.render(out, frames, s, step, pitchRatio);
    }

    void paramDisplay(VstInt32 index, char* text) const {
        const float value = programs.value(index);
        switch (index) {
        case kWave:
            demo::copyText(text, kWaveNames[static_cast<int>(waveformFromValue(value))],
                           demo::kParamTextCapacity);
            break;
        case kCutoff:
            demo::formatParamText(text, "%.0f", cutoffFromValue(value));
            break;
        case kReso:
        case kSustain:
            demo::formatParamText(text, "%.0f", 100.0 * value);
            break;
        case kAttack:
        case kDecay:
        case kRelease:
            formatTime(text, timeMsFromValue(value));
            break;
        case kVolume:
            demo::formatDecibels(text, volumeFromValue(value));
            break;
        default:
            demo::copyText(text, "", demo::kParamTextCapacity);
        }
    }

    // Audio thread for effProcessEvents (before render), the user-interface thread for the rest.
    // Never allocates or blocks.
    VstIntPtr dispatchOwn(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float) {
        switch (opcode) {
        case effGetChunk: {
            if (ptr == nullptr)
                return 0;
            const std::uint32_t kind = index == 0 ? demo::kBankChunk : demo::kPresetChunk;
            *static_cast<void**>(ptr) = chunk;
            return static_cast<VstIntPtr>(demo::writeSynthChunk(programs, kind, chunk));
        }
        case effSetChunk: {
            if (value < 0)
                return 0;
            const std::uint32_t kind = index == 0 ? demo::kBankChunk : demo::kPresetChunk;
            return demo::readSynthChunk(programs, kind, ptr, static_cast<std::size_t>(value)) ? 1
                                                                                              : 0;
        }
        case effProcessEvents: {
            const VstEvents* events = static_cast<const VstEvents*>(ptr);
            if (events == nullptr)
                return 0;
            for (VstInt32 i = 0; i < events->numEvents; ++i) {
                const VstEvent* event = events->events[i];
                if (event != nullptr && event->type == kVstMidiType)
                    queue(*reinterpret_cast<const VstMidiEvent*>(event));
            }
            return 1;
        }
        case effCanDo:
            return canDo(static_cast<const char*>(ptr)) ? 1 : 0;
        default:
            return 0;
        }
    }

    // Audio thread; never allocates. Renders the block in stretches between the queued events, each
    // taking effect on its own frame (events past the end of the block take effect on its last).
    template <bool Accumulate> void render(float**, float** outputs, VstInt32 frames) {
        if (resetRequested.exchange(false))
            silence();
        const demo::VoiceSettings s = settings();
        const float targetVolume = static_cast<float>(volumeFromValue(programs.value(kVolume)));
        int next = 0;
        for (int start = 0; start < frames; start += kRenderFrames) {
            const int end = frames - start < kRenderFrames ? frames : start + kRenderFrames;
            std::memset(scratch, 0, sizeof scratch);
            int position = start;
            while (next < pendingCount) {
                int at = pending[next].frame;
                if (at >= frames)
                    at = frames - 1;
                if (at >= end)
                    break;
                renderVoices(scratch + (position - start), at - position, s);
                position = at > position ? at : position;
                apply(pending[next++]);
            }
            renderVoices(scratch + (position - start), end - position, s);
            for (int i = start; i < end; ++i) {
                const float sample = scratch[i - start] * volume.next(targetVolume);
                if (Accumulate) {
                    outputs[0][i] += sample;
                    outputs[1][i] += sample;
                } else {
                    outputs[0][i] = sample;
                    outputs[1][i] = sample;
                }
            }
        }
        while (next < pendingCount) // a block of no frames still takes its events
            apply(pending[next++]);
        pendingCount = 0;
    }
};

struct Preset {
    const char* name;
    demo::Waveform waveform;
    double cutoffHz;
    float reso;
    double attackMs, decayMs;
    float sustain;
    double releaseMs;
    double volumeDb;
};

const Preset kPresets[kNumPrograms] = {
    {"Soft Sine", demo::Waveform::Sine, 20000.0, 0.0f, 10.0, 300.0, 0.8f, 400.0, -6.0},
    {"Bright Saw", demo::Waveform::Saw, 8000.0, 0.2f, 5.0, 200.0, 0.7f, 300.0, -9.0},
    {"Hollow Square", demo::Waveform::Square, 3000.0, 0.3f, 5.0, 400.0, 0.6f, 250.0, -9.0},
    {"Warm Pad", demo::Waveform::Saw, 1200.0, 0.25f, 800.0, 1500.0, 0.8f, 1500.0, -9.0},
    {"Pluck", demo::Waveform::Saw, 2500.0, 0.35f, 2.0, 250.0, 0.0f, 200.0, -6.0},
    {"Mellow Triangle", demo::Waveform::Triangle, 20000.0, 0.0f, 15.0, 500.0, 0.7f, 500.0, -6.0},
    {"Deep Bass", demo::Waveform::Square, 500.0, 0.4f, 3.0, 300.0, 0.5f, 120.0, -6.0},
    {"Glass Bell", demo::Waveform::Sine, 20000.0, 0.0f, 2.0, 1800.0, 0.0f, 1200.0, -6.0},
};

void loadPresets(SynthPlugin::Bank& bank) {
    for (int p = 0; p < kNumPrograms; ++p) {
        const Preset& preset = kPresets[p];
        bank.rename(p, preset.name);
        bank.setProgramValue(p, kWave, valueFromWaveform(preset.waveform));
        bank.setProgramValue(p, kCutoff, valueFromCutoff(preset.cutoffHz));
        bank.setProgramValue(p, kReso, preset.reso);
        bank.setProgramValue(p, kAttack, valueFromTimeMs(preset.attackMs));
        bank.setProgramValue(p, kDecay, valueFromTimeMs(preset.decayMs));
        bank.setProgramValue(p, kSustain, preset.sustain);
        bank.setProgramValue(p, kRelease, valueFromTimeMs(preset.releaseMs));
        bank.setProgramValue(p, kVolume, valueFromDecibels(preset.volumeDb));
    }
}

} // namespace

// Called by the host's loader, once per instance; allocates the instance.
extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback) {
    SynthPlugin* plugin =
        SynthPlugin::create(fourCharacters('Z', 'S', 'y', 'n'), 0,
                            effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks);
    if (plugin == nullptr)
        return nullptr;
    loadPresets(plugin->programs);
    return &plugin->effect;
}
