// The automatic choice between the serial and the parallel rack cycle.
#include "audio/ParallelChoice.h"

void ParallelChoice::reset(ParallelMode mode, bool workersAvailable, double ticksPerMicrosecond) {
    mode_ = mode;
    workers_ = workersAvailable;
    parallel_ = workers_ && mode_ == ParallelMode::always;
    handOverTicks_ = static_cast<std::int64_t>(kHandOverMicroseconds * ticksPerMicrosecond);
    engageTicks_ = kEngageHandOvers * handOverTicks_;
    smoothedSaving_ = 0;
    run_ = 0;
}

bool ParallelChoice::update(const std::uint32_t* costs) {
    if (!workers_ || mode_ != ParallelMode::automatic)
        return parallel_;
    // Serial, the driver's thread runs all four; in parallel it runs chain 0 and waits for the
    // longest of the others, each a hand-over late.
    std::int64_t serial = 0, longestOther = 0;
    for (int k = 0; k < 4; ++k) {
        serial += costs[k];
        if (k > 0 && costs[k] > longestOther)
            longestOther = costs[k];
    }
    const std::int64_t own = costs[0];
    const std::int64_t others = longestOther > 0 ? longestOther + handOverTicks_ : 0;
    const std::int64_t saving = serial - (own > others ? own : others);
    // One eighth of each block's figure: a few blocks' worth of memory.
    smoothedSaving_ += (saving - smoothedSaving_) / 8;
    const bool wantsChange =
        parallel_ ? smoothedSaving_ < engageTicks_ / 2 : smoothedSaving_ > engageTicks_;
    run_ = wantsChange ? run_ + 1 : 0;
    if (run_ >= (parallel_ ? kDisengageBlocks : kEngageBlocks)) {
        parallel_ = !parallel_;
        run_ = 0;
    }
    return parallel_;
}
