// The live control's records (key zones, learned controls, learn, scenes) put back to their
// start around a test; each test builds a rack record of its own.
#pragma once

#include "app/LiveControl.h"
#include "midi/LiveMidi.h"

// Test thread, with MIDI closed: no zone, binding, learn or scene.
inline void resetLiveControl() {
    for (KeyZone& zone : liveMidi().keyZones)
        zone.set(KeyZoneSetting{});
    liveMidi().midiBindings.assign({});
    liveMidi().midiLearn.disarm();
    liveMidi().learnTarget = LearnTarget{};
    rackScenes().clear();
}
