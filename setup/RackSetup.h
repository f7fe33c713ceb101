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
    // The plug-in's whole state as the slot's own bank file (.fxb bytes).
    std::vector<unsigned char> bank;
};

struct RackSetup {
    std::string driverName; // empty: no driver
    int inputPair[kSetupChainCount] = {};
    int outputPair[kSetupChainCount] = {};
    bool inputMuted[kSetupChainCount] = {};
    std::vector<std::string> midiPorts; // product names of the selected ports, in list order
    std::vector<SetupSlot> slots;       // occupied slots only, in slot order
};
