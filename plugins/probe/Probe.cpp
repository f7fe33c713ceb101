// The smallest valid plug-in: a stereo pass-through with no programs and no parameters. The
// build and the loader tests use it to prove the exports of both trees.
#include <cstring>

#include "plugins/common/PluginEntry.h"

namespace {

VstIntPtr VSTCALLBACK dispatch(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    return 0;
}

void VSTCALLBACK processReplacing(AEffect*, float** inputs, float** outputs, VstInt32 frames) {
    for (int c = 0; c < 2; ++c)
        if (inputs[c] != outputs[c])
            std::memcpy(outputs[c], inputs[c], sizeof(float) * static_cast<unsigned>(frames));
}

} // namespace

extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback) {
    static AEffect effect;
    std::memset(&effect, 0, sizeof effect);
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatch;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = effFlagsCanReplacing;
    effect.uniqueID = fourCharacters('Z', 'p', 'r', 'b');
    effect.processReplacing = processReplacing;
    return &effect;
}
