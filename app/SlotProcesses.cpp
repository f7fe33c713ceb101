// Kept states and restarts of out-of-process slots.
#include "app/SlotProcesses.h"

#include <cstring>
#include <string>

#include "audio/RackView.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "presets/PresetReading.h"
#include "presets/PresetWriting.h"

// Reads into a local record and moves it to the caller's only at the very end, so on false `state`
// is exactly what it was. onTimer and move depend on this: a failed attempt does not wipe the
// state they already hold.
bool takeState(VstPlug& plug, KeptState& state) {
    if (!plug.effect.load() || plug.crashed())
        return false;
    KeptState taken;
    if (plug.usesChunks) {
        if (!writeBankBytes(plug, taken.bank))
            return false;
    } else {
        taken.program = plug.getProgram();
        const VstInt32 count = plug.getNumParams();
        taken.values.resize(static_cast<std::size_t>(count > 0 ? count : 0));
        for (VstInt32 i = 0; i < count; ++i)
            taken.values[static_cast<std::size_t>(i)] = plug.getParameter(i);
    }
    // The plug-in can crash while it is being read; values gathered up to then are dropped, not
    // kept as its state.
    if (plug.crashed())
        return false;
    taken.valid = true;
    state = std::move(taken);
    return true;
}

bool giveState(VstPlug& plug, const KeptState& state) {
    if (!state.valid || !plug.effect.load())
        return false;
    // readBankBytes answers with a problem text, so null means the bank was taken.
    if (plug.usesChunks)
        return readBankBytes(plug, state.bank) == nullptr;
    // The program goes first and the values after it: choosing a program brings that program's own
    // parameter values, which would overwrite the kept ones.
    if (state.program >= 0 && state.program < plug.getNumPrograms())
        plug.setProgram(state.program);
    const VstInt32 count = plug.getNumParams();
    for (std::size_t i = 0; i < state.values.size() && i < static_cast<std::size_t>(count); ++i)
        plug.setParameter(static_cast<VstInt32>(i), state.values[i]);
    return !plug.crashed();
}

// Empty, crashed and in-process slots are skipped without touching their Keeper, so after a crash
// the last state is still there for restart.
void SlotProcesses::onTimer(RackState& r, std::uint64_t nowMs) {
    for (int i = 0; i < kSlotCount; ++i) {
        VstPlug* plug = r.slotPlugs[i];
        Keeper& k = kept_[i];
        if (!plug || !plug->effect.load() || plug->crashed() || !plug->gate().ownProcess())
            continue;
        // A plug-in loaded since: its state is taken at once, then after each change.
        if (k.plug != plug || k.path != plug->pluginPath) {
            // With changedAt at 0 the settle wait counts from the clock's zero: at nowMs 50000 the
            // difference is 50000, well over 300, so the first state is not delayed.
            k = Keeper();
            k.plug = plug;
            k.path = plug->pluginPath;
            k.pending = true;
            k.seenChanges = plug->stateChanges.load();
            k.changedAt = 0;
        }
        const std::uint32_t changes = plug->stateChanges.load(std::memory_order_relaxed);
        // Each new change starts the wait again: changes seen at 1000 and 1200 ms are taken
        // together at the first call from 1500 ms on.
        if (changes != k.seenChanges) {
            k.seenChanges = changes;
            k.changedAt = nowMs;
            k.pending = true;
        }
        // While the hand-over is not ready, `pending` stays set and the next call tries again.
        if (!k.pending || nowMs - k.changedAt < kSettleMs || !plug->handOver.isReady())
            continue;
        KeptState state;
        if (takeState(*plug, state))
            k.state = std::move(state);
        // Taking it may itself count as changes (a program chosen to read it): not a new one.
        k.seenChanges = plug->stateChanges.load(std::memory_order_relaxed);
        k.pending = false;
    }
}

// Shared by restart and move. The path and the bypass are copied out before the load, then the
// bypass and the state are put back. A refused state is only logged; the load still counts as
// done.
bool SlotProcesses::reload(RackState& r, int slot, bool ownProcess, const KeptState& state) {
    VstPlug* plug = r.slotPlugs[slot];
    if (!plug || !plug->pluginPath[0])
        return false;
    const std::string path = plug->pluginPath;
    const bool wasBypassed = plug->bypassed.load();
    plug->ownProcess = ownProcess;
    if (!plug->loadPlugin(path.c_str()))
        return false;
    plug->bypassed.store(wasBypassed);
    const bool restored = giveState(*plug, state);
    Keeper& k = kept_[slot];
    k = Keeper();
    k.plug = plug;
    k.path = path;
    k.state = state;
    // Read after giveState, so the changes made by handing the state back do not count as the
    // user's.
    k.seenChanges = plug->stateChanges.load();
    if (RackView* view = r.view)
        view->refreshSlotPanel(slot);
    if (!restored && state.valid)
        StatusLog(r, ("Slot " + std::to_string(slot + 1) + ": \"" + plug->displayName +
                      "\" did not take its last state back")
                         .c_str());
    return true;
}

bool SlotProcesses::restart(RackState& r, int slot) {
    VstPlug* plug = r.slotPlugs[slot];
    if (!plug || !plug->crashed() || !plug->pluginPath[0])
        return false;
    // A copy, because reload clears this slot's Keeper before storing the state in it. A state
    // kept for another plug-in or path is not used.
    const KeptState state = kept_[slot].plug == plug && kept_[slot].path == plug->pluginPath
                                ? kept_[slot].state
                                : KeptState();
    if (!reload(r, slot, true, state))
        return false;
    StatusLog(r, ("Slot " + std::to_string(slot + 1) + ": \"" + plug->displayName + "\" restarted" +
                  (state.valid ? " with its last state" : " without a kept state"))
                     .c_str());
    return true;
}

bool SlotProcesses::move(RackState& r, int slot, bool ownProcess) {
    VstPlug* plug = r.slotPlugs[slot];
    if (!plug)
        return false;
    // With nothing loaded, or the plug-in already running where asked, only the choice for later
    // loads is stored.
    if (!plug->effect.load() || plug->gate().ownProcess() == ownProcess) {
        plug->ownProcess = ownProcess;
        return true;
    }
    KeptState state;
    // When the live state cannot be read, the last kept one stands in; without either, the plug-in
    // starts with its own sound.
    if (!takeState(*plug, state) && kept_[slot].plug == plug)
        state = kept_[slot].state;
    if (!reload(r, slot, ownProcess, state))
        return false;
    StatusLog(r, ("Slot " + std::to_string(slot + 1) + ": \"" + plug->displayName + "\" runs " +
                  (ownProcess ? "in its own process" : "in Zarn's process"))
                     .c_str());
    return true;
}
