// Restoring a rack from a setup record through the operations a user's clicks would reach:
// the driver list and changeDriver, the MIDI list and reconfigureMidi, loadPlugin, the bank
// reader, setProgram, bypass and selectMidiRoute. User-interface thread only.
#include "app/SetupRestore.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/BridgedLoads.h"
#include "app/LiveControl.h"
#include "app/LiveSetup.h"
#include "audio/DriverControl.h"
#include "audio/RackState.h"
#include "audio/RackView.h"
#include "audio/StatusLog.h"
#include "catalogue/PlugCatalogue.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "platform/AsioDriverList.h"
#include "platform/MidiInput.h"
#include "platform/ReplaceFile.h"
#include "platform/Services.h"
#include "presets/PresetReading.h"

namespace {

constexpr int kDriverNameBytes = 256;

void logProblem(const RackState& r, const std::string& text) {
    StatusLog(r, ("Setup: " + text).c_str());
}

std::string slotLabel(const SetupSlot& slot) {
    return "slot " + std::to_string(slot.index) + " (" + slot.name + ")";
}

void emptyEverySlot(RackState& r) {
    for (int i = 0; i < kSlotCount; ++i) {
        VstPlug* plug = r.slotPlugs[i];
        if (plug == nullptr)
            continue;
        plug->unloadPlugin();
        plug->bypassed.store(false);
        plug->displayName[0] = '\0';
        plug->pluginPath[0] = '\0';
        selectMidiRoute(r, i, -1);
    }
}

void restoreRouting(RackState& r, const RackSetup& setup) {
    for (int k = 0; k < kChainCount; ++k) {
        r.chainInputPair[k].store(setup.inputPair[k]);
        r.chainOutputPair[k].store(setup.outputPair[k]);
        r.chainInputMuted[k].store(setup.inputMuted[k] ? 1 : 0);
        if (RackView* v = r.view)
            v->showChainMuted(k, setup.inputMuted[k]);
    }
}

int driverIndexNamed(RackState& r, const std::string& name) {
    const int count = r.asioMaster ? r.asioMaster->count() : 0;
    for (int i = 0; i < count; ++i) {
        char listed[kDriverNameBytes] = {};
        r.asioMaster->name(i, listed, kDriverNameBytes - 1);
        if (name == listed)
            return i;
    }
    return -1;
}

// The driver the setup names, set up as a choice in the driver list would; none when it is
// not installed. An open driver of that name stays open, its pair lists showing the routing.
void restoreDriver(RackState& r, const Services& s, const RackSetup& setup) {
    int index = setup.driverName.empty() ? -1 : driverIndexNamed(r, setup.driverName);
    if (!setup.driverName.empty() && index < 0)
        logProblem(r, "ASIO driver \"" + setup.driverName + "\" is not installed");
    RackView* v = r.view;
    if (index >= 0 && index == r.driverIndex && r.asioDriver) {
        validateRouting(r);
        if (v)
            for (int k = 0; k < kChainCount; ++k) {
                v->selectInputPair(k, r.chainInputPair[k].load());
                v->selectOutputPair(k, r.chainOutputPair[k].load());
            }
        return;
    }
    if (index < 0 && r.driverIndex < 0)
        return;
    if (v)
        v->selectDriverEntry(index);
    changeDriver(r, s);
}

std::string portName(MidiInput& midi, unsigned device) {
    char name[32] = {};
    midi.productName(device, name);
    return std::string(name, strnlen(name, sizeof name));
}

// Selects the ports the setup names (the first unused port of each name) and reopens the
// selection. Gives, for each of the setup's port positions, the position the port now has
// among the selected ports, -1 where it is missing.
std::vector<int> restoreMidiPorts(RackState& r, LiveControl& live, const Services& s,
                                  const RackSetup& setup) {
    MidiInput& midi = s.midi();
    RackView* v = r.view;
    const unsigned devices = midi.deviceCount();
    std::vector<bool> chosen(devices, false);
    std::vector<int> deviceOf;
    for (const std::string& name : setup.midiPorts) {
        int found = -1;
        for (unsigned d = 0; d < devices && found < 0; ++d)
            if (!chosen[d] && portName(midi, d) == name)
                found = static_cast<int>(d);
        if (found < 0)
            logProblem(r, "MIDI port \"" + name + "\" is not present");
        else
            chosen[static_cast<unsigned>(found)] = true;
        deviceOf.push_back(found);
    }
    if (v)
        for (unsigned d = 0; d < devices; ++d)
            v->setMidiListSelected(static_cast<int>(d), chosen[d]);
    reconfigureMidi(r, live.midi, s);

    std::vector<int> positionOf;
    for (const int device : deviceOf) {
        int position = -1;
        const auto& selected = r.midiPortDevices;
        for (std::size_t p = 0; p < selected.size() && device >= 0; ++p)
            if (selected[p] == static_cast<unsigned>(device))
                position = static_cast<int>(p);
        positionOf.push_back(position);
    }
    return positionOf;
}

bool fileExists(const std::string& path) {
    std::FILE* file = openFile(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool sameFileName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The library where it was saved, else a file of the same name in the scanned plug-in folder
// tree (a moved folder), else empty.
std::string findLibrary(const SetupSlot& slot, const PlugCatalogue& catalogue) {
    if (!slot.path.empty() && fileExists(slot.path))
        return slot.path;
    const char* wanted = libraryFileName(slot.path.c_str());
    if (*wanted == '\0')
        return std::string();
    for (const CatalogueEntry& entry : catalogue.entries)
        if (!entry.isFolder && sameFileName(libraryFileName(entry.path), wanted) &&
            fileExists(entry.path))
            return entry.path;
    return std::string();
}

// The slot's MIDI choice with its port moved to where that port now stands; none when the
// port is missing. A position beyond the setup's ports (a route kept with no port selected)
// stays as it was, for validateRouting to keep in range.
int restoredSelection(const RackState& r, const SetupSlot& slot,
                      const std::vector<int>& positionOf) {
    if (slot.midiSelection < 0)
        return -1;
    const std::size_t position = static_cast<std::size_t>(slot.midiSelection / 16);
    if (position >= positionOf.size())
        return slot.midiSelection;
    if (positionOf[position] < 0) {
        logProblem(r, slotLabel(slot) + " listens to no MIDI port: its port is not present");
        return -1;
    }
    return positionOf[position] * 16 + slot.midiSelection % 16;
}

void restoreRoute(RackState& r, const SetupSlot& slot, const std::vector<int>& positionOf) {
    int selection = restoredSelection(r, slot, positionOf);
    selectMidiRoute(r, slot.index, selection);
    validateRouting(r);
    selection = r.midiRoutes[slot.index].selection.load();
    if (RackView* v = r.view)
        v->setSlotMidiSelection(slot.index, selection);
}

void restoreSlot(RackState& r, VstPlug& plug, const SetupSlot& slot,
                 const std::vector<int>& positionOf, const PlugCatalogue& catalogue) {
    const std::string path = findLibrary(slot, catalogue);
    if (path.empty()) {
        logProblem(r, slotLabel(slot) + " is empty: its plug-in was not found (" + slot.path + ")");
        return;
    }
    if (path != slot.path)
        logProblem(r, slotLabel(slot) + " was not found at " + slot.path + "; loaded " + path);
    plug.ownProcess = slot.ownProcess;
    if (!plug.loadPlugin(path.c_str())) {
        plug.displayName[0] = '\0';
        logProblem(r,
                   slotLabel(slot) + " is empty: its plug-in could not be loaded (" + path + ")");
        return;
    }
    logBridgedLoad(r, plug);
    if (!slot.bank.empty())
        if (const char* problem = readBankBytes(plug, slot.bank))
            logProblem(r, slotLabel(slot) + " keeps the plug-in's own sound: " + problem);
    if (slot.program < plug.getNumPrograms())
        plug.setProgram(slot.program);
    else if (slot.program > 0)
        logProblem(r, slotLabel(slot) + " has no program " + std::to_string(slot.program));
    plug.bypassed.store(slot.bypassed);
    restoreRoute(r, slot, positionOf);
}

} // namespace

const char* libraryFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

void restoreRack(RackState& r, LiveControl& live, const Services& s, const RackSetup& setup,
                 const PlugCatalogue& catalogue) {
    const bool wasRunning = r.audioRunning.load();
    if (wasRunning)
        stopAudio(r);
    emptyEverySlot(r);
    restoreRouting(r, setup);
    restoreDriver(r, s, setup);
    const std::vector<int> positionOf = restoreMidiPorts(r, live, s, setup);
    for (const SetupSlot& slot : setup.slots)
        if (slot.index >= 0 && slot.index < kSlotCount && r.slotPlugs[slot.index] != nullptr)
            restoreSlot(r, *r.slotPlugs[slot.index], slot, positionOf, catalogue);
    restoreLiveControl(r, live, setup, positionOf);
    if (RackView* v = r.view)
        for (int i = 0; i < kSlotCount; ++i)
            v->showSlot(i);
    if (wasRunning && r.asioDriver)
        startAudio(r, s);
    else if (wasRunning)
        logProblem(r, "audio is not started again: there is no driver");
}
