// Bypass and input-mute changes that take effect together at a block boundary: the
// user-interface thread stages a whole set, the rack cycle applies it before its next block.
// A sequence count guards the staged values (written by one thread, read by the other), so
// neither side waits and a half-written set is never applied.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kStagedSlots = 16;
constexpr int kStagedChains = 4;

struct SwitchSet {
    bool bypassed[kStagedSlots] = {};
    bool inputMuted[kStagedChains] = {};
};

class StagedSwitches {
  public:
    // UI thread; never blocks. Replaces any set not yet applied.
    void stage(const SwitchSet& set);
    // Audio thread (start of a cycle), or the UI thread while no cycle runs; never allocates,
    // locks or blocks. True, with the set, once for each staged set fully written.
    bool take(SwitchSet& set);

  private:
    std::atomic<std::uint32_t> sequence_{0}; // odd while the UI thread writes
    std::atomic<std::uint32_t> applied_{0};  // the sequence of the last set taken
    std::atomic<bool> bypassed_[kStagedSlots] = {};
    std::atomic<bool> inputMuted_[kStagedChains] = {};
};
