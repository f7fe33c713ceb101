// Live control in the running rack: a scene recalled between two blocks while a note is held
// (bypass and mutes change at the block boundary, the held note ends on the slot and key that
// began it, nothing is reloaded), the staged switch set, and the slot load meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/LiveControl.h"
#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "support/RecorderLibrary.h"

namespace {

// Packs the bytes as a Windows short MIDI message: status lowest, then data1, then data2. For
// example 0x90, 60, 100 gives 0x643C90. Nothing is masked, so each argument must fit in a byte.
std::uintptr_t shortMessage(unsigned status, unsigned data1, unsigned data2) {
    return status | (data1 << 8) | (data2 << 16);
}

// Used only as an identity: a slot hears `play` when its route holds this same value.
MidiInHandle const kKeys = reinterpret_cast<MidiInHandle>(0x4B);

// Channels count from 0, so 0 matches status 0x90 and 5 matches 0x95.
void routeToKeys(RackState& r, int slot, int channel) {
    MidiRoute& route = r.midiRoutes[slot];
    route.selection = channel;
    route.channel = channel;
    route.port = kKeys;
}

// Calls the input callback directly on the test's thread; the tests then fire a buffer switch
// before they look for the note in the recorder.
void play(unsigned status, unsigned data1, unsigned data2) {
    onMidiInput(kKeys, kMimData, 0, shortMessage(status, data1, data2), 0);
}

// The note events the recorder received, as (status, key) pairs.
std::vector<std::pair<int, int>> notesOf(const RecorderLibrary& recorder) {
    std::vector<std::pair<int, int>> notes;
    // One call can carry several events, so they are flattened in call order. The status keeps its
    // channel bits, which lets a test check the channel as well as the key.
    for (const RecorderCall& call : recorder.callsOf(kRecordDispatcher, effProcessEvents))
        for (const RecorderEvent& e : recorder.eventsOf(call))
            notes.emplace_back(e.midiData[0], e.midiData[1]);
    return notes;
}

class LiveCycle : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so the slots go before the recorder library and the
    // rig they were built on.
    RackTestRig rig;
    RecorderLibrary recorder{"recorder"};
    RigSlots plugs{rig};
    FakeAsioDriver* driver = nullptr;

    void SetUp() override {
        ASSERT_TRUE(recorder.valid());
        // Only slot 0 gets a plug-in; the meter test relies on slot 9 being empty.
        ASSERT_NE(plugs[0]->loadPlugin(recorder.path().c_str()), 0);
        FakeAsioConfig config;
        config.inputs = 8;
        config.outputs = 8;
        driver = &rig.choose(config);
        startAudio(rig.rack, rig.services.set);
        ASSERT_TRUE(rig.rack.audioRunning.load());
    }
    void TearDown() override {
        // Audio stops first, so no buffer switch can be running a slot while it is released.
        stopAudio(rig.rack);
        plugs.release();
    }
};

TEST_F(LiveCycle, ARecallBetweenBlocksEndsTheHeldNoteOnItsSlotAndKey) {
    routeToKeys(rig.rack, 0, 0);
    rig.live.midi.keyZones[0].set({0, 127, 3});
    // Captured from the current state, so the scene differs from it only in the fields changed
    // below.
    Scene next = captureScene(rig.rack, rig.live, "Next");
    next.slots[0].midiSelection = 5; // another channel
    next.slots[0].zone = {70, 80, -12};
    next.slots[1].bypassed = true;
    next.inputMuted[2] = true;

    play(0x90, 60, 100);
    driver->fireBufferSwitch(0);
    // Drops the note-on, leaving only what arrives after the recall to be compared.
    recorder.resetLog();

    recallScene(rig.rack, rig.live, next, &rig.view);
    EXPECT_FALSE(plugs[1]->bypassed.load()) << "bypass waits for the block boundary";
    EXPECT_EQ(rig.rack.chainInputMuted[2].load(), 0) << "so does the mute";
    play(0x80, 60, 0); // the held note ends after the recall, from the old channel
    driver->fireBufferSwitch(1);
    EXPECT_TRUE(plugs[1]->bypassed.load());
    EXPECT_EQ(rig.rack.chainInputMuted[2].load(), 1);
    // Key 60 was shifted by the old zone's 3 when it began, so its end must be 63 on channel 0.
    // The new zone would have refused 60 and left the note hanging.
    EXPECT_EQ(notesOf(recorder), (std::vector<std::pair<int, int>>{{0x80, 63}}));
    const std::vector<int> opcodes = recorder.opcodes();
    for (int opcode : {effOpen, effClose, effMainsChanged, effSetSampleRate})
        EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), opcode), 0)
            << "nothing is stopped or reloaded: " << opcode;

    recorder.resetLog();
    rig.rack.midiRoutes[0].port = kKeys; // the keyboard's port at the scene's channel
    play(0x90, 72, 100);                 // channel 1: not the slot's channel any more
    play(0x95, 72, 100);                 // the new scene's channel and zone
    play(0x95, 60, 100);                 // outside the new zone
    driver->fireBufferSwitch(0);
    // Only the second note passes: 72 lies within 70 to 80 and is shifted by -12 to 60.
    EXPECT_EQ(notesOf(recorder), (std::vector<std::pair<int, int>>{{0x95, 60}}));
}

