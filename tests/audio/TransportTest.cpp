// The transport's arithmetic (long runs, tempo and meter changes, stops and jumps) and the
// published time record read by another thread while blocks run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/Transport.h"
#include "host/VstPlug.h"
#include "support/TestServices.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::int64_t kBlock = 64;

// The quarter notes `frames` frames make at `bpm`.
double quarters(std::int64_t frames, double bpm) {
    return static_cast<double>(frames) * bpm / (60.0 * kRate);
}

VstTimeInfo runBlock(Transport& t) {
    beginTransportBlock(t);
    const VstTimeInfo record = t.time.block;
    endTransportBlock(t, kBlock);
    return record;
}

TEST(Transport, AnHourOfSmallBlocksLandsExactlyWhereTheTempoPutsIt) {
    Transport t;
    requestTempo(t.requests, {137.0, 4, 4});
    prepareTransport(t, kRate, 0.0);
    const std::int64_t blocks = static_cast<std::int64_t>(3600.0 * kRate) / kBlock;
    VstTimeInfo last = {};
    for (std::int64_t b = 0; b < blocks; ++b)
        last = runBlock(t);
    const std::int64_t lastStart = (blocks - 1) * kBlock;
    EXPECT_EQ(static_cast<double>(lastStart), last.samplePos);
    // Within a hundredth of a sample's share of a quarter note.
    const double sample = quarters(1, 137.0);
    EXPECT_NEAR(quarters(lastStart, 137.0), last.ppqPos, sample / 100.0);
    EXPECT_NEAR(1e9 * static_cast<double>(lastStart) / kRate, last.nanoSeconds, 1.0);
}

TEST(Transport, TheRecordCarriesTheFlagsAndTheChangeOnlyWhereSomethingChanged) {
    Transport t;
    requestTempo(t.requests, {100.0, 4, 4});
    prepareTransport(t, kRate, 5e9);
    const VstInt32 steady = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                            kVstTimeSigValid | kVstTransportPlaying;
    const VstTimeInfo first = runBlock(t);
    EXPECT_EQ(steady | kVstTransportChanged, first.flags);
    EXPECT_EQ(0.0, first.ppqPos);
    EXPECT_EQ(5e9, first.nanoSeconds);
    const VstTimeInfo second = runBlock(t);
    EXPECT_EQ(steady, second.flags);
    EXPECT_EQ(100.0, second.tempo);

    // A tempo change at the block boundary: the position goes on from where it stood.
    requestTempoBpm(t.requests, 150.0);
    const VstTimeInfo changed = runBlock(t);
    EXPECT_EQ(steady | kVstTransportChanged, changed.flags);
    EXPECT_EQ(150.0, changed.tempo);
    EXPECT_NEAR(second.ppqPos + quarters(kBlock, 100.0), changed.ppqPos, 1e-12);
    const VstTimeInfo after = runBlock(t);
    EXPECT_EQ(steady, after.flags);
    EXPECT_NEAR(changed.ppqPos + quarters(kBlock, 150.0), after.ppqPos, 1e-12);

    // Stopped: the position stands still while the samples go on; a jump is a change too.
    t.requests.playing = false;
    const VstTimeInfo stopped = runBlock(t);
    EXPECT_EQ((steady & ~kVstTransportPlaying) | kVstTransportChanged, stopped.flags);
    EXPECT_EQ(stopped.ppqPos, runBlock(t).ppqPos);
    t.requests.moveTo = 1 + 16; // bar 2 in sixteenths
    t.requests.playing = true;
    const VstTimeInfo moved = runBlock(t);
    EXPECT_EQ(steady | kVstTransportChanged, moved.flags);
    EXPECT_EQ(4.0, moved.ppqPos);
    EXPECT_EQ(4.0, moved.barStartPos);
    EXPECT_EQ(static_cast<double>(6 * kBlock), moved.samplePos);
}

TEST(Transport, WithoutATempoTheRecordIsThatOfARackWithNoTempo) {
    Transport t;
    t.requests.tempo = tempoThousandths(90.0);
    prepareTransport(t, kRate, 1e9);
    runBlock(t);
    const VstTimeInfo record = runBlock(t);
    EXPECT_EQ(static_cast<double>(kBlock), record.samplePos);
    EXPECT_EQ(kRate, record.sampleRate);
    EXPECT_EQ(120.0, record.tempo);
    EXPECT_EQ(4, record.timeSigNumerator);
    EXPECT_EQ(4, record.timeSigDenominator);
    EXPECT_EQ(0, record.flags);
    EXPECT_EQ(0.0, record.ppqPos);
    EXPECT_EQ(0.0, record.nanoSeconds);
}

// The bar lines of each meter, and a meter change that starts at the bar line it falls in.
TEST(Transport, BarStartsFollowTheMeterInForce) {
    struct Case {
        int numerator, denominator;
        double ppq, barStart;
    };
    const Case cases[] = {{4, 4, 3.99, 0.0}, {4, 4, 4.0, 4.0},  {3, 4, 7.5, 6.0},
                          {7, 8, 3.6, 3.5},  {6, 8, 2.9, 0.0},  {5, 16, 2.6, 2.5},
                          {1, 1, 9.0, 8.0},  {2, 32, 0.3, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " at " +
                     std::to_string(c.ppq));
        TransportPosition p;
        p.start(kRate, 0.0, {120.0, c.numerator, c.denominator});
        p.moveTo(c.ppq);
        EXPECT_NEAR(c.barStart, p.barStart(), 1e-12);
    }
    // 4/4 for a bar and a half, then 3/4 from the bar line at 4: bars at 4, 7, 10.
    TransportPosition p;
    p.start(kRate, 0.0, {120.0, 4, 4});
    p.advance(static_cast<std::int64_t>(kRate * 3)); // 6 quarters at 120
    p.setTimeSignature(3, 4);
    EXPECT_EQ(4.0, p.barStart());
    p.advance(static_cast<std::int64_t>(kRate * 1.5)); // 9 quarters
    EXPECT_EQ(7.0, p.barStart());
    p.advance(static_cast<std::int64_t>(kRate * 0.5)); // 10 quarters
    EXPECT_EQ(10.0, p.barStart());
}

