// A plug-in for the end-to-end tests of the rack: eight renamable programs, one gain
// parameter, and a message box when the host closes it, which holds the shutdown of the rack
// at "Cleaning up." so a test can read the log before the window goes away.
#include <windows.h>

#include <cstring>

#include "plugins/common/PluginEntry.h"

namespace {

constexpr int kPrograms = 8;
constexpr int kNameBytes = 24; // the 24 characters a program name may have, NUL included

struct Fixture {
    AEffect effect;
    int program = 0;
    char names[kPrograms][kNameBytes];
    float gain = 1.0f;
};

Fixture* fixtureOf(AEffect* e) {
    return static_cast<Fixture*>(e->object);
}

void copyName(char* to, const char* from) {
    std::strncpy(to, from, kNameBytes - 1);
    to[kNameBytes - 1] = '\0';
}

VstIntPtr VSTCALLBACK dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* ptr, float) {
    Fixture* f = fixtureOf(e);
    switch (opcode) {
    case effClose:
        MessageBoxA(nullptr, "Closing the rack fixture", "Rack fixture", MB_OK);
        delete f;
        return 1;
    case effSetProgram:
        if (value >= 0 && value < kPrograms)
            f->program = static_cast<int>(value);
        return 0;
    case effGetProgram:
        return f->program;
    case effSetProgramName:
        copyName(f->names[f->program], static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        std::strcpy(static_cast<char*>(ptr), f->names[f->program]);
        return 0;
    case effGetParamName:
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "Gain" : "");
        return 0;
    default:
        return 0;
    }
}

void VSTCALLBACK setParameter(AEffect* e, VstInt32 index, float value) {
    if (index == 0)
        fixtureOf(e)->gain = value;
}

float VSTCALLBACK getParameter(AEffect* e, VstInt32 index) {
    return index == 0 ? fixtureOf(e)->gain : 0.0f;
}

void VSTCALLBACK processReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    const float gain = fixtureOf(e)->gain;
    for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[c][i] = inputs[c][i] * gain;
}

const char* const kProgramNames[kPrograms] = {"Clean", "Warm",  "Bright", "Dark",
                                              "Wide",  "Tight", "Soft",   "Loud"};

} // namespace

extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback) {
    // deliberate: the host holds the fixture by its AEffect, a raw pointer the VST 2 interface
    // hands over, and effClose frees it.
    Fixture* f = new Fixture();
    std::memset(&f->effect, 0, sizeof f->effect);
    for (int i = 0; i < kPrograms; ++i)
        copyName(f->names[i], kProgramNames[i]);
    AEffect& e = f->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = kPrograms;
    e.numParams = 1;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.object = f;
    e.uniqueID = fourCharacters('Z', 'e', '2', 'e');
    e.version = 1;
    e.processReplacing = processReplacing;
    return &e;
}
