// The buffer switch and the rack cycle with a fake driver and real slots: pass-through, chains
// summed and copied, muted chains, slot order, missing pairs, routing changes, the driver's
// buffers before Start and after Stop, overruns and the conversions on both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "platform/AudioThreads.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

using Floats = std::vector<float>;
constexpr long kFrames = 8;

FakeAsioConfig floatDriver(long inputs, long outputs) {
    FakeAsioConfig c;
    c.inputs = inputs;
    c.outputs = outputs;
    c.minimumSize = kFrames;
    c.preferredSize = 4 * kFrames;
    return c;
}

// A distinct ramp per input channel, so every output shows where it came from.
Floats ramp(long channel) {
    Floats f(kFrames);
    for (long n = 0; n < kFrames; ++n)
        f[static_cast<std::size_t>(n)] =
            0.01f * static_cast<float>(channel + 1) * static_cast<float>(n + 1);
    return f;
}

Floats scaled(const Floats& a, float k) {
    Floats r(a);
    for (float& x : r)
        x *= k;
    return r;
}

Floats sum(const std::vector<Floats>& parts) {
    Floats r(kFrames, 0.0f);
    for (const Floats& p : parts)
        for (std::size_t n = 0; n < r.size(); ++n)
            r[n] += p[n];
    return r;
}

const Floats silence(kFrames, 0.0f);

class RackCycle : public ::testing::Test {
  protected:
    RackTestRig rig;
    RigSlots plugs{rig};
    FakeAsioDriver* driver = nullptr;

    // Slots go while the rig's services still stand: unloading releases libraries through them.
    void TearDown() override { plugs.release(); }

    void load(int slot, const std::string& path) {
        ASSERT_NE(plugs[slot]->loadPlugin(path.c_str()), 0) << path;
    }
    void route(int chain, int inputPair, int outputPair, bool muted = false) {
        rig.rack.chainInputPair[chain] = inputPair;
        rig.rack.chainOutputPair[chain] = outputPair;
        rig.rack.chainInputMuted[chain] = muted ? 1 : 0;
    }
    void start(const FakeAsioConfig& config) {
        driver = &rig.choose(config);
        startAudio(rig.rack, rig.services.set);
        ASSERT_TRUE(rig.rack.audioRunning.load());
    }
    void feedRamps(int half) {
        for (long c = 0; c < driver->config.inputs; ++c)
            driver->setInput(c, half, ramp(c));
    }
    Floats out(long channel, int half = 0) { return driver->output<float>(channel, half, kFrames); }
};

TEST_F(RackCycle, EmptyChainsPassTheirInputPairToTheirOutputPair) {
    for (int k = 0; k < kChainCount; ++k)
        route(k, k, 3 - k);
    start(floatDriver(8, 8));
    feedRamps(0);
    driver->fireBufferSwitch(0);
    for (int k = 0; k < kChainCount; ++k) {
        EXPECT_EQ(out(2 * (3 - k)), ramp(2 * k)) << "chain " << k;
        EXPECT_EQ(out(2 * (3 - k) + 1), ramp(2 * k + 1)) << "chain " << k;
    }
    EXPECT_EQ(driver->outputReadyCount.load(), 1);
}

TEST_F(RackCycle, ChainsOnOneOutputPairAreSummed) {
    route(0, 0, 1);
    route(1, 1, 1);
    route(2, 2, 1);
    route(3, 0, 0, true);
    start(floatDriver(6, 4));
    feedRamps(0);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(2), sum({ramp(0), ramp(2), ramp(4)}));
    EXPECT_EQ(out(3), sum({ramp(1), ramp(3), ramp(5)}));
    EXPECT_EQ(out(0), silence);
    EXPECT_EQ(out(1), silence);
}

