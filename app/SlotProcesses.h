// The slots whose plug-in runs in a host program of its own: the last state of each, taken on
// the user-interface thread a moment after the user last changed it, and the plug-in brought
// back with that state after a crash, or moved between the rack's process and its own.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/RackState.h"

class Services;
class VstPlug;

// What a plug-in sounds like: a chunk plug-in's bank chunk (as a bank file holds it), or a
// plug-in of values' current program and the values of its parameters.
struct KeptState {
    bool valid = false;
    std::vector<unsigned char> bank; // .fxb bytes, for a chunk plug-in
    std::int32_t program = 0;
    std::vector<float> values;
};

// UI thread. The plug-in's state as it stands; never walks its programs (that would be heard
// while audio runs). False for an empty or crashed slot.
bool takeState(VstPlug& plug, KeptState& state);
// UI thread. Hands `state` to the plug-in now in the slot; false (the plug-in keeps its own
// sound) when it refuses it.
bool giveState(VstPlug& plug, const KeptState& state);

class SlotProcesses {
  public:
    // A change is taken once the slot has been left alone this long.
    static constexpr std::uint64_t kSettleMs = 300;

    // UI thread, every 40 ms: takes the state of each out-of-process slot the user changed
    // kSettleMs ago or more.
    void onTimer(RackState& r, std::uint64_t nowMs);
    // UI thread: the slot's crashed plug-in loaded again in a fresh host program, given its last
    // kept state, joining the running rack at a block boundary; the other slots play on. The
    // "Messages" log says so. False when the slot holds no plug-in to bring back.
    bool restart(RackState& r, int slot);
    // UI thread: the slot's plug-in loaded again in the rack's process or in its own, with its
    // state as it is now (or as last kept, after a crash); the slot keeps the choice for its
    // later loads.
    bool move(RackState& r, int slot, bool ownProcess);
    // UI thread: the kept state of a slot (for the window and the tests).
    const KeptState& kept(int slot) const { return kept_[slot].state; }

  private:
    struct Keeper {
        KeptState state;
        std::uint32_t seenChanges = 0;
        std::uint64_t changedAt = 0;
        bool pending = false;
        VstPlug* plug = nullptr; // the slot's plug-in the state belongs to (by its path)
        std::string path;
    };
    bool reload(RackState& r, int slot, bool ownProcess, const KeptState& state);
    Keeper kept_[kSlotCount];
};
