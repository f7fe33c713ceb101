// The staged bypass and mute set: a sequence lock with one writer (the user-interface thread)
// and a reader that never waits (it leaves a set being written for the next block).
#include "audio/StagedSwitches.h"

void StagedSwitches::stage(const SwitchSet& set) {
    const std::uint32_t start = sequence_.load(std::memory_order_relaxed) + 1;
    sequence_.store(start, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kStagedSlots; ++i)
        bypassed_[i].store(set.bypassed[i], std::memory_order_relaxed);
    for (int k = 0; k < kStagedChains; ++k)
        inputMuted_[k].store(set.inputMuted[k], std::memory_order_relaxed);
    sequence_.store(start + 1, std::memory_order_release);
}

bool StagedSwitches::take(SwitchSet& set) {
    const std::uint32_t before = sequence_.load(std::memory_order_acquire);
    if ((before & 1) != 0 || before == applied_.load(std::memory_order_relaxed))
        return false;
    for (int i = 0; i < kStagedSlots; ++i)
        set.bypassed[i] = bypassed_[i].load(std::memory_order_relaxed);
    for (int k = 0; k < kStagedChains; ++k)
        set.inputMuted[k] = inputMuted_[k].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before)
        return false; // rewritten meanwhile: the next block takes the finished set
    // Only one side takes a given set: the UI thread takes one only while no cycle runs.
    std::uint32_t expected = applied_.load(std::memory_order_relaxed);
    return expected != before && applied_.compare_exchange_strong(expected, before);
}