// Each output channel is written in one pass over the chains routed to it: one, two, three or
// all four of them, in chain order, whatever the chains elsewhere do.
TEST_F(RackCycle, EveryNumberOfChainsOnOnePairIsSummed) {
    start(floatDriver(8, 4));
    feedRamps(0);
    for (int count = 1; count <= kChainCount; ++count) {
        for (int k = 0; k < kChainCount; ++k)
            route(k, k, k < count ? 1 : 0, k >= count);
        driver->fireBufferSwitch(0);
        std::vector<Floats> left, right;
        for (int k = 0; k < count; ++k) {
            left.push_back(ramp(2 * k));
            right.push_back(ramp(2 * k + 1));
        }
        EXPECT_EQ(out(2), sum(left)) << count << " chains";
        EXPECT_EQ(out(3), sum(right)) << count << " chains";
        EXPECT_EQ(out(0), silence) << count << " chains";
        EXPECT_EQ(out(1), silence) << count << " chains";
    }
}

TEST_F(RackCycle, ChainsOnOneInputPairEachProcessTheirOwnCopy) {
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(gain.valid());
    load(0, gain.path()); // chain 0 halves its copy
    for (int k = 0; k < kChainCount; ++k)
        route(k, 0, k);
    start(floatDriver(2, 8));
    feedRamps(0);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), scaled(ramp(0), 0.5f));
    EXPECT_EQ(out(1), scaled(ramp(1), 0.5f));
    for (int k = 1; k < kChainCount; ++k) {
        EXPECT_EQ(out(2 * k), ramp(0)) << "chain " << k;
        EXPECT_EQ(out(2 * k + 1), ramp(1)) << "chain " << k;
    }
}

// A resync the driver asked for: the next block, and no earlier, takes the driver's position
// (beyond 32 bits here) as the rack's sample position, and the musical position goes on from
// where it stood; a driver that cannot say where it is starts the position again from 0.
TEST_F(RackCycle, AResyncTakesTheDriversPositionAtTheNextBlockAndNoBlockIsLeftOut) {
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(gain.valid());
    load(0, gain.path());
    requestTempo(rig.rack.transport.requests, TempoSetting{120.0, 4, 4});
    start(floatDriver(2, 2));
    const VstTimeInfo& block = rig.rack.transport.time.block; // the last block's record
    driver->fireBufferSwitch(0);
    driver->fireBufferSwitch(1);
    EXPECT_EQ(block.samplePos, 1.0 * kFrames);
    EXPECT_EQ(driver->samplePositionCalls.load(), 0);

    driver->samplePosition = (std::uint64_t{5} << 32) + 96;
    const double at = 5.0 * 4294967296.0 + 96.0;
    const double quartersPerFrame = 120.0 / 60.0 / 48000.0;
    rig.rack.resyncRequested = true;
    EXPECT_EQ(block.samplePos, 1.0 * kFrames) << "not before the next block";
    driver->fireBufferSwitch(0);
    EXPECT_EQ(block.samplePos, at);
    EXPECT_DOUBLE_EQ(block.ppqPos, 2.0 * kFrames * quartersPerFrame);
    EXPECT_NE(block.flags & kVstTransportChanged, 0);
    EXPECT_EQ(plugs[0]->getTimeInfo(0)->samplePos, at); // what the plug-in is told
    EXPECT_FALSE(rig.rack.resyncRequested.load());
    driver->fireBufferSwitch(1);
    EXPECT_EQ(block.samplePos, at + kFrames);
    EXPECT_EQ(block.flags & kVstTransportChanged, 0);
    EXPECT_EQ(driver->samplePositionCalls.load(), 1); // taken once

    driver->config.samplePositionResult = ASE_SPNotAdvancing;
    rig.rack.resyncRequested = true;
    driver->fireBufferSwitch(0);
    EXPECT_EQ(block.samplePos, 0.0);
    EXPECT_DOUBLE_EQ(block.ppqPos, 4.0 * kFrames * quartersPerFrame);
    EXPECT_EQ(driver->outputReadyCount.load(), 5); // every block played
}

TEST_F(RackCycle, MutedChainStillRunsItsSlotsOnSilence) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    recorder.control().channelOffset = 0.25f; // right channel gets 0.25 added: an "instrument"
    load(8, recorder.path());                 // chain 2, slot 0
    route(0, 0, 0, true);
    route(1, 0, 0, true);
    route(2, 0, 1, true);
    route(3, 0, 0, true);
    start(floatDriver(2, 4));
    feedRamps(0);
    recorder.resetLog();
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), silence);
    EXPECT_EQ(out(1), silence);
    EXPECT_EQ(out(2), silence);
    EXPECT_EQ(out(3), Floats(kFrames, 0.25f));
    const auto blocks = recorder.callsOf(kRecordProcessReplacing);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].frames, kFrames);
    EXPECT_EQ(blocks[0].inputPeak[0], 0.0f);
    EXPECT_EQ(blocks[0].inputPeak[1], 0.0f);
}

