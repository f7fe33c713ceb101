// One voice of ZarnSynth: an oscillator with four waveforms, a resonant low-pass filter and an
// ADSR envelope. Audio thread only; nothing here allocates, locks or calls the system.
#pragma once

#include <cmath>

namespace demo {

enum class Waveform { Sine, Saw, Square, Triangle };

// What every voice needs of the parameters, worked out once per rendered stretch.
struct VoiceSettings {
    Waveform waveform = Waveform::Sine;
    float attackStep = 1.0f;    // level gained per frame while attacking
    float decayFactor = 0.0f;   // per frame, of the distance still to the sustain level
    float sustain = 1.0f;       // level held while the key is down
    float releaseFactor = 0.0f; // per frame, of the level while releasing
    // Filter coefficients (topology-preserving state-variable low-pass).
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
};

// Below this level (-80 dB) a released or decayed voice is silent and stops.
constexpr float kSilentLevel = 1e-4f;
// Peak level of one voice at full velocity before the Volume control, leaving headroom for
// chords.
constexpr float kVoicePeak = 0.5f;

class SynthVoice {
  public:
    bool active() const { return stage_ != Stage::Idle; }
    bool releasing() const { return stage_ == Stage::Release; }
    int note() const { return note_; }
    float level() const { return level_; }
    unsigned long startOrder() const { return startOrder_; }

    // Held by the sustain pedal after its key went up.
    bool sustained = false;

    // Starts (or takes over, for a stolen or retriggered voice) a note. The envelope attacks from
    // the level the voice has, and the oscillator keeps its phase, so taking over does not click.
    void start(int note, float velocity, double frequency, unsigned long order) {
        if (!active()) {
            phase_ = 0.0;
            level_ = 0.0f;
            filterState1_ = filterState2_ = 0.0f;
        }
        note_ = note;
        gain_ = velocity * kVoicePeak;
        frequency_ = frequency;
        startOrder_ = order;
        sustained = false;
        stage_ = Stage::Attack;
    }

    void release() {
        if (active())
            stage_ = Stage::Release;
        sustained = false;
    }

    void stop() {
        stage_ = Stage::Idle;
        note_ = -1;
        level_ = 0.0f;
        sustained = false;
    }

    // Adds frames samples of the voice into out. sampleStep: the length of a frame in seconds
    // (1 / sample rate); pitchRatio: the pitch bend as a frequency ratio.
    void render(float* out, int frames, const VoiceSettings& settings, double sampleStep,
                double pitchRatio) {
        const double dt = frequency_ * pitchRatio * sampleStep;
        for (int i = 0; i < frames && active(); ++i) {
            const float raw = oscillator(settings.waveform, dt);
            phase_ += dt;
            if (phase_ >= 1.0)
                phase_ -= std::floor(phase_);
            const float filtered = lowPass(raw, settings);
            advanceEnvelope(settings);
            out[i] += filtered * level_ * gain_;
        }
    }

  private:
    enum class Stage { Idle, Attack, Decay, Release };

    // Band-limited steps for saw and square (polynomial correction around each jump).
    static float blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return static_cast<float>(t + t - t * t - 1.0);
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return static_cast<float>(t * t + t + t + 1.0);
        }
        return 0.0f;
    }

    float oscillator(Waveform waveform, double dt) const {
        const double t = phase_;
        switch (waveform) {
        case Waveform::Saw:
            return static_cast<float>(2.0 * t - 1.0) - blep(t, dt);
        case Waveform::Square: {
            double half = t + 0.5;
            if (half >= 1.0)
                half -= 1.0;
            const float square = t < 0.5 ? 1.0f : -1.0f;
            // A square has more energy than the other shapes: matched by ear.
            return 0.7f * (square + blep(t, dt) - blep(half, dt));
        }
        case Waveform::Triangle: {
            // Shifted a quarter cycle so that it rises through zero at phase 0, as the sine does.
            double u = t + 0.25;
            if (u >= 1.0)
                u -= 1.0;
            return static_cast<float>(1.0 - 4.0 * std::fabs(u - 0.5));
        }
        case Waveform::Sine:
        default:
            return static_cast<float>(std::sin(6.283185307179586 * t));
        }
    }

    float lowPass(float x, const VoiceSettings& s) {
        const float v3 = x - filterState2_;
        const float v1 = s.a1 * filterState1_ + s.a2 * v3;
        const float v2 = filterState2_ + s.a2 * filterState1_ + s.a3 * v3;
        filterState1_ = 2.0f * v1 - filterState1_;
        filterState2_ = 2.0f * v2 - filterState2_;
        return v2;
    }

    void advanceEnvelope(const VoiceSettings& s) {
        switch (stage_) {
        case Stage::Attack:
            level_ += s.attackStep;
            if (level_ >= 1.0f) {
                level_ = 1.0f;
                stage_ = Stage::Decay;
            }
            break;
        case Stage::Decay:
            // Decay and sustain in one: the level keeps approaching the sustain level, so a
            // change of Sustain while a key is held glides instead of jumping.
            level_ = s.sustain + (level_ - s.sustain) * s.decayFactor;
            if (s.sustain < kSilentLevel && level_ < kSilentLevel)
                stop();
            break;
        case Stage::Release:
            level_ *= s.releaseFactor;
            if (level_ < kSilentLevel)
                stop();
            break;
        case Stage::Idle:
            break;
        }
    }

    Stage stage_ = Stage::Idle;
    int note_ = -1;
    float gain_ = 0.0f;
    float level_ = 0.0f;
    double frequency_ = 440.0;
    double phase_ = 0.0;
    float filterState1_ = 0.0f;
    float filterState2_ = 0.0f;
    unsigned long startOrder_ = 0;
};

} // namespace demo
