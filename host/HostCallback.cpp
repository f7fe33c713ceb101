// The host callback every plug-in is given: answers the plug-in's questions and finds the
// calling slot through the effect's resvd1. Runs on whichever thread the plug-in calls from.
#include "host/VstPlug.h"

namespace {

constexpr VstIntPtr kHostVstVersion = 2;
constexpr VstIntPtr kHostCurrentId = 0x54455354; // "TEST"

VstPlug* slotOf(AEffect* effect) {
    return effect ? reinterpret_cast<VstPlug*>(effect->resvd1) : nullptr;
}

} // namespace

// Any thread; keeps no state of its own. Locks or blocks only as editorIdle does.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void*, float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        if (VstPlug* plug = slotOf(effect))
            plug->parameterAutomated(index, opt);
        return 0;
    case audioMasterVersion:
        return kHostVstVersion;
    case audioMasterCurrentId:
        return kHostCurrentId;
    case audioMasterIdle:
        if (VstPlug* plug = slotOf(effect))
            plug->editorIdle();
        return 0;
    case audioMasterPinConnected:
        // 0 means connected: the rack feeds every plug-in one stereo pair.
        return index == 0 || index == 1 ? 0 : 1;
    case audioMasterGetTime:
        if (VstPlug* plug = slotOf(effect))
            return reinterpret_cast<VstIntPtr>(plug->getTimeInfo(static_cast<VstInt32>(value)));
        return 0;
    default:
        return 0;
    }
}