TEST_F(RackCycle, SlotsOfAChainRunInOrderInPlace) {
    RecorderLibrary recorder("recorder");
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(recorder.valid() && gain.valid());
    recorder.control().channelOffset = 0.25f;
    load(0, recorder.path()); // chain 0: add, then halve
    load(1, gain.path());
    load(6, gain.path()); // chain 1: halve, then add
    load(7, recorder.path());
    route(0, 0, 0);
    route(1, 0, 1);
    route(2, 0, 0, true);
    route(3, 0, 0, true);
    start(floatDriver(2, 4));
    driver->setInput(0, 0, Floats(kFrames, 1.0f));
    driver->setInput(1, 0, Floats(kFrames, 1.0f));
    recorder.resetLog();
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), Floats(kFrames, 0.5f));
    EXPECT_EQ(out(1), Floats(kFrames, 0.625f));
    EXPECT_EQ(out(2), Floats(kFrames, 0.5f));
    EXPECT_EQ(out(3), Floats(kFrames, 0.75f));
    // In place: the slot was handed the chain's buffers as both inputs and outputs.
    const auto blocks = recorder.callsOf(kRecordProcessReplacing);
    ASSERT_EQ(blocks.size(), 2u);
    for (const RecorderCall& b : blocks) {
        EXPECT_EQ(b.inputPointer[0], b.outputPointer[0]);
        EXPECT_EQ(b.inputPointer[1], b.outputPointer[1]);
    }
    EXPECT_EQ(blocks[0].inputPointer[0],
              reinterpret_cast<std::uintptr_t>(rig.rack.chainBuffers[0]));
    EXPECT_EQ(blocks[1].inputPointer[1],
              reinterpret_cast<std::uintptr_t>(rig.rack.chainBuffers[3]));
}

TEST_F(RackCycle, FiveOutputChannelsLeaveTheUnselectedOnesSilent) {
    start(floatDriver(2, 5)); // every chain on input pair 0 and output pair 0
    feedRamps(0);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), scaled(ramp(0), 4.0f));
    EXPECT_EQ(out(1), scaled(ramp(1), 4.0f));
    for (long c = 2; c < 5; ++c)
        EXPECT_EQ(out(c), silence) << c;
}

// Only the input channels a chain reads are converted: the odd last channel never is, a pair
// no chain selects is not until one does, from the next buffer on.
TEST_F(RackCycle, OnlyTheInputPairsTheChainsReadAreConverted) {
    FakeAsioConfig c = floatDriver(5, 4);
    c.inputType = ASIOSTInt16LSB;
    start(c); // every chain on input pair 0 and output pair 0
    for (long channel = 0; channel < 5; ++channel)
        driver->setInput<std::int16_t>(
            channel, 0,
            std::vector<std::int16_t>(kFrames, static_cast<std::int16_t>(4096 * (channel + 1))));
    const auto converted = [this](std::size_t channel) {
        return Floats(rig.rack.inputBuffers[channel], rig.rack.inputBuffers[channel] + kFrames);
    };
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), Floats(kFrames, 4 * 0.25f));
    EXPECT_EQ(out(1), Floats(kFrames, 4 * 0.5f));
    for (std::size_t channel : {2u, 3u, 4u})
        EXPECT_EQ(converted(channel), silence) << channel; // never written: zero-filled

    route(3, 1, 1, false); // chain 4 from input pair 1 into output pair 1
    driver->fireBufferSwitch(0);
    EXPECT_EQ(converted(2), Floats(kFrames, 0.75f));
    EXPECT_EQ(converted(3), Floats(kFrames, 1.0f));
    EXPECT_EQ(converted(4), silence);
    EXPECT_EQ(out(0), Floats(kFrames, 3 * 0.25f));
    EXPECT_EQ(out(2), Floats(kFrames, 0.75f));
    EXPECT_EQ(out(3), Floats(kFrames, 1.0f));
}

