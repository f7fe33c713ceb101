// The live control state the MIDI thread reads for every message: each slot's key zone and
// transpose, the notes sounding in each slot, the learned controls and MIDI learn's hand-over,
// and the tempo control (clock and tap).
// Written on the user-interface thread under the hand-overs named beside each part.
#pragma once

#include "midi/KeyZone.h"
#include "midi/MidiBindings.h"
#include "midi/MidiLearn.h"
#include "midi/NoteTracker.h"
#include "midi/TempoControl.h"

constexpr int kLiveSlots = 16;

// One per rack, owned beside its RackState and handed to the MIDI routing with it (the MIDI
// input's callback finds it through the same binding as the rack).
struct LiveMidi {
    KeyZone keyZones[kLiveSlots]; // one packed atomic each, read per note
    NoteTracker soundingNotes;    // written by each input's MIDI thread
    MidiBindings midiBindings;    // published whole by the user-interface thread
    MidiLearn midiLearn;
    LearnTarget learnTarget; // user-interface thread only
    TempoControl tempo;      // the clock port, tap control and tap learn
};
