// The table of live slots behind the host callback's slot lookup: a fixed array of atomic
// pointers, so a lookup from the audio thread walks it without a lock or an allocation.
#include "host/SlotRegistry.h"

#include "host/VstPlug.h"

namespace {

// Sixteen slots in the rack; tests create a few more at a time.
constexpr int kRegistrySize = 64;
std::atomic<VstPlug*> liveSlots[kRegistrySize];

template <typename Match> VstPlug* firstSlot(Match match) {
    for (std::atomic<VstPlug*>& entry : liveSlots)
        if (VstPlug* plug = entry.load(std::memory_order_acquire))
            if (match(*plug))
                return plug;
    return nullptr;
}

bool callsOnThisThread(const VstPlug& plug, std::uintptr_t me) {
    return plug.audioThread.load(std::memory_order_relaxed) == me ||
           plug.midiThread.load(std::memory_order_relaxed) == me ||
           plug.uiThread.load(std::memory_order_relaxed) == me;
}

} // namespace

void registerSlot(VstPlug* plug) {
    for (std::atomic<VstPlug*>& entry : liveSlots) {
        VstPlug* empty = nullptr;
        if (entry.compare_exchange_strong(empty, plug, std::memory_order_acq_rel))
            return;
    }
    // A full table leaves the slot to be found through its own effect record alone.
}

void unregisterSlot(VstPlug* plug) {
    for (std::atomic<VstPlug*>& entry : liveSlots) {
        VstPlug* expected = plug;
        if (entry.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
            return;
    }
}

VstPlug* findCallingSlot(AEffect* effect) {
    if (effect)
        if (VstPlug* plug = firstSlot([effect](const VstPlug& p) {
                return p.ownEffect.load(std::memory_order_relaxed) == effect;
            }))
            return plug;
    const std::uintptr_t me = currentThreadId();
    if (VstPlug* plug =
            firstSlot([me](const VstPlug& p) { return p.handOver.changingThread() == me; }))
        return plug;
    if (VstPlug* plug = firstSlot([me](const VstPlug& p) { return callsOnThisThread(p, me); }))
        return plug;
    if (!effect || effect->resvd1 == 0)
        return nullptr;
    const VstIntPtr named = effect->resvd1;
    return firstSlot(
        [named](const VstPlug& p) { return reinterpret_cast<VstIntPtr>(&p) == named; });
}

bool onAudioThread() {
    const std::uintptr_t me = currentThreadId();
    return firstSlot([me](const VstPlug& p) {
               return p.audioThread.load(std::memory_order_relaxed) == me;
           }) != nullptr;
}