// A side with one channel keeps pair 0 selected though it does not exist; a pair index the
// driver never had is treated the same. Nothing may address a missing channel (the sanitizer
// trees see any read or write past the buffers).
TEST_F(RackCycle, MissingInputPairGivesSilence) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    recorder.control().channelOffset = 0.25f;
    load(0, recorder.path());
    route(1, 0, 0, true);
    route(2, 0, 0, true);
    route(3, 0, 0, true);
    start(floatDriver(1, 2));
    ASSERT_EQ(rig.rack.chainInputPair[0].load(), 0);
    driver->setInput(0, 0, Floats(kFrames, 1.0f));
    recorder.resetLog();
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), silence);
    EXPECT_EQ(out(1), Floats(kFrames, 0.25f));
    ASSERT_EQ(recorder.callsOf(kRecordProcessReplacing).size(), 1u);
}

TEST_F(RackCycle, MissingOutputPairMixesIntoNothing) {
    start(floatDriver(2, 1));
    feedRamps(0);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), silence);
    EXPECT_EQ(driver->outputReadyCount.load(), 1);
}

TEST_F(RackCycle, PairIndicesOutsideTheDriverAreIgnored) {
    start(floatDriver(4, 4));
    route(0, 5, 0);
    route(1, -1, 0);
    route(2, 0, 2);
    route(3, 1, -3);
    feedRamps(0);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), silence);
    EXPECT_EQ(out(1), silence);
    EXPECT_EQ(out(2), silence);
    EXPECT_EQ(out(3), silence);
}

TEST_F(RackCycle, RoutingChangeIsHeardFromTheNextBuffer) {
    start(floatDriver(4, 4));
    route(1, 0, 0, true);
    route(2, 0, 0, true);
    route(3, 0, 0, true);
    feedRamps(0);
    feedRamps(1);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0, 0), ramp(0));
    route(0, 1, 1);
    driver->fireBufferSwitch(1);
    EXPECT_EQ(out(0, 1), silence);
    EXPECT_EQ(out(2, 1), ramp(2));
    EXPECT_EQ(out(3, 1), ramp(3));
    // The other half still holds what the first buffer wrote.
    EXPECT_EQ(out(0, 0), ramp(0));
}

TEST_F(RackCycle, DriverBuffersAreUntouchedBeforeStartAndAfterStop) {
    driver = &rig.choose(floatDriver(2, 2));
    driver->fillAll(0x5A);
    driver->fireBufferSwitch(0);
    driver->fireBufferSwitch(1);
    EXPECT_TRUE(driver->untouched(0x5A));
    EXPECT_EQ(driver->outputReadyCount.load(), 0);

    startAudio(rig.rack, rig.services.set);
    driver->fireBufferSwitch(0);
    EXPECT_FALSE(driver->untouched(0x5A));
    EXPECT_EQ(driver->outputReadyCount.load(), 1);

    stopAudio(rig.rack);
    driver->fillAll(0x3C);
    driver->fireBufferSwitch(1);
    driver->fireBufferSwitch(0);
    EXPECT_TRUE(driver->untouched(0x3C));
    EXPECT_EQ(driver->outputReadyCount.load(), 1);
    EXPECT_FALSE(rig.rack.inBufferSwitch.load());
}

TEST_F(RackCycle, EachHalfIndexUsesItsOwnHalf) {
    start(floatDriver(2, 2));
    driver->fillAll(0x00);
    driver->setInput(0, 1, Floats(kFrames, 0.5f));
    driver->setInput(1, 1, Floats(kFrames, -0.5f));
    driver->callbacks()->bufferSwitchTimeInfo(nullptr, 1, ASIOFalse);
    EXPECT_EQ(out(0, 1), Floats(kFrames, 4 * 0.5f));
    EXPECT_EQ(out(1, 1), Floats(kFrames, 4 * -0.5f));
    EXPECT_EQ(out(0, 0), silence);
    EXPECT_EQ(out(1, 0), silence);
}

