// The host callback every plug-in is given: answers the plug-in's questions as a VST 2.4 host
// and finds the calling slot through findCallingSlot. Runs on whichever thread the plug-in
// calls from.
#include <cstring>

#include "host/EditorHost.h"
#include "host/SlotRegistry.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"

namespace {

constexpr VstIntPtr kHostVstVersion = 2400;
constexpr VstIntPtr kHostCurrentId = 0x54455354; // "TEST"
constexpr VstIntPtr kHostVendorVersion = 100;    // v1.00
constexpr const char* kHostVendor = "Velmora";
constexpr const char* kHostProduct = "Zarn";
constexpr std::size_t kHostTextBytes = 64; // kVstMaxVendorStrLen, kVstMaxProductStrLen
constexpr VstIntPtr kCanDoYes = 1;
constexpr VstIntPtr kCanDoNo = -1;

// What the rack does for its plug-ins: MIDI in both directions as events, its time info, and
// an editor window that sizes itself and gets idle time.
constexpr const char* kHostCanDo[] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                      "receiveVstEvents", "receiveVstMidiEvent", "sizeWindow",
                                      "supplyIdle"};

VstIntPtr canDo(const void* ptr) {
    if (!ptr)
        return kCanDoNo;
    const char* asked = static_cast<const char*>(ptr);
    for (const char* feature : kHostCanDo)
        if (std::strcmp(asked, feature) == 0)
            return kCanDoYes;
    return kCanDoNo;
}

VstIntPtr copyText(void* ptr, const char* text) {
    if (!ptr)
        return 0;
    char* out = static_cast<char*>(ptr);
    std::strncpy(out, text, kHostTextBytes - 1);
    out[kHostTextBytes - 1] = 0;
    return 1;
}

VstIntPtr sizeWindow(VstPlug* plug, VstInt32 width, VstIntPtr height) {
    // Windows belong to the user-interface thread; a request from the audio thread is refused.
    if (!plug || onAudioThread() || width <= 0 || height <= 0 || height > 0x7FFF || width > 0x7FFF)
        return 0;
    EditorHost* editors = plug->windows().editors;
    return editors && editors->resizeEditor(*plug, width, static_cast<int>(height)) ? 1 : 0;
}

} // namespace

// Any thread; keeps no state of its own. Locks or blocks only as editorIdle does.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        if (VstPlug* plug = findCallingSlot(effect))
            plug->parameterAutomated(index, opt);
        return 0;
    case audioMasterVersion:
        return kHostVstVersion;
    case audioMasterCurrentId:
        return kHostCurrentId;
    case audioMasterIdle:
        if (VstPlug* plug = findCallingSlot(effect))
            plug->editorIdle();
        return 0;
    case audioMasterPinConnected:
        // 0 means connected: the rack feeds every plug-in one stereo pair.
        return index == 0 || index == 1 ? 0 : 1;
    case audioMasterGetTime:
        if (VstPlug* plug = findCallingSlot(effect))
            return reinterpret_cast<VstIntPtr>(plug->getTimeInfo(static_cast<VstInt32>(value)));
        return 0;
    case audioMasterSizeWindow:
        return sizeWindow(findCallingSlot(effect), index, value);
    case audioMasterGetSampleRate:
        if (VstPlug* plug = findCallingSlot(effect))
            return plug->slotSampleRate;
        return 0;
    case audioMasterGetBlockSize:
        if (VstPlug* plug = findCallingSlot(effect))
            return plug->slotBlockSize;
        return 0;
    case audioMasterGetCurrentProcessLevel:
        return onAudioThread() ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    case audioMasterGetVendorString:
        return copyText(ptr, kHostVendor);
    case audioMasterGetProductString:
        return copyText(ptr, kHostProduct);
    case audioMasterGetVendorVersion:
        return kHostVendorVersion;
    case audioMasterCanDo:
        return canDo(ptr);
    case audioMasterUpdateDisplay:
        if (VstPlug* plug = findCallingSlot(effect)) {
            plug->displayChanged.store(true, std::memory_order_relaxed);
            return 1;
        }
        return 0;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return 1;
    default:
        return 0;
    }
}
