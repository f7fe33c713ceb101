// The automatic choice of parallel chains: what each mode and rack lead to, how many blocks a
// change takes, and that a short change of load does not make it flap.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/ParallelChoice.h"

namespace {

// One tick per nanosecond: the hand-over is 2000 ticks, the bound to engage 8000.
constexpr double kTicksPerMicrosecond = 1000.0;

struct Costs {
    std::uint32_t chain[4];
};

// Runs `blocks` blocks of the same costs and returns the answer after each.
std::vector<bool> run(ParallelChoice& choice, const Costs& costs, int blocks) {
    std::vector<bool> answers;
    for (int n = 0; n < blocks; ++n)
        answers.push_back(choice.update(costs.chain));
    return answers;
}

int firstParallelBlock(const std::vector<bool>& answers) {
    for (std::size_t n = 0; n < answers.size(); ++n)
        if (answers[n])
            return static_cast<int>(n);
    return -1;
}

TEST(ParallelChoice, EachRackAndModeLeadsToItsAnswer) {
    const Costs empty{{0, 0, 0, 0}};
    const Costs light{{1500, 1500, 1500, 1500}};     // sixteen light effects
    const Costs heavy{{20000, 20000, 20000, 20000}}; // four chains of instruments
    const Costs oneHeavy{{60000, 0, 0, 0}};          // all the work on chain 0
    const Costs onlyChain2{{0, 0, 60000, 0}};        // one chain elsewhere: nothing gained
    const Costs lopsided{{40000, 3000, 0, 3000}};    // little to move off the driver's thread
    const Costs twoHeavy{{0, 30000, 30000, 0}};      // worth it without chain 0
    const struct {
        const char* name;
        ParallelMode mode;
        bool workers;
        Costs costs;
        bool parallel;
    } cases[] = {
        {"empty rack", ParallelMode::automatic, true, empty, false},
        {"light rack", ParallelMode::automatic, true, light, false},
        {"heavy rack", ParallelMode::automatic, true, heavy, true},
        {"one heavy chain 0", ParallelMode::automatic, true, oneHeavy, false},
        {"one heavy chain 2", ParallelMode::automatic, true, onlyChain2, false},
        {"lopsided rack", ParallelMode::automatic, true, lopsided, false},
        {"two heavy chains", ParallelMode::automatic, true, twoHeavy, true},
        {"heavy rack, forced off", ParallelMode::off, true, heavy, false},
        {"empty rack, forced on", ParallelMode::always, true, empty, true},
        {"heavy rack, no workers", ParallelMode::automatic, false, heavy, false},
        {"forced on, no workers", ParallelMode::always, false, empty, false},
    };
    for (const auto& c : cases) {
        ParallelChoice choice;
        choice.reset(c.mode, c.workers, kTicksPerMicrosecond);
        const std::vector<bool> answers = run(choice, c.costs, 200);
        EXPECT_EQ(answers.back(), c.parallel) << c.name;
        EXPECT_EQ(choice.parallel(), c.parallel) << c.name;
    }
}

TEST(ParallelChoice, EngagesAfterARunOfHeavyBlocksAndLeavesSlowly) {
    ParallelChoice choice;
    choice.reset(ParallelMode::automatic, true, kTicksPerMicrosecond);
    const Costs heavy{{20000, 20000, 20000, 20000}};
    const Costs empty{{0, 0, 0, 0}};
    const std::vector<bool> engaging = run(choice, heavy, 100);
    const int engaged = firstParallelBlock(engaging);
    // The smoothed saving needs a few blocks to pass the bound, then it must stay there for
    // a run of blocks.
    EXPECT_GE(engaged, ParallelChoice::kEngageBlocks - 1);
    EXPECT_LT(engaged, 40);
    // A short quiet spell (a plug-in's pause) keeps it parallel ...
    const std::vector<bool> dip = run(choice, empty, 20);
    EXPECT_EQ(dip, std::vector<bool>(20, true));
    run(choice, heavy, 50);
    // ... a long one ends it, after the longer run that leaving takes.
    const std::vector<bool> leaving = run(choice, empty, 200);
    int left = -1;
    for (std::size_t n = 0; n < leaving.size() && left < 0; ++n)
        if (!leaving[n])
            left = static_cast<int>(n);
    EXPECT_GE(left, ParallelChoice::kDisengageBlocks - 1);
    EXPECT_LT(left, 150);
    EXPECT_FALSE(choice.parallel());
}

// A light rack on a busy machine: now and then a chain is taken off its processor for a long
// while in mid-block. Those blocks must not push the rack onto more threads.
TEST(ParallelChoice, InterruptedBlocksDoNotMakeALightRackParallel) {
    ParallelChoice choice;
    choice.reset(ParallelMode::automatic, true, kTicksPerMicrosecond);
    const Costs light{{1500, 1500, 1500, 1500}};
    const Costs interrupted[] = {{{1500, 900000, 1500, 1500}},
                                 {{1500, 1500, 2000000, 1500}},
                                 {{700000, 1500, 1500, 600000}}};
    bool everParallel = false;
    for (int block = 0; block < 400; ++block) {
        const Costs& c = block % 3 == 0 ? interrupted[(block / 3) % 3] : light;
        everParallel = choice.update(c.chain) || everParallel;
    }
    EXPECT_FALSE(everParallel);
}

TEST(ParallelChoice, ResetStartsOver) {
    ParallelChoice choice;
    choice.reset(ParallelMode::always, true, kTicksPerMicrosecond);
    EXPECT_TRUE(choice.parallel());
    choice.reset(ParallelMode::automatic, true, kTicksPerMicrosecond);
    EXPECT_FALSE(choice.parallel());
    const Costs heavy{{20000, 20000, 20000, 20000}};
    run(choice, heavy, 100);
    EXPECT_TRUE(choice.parallel());
    choice.reset(ParallelMode::automatic, true, kTicksPerMicrosecond);
    EXPECT_FALSE(choice.parallel());
    EXPECT_FALSE(choice.update(heavy.chain)); // the run of blocks begins anew
}

} // namespace
