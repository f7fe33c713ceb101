// MIDI input ports and routing: opening the selected ports, keeping each slot's port and
// channel choice in range, and handing every short message to the slots that listen to it.
#pragma once

#include <cstdint>

#include "platform/MidiInput.h"

struct LiveMidi;
struct RackState;
class Services;

// UI thread. Rebuilds ports and slot MIDI combos from the rack window's MIDI list selection.
void reconfigureMidi(RackState& r, LiveMidi& live, const Services& s);
// UI thread. Stops and closes every open port, releases the handle array and ends the notes
// still sounding in `live` (the live state the ports were opened with).
void closeMidiPorts(RackState& r, LiveMidi& live, const Services& s);
// UI thread, while no port delivers: the rack and its live control state onMidiInput hands
// every message to from now on (openMidiPorts binds its own); unbound, messages go nowhere.
void bindMidiInput(RackState& r, LiveMidi& live);
// UI thread, once no port delivers (or before the bound rack goes).
void unbindMidiInput();
// UI thread. Opens and starts every selected port and recomputes all sixteen routes; the ports
// deliver to `r` and `live` from now on.
void openMidiPorts(RackState& r, LiveMidi& live, const Services& s);
// UI thread. Brings stored chain pairs and slot MIDI selections back into range (the chain
// pairs through validateChainPairs).
void validateRouting(RackState& r);
// UI thread. Stores a slot's new MIDI combo selection (-1 for none).
void selectMidiRoute(RackState& r, int slot, int selection);
// UI thread. Stores the scene control's port and channel selection (-1 for none).
void selectControlRoute(RackState& r, int selection);
// System MIDI callback thread: hands the message to the rack the ports were opened for (a plain
// C callback, so that rack and its live control state are kept in one binding, made by
// openMidiPorts). Never allocates, locks or blocks.
void onMidiInput(MidiInHandle port, unsigned message, std::uintptr_t instance,
                 std::uintptr_t param1, std::uintptr_t param2);
