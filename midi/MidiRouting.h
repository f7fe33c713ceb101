// MIDI input ports and routing: opening the selected ports, keeping each slot's port and
// channel choice in range, and handing every short message to the slots that listen to it.
#pragma once

#include <cstdint>

#include "platform/MidiInput.h"

// UI thread. Rebuilds ports and slot MIDI combos from the rack window's MIDI list selection.
void reconfigureMidi();
// UI thread. Stops and closes every open port and releases the handle array.
void closeMidiPorts();
// UI thread. Opens and starts every selected port and recomputes all sixteen routes.
void openMidiPorts();
// UI thread. Brings stored chain pairs and slot MIDI selections back into range (the chain
// pairs through validateChainPairs).
void validateRouting();
// UI thread. Stores a slot's new MIDI combo selection (-1 for none).
void selectMidiRoute(int slot, int selection);
// UI thread. Stores the scene control's port and channel selection (-1 for none).
void selectControlRoute(int selection);
// System MIDI callback thread. Never allocates, locks or blocks.
void onMidiInput(MidiInHandle port, unsigned message, std::uintptr_t instance,
                 std::uintptr_t param1, std::uintptr_t param2);
