// ZarnPad: entry point and dispatcher of a stereo filter-and-tremolo effect whose editor window
// draws its four parameters as knobs (Cutoff, Reso, Rate, Depth).
#include <new>

#include "plugins/common/PluginEntry.h"
#include "plugins/editordemo/PadEditor.h"
#include "plugins/editordemo/PadState.h"

namespace {

using pad::PadState;

// Connects the host's C-style calls to one PadState per instance. pluginEntry allocates the state,
// sets the defaults and fills the AEffect inside it, whose object field leads stateOf back to the
// state in later calls. dispatch handles texts, sample rate, resets and the editor, while the two
// process callbacks share processBlock and differ only in replacing or adding. effClose ends the
// instance, so its AEffect must not be used afterwards.
constexpr int kTextBytes = 9;     // parameter texts: 8 characters and the NUL
constexpr int kProductBytes = 33; // effect, vendor and product strings
constexpr VstIntPtr kPlugCategEffect = 1;

PadState& stateOf(AEffect* effect) {
    return *static_cast<PadState*>(effect->object);
}

// The capacity counts the NUL, so at most capacity - 1 characters are copied and the text is
// always terminated. A null destination is ignored.
void copyText(void* destination, const char* source, int capacity) {
    char* text = static_cast<char*>(destination);
    if (!text)
        return;
    int n = 0;
    for (; n < capacity - 1 && source[n] != '\0'; ++n)
        text[n] = source[n];
    text[n] = '\0';
}

VstIntPtr VSTCALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* ptr, float opt) {
    PadState& state = stateOf(effect);
    switch (opcode) {
    case effClose:
        // The window must go before the state, because its editor holds a reference to that state.
        pad::closeEditor(state);
        delete &state; // the instance made by the entry below
        return 1;
    case effGetParamLabel:
        copyText(ptr, pad::paramLabel(index), kTextBytes);
        return 0;
    case effGetParamDisplay:
        // formatDisplay writes to its target without a null check, so the check is made here.
        if (char* text = static_cast<char*>(ptr))
            pad::formatDisplay(state, index, text);
        return 0;
    case effGetParamName:
        copyText(ptr, pad::paramName(index), kTextBytes);
        return 0;
    case effSetSampleRate: {
        // The rate is taken from opt, or from value when opt is not positive. Anything outside
        // 8000..384000 is ignored and the earlier rate stays, which keeps processBlock from
        // dividing by zero.
        const double rate = opt > 0.0f ? static_cast<double>(opt) : static_cast<double>(value);
        if (rate >= 8000.0 && rate <= 384000.0)
            state.sampleRate = rate;
        return 0;
    }
    case effMainsChanged:
        // Switching on clears the filter memory and the tremolo phase, so no tail of earlier sound
        // is heard; switching off changes nothing.
        if (value)
            state.voice = pad::Voice();
        return 0;
    case effEditGetRect:
        if (!ptr || !pad::editorAvailable())
            return 0;
        *static_cast<ERect**>(ptr) = pad::editorRect();
        return 1;
    case effEditOpen:
        return pad::openEditor(state, ptr) ? 1 : 0;
    case effEditClose:
        pad::closeEditor(state);
        return 0;
    case effEditIdle:
        pad::idleEditor(state);
        return 0;
    case effGetEffectName:
    case effGetProductString:
        copyText(ptr, "ZarnPad", kProductBytes);
        return 1;
    case effGetVendorString:
        copyText(ptr, "Zarn", kProductBytes);
        return 1;
    case effGetVendorVersion:
        return 1000;
    case effGetVstVersion:
        return 2400;
    case effGetPlugCategory:
        return kPlugCategEffect;
    default:
        return 0;
    }
}

// Host thread (user interface or MIDI); lock-free.
void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
    PadState& state = stateOf(effect);
    pad::setValue(state, index, value);
    // Set after the value and with release order, so an idleEditor that sees the flag also sees
    // the new value.
    state.changedOutsideEditor.store(true, std::memory_order_release);
}

float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index) {
    return pad::valueOf(stateOf(effect), index);
}

void VSTCALLBACK processReplacing(AEffect* effect, float** inputs, float** outputs,
                                  VstInt32 frames) {
    pad::processBlock(stateOf(effect), inputs, outputs, frames, false);
}

void VSTCALLBACK processAccumulating(AEffect* effect, float** inputs, float** outputs,
                                     VstInt32 frames) {
    pad::processBlock(stateOf(effect), inputs, outputs, frames, true);
}

} // namespace

extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback host) {
    // deliberate: the host holds the instance by its AEffect, a raw pointer the VST 2 interface
    // hands over, and effClose frees it.
    PadState* state = new (std::nothrow) PadState();
    if (!state)
        return nullptr;
    state->host = host;
    // In Param order; through the conversions in PadSound.cpp they mean about 1262 Hz, a Q of 2.4,
    // 0.63 Hz and a depth of 50 %.
    const float defaults[pad::kParamCount] = {0.6f, 0.2f, 0.4f, 0.5f};
    for (int i = 0; i < pad::kParamCount; ++i)
        pad::setValue(*state, i, defaults[i]);
    AEffect& e = state->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.process = processAccumulating;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 0;
    e.numParams = pad::kParamCount;
    e.numInputs = 2;
    e.numOutputs = 2;
    // The editor flag follows the build: without a window system editorAvailable is false and the
    // host is told of no editor.
    e.flags = effFlagsCanReplacing | (pad::editorAvailable() ? effFlagsHasEditor : 0);
    e.object = state;
    e.uniqueID = fourCharacters('Z', 'P', 'a', 'd');
    e.version = 1000;
    e.processReplacing = processReplacing;
    return &e;
}
