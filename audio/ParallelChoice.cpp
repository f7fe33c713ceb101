// The automatic choice between the serial and the parallel rack cycle.
#include "audio/ParallelChoice.h"

void ParallelChoice::reset(ParallelMode mode, bool workersAvailable, double ticksPerMicrosecond) {
    mode_ = mode;
    workers_ = workersAvailable;
    parallel_ = workers_ && mode_ == ParallelMode::always;
    handOverTicks_ = static_cast<std::int64_t>(kHandOverMicroseconds * ticksPerMicrosecond);
    engageTicks_ = kEngageHandOvers * handOverTicks_;
    for (std::int64_t& cost : smoothedCost_)
        cost = 0;
    run_ = 0;
}

bool ParallelChoice::update(const std::uint32_t* costs) {
    if (!workers_ || mode_ != ParallelMode::automatic)
        return parallel_;
    // Each chain's cost, smoothed over a few blocks (an eighth of each block's figure). A block
    // counts for at most twice the estimate and one hand-over: a thread the system took off
    // its processor in mid-chain shows a cost that is not the chain's, and a busy machine would
    // otherwise be pushed to parallel work, and to more threads, by its own load.
    for (int k = 0; k < 4; ++k) {
        const std::int64_t cap = 2 * smoothedCost_[k] + handOverTicks_;
        const std::int64_t cost = costs[k] < cap ? costs[k] : cap;
        smoothedCost_[k] += (cost - smoothedCost_[k]) / 8;
    }
    // Serial, the driver's thread runs all four; in parallel it runs chain 0 and waits for the
    // longest of the others, each a hand-over late.
    std::int64_t serial = 0, longestOther = 0;
    for (int k = 0; k < 4; ++k) {
        serial += smoothedCost_[k];
        if (k > 0 && smoothedCost_[k] > longestOther)
            longestOther = smoothedCost_[k];
    }
    const std::int64_t own = smoothedCost_[0];
    const std::int64_t others = longestOther > 0 ? longestOther + handOverTicks_ : 0;
    const std::int64_t saving = serial - (own > others ? own : others);
    const bool wantsChange = parallel_ ? saving < engageTicks_ / 2 : saving > engageTicks_;
    run_ = wantsChange ? run_ + 1 : 0;
    if (run_ >= (parallel_ ? kDisengageBlocks : kEngageBlocks)) {
        parallel_ = !parallel_;
        run_ = 0;
    }
    return parallel_;
}