TEST_F(RackCycle, ConversionsOnBothEndsUseTheChannelTypes) {
    FakeAsioConfig c = floatDriver(2, 4);
    c.inputTypes = {ASIOSTInt16LSB, ASIOSTInt24LSB};
    c.outputTypes = {ASIOSTInt32LSB, ASIOSTInt32LSB24, ASIOSTInt16LSB, 7};
    route(0, 0, 0);
    route(1, 0, 1);
    route(2, 0, 0, true);
    route(3, 0, 0, true);
    start(c);
    driver->setInput<std::int16_t>(0, 0, std::vector<std::int16_t>(kFrames, 8192)); // 0.5
    std::vector<unsigned char> in24;
    for (long n = 0; n < kFrames; ++n)
        in24.insert(in24.end(), {0x00, 0x00, 0xE0}); // -0.5
    driver->setInput(1, 0, in24);
    driver->fillAll(0x11);
    driver->setInput<std::int16_t>(0, 0, std::vector<std::int16_t>(kFrames, 8192));
    driver->setInput(1, 0, in24);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(driver->output<std::int32_t>(0, 0, kFrames),
              std::vector<std::int32_t>(kFrames, 536870912));
    EXPECT_EQ(driver->output<std::int32_t>(1, 0, kFrames),
              std::vector<std::int32_t>(kFrames, -2097152));
    EXPECT_EQ(driver->output<std::int16_t>(2, 0, kFrames),
              std::vector<std::int16_t>(kFrames, 8192));
    // Type 7 has no rule: the driver's buffer stays as it was.
    EXPECT_EQ(driver->output<unsigned char>(3, 0, 4 * kFrames),
              std::vector<unsigned char>(4 * kFrames, 0x11));
}

// Outputs no chain feeds carry silence written in the driver's own format, whatever was in
// its buffers; a type with no rule is still left alone.
TEST_F(RackCycle, UnfedOutputsAreSilentInTheDriversFormat) {
    FakeAsioConfig c = floatDriver(2, 12);
    c.outputTypes = {ASIOSTFloat32LSB,
                     ASIOSTFloat32LSB,
                     ASIOSTInt16LSB,
                     ASIOSTInt24LSB,
                     ASIOSTInt32LSB,
                     ASIOSTFloat64LSB,
                     ASIOSTInt32LSB20,
                     ASIOSTInt16MSB,
                     ASIOSTInt24MSB,
                     ASIOSTFloat32MSB,
                     7,
                     ASIOSTInt32LSB24};
    const std::size_t bytes[] = {4, 4, 2, 3, 4, 8, 4, 2, 3, 4, 4, 4};
    start(c); // every chain on input pair 0 and output pair 0
    driver->fillAll(0x11);
    feedRamps(0);
    driver->fireBufferSwitch(0);
    EXPECT_EQ(out(0), scaled(ramp(0), 4.0f));
    for (long ch = 2; ch < 12; ++ch) {
        const std::size_t size = bytes[ch] * kFrames;
        EXPECT_EQ(driver->output<unsigned char>(ch, 0, static_cast<long>(size)),
                  std::vector<unsigned char>(size, ch == 10 ? 0x11 : 0x00))
            << "channel " << ch;
    }
}

// A counting stand-in for a slot: the cycle must not even call into a slot without a plug-in.
class CountingSlot final : public VstPlug {
  public:
    using VstPlug::VstPlug;
    int blocks = 0;
    void processBlock(float**, float**, VstInt32) override { ++blocks; }
};

