// The rack into a setup record, read from RackState, the driver list, the MIDI input and the
// slots. User-interface thread only.
#include "app/SetupCapture.h"

#include <cstring>
#include <string>

#include "app/LiveSetup.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "platform/AsioDriverList.h"
#include "platform/MidiInput.h"
#include "platform/Services.h"
#include "presets/PresetWriting.h"

namespace {

constexpr int kDriverNameBytes = 256;

std::string selectedDriverName(const RackState& r) {
    if (r.driverIndex < 0 || r.asioMaster == nullptr)
        return std::string();
    char name[kDriverNameBytes] = {};
    r.asioMaster->name(r.driverIndex, name, kDriverNameBytes - 1);
    return name;
}

std::vector<std::string> selectedPortNames(const RackState& r, const Services& s) {
    std::vector<std::string> names;
    MidiInput& midi = s.midi();
    for (const unsigned device : r.midiPortDevices) {
        // The product name may fill all 32 bytes, with no terminator.
        char name[32] = {};
        midi.productName(device, name);
        names.emplace_back(name, strnlen(name, sizeof name));
    }
    return names;
}

// The slot's bank, as saveBank writes it. A regular plug-in's programs are walked for it; while
// audio runs that walk is made between two of the slot's blocks, so that it is never heard.
bool takeBank(const RackState& r, VstPlug& plug, std::vector<unsigned char>& bank) {
    CapturedPrograms programs;
    if (!plug.usesChunks && plug.capturePrograms(programs, r.audioRunning.load()))
        return writeCapturedBankBytes(programs, bank);
    return writeBankBytes(plug, bank);
}

SetupSlot captureSlot(int index, VstPlug& plug, const RackState& r) {
    SetupSlot slot;
    slot.index = index;
    slot.path = plug.pluginPath;
    slot.name = plug.displayName;
    slot.bypassed = plug.bypassed.load();
    slot.midiSelection = r.midiRoutes[index].selection.load();
    slot.program = plug.getProgram();
    slot.ownProcess = plug.gate().ownProcess();
    if (slot.program < 0)
        slot.program = 0;
    if (!takeBank(r, plug, slot.bank)) {
        slot.bank.clear();
        StatusLog(r, ("Setup: slot " + std::to_string(index) + " (" + slot.name +
                      ") gave no state to keep; it is saved without its sound")
                         .c_str());
    }
    return slot;
}

} // namespace

RackSetup captureRack(const RackState& r, const LiveControl& live, const Services& s) {
    RackSetup setup;
    setup.driverName = selectedDriverName(r);
    for (int k = 0; k < kChainCount; ++k) {
        setup.inputPair[k] = r.chainInputPair[k].load();
        setup.outputPair[k] = r.chainOutputPair[k].load();
        setup.inputMuted[k] = r.chainInputMuted[k].load() != 0;
    }
    setup.midiPorts = selectedPortNames(r, s);
    for (int i = 0; i < kSlotCount; ++i) {
        VstPlug* plug = r.slotPlugs[i];
        if (plug != nullptr && plug->effect.load() != nullptr)
            setup.slots.push_back(captureSlot(i, *plug, r));
    }
    captureLiveControl(r, live, setup);
    return setup;
}
