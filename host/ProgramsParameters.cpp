// The slot's programs, parameters and chunks: a thin layer over the plug-in, with program
// names served from the slot's cache. UI thread, except setParameter/getParameter/getNumParams
// (also the MIDI thread, inside midiMessage).
#include <cstring>
#include <vector>

#include "host/ParameterView.h"
#include "host/PluginText.h"
#include "host/SlotRegistry.h"
#include "host/VstPlug.h"

namespace {

bool inRange(VstInt32 index, VstInt32 count) {
    return index >= 0 && index < count;
}

} // namespace

VstInt32 VstPlug::getNumPrograms() {
    return effect.load() ? programCount : 0;
}

void VstPlug::setProgram(VstInt32 program) {
    ThreadMark mark(uiThread);
    AEffect* plugin = effect.load();
    if (plugin && inRange(program, plugin->numPrograms))
        gate().dispatch(effSetProgram, program, program);
    stateChanges.fetch_add(1, std::memory_order_relaxed);
    if (ParameterView* view = genericEditor.load())
        for (VstInt32 i = 0; i < getNumParams(); ++i)
            view->showValue(i, getParameter(i));
}

VstInt32 VstPlug::getProgram() {
    if (!effect.load())
        return 0;
    return static_cast<VstInt32>(gate().dispatch(effGetProgram));
}

char* VstPlug::cachedProgramName(VstInt32 program) {
    if (!inRange(program, programCount) || static_cast<std::size_t>(program) >= programNames.size())
        return nullptr;
    return programNames[static_cast<std::size_t>(program)].data();
}

void VstPlug::getProgramName(VstInt32 program, char* text) {
    if (!text)
        return;
    text[0] = 0;
    if (const char* cached = cachedProgramName(program)) {
        std::memcpy(text, cached, kProgramNameBytes - 1);
        text[kProgramNameBytes - 1] = 0;
    }
}

void VstPlug::setProgramName(VstInt32 program, char* text) {
    if (!text)
        return;
    if (char* cached = cachedProgramName(program)) {
        std::strncpy(cached, text, kProgramNameBytes - 1);
        cached[kProgramNameBytes - 1] = 0;
    }
    if (effect.load() && gate().canDispatch())
        gate().dispatch(effSetProgramName, program, program, text);
    else
        text[0] = 0;
}

void VstPlug::setChunk(unsigned char presetOrBank, VstInt32 size, void* data) {
    if (!effect.load() || !gate().canDispatch())
        return;
    // The plug-in gets its own copy of the chunk with one zero byte after its size: some chunk
    // loaders read the chunk as a C string and would run past an exact-size buffer.
    ThreadMark mark(uiThread);
    std::vector<char> copy(static_cast<std::size_t>(size > 0 ? size : 0) + 1, 0);
    if (data && size > 0)
        std::memcpy(copy.data(), data, static_cast<std::size_t>(size));
    gate().dispatch(effSetChunk, presetOrBank, size, data ? copy.data() : nullptr);
    stateChanges.fetch_add(1, std::memory_order_relaxed);
}

VstInt32 VstPlug::getChunk(unsigned char presetOrBank, void** data) {
    if (!effect.load())
        return 0;
    ThreadMark mark(uiThread);
    return static_cast<VstInt32>(gate().dispatch(effGetChunk, presetOrBank, 0, data));
}

// Any thread.
VstInt32 VstPlug::getNumParams() {
    AEffect* plugin = effect.load();
    return plugin ? plugin->numParams : 0;
}

// Any thread.
float VstPlug::getParameter(VstInt32 index) {
    AEffect* plugin = effect.load();
    if (!plugin || !inRange(index, plugin->numParams))
        return 0.0f;
    return gate().getParameter(index);
}

namespace {

// The caller's buffer holds kParameterTextBytes; the plug-in is given far more room.
void askParameterText(PluginGate& gate, AEffect* plugin, VstInt32 opcode, VstInt32 index,
                      char* text) {
    if (plugin && text && inRange(index, plugin->numParams))
        askPluginText(gate, opcode, index, 0, text, kParameterTextBytes);
}

} // namespace

void VstPlug::getParameterName(VstInt32 index, char* text) {
    askParameterText(gate(), effect.load(), effGetParamName, index, text);
}

void VstPlug::getParameterDisplay(VstInt32 index, char* text) {
    askParameterText(gate(), effect.load(), effGetParamDisplay, index, text);
}

void VstPlug::getParameterLabel(VstInt32 index, char* text) {
    askParameterText(gate(), effect.load(), effGetParamLabel, index, text);
}

// UI or MIDI thread; allocates and locks nothing itself (the generic editor's showValue may
// run on either thread).
void VstPlug::setParameter(VstInt32 index, float value) {
    AEffect* plugin = effect.load();
    if (!plugin || !plugin->setParameter || !inRange(index, plugin->numParams) || gate().crashed())
        return;
    gate().setParameter(index, value);
    stateChanges.fetch_add(1, std::memory_order_relaxed);
    if (ParameterView* view = genericEditor.load())
        view->showValue(index, value);
}