TEST_F(RackCycle, SlotsWithoutAPlugInAreSkippedAndEmptyChainsAreNotCopied) {
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(gain.valid());
    CountingSlot* counting[kSlotCount] = {};
    for (int s = 0; s < kSlotCount; ++s) {
        if (s == 6)
            continue;
        counting[s] = &plugs.replace<CountingSlot>(s);
    }
    load(6, gain.path()); // chain 1 halves its copy; the others hold no plug-in
    for (int k = 0; k < kChainCount; ++k)
        route(k, k, 3 - k);
    start(floatDriver(8, 8));
    for (int k = 0; k < 2 * kChainCount; ++k)
        std::fill(rig.rack.chainBuffers[k], rig.rack.chainBuffers[k] + kFrames, 9.0f);
    feedRamps(0);
    driver->fireBufferSwitch(0);
    for (int k = 0; k < kChainCount; ++k) {
        const float gainOf = k == 1 ? 0.5f : 1.0f;
        EXPECT_EQ(out(2 * (3 - k)), scaled(ramp(2 * k), gainOf)) << "chain " << k;
        EXPECT_EQ(out(2 * (3 - k) + 1), scaled(ramp(2 * k + 1), gainOf)) << "chain " << k;
        const Floats left(rig.rack.chainBuffers[2 * k], rig.rack.chainBuffers[2 * k] + kFrames);
        EXPECT_EQ(left, k == 1 ? scaled(ramp(2), 0.5f) : Floats(kFrames, 9.0f)) << "chain " << k;
    }
    for (const CountingSlot* slot : counting) {
        if (slot) {
            EXPECT_EQ(slot->blocks, 0);
        }
    }
}

TEST_F(RackCycle, OverlappingCycleShowsTheOverrunBoxAndCarriesOn) {
    start(floatDriver(2, 2));
    rig.services.boxes.clear();
    feedRamps(0);
    rig.rack.cycleBusy = true; // a cycle still in progress
    driver->fireBufferSwitch(0);
    const RecordedBox overrun{"Insufficient processor power - DSP underrun error",
                              "Pemmel DSP error", kBoxOk};
    EXPECT_EQ(rig.services.boxes.boxes(), std::vector<RecordedBox>{overrun});
    EXPECT_EQ(out(0), scaled(ramp(0), 4.0f));
    EXPECT_FALSE(rig.rack.cycleBusy.load());
    driver->fireBufferSwitch(1);
    EXPECT_EQ(rig.services.boxes.boxes().size(), 1u);
}

// A driver that calls the buffer switch again while one is still running (here from inside the
// overrun box, as a driver driven by window messages would): the inner switch clears
// inBufferSwitch on its way out, but the outer one is still inside the buffers, so the
// hand-over must go on seeing a buffer switch at work until the outer one has left too.
class ReenteringBoxes final : public MessageBoxes {
  public:
    FakeAsioDriver* driver = nullptr;
    const RackState* rack = nullptr;
    int shown = 0;
    bool activeAfterInner = false;
    bool inBufferSwitchAfterInner = true;
    int show(const char*, const char*, unsigned) override {
        if (++shown == 1) {
            driver->fireBufferSwitch(1);
            activeAfterInner = bufferSwitchActive(*rack);
            inBufferSwitchAfterInner = rack->inBufferSwitch.load();
        }
        return kBoxResultOk;
    }
};

TEST_F(RackCycle, OverlappingSwitchesKeepTheHandOverBusyUntilTheLastLeaves) {
    start(floatDriver(2, 2));
    ReenteringBoxes boxes;
    boxes.driver = driver;
    boxes.rack = &rig.rack;
    rig.services.set.use(boxes);
    feedRamps(0);
    feedRamps(1);
    rig.rack.cycleBusy = true;
    driver->fireBufferSwitch(0);
    EXPECT_EQ(boxes.shown, 2); // the outer cycle's overrun, then the inner one's
    EXPECT_FALSE(boxes.inBufferSwitchAfterInner);
    EXPECT_TRUE(boxes.activeAfterInner);
    EXPECT_FALSE(bufferSwitchActive(rig.rack));
    EXPECT_EQ(out(0, 0), scaled(ramp(0), 4.0f));
    EXPECT_EQ(out(0, 1), scaled(ramp(0), 4.0f));
    EXPECT_EQ(driver->outputReadyCount.load(), 2);
    rig.services.set.use(rig.services.boxes);
}

// The same rack played twice from the same start, its chains once on the driver's thread and
// once on the chain workers: every output byte of every buffer is the same.
class ParallelRackCycle : public RackCycle {
  protected:
    using Render = std::vector<std::vector<unsigned char>>;

