// The record of a saved rack: driver, chain routing, MIDI ports and every occupied slot with
// its plug-in and whole state. Plain data, built and read on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kSetupSlotCount = 16;
constexpr int kSetupChainCount = 4;

struct SetupSlot {
    int index = 0;    // 0-15, chain index × 4 + position in the chain
    std::string path; // the plug-in library as it was loaded
    std::string name; // the slot's display name, for messages
    bool bypassed = false;
    // The slot's MIDI choice as a route holds it: port position × 16 + channel, -1 for none.
    // The port position counts among the setup's `midiPorts`.
    int midiSelection = -1;
    int program = 0;
    // The plug-in runs in a host program of its own ("process=1"; written only then, so a
    // setup of slots in the rack's process reads as before in every version).
    bool ownProcess = false;
    // The plug-in's whole state as the slot's own bank file (.fxb bytes).
    std::vector<unsigned char> bank;
};

// Live control, kept from setup version 2 on. Port positions count among the setup's
// `midiPorts`, as a slot's do.
struct SetupZone {
    int lowest = 0;
    int highest = 127;
    int transpose = 0; // -48 to 48

    bool operator==(const SetupZone& o) const {
        return lowest == o.lowest && highest == o.highest && transpose == o.transpose;
    }
};

struct SetupSceneSlot {
    int program = 0;
    bool bypassed = false;
    int midiSelection = -1;
    SetupZone zone;

    bool operator==(const SetupSceneSlot& o) const {
        return program == o.program && bypassed == o.bypassed && midiSelection == o.midiSelection &&
               zone == o.zone;
    }
};

// A tempo and time signature (version 3). `on`: the rack (or the scene) has a tempo.
struct SetupTempo {
    bool on = false;
    int thousandths = 120000; // BPM x 1000, 20000-999000
    int numerator = 4;        // 1-99
    int denominator = 4;      // 1, 2, 4, 8, 16 or 32

    bool operator==(const SetupTempo& o) const {
        return on == o.on && thousandths == o.thousandths && numerator == o.numerator &&
               denominator == o.denominator;
    }
};

// The learned tap tempo control.
struct SetupTap {
    int kind = 0; // 0: none, 1: a note, 2: a controller
    int input = 0;
    int channel = 0; // 0-15
    int number = 0;  // 0-127

    bool operator==(const SetupTap& o) const {
        return kind == o.kind && input == o.input && channel == o.channel && number == o.number;
    }
};

struct SetupScene {
    int number = 1; // 1-128
    std::string name;
    SetupSceneSlot slots[kSetupSlotCount];
    bool inputMuted[kSetupChainCount] = {};
    SetupTempo tempo; // off: the scene leaves the tempo as it is
};

struct SetupBinding {
    int input = 0;      // port position
    int channel = 0;    // 0-15
    int controller = 0; // 0-127
    int slot = 0;       // 0-15
    int parameter = 0;  // -1: toggles the slot's bypass
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool inverted = false;
};

struct RackSetup {
    std::string driverName; // empty: no driver
    int inputPair[kSetupChainCount] = {};
    int outputPair[kSetupChainCount] = {};
    bool inputMuted[kSetupChainCount] = {};
    std::vector<std::string> midiPorts; // product names of the selected ports, in list order
    std::vector<SetupSlot> slots;       // occupied slots only, in slot order

    // Live control (version 2). A setup that holds none of it is written as version 1.
    SetupZone zones[kSetupSlotCount];   // every slot's key zone, occupied or not
    int sceneControl = -1;              // port position x 16 + channel, -1 for none
    std::vector<SetupBinding> bindings; // learned MIDI controls
    std::vector<SetupScene> scenes;     // ascending numbers

    // Tempo (version 3). A setup that holds none of it is written as version 2 or 1.
    SetupTempo tempo;
    int clockInput = -1; // the port position whose MIDI clock the rack follows, -1 for none
    SetupTap tap;
};

// True when the setup holds any live control: scenes, bindings, a scene control or a zone
// away from the full keyboard.
inline bool hasLiveControl(const RackSetup& setup) {
    for (const SetupZone& zone : setup.zones)
        if (!(zone == SetupZone{}))
            return true;
    return setup.sceneControl >= 0 || !setup.bindings.empty() || !setup.scenes.empty();
}

// True when the setup holds a tempo: the rack's own or a scene's, a clock port or a tap control.
inline bool hasTempo(const RackSetup& setup) {
    for (const SetupScene& scene : setup.scenes)
        if (scene.tempo.on)
            return true;
    return setup.tempo.on || setup.clockInput >= 0 || setup.tap.kind != 0;
}