TEST(Transport, SettingsOutsideTheRangesAreRefused) {
    EXPECT_TRUE(validTempoSetting({20.0, 1, 1}));
    EXPECT_TRUE(validTempoSetting({999.0, 99, 32}));
    EXPECT_FALSE(validTempoSetting({19.99, 4, 4}));
    EXPECT_FALSE(validTempoSetting({999.5, 4, 4}));
    EXPECT_FALSE(validTempoSetting({120.0, 0, 4}));
    EXPECT_FALSE(validTempoSetting({120.0, 4, 3}));
    EXPECT_FALSE(validTempoSetting({120.0, 4, 64}));
    EXPECT_EQ(20000u, tempoThousandths(3.0));
    EXPECT_EQ(128125u, tempoThousandths(128.125));
}

// Another thread reads the published record while blocks run, the tempo changing every block:
// every record it sees is exactly one the blocks made, never parts of two.
TEST(Transport, ARecordReadFromAnotherThreadIsAlwaysOneWholeBlock) {
    constexpr int kBlocks = 20000;
    // The records the blocks make, worked out beforehand by the same arithmetic.
    std::vector<VstTimeInfo> expected;
    {
        Transport t;
        prepareTransport(t, kRate, 0.0);
        for (int b = 0; b < kBlocks; ++b) {
            requestTempoBpm(t.requests, b % 2 ? 100.0 : 173.0);
            t.requests.meter = b % 3 ? (3u << 8 | 4u) : (7u << 8 | 8u);
            expected.push_back(runBlock(t));
        }
    }
    Transport t;
    prepareTransport(t, kRate, 0.0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread writer([&] {
        for (int b = 0; b < kBlocks; ++b) {
            // Half way, the blocks wait for the reader to have read, so the two overlap however
            // the threads are scheduled.
            while (b == kBlocks / 2 && reads.load() == 0)
                std::this_thread::yield();
            requestTempoBpm(t.requests, b % 2 ? 100.0 : 173.0);
            t.requests.meter = b % 3 ? (3u << 8 | 4u) : (7u << 8 | 8u);
            runBlock(t);
        }
        done = true;
    });
    int torn = 0;
    while (!done.load()) {
        if (t.time.published.published() == 0)
            continue;
        const VstTimeInfo seen = t.time.published.read();
        const std::int64_t block = static_cast<std::int64_t>(seen.samplePos) / kBlock;
        ASSERT_GE(block, 0);
        ASSERT_LT(block, kBlocks);
        const VstTimeInfo& made = expected[static_cast<std::size_t>(block)];
        if (seen.ppqPos != made.ppqPos || seen.tempo != made.tempo ||
            seen.barStartPos != made.barStartPos ||
            seen.timeSigNumerator != made.timeSigNumerator ||
            seen.timeSigDenominator != made.timeSigDenominator || seen.flags != made.flags ||
            seen.nanoSeconds != made.nanoSeconds)
            ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(0, torn) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(kBlocks), t.time.published.published());
}

// The same through a slot, as a plug-in's own thread asks it (audioMasterGetTime): each answer
// is that thread's own copy of one whole block's record, which stays as it was while blocks
// go on, until the thread asks again.
TEST(Transport, ASlotAnswersAnotherThreadWithItsOwnCopyOfOneBlock) {
    TestServices services;
    VstPlug slot(services.set);
    Transport t;
    requestTempo(t.requests, {140.0, 5, 4});
    prepareTransport(t, kRate, 0.0);
    slot.followRackTime(&t.time);
    runBlock(t);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread writer([&] {
        for (int b = 0; b < 20000; ++b) {
            while (b == 10000 && reads.load() == 0)
                std::this_thread::yield();
            runBlock(t);
        }
        done = true;
    });
    int wrong = 0;
    while (!done.load()) {
        const VstTimeInfo* answer = slot.getTimeInfo(0);
        const VstTimeInfo kept = *answer;
        const double block = kept.samplePos / kBlock;
        if (answer == &slot.timeInfo || block != std::floor(block) ||
            std::fabs(kept.ppqPos - quarters(static_cast<std::int64_t>(kept.samplePos), 140.0)) >
                1e-9 ||
            kept.tempo != 140.0 || kept.timeSigNumerator != 5)
            ++wrong;
        // Still the same record a while later, blocks or not.
        for (int spin = 0; spin < 100; ++spin)
            std::this_thread::yield();
        if (std::memcmp(answer, &kept, sizeof kept) != 0)
            ++wrong;
        reads.fetch_add(1);
    }
    writer.join();
    EXPECT_EQ(0, wrong) << "of " << reads.load() << " answers";
    EXPECT_GT(reads.load(), 0);
}

} // namespace
