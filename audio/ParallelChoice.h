// Whether the rack cycle runs its chains on the worker threads: never, always, or, by
// default, when the chains' measured cost says the hand-over pays for itself.
#pragma once

#include <cstdint>

// Stored as the numbers beside each name (the registry value "Zarn.ParallelChains").
enum class ParallelMode : std::uint32_t { off = 0, automatic = 1, always = 2 };

// The automatic choice. Each block the cycle reports what every chain cost; the choice smooths
// each chain's cost over blocks (a block the system interrupted counts for little), works out
// what running chains 1 to 3 beside chain 0 would save, less the hand-over's own cost, and
// changes its answer only when the saving has stayed above (or below) its bounds for a run of
// blocks, so that a plug-in's uneven blocks do not make it flap. Driver thread only, after
// reset on the user-interface thread.
class ParallelChoice {
  public:
    // What one hand-over costs the driver's thread (measured: about 2 us at 64 frames), and
    // how many of them the saving must reach.
    static constexpr double kHandOverMicroseconds = 2.0;
    static constexpr int kEngageHandOvers = 4;
    static constexpr int kEngageBlocks = 8;     // blocks in a row above the bound to engage
    static constexpr int kDisengageBlocks = 64; // blocks in a row below half of it to leave

    // UI thread, before audio starts.
    void reset(ParallelMode mode, bool workersAvailable, double ticksPerMicrosecond);
    // Driver thread, after a cycle: the cost of each of the four chains in ticks (0 for a
    // chain that ran nothing). Returns whether the next cycle runs in parallel.
    bool update(const std::uint32_t* costs);
    // Driver thread.
    bool parallel() const { return parallel_; }

  private:
    ParallelMode mode_ = ParallelMode::off;
    bool workers_ = false;
    bool parallel_ = false;
    std::int64_t handOverTicks_ = 0;
    std::int64_t engageTicks_ = 0;
    std::int64_t smoothedCost_[4] = {};
    int run_ = 0;
};
