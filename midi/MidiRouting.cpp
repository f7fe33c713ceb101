// Opening the MIDI input ports selected in the rack window, offering every slot their
// channels, and handing each incoming short message to the slots whose port and channel match.
#include "midi/MidiRouting.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/RackState.h"
#include "audio/RackView.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "midi/LiveMidi.h"
#include "midi/MessageRouting.h"
#include "platform/MessageBoxes.h"
#include "platform/MidiInput.h"
#include "platform/Services.h"

namespace {

constexpr int kChannels = 16;
constexpr int kProductNameChars = 31;

// The rack and live control state the open ports deliver to: bound by the user-interface thread
// before it opens them (release), read by the MIDI callback (acquire); the rack is stored last
// and read first, so a callback that finds it finds the live state bound with it.
std::atomic<RackState*> inputRack{nullptr};
std::atomic<LiveMidi*> inputLive{nullptr};

void showBox(const Services& s, const char* text, const char* title) {
    s.boxes().show(text, title, kBoxOk);
}

// The handle at a port position, none for a position without an open port.
MidiInHandle handleAt(const RackState& r, std::int32_t position) {
    const std::vector<MidiInHandle>& handles = r.midiPortHandles;
    if (position < 0 || static_cast<std::size_t>(position) >= handles.size())
        return nullptr;
    return handles[static_cast<std::size_t>(position)];
}

// Selection first, then channel, then port: the MIDI thread matches on port and channel.
void routeTo(const RackState& r, MidiRoute& route, std::int32_t selection) {
    route.selection = selection;
    if (selection < 0) {
        route.channel = -1;
        route.port = handleAt(r, 0);
        return;
    }
    route.channel = selection % kChannels;
    route.port = handleAt(r, selection / kChannels);
}

void collectSelectedPorts(RackState& r, const Services& s, RackView& view) {
    const int entries = view.midiListCount();
    r.midiPortCount = view.midiListSelectedCount();
    std::vector<unsigned>().swap(r.midiPortDevices);
    if (r.midiPortCount > 0)
        r.midiPortDevices.reserve(static_cast<std::size_t>(r.midiPortCount));
    // The list is unsorted and holds one entry per device, so an entry's index is its device.
    for (int i = 0; i < entries; ++i)
        if (view.midiListIsSelected(i))
            r.midiPortDevices.push_back(static_cast<unsigned>(i));
    if (static_cast<std::int32_t>(r.midiPortDevices.size()) != r.midiPortCount) {
        showBox(s, "Midi error #1", "Error");
        // Go on with the ports actually collected, so every array agrees on the count.
        r.midiPortCount = static_cast<std::int32_t>(r.midiPortDevices.size());
    }
}

void fillSlotCombos(const RackState& r, const Services& s, RackView& view) {
    MidiInput& midi = s.midi();
    for (std::int32_t k = 0; k < r.midiPortCount; ++k) {
        char name[32] = {};
        if (!midi.productName(r.midiPortDevices[static_cast<std::size_t>(k)], name))
            name[0] = '\0';
        name[kProductNameChars] = '\0';
        for (int slot = 0; slot < kSlotCount; ++slot) {
            for (int channel = 0; channel < kChannels; ++channel) {
                char entry[48];
                std::snprintf(entry, sizeof entry, "%s : %d", name, channel + 1);
                view.addSlotMidiEntry(slot, entry);
            }
        }
    }
}

} // namespace

// deliberate: every change of the list selection closes every port and opens the whole new
// selection again, so a click on one port briefly interrupts the others.
void reconfigureMidi(RackState& r, LiveMidi& live, const Services& s) {
    StatusLog(r, "MIDI config changing");
    closeMidiPorts(r, live, s);
    RackView* view = r.view;
    if (view == nullptr)
        return;
    for (int slot = 0; slot < kSlotCount; ++slot)
        view->clearSlotMidiCombo(slot);
    collectSelectedPorts(r, s, *view);
    fillSlotCombos(r, s, *view);
    r.midiSelectionLimit = r.midiPortCount * kChannels;
    validateRouting(r);
    openMidiPorts(r, live, s);
    for (int slot = 0; slot < kSlotCount; ++slot)
        view->setSlotMidiSelection(slot, r.midiRoutes[slot].selection.load());
}