TEST(StagedSwitches, TheLastFinishedSetIsTakenOnce) {
    StagedSwitches staged;
    SwitchSet set;
    EXPECT_FALSE(staged.take(set));
    SwitchSet first;
    first.bypassed[3] = true;
    SwitchSet second;
    second.bypassed[15] = true;
    second.inputMuted[0] = true;
    staged.stage(first);
    staged.stage(second);
    ASSERT_TRUE(staged.take(set));
    // The later set replaces the earlier one whole; the two are not merged.
    EXPECT_FALSE(set.bypassed[3]);
    EXPECT_TRUE(set.bypassed[15]);
    EXPECT_TRUE(set.inputMuted[0]);
    EXPECT_FALSE(staged.take(set)) << "taken once";
}

TEST_F(LiveCycle, EverySlotsBlocksAreCountedForItsMeter) {
    // Empties the counters, so that only the seven blocks fired below are counted.
    for (SlotLoadCounter& counter : rig.rack.slotLoad)
        counter.take();
    for (int block = 0; block < 6; ++block)
        driver->fireBufferSwitch(block % 2);
    driver->fireBufferSwitch(0);
    const LoadSample busy = rig.rack.slotLoad[0].take();
    EXPECT_EQ(busy.blocks, 7u);
    EXPECT_GT(busy.ticks, 0u);
    // The ticks are a sum over the blocks and the peak is the longest single one, so the sum can't
    // be smaller.
    EXPECT_GE(busy.ticks, busy.peak);
    EXPECT_GT(busy.peak, 0u);
    EXPECT_EQ(rig.rack.slotLoad[9].take().blocks, 0u) << "a slot without a plug-in is not run";
    EXPECT_EQ(rig.rack.slotLoad[0].take().blocks, 0u) << "taking starts a new count";
}

TEST(SlotLoadMeter, SharesOfThePeriodOverTheLastSecond) {
    // Samples are ticks, blocks, peak. The third row averages 3500 ticks over 4 blocks, 875 or
    // 0.875 of the period, yet counts as overloading with its peak at 1.5. No samples or no period
    // must give zeros, not a division by zero.
    struct Case {
        std::vector<LoadSample> samples;
        double period;
        double average, peak;
        bool overloading;
    } cases[] = {
        {{}, 1000.0, 0.0, 0.0, false},
        {{{500, 2, 300}}, 1000.0, 0.25, 0.3, false},
        {{{500, 2, 300}, {3000, 2, 1500}}, 1000.0, 0.875, 1.5, true},
        {{{500, 2, 300}}, 0.0, 0.0, 0.0, false}, // no period known yet
    };
    for (const Case& c : cases) {
        SlotLoadMeter meter;
        for (const LoadSample& s : c.samples)
            meter.add(s);
        const LoadShare share = meter.share(c.period);
        EXPECT_DOUBLE_EQ(share.average, c.average);
        EXPECT_DOUBLE_EQ(share.peak, c.peak);
        EXPECT_EQ(share.overloading(), c.overloading);
    }
    SlotLoadMeter meter;
    meter.add({100000, 1, 100000});
    // Adding kSamples more pushes the large first sample out; had it stayed, the peak would be
    // 1000 instead of 0.1.
    for (int i = 0; i < SlotLoadMeter::kSamples; ++i)
        meter.add({10, 1, 10});
    EXPECT_DOUBLE_EQ(meter.share(100.0).peak, 0.1) << "older than a second: forgotten";

    EXPECT_DOUBLE_EQ(blockPeriodTicks(2000000.0, 256, 48000.0), 2000000.0 * 256 / 48000.0);
    // A zero sample rate gives period 0, which `share` answers with zeros.
    EXPECT_EQ(blockPeriodTicks(2000000.0, 256, 0.0), 0.0);
}

} // namespace
