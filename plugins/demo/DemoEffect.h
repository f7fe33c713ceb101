// The AEffect side every demo plug-in has in common: the callbacks, the program, parameter and
// preparation opcodes, and the setup of the instance; each plug-in adds only its own sound.
#pragma once

#include <atomic>
#include <cstring>
#include <new>

#include "host/vst2.h"
#include "plugins/demo/DemoSupport.h"

namespace demo {

// Plugin derives from DemoEffect<Plugin, Programs, Params> and provides:
//   static constexpr const char* kProductName;   effect, product string
//   static constexpr VstIntPtr kCategory;         kPlugCategEffect or kPlugCategSynth
//   static constexpr const char* kParamNames[Params], kParamLabels[Params];
//   void paramDisplay(VstInt32 index, char* text) const;   text is never null
//   template <bool Accumulate> void render(float** inputs, float** outputs, VstInt32 frames);
// and, where it has more to do, its own sampleRateChanged() and dispatchOwn(...), which hide
// the empty ones here.
template <class Plugin, int Programs, int Params> struct DemoEffect {
    using Bank = ProgramBank<Programs, Params>;

    AEffect effect;
    Bank programs;
    double sampleRate = 44100.0;
    // Set by effMainsChanged and effSetSampleRate; the audio thread takes the settings as they
    // are, without a glide, at the start of its next block (what that means is the plug-in's).
    std::atomic<bool> resetRequested{true};

    // Called by the plug-in's entry, once per instance; allocates the instance. Null when there
    // is no memory. deliberate: the host holds the instance by its AEffect, a raw pointer the
    // VST 2 interface hands over, and effClose frees it (dispatch below).
    static Plugin* create(VstInt32 uniqueID, VstInt32 numInputs, VstInt32 flags) {
        Plugin* plugin = new (std::nothrow) Plugin();
        if (plugin == nullptr)
            return nullptr;
        AEffect& effect = plugin->effect;
        std::memset(&effect, 0, sizeof effect);
        effect.magic = kEffectMagic;
        effect.dispatcher = dispatch;
        effect.process = process<true>;
        effect.processReplacing = process<false>;
        effect.setParameter = setParameter;
        effect.getParameter = getParameter;
        effect.numPrograms = Programs;
        effect.numParams = Params;
        effect.numInputs = numInputs;
        effect.numOutputs = 2;
        effect.flags = flags;
        effect.object = plugin;
        effect.uniqueID = uniqueID;
        effect.version = 1000;
        return plugin;
    }

    static Plugin* instanceOf(AEffect* effect) { return static_cast<Plugin*>(effect->object); }

    // The hooks a plug-in may hide. sampleRateChanged: after sampleRate took a new value, on
    // the thread that sent effSetSampleRate. dispatchOwn: opcodes not answered here, on the
    // thread that sent them.
    void sampleRateChanged() {}
    VstIntPtr dispatchOwn(VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

    // User-interface thread; the host's audio thread also sends effMainsChanged,
    // effSetSampleRate and effSetBlockSize when it re-prepares for a longer block (same rate,
    // so sampleRateChanged is not called). Never blocks; allocates only what sampleRateChanged
    // does.
    static VstIntPtr VSTCALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt) {
        Plugin* plugin = instanceOf(effect);
        char* text = static_cast<char*>(ptr);
        Bank& programs = plugin->programs;
        switch (opcode) {
        case effClose: // the host lets go of the instance (see create)
            delete plugin;
            return 0;
        case effSetProgram:
            programs.select(static_cast<int>(value));
            return 0;
        case effGetProgram:
            return programs.current();
        case effSetProgramName:
            if (text != nullptr)
                programs.rename(programs.current(), text);
            return 0;
        case effGetProgramName:
            copyText(text, programs.name(programs.current()), kProgramNameCapacity);
            return 0;
        case effGetProgramNameIndexed:
            copyText(text, programs.name(index), kProgramNameCapacity);
            return Bank::validProgram(index) ? 1 : 0;
        case effGetParamName:
            copyText(text, Bank::validParam(index) ? Plugin::kParamNames[index] : "",
                     kParamTextCapacity);
            return 0;
        case effGetParamLabel:
            copyText(text, Bank::validParam(index) ? Plugin::kParamLabels[index] : "",
                     kParamTextCapacity);
            return 0;
        case effGetParamDisplay:
            if (text != nullptr)
                plugin->paramDisplay(index, text);
            return 0;
        case effSetSampleRate: {
            const double rate = sampleRateFrom(value, opt, plugin->sampleRate);
            if (rate != plugin->sampleRate) {
                plugin->sampleRate = rate;
                plugin->sampleRateChanged();
            }
            plugin->resetRequested.store(true);
            return 0;
        }
        case effMainsChanged:
            if (value != 0)
                plugin->resetRequested.store(true);
            return 0;
        default: {
            VstIntPtr result = 0;
            if (answerCommonRequest(opcode, ptr, Plugin::kProductName, Plugin::kCategory, result))
                return result;
            return plugin->dispatchOwn(opcode, index, value, ptr, opt);
        }
        }
    }

    // Any thread (the host's MIDI thread maps control changes here); lock-free.
    static void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
        instanceOf(effect)->programs.setValue(index, value);
    }

    // Any thread; lock-free.
    static float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index) {
        return instanceOf(effect)->programs.value(index);
    }

    // Audio thread; never allocates (the plug-in's render keeps to that).
    template <bool Accumulate>
    static void VSTCALLBACK process(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 frames) {
        instanceOf(effect)->template render<Accumulate>(inputs, outputs, frames);
    }
};

} // namespace demo
