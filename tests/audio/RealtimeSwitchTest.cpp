// The buffer switch makes no heap allocation or release and takes no lock: this test binary
// interposes malloc/free, operator new/delete and pthread_mutex_lock and counts them while a
// full rack (every sample type, sixteen slots, some holding plug-ins) runs buffers, serially
// and in parallel.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "app/LiveControl.h"
#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "support/AllocationCounter.h"
#include "support/RecorderLibrary.h"

namespace {

void runFullRack(ParallelMode mode);

TEST(RealtimeSwitch, CountersSeeAllocationsAndLocks) {
    std::mutex mutex;
    const AllocationCounts counts = countDuring([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Through a volatile, or the compiler may drop the unused pair.
        int* volatile number = new int(3);
        delete number;
    });
    EXPECT_EQ(1, counts.allocations);
    EXPECT_EQ(1, counts.releases);
    EXPECT_EQ(1, counts.locks);
}

// Serially and with the chains on their workers (the workers are started with the audio,
// outside the counted buffers; their hand-overs are counted with everything else).
TEST(RealtimeSwitch, BuffersOfAFullRackAllocateAndLockNothing) {
    for (ParallelMode mode : {ParallelMode::off, ParallelMode::always}) {
        SCOPED_TRACE(mode == ParallelMode::off ? "serial" : "parallel");
        runFullRack(mode);
    }
}

void runFullRack(ParallelMode mode) {
    RackTestRig rig;
    RecorderLibrary recorder("recorder");
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(recorder.valid() && gain.valid());
    RigSlots plugs(rig);
    ASSERT_NE(plugs[0]->loadPlugin(recorder.path().c_str()), 0);
    ASSERT_NE(plugs[5]->loadPlugin(gain.path().c_str()), 0);
    ASSERT_NE(plugs[10]->loadPlugin(gain.path().c_str()), 0);
    plugs[10]->bypassed = true;
    for (int k = 0; k < kChainCount; ++k) {
        rig.rack.chainInputPair[k] = k % 3;
        rig.rack.chainOutputPair[k] = (k + 1) % 4;
    }
    rig.rack.chainInputMuted[3] = 1;

    FakeAsioConfig c;
    c.inputs = 7;
    c.outputs = 9;
    c.inputTypes = {ASIOSTInt16LSB,
                    ASIOSTInt24LSB,
                    ASIOSTInt32LSB,
                    ASIOSTFloat32LSB,
                    ASIOSTFloat64LSB,
                    ASIOSTInt32LSB20,
                    13};
    c.outputTypes = {ASIOSTInt32LSB24, ASIOSTInt16MSB,   ASIOSTInt24MSB,
                     ASIOSTInt32LSB,   ASIOSTFloat64LSB, ASIOSTFloat32MSB,
                     ASIOSTInt32LSB18, ASIOSTInt32LSB16, 40};
    c.minimumSize = 96;
    FakeAsioDriver& driver = rig.choose(c);
    rig.rack.parallelChains = mode;
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    EXPECT_EQ(parallelChainsPrepared(), mode == ParallelMode::always);
    recorder.resetLog();

    bool ranInParallel = false;
    const AllocationCounts counts = countDuring([&] {
        for (int buffer = 0; buffer < 40; ++buffer) {
            if (buffer == 20)
                rig.rack.chainOutputPair[0] = 2; // a routing change between buffers
            driver.fireBufferSwitch(buffer % 2);
            ranInParallel = ranInParallel || chainsRunInParallel();
        }
    });
    EXPECT_EQ(ranInParallel, mode == ParallelMode::always);
    EXPECT_EQ(0, counts.allocations);
    EXPECT_EQ(0, counts.releases);
    EXPECT_EQ(0, counts.locks);
    // The work was really done.
    EXPECT_EQ(40, driver.outputReadyCount.load());
    EXPECT_EQ(40u, recorder.callsOf(kRecordProcessReplacing).size());

    stopAudio(rig.rack);
}

// The live-control work on the audio and MIDI paths: key zones and transpose, the held-note
// tracking, learned controls (a parameter and a bypass switch), scene recall by program
// change, the staged bypass and mute set and the load meters.
TEST(RealtimeSwitch, LiveControlOnTheMidiAndAudioPathsAllocatesAndLocksNothing) {
    RackTestRig rig;
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    RigSlots plugs(rig);
    ASSERT_NE(plugs[0]->loadPlugin(recorder.path().c_str()), 0);
    MidiInHandle port = reinterpret_cast<MidiInHandle>(0x77);
    for (int s : {0, 1, 2}) {
        rig.rack.midiRoutes[s].port = port;
        rig.rack.midiRoutes[s].channel = 0;
        rig.live.midi.keyZones[s].set({s * 40, s * 40 + 50, s - 1});
    }
    rig.rack.controlRoute.selection = 15;
    rig.rack.controlRoute.port = port;
    rig.rack.controlRoute.channel = 15;
    addBinding(rig.live, MidiBinding{0, 0, 74, 0, 1, 0.2f, 0.8f, true});
    addBinding(rig.live, MidiBinding{0, 0, 64, 2, kBypassTarget, 0.0f, 1.0f, false});
    FakeAsioConfig c;
    c.minimumSize = 128;
    FakeAsioDriver& driver = rig.choose(c);
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    SwitchSet set;
    set.bypassed[1] = true;
    set.inputMuted[3] = true;
    recorder.resetLog();

    const AllocationCounts counts = countDuring([&] {
        for (int buffer = 0; buffer < 40; ++buffer) {
            const std::uintptr_t note = static_cast<std::uintptr_t>(30 + buffer);
            onMidiInput(port, kMimData, 0, 0x90 | note << 8 | 100u << 16, 0);
            onMidiInput(port, kMimData, 0, 0xA0 | note << 8 | 10u << 16, 0);
            onMidiInput(port, kMimData, 0, 0xB0 | 74u << 8 | note << 16, 0);
            onMidiInput(port, kMimData, 0, 0xB0 | 64u << 8 | (buffer % 2 ? 127u : 0u) << 16, 0);
            if (buffer == 10) {
                onMidiInput(port, kMimData, 0, 0xCF | 3u << 8, 0);
                rig.rack.stagedSwitches.stage(set);
                rig.live.midi.keyZones[0].set({0, 127, 12});
            }
            driver.fireBufferSwitch(buffer % 2);
            onMidiInput(port, kMimData, 0, 0x80 | note << 8, 0);
        }
        rig.rack.slotLoad[0].take();
    });
    EXPECT_EQ(0, counts.allocations);
    EXPECT_EQ(0, counts.releases);
    EXPECT_EQ(0, counts.locks);
    // The work was really done.
    EXPECT_EQ(40u, recorder.callsOf(kRecordProcessReplacing).size());
    EXPECT_FALSE(recorder.callsOf(kRecordSetParameter).empty());
    EXPECT_EQ(rig.rack.requestedScene.load(), 3);
    EXPECT_TRUE(plugs[1]->bypassed.load());
    EXPECT_EQ(rig.rack.chainInputMuted[3].load(), 1);

    stopAudio(rig.rack);
}

// The transport on the audio path (tempo, meter, a jump and a stop taken at block boundaries,
// each block's record published) and the clock and tap tempo on the MIDI path.
TEST(RealtimeSwitch, TempoClockAndTapAllocateAndLockNothing) {
    RackTestRig rig;
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    RigSlots plugs(rig);
    ASSERT_NE(plugs[0]->loadPlugin(recorder.path().c_str()), 0);
    const MidiInHandle port = reinterpret_cast<MidiInHandle>(0x77);
    rig.live.midi.tempo.clockInput = 0;
    rig.live.midi.tempo.tapSource = packTapSource({TapSource::kNote, 0, 9, 36});
    requestTempo(rig.rack.transport.requests, {128.0, 3, 4});
    FakeAsioConfig c;
    c.minimumSize = 64;
    FakeAsioDriver& driver = rig.choose(c);
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    recorder.resetLog();

    std::uint32_t ms = 0;
    const AllocationCounts counts = countDuring([&] {
        onMidiInput(port, kMimData, 0, 0xFA, ms);
        for (int buffer = 0; buffer < 60; ++buffer) {
            for (int pulse = 0; pulse < 2; ++pulse)
                onMidiInput(port, kMimData, 0, 0xF8, ms += 20);
            if (buffer % 10 == 0)
                onMidiInput(port, kMimData, 0, 0x99 | 36u << 8 | 100u << 16, ms);
            if (buffer == 30) {
                onMidiInput(port, kMimData, 0, 0xFC, ms);
                onMidiInput(port, kMimData, 0, 0xF2 | 8u << 8, ms);
                requestTempo(rig.rack.transport.requests, {90.0, 7, 8});
            }
            if (buffer == 40)
                onMidiInput(port, kMimData, 0, 0xFB, ms);
            driver.fireBufferSwitch(buffer % 2);
        }
    });
    EXPECT_EQ(0, counts.allocations);
    EXPECT_EQ(0, counts.releases);
    EXPECT_EQ(0, counts.locks);
    // The work was really done.
    EXPECT_EQ(60u, recorder.callsOf(kRecordProcessReplacing).size());
    EXPECT_EQ(60u, rig.rack.transport.time.published.published());
    EXPECT_NE(0, rig.rack.transport.time.block.flags & kVstTransportPlaying);
    EXPECT_EQ(120u, rig.live.midi.tempo.clockPulses.load());

    stopAudio(rig.rack);
}

} // namespace
