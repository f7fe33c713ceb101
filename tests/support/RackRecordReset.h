// The rack record put back to its start (no slots, no driver, chains on pair 0) around a
// test, and the driver stopped and released before, for the rigs of both trees.
#pragma once

#include "app/LiveControl.h"
#include "audio/DriverControl.h"
#include "audio/RackState.h"
#include "midi/LiveMidi.h"

// Test thread, with MIDI closed: no zone, binding, learn, scene or scene control.
inline void resetLiveControl() {
    RackState& r = rack();
    for (KeyZone& zone : liveMidi().keyZones)
        zone.set(KeyZoneSetting{});
    liveMidi().midiBindings.assign({});
    liveMidi().midiLearn.disarm();
    liveMidi().learnTarget = LearnTarget{};
    rackScenes().clear();
    r.controlRoute.selection = -1;
    r.controlRoute.channel = -1;
    r.controlRoute.port = nullptr;
    r.requestedScene = -1;
    SwitchSet ignored;
    r.stagedSwitches.take(ignored);
    for (SlotLoadCounter& counter : r.slotLoad)
        counter.take();
}

// Test thread, with audio stopped: plain stores, no locks.
inline void resetRackRecord() {
    resetLiveControl();
    RackState& r = rack();
    r.mainWindow = nullptr;
    for (VstPlug*& plug : r.slotPlugs)
        plug = nullptr;
    for (int k = 0; k < kChainCount; ++k) {
        r.chainInputPair[k] = 0;
        r.chainOutputPair[k] = 0;
        r.chainInputMuted[k] = 0;
    }
    r.driverIndex = -1;
    r.asioMaster = nullptr;
    r.asioDriver = nullptr;
    r.driverInputCount = r.driverOutputCount = 0;
    r.sampleRate = 0.0;
    r.blockSize = 0;
    r.audioRunning = false;
    r.cycleBusy = false;
    r.bufferSwitchCount = 0;
    r.audioWatch = {};
    r.parallelChains = ParallelMode::automatic;
    r.inBufferSwitch = false;
    r.buffersCreated = false;
    r.asioCallbacks = {};
    r.conversionFactors = {};
}

// Stops the audio if it runs and releases the driver if one is in use. Test thread; blocks
// while the driver stops.
inline void releaseRackDriver() {
    if (rack().audioRunning.load())
        stopAudio(rack());
    if (rack().driverIndex >= 0 || rack().asioDriver != nullptr)
        tearDownDriver(rack());
}
