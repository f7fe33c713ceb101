// Where one incoming short message goes: scene recall on the control port and channel, MIDI
// learn, learned controls, and the slots whose port and channel match, with their key zones
// and transpose and the notes they hold; the clock and the tap control. MIDI callback thread.
#pragma once

#include <cstdint>

#include "platform/MidiInput.h"

struct LiveMidi;
struct RackState;

// MIDI thread of the port at position `input`; never allocates, locks or blocks. `ms` is the
// message's time stamp (milliseconds since the port started), for the clock and tap tempo.
// The clock messages of the clock port (pulse, start, continue, stop, song position) and the
// learned tap control reach no slot.
void routeShortMessage(RackState& r, LiveMidi& live, MidiInHandle port, int input,
                       unsigned char status, unsigned char data1, unsigned char data2,
                       std::uint32_t ms = 0);

// UI thread, with every port closed: sends a note-off for every note still sounding in a slot
// and forgets it, so closing a port leaves no note hanging.
void releaseSoundingNotes(RackState& r, LiveMidi& live);