    // Instruments, effects, shared input and output pairs, notes arriving between buffers.
    Render render(ParallelMode mode, bool& ranInParallel) {
        plugs.renew();
        const struct {
            int slot;
            const char* plugin;
        } loads[] = {{0, "ZarnSynth"}, {1, "ZarnDelay"},  {4, "ZarnSynth"},  {6, "ZarnGain"},
                     {9, "ZarnGain"},  {10, "ZarnSynth"}, {11, "ZarnDelay"}, {15, "ZarnSynth"}};
        for (const auto& l : loads)
            load(l.slot, demoPluginPath(l.plugin));
        route(0, 0, 0);
        route(1, 1, 0);
        route(2, 0, 1);
        route(3, 2, 2, true);
        rig.rack.parallelChains = mode;
        startAudio(rig.rack, rig.services.set);
        Render outputs;
        ranInParallel = false;
        for (int buffer = 0; buffer < 48; ++buffer) {
            const int half = buffer % 2;
            if (buffer % 12 == 0)
                for (int slot : {0, 4, 10, 15})
                    plugs[slot]->midiMessage(0x90, static_cast<unsigned char>(48 + buffer + slot),
                                             100, buffer % 5);
            if (buffer == 30)
                plugs[4]->midiMessage(0x80, 52, 0, 3);
            for (long c = 0; c < driver->config.inputs; ++c)
                driver->setInput(c, half,
                                 scaled(ramp(c), 1.0f + 0.1f * static_cast<float>(buffer)));
            driver->fireBufferSwitch(half);
            ranInParallel = ranInParallel || chainsRunInParallel();
            for (long c = 0; c < driver->config.outputs; ++c)
                outputs.push_back(driver->output<unsigned char>(c, half, 4 * kFrames));
        }
        stopAudio(rig.rack);
        return outputs;
    }
};

TEST_F(ParallelRackCycle, GivesTheSerialCyclesSamplesByteForByte) {
    if (processorCount() < 2)
        GTEST_SKIP() << "one processor: no chain workers";
    FakeAsioConfig c = floatDriver(6, 6);
    c.outputTypes = {ASIOSTFloat32LSB, ASIOSTFloat32LSB, ASIOSTInt32LSB,
                     ASIOSTInt32LSB,   ASIOSTFloat32LSB, ASIOSTFloat32LSB};
    driver = &rig.choose(c);
    bool serialRanInParallel = true, parallelRanInParallel = false;
    const Render serial = render(ParallelMode::off, serialRanInParallel);
    EXPECT_FALSE(parallelChainsPrepared());
    const Render parallel = render(ParallelMode::always, parallelRanInParallel);
    EXPECT_FALSE(serialRanInParallel);
    EXPECT_TRUE(parallelRanInParallel);
    EXPECT_FALSE(parallelChainsPrepared()) << "stopping audio ends the workers";
    ASSERT_EQ(serial.size(), parallel.size());
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(serial[i], parallel[i]) << "buffer " << i / 6 << ", channel " << i % 6;
        sounding += serial[i] != std::vector<unsigned char>(serial[i].size(), 0) ? 1 : 0;
    }
    EXPECT_GT(sounding, serial.size() / 2) << "the rack plays";
}

TEST_F(RackCycle, StartPreparesEverySlotWithTheTruncatedRateAndTheBlockSize) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    load(5, recorder.path());
    load(15, recorder.path());
    FakeAsioConfig c = floatDriver(2, 2);
    c.sampleRate = 44100.75;
    driver = &rig.choose(c);
    recorder.resetLog();
    startAudio(rig.rack, rig.services.set);
    const auto rates = recorder.callsOf(kRecordDispatcher, effSetSampleRate);
    const auto sizes = recorder.callsOf(kRecordDispatcher, effSetBlockSize);
    ASSERT_EQ(rates.size(), 2u);
    ASSERT_EQ(sizes.size(), 2u);
    for (const RecorderCall& r : rates) {
        EXPECT_EQ(r.value, 44100);
        EXPECT_EQ(r.opt, 44100.0f);
    }
    for (const RecorderCall& s : sizes)
        EXPECT_EQ(s.value, kFrames);
    for (const auto& plug : plugs)
        EXPECT_EQ(plug->currentBlockSize, kFrames);
}

} // namespace