void closeMidiPorts(RackState& r, LiveMidi& live, const Services& s) {
    MidiInput& midi = s.midi();
    for (MidiInHandle handle : r.midiPortHandles) {
        if (handle != nullptr) {
            midi.stop(handle);
            midi.close(handle);
        }
    }
    std::vector<MidiInHandle>().swap(r.midiPortHandles);
    // No port delivers any more: end the notes that their note-offs can no longer reach.
    releaseSoundingNotes(r, live);
}

void bindMidiInput(RackState& r, LiveMidi& live) {
    inputLive.store(&live, std::memory_order_release);
    inputRack.store(&r, std::memory_order_release);
}

void unbindMidiInput() {
    inputRack.store(nullptr, std::memory_order_release);
}

void openMidiPorts(RackState& r, LiveMidi& live, const Services& s) {
    if (r.midiPortCount == 0)
        return;
    bindMidiInput(r, live);
    MidiInput& midi = s.midi();
    r.midiPortHandles.assign(static_cast<std::size_t>(r.midiPortCount), nullptr);
    for (std::int32_t k = 0; k < r.midiPortCount; ++k) {
        // MIDI_IO_STATUS: messages the system had to hold back arrive as MIM_MOREDATA.
        MidiInHandle handle = midi.open(r.midiPortDevices[static_cast<std::size_t>(k)], onMidiInput,
                                        static_cast<std::uintptr_t>(k));
        if (handle == nullptr) {
            showBox(s,
                    "One or more of your MIDI ports could not be opened. Perhaps they are "
                    "already in use by another application.",
                    "MIDI Error");
            continue;
        }
        if (!midi.start(handle)) {
            showBox(s, "One of your MIDI port drivers failed to start.", "MIDI Error");
            midi.close(handle);
            continue;
        }
        r.midiPortHandles[static_cast<std::size_t>(k)] = handle;
    }
    for (MidiRoute& route : r.midiRoutes)
        routeTo(r, route, route.selection.load());
    routeTo(r, r.controlRoute, r.controlRoute.selection.load());
}

void selectControlRoute(RackState& r, int selection) {
    MidiRoute& route = r.controlRoute;
    if (selection < 0) {
        route.selection = -1;
        route.channel = -1;
        return;
    }
    routeTo(r, route, selection);
}

void selectMidiRoute(RackState& r, int slot, int selection) {
    if (slot < 0 || slot >= kSlotCount)
        return;
    MidiRoute& route = r.midiRoutes[slot];
    if (selection < 0) {
        // A slot whose combo shows no entry must not go on receiving its old channel.
        route.selection = selection;
        route.channel = -1;
        return;
    }
    routeTo(r, route, selection);
}

void onMidiInput(MidiInHandle port, unsigned message, std::uintptr_t instance,
                 std::uintptr_t param1, std::uintptr_t param2) {
    if (message != kMimData && message != kMimMoreData)
        return;
    const unsigned char status = static_cast<unsigned char>(param1 & 0xFF);
    const unsigned char data1 = static_cast<unsigned char>((param1 >> 8) & 0xFF);
    const unsigned char data2 = static_cast<unsigned char>((param1 >> 16) & 0xFF);
    // The instance is the port's position among the selected ports (see openMidiPorts).
    const int input = instance < 0x10000 ? static_cast<int>(instance) : -1;
    // A port opened before any rack was bound has nowhere to deliver.
    if (RackState* r = inputRack.load(std::memory_order_acquire))
        // param2: the time stamp, milliseconds since the port started.
        routeShortMessage(*r, *inputLive.load(std::memory_order_acquire), port, input, status,
                          data1, data2, static_cast<std::uint32_t>(param2));
}
