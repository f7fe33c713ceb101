// Taking every program's values of a regular plug-in for its bank: on the audio thread between
// two of the slot's blocks while audio runs, else on the user-interface thread.
#include <algorithm>
#include <cstddef>

#include "host/SlotRegistry.h"
#include "host/VstPlug.h"
#include "platform/Threads.h"

namespace {

enum CaptureState : int {
    kCaptureIdle = 0,
    kCaptureRequested = 1, // a program is waiting for the audio thread
    kCaptureTaking = 2,    // the audio thread is taking one
    kCaptureDone = 3,      // every program is taken
};

// A capture that has not moved on for this long is finished on the user-interface thread:
// the driver has stopped calling back (or the slot is no longer in its path).
constexpr unsigned kStalledMs = 1000;
constexpr unsigned kLookEveryMs = 1;

} // namespace

// Selects program k, reads its values and goes back to the current program: between these
// calls no block of this slot runs (the audio thread makes them after its block, the UI thread
// only once blocks no longer come).
static void takeOneProgram(PluginGate& gate, CapturedPrograms& c, VstInt32 k) {
    gate.dispatch(effSetProgram, k, k);
    float* values =
        c.values.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(c.paramCount);
    for (VstInt32 i = 0; i < c.paramCount; ++i)
        values[i] = gate.getParameter(i);
    gate.dispatch(effSetProgram, c.current, c.current);
}

void VstPlug::takeProgramBetweenBlocks() {
    int expected = kCaptureRequested;
    if (!captureState.compare_exchange_strong(expected, kCaptureTaking, std::memory_order_acquire))
        return;
    CapturedPrograms& c = *captureTarget;
    const VstInt32 k = captureNext.load(std::memory_order_relaxed);
    if (effect.load() && gate().canDispatch())
        takeOneProgram(gate(), c, k);
    captureNext.store(k + 1, std::memory_order_relaxed);
    captureState.store(k + 1 >= c.programCount ? kCaptureDone : kCaptureRequested,
                       std::memory_order_release);
}

bool VstPlug::capturePrograms(CapturedPrograms& out, bool betweenBlocks) {
    ThreadMark mark(uiThread);
    AEffect* plugin = effect.load();
    if (plugin == nullptr || usesChunks || !gate().canDispatch())
        return false;
    out = CapturedPrograms();
    out.pluginId = pluginId;
    out.pluginVersion = pluginVersion;
    out.programCount = std::max<VstInt32>(std::min(getNumPrograms(), plugin->numPrograms), 0);
    out.paramCount = std::max<VstInt32>(getNumParams(), 0);
    const std::size_t count =
        static_cast<std::size_t>(out.programCount) * static_cast<std::size_t>(out.paramCount);
    // More values are not captured; the bank writer then refuses them too.
    if (count > static_cast<std::size_t>(kMostStateValues))
        return false;
    out.current =
        std::clamp<VstInt32>(getProgram(), 0, std::max<VstInt32>(out.programCount - 1, 0));
    out.selected = out.current;
    out.values.assign(count, 0.0f);
    for (VstInt32 p = 0; p < out.programCount; ++p) {
        char name[kProgramNameBytes] = {};
        getProgramName(p, name);
        name[kProgramNameBytes - 1] = '\0';
        out.names.emplace_back(name);
    }
    captureTarget = &out;
    captureNext.store(0, std::memory_order_relaxed);
    // A plug-in in a process of its own has its values taken here: each would cost the audio
    // thread a round trip to its host program.
    if (betweenBlocks && gate().ownProcess())
        betweenBlocks = false;
    if (betweenBlocks && out.programCount > 0) {
        captureState.store(kCaptureRequested, std::memory_order_release);
        unsigned still = 0;
        VstInt32 seen = 0;
        for (;;) {
            const int state = captureState.load(std::memory_order_acquire);
            if (state == kCaptureDone)
                break;
            if (state == kCaptureRequested && still >= kStalledMs) {
                int expected = kCaptureRequested;
                if (captureState.compare_exchange_strong(expected, kCaptureIdle,
                                                         std::memory_order_acquire))
                    break; // no block comes: the rest is taken here
            }
            sleepMilliseconds(kLookEveryMs);
            still += kLookEveryMs;
            const VstInt32 now = captureNext.load(std::memory_order_relaxed);
            if (now != seen) {
                seen = now;
                still = 0;
            }
        }
    }
    captureState.store(kCaptureIdle, std::memory_order_relaxed);
    for (VstInt32 k = captureNext.load(std::memory_order_relaxed); k < out.programCount; ++k)
        takeOneProgram(gate(), out, k);
    captureTarget = nullptr;
    return true;
}
