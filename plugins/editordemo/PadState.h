// ZarnPad's shared state: its parameters, what the editor and the audio path read of them, and
// the texts the host and the editor show.
#pragma once

#include <atomic>
#include <memory>

#include "host/vst2.h"

namespace pad {

enum Param { kCutoff, kResonance, kRate, kDepth, kParamCount };

class PadEditor;
// Frees an editor; defined with the editor (PadEditorWin32.cpp, PadEditorNone.cpp).
struct PadEditorDeleter {
    void operator()(PadEditor* editor) const;
};

// The sound's running state; audio thread only.
struct Voice {
    float low[2] = {0.0f, 0.0f};
    float band[2] = {0.0f, 0.0f};
    double phase = 0.0;
};

struct PadState {
    AEffect effect = {};
    audioMasterCallback host = nullptr;
    // Parameter values 0..1, written by the host's thread or the editor, read by the audio path.
    std::atomic<float> values[kParamCount];
    // Set by a change that did not come from the editor, so the editor redraws at its next idle.
    std::atomic<bool> changedOutsideEditor{false};
    double sampleRate = 44100.0;
    Voice voice;
    std::unique_ptr<PadEditor, PadEditorDeleter> editor; // open editor, user-interface thread only
};

// Any thread; lock-free. A value brought into 0..1.
void setValue(PadState& state, int param, float value);
float valueOf(const PadState& state, int param);

// Texts of a parameter for the host and the editor: at most 8 characters and the NUL.
const char* paramName(int param);
const char* paramLabel(int param);
void formatDisplay(const PadState& state, int param, char* text);

// What the parameters mean in the sound.
double cutoffHz(float value);
double resonanceQ(float value);
double rateHz(float value);

// Audio thread; never allocates or locks.
void processBlock(PadState& state, float** inputs, float** outputs, VstInt32 frames,
                  bool accumulate);

} // namespace pad
