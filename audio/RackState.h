// The record of one rack (the program owns one; each test makes its own): windows, slots, chain
// routing, MIDI ports and routes, and the driver state and buffers. Written on the user-interface
// thread; the audio and MIDI threads read it under the hand-overs named beside the shared fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/ConversionFactors.h"
#include "audio/DriverGate.h"
#include "audio/ParallelChoice.h"
#include "audio/SampleConversion.h"
#include "audio/SlotLoad.h"
#include "audio/StagedSwitches.h"
#include "audio/Transport.h"
#include "audio/asio.h"
#include "platform/MidiInput.h"

class VstPlug;
class AsioDriverList;
class RackView;

constexpr int kSlotCount = 16;
constexpr int kChainCount = 4;
constexpr int kSlotsPerChain = 4;

// A slot's MIDI choice. The MIDI thread reads `port` and `channel` while the user-interface
// thread writes them (selection, then channel, then port); each is one atomic 32-bit value.
struct MidiRoute {
    std::atomic<std::int32_t> selection{-1};
    std::atomic<MidiInHandle> port{nullptr};
    std::atomic<std::int32_t> channel{0};
};

struct RackState {
    // Application.
    void* mainWindow = nullptr; // HWND
    // The rack window's controls as the engine sees them; null without a window (the progress
    // log and the lists then show nothing). User-interface thread only.
    RackView* view = nullptr;

    // Slots, created at start-up and destroyed at shutdown.
    void* slotPanels[kSlotCount] = {}; // HWND
    VstPlug* slotPlugs[kSlotCount] = {};

    // Chain routing: written by the user-interface thread, read once per chain per cycle.
    std::atomic<std::int32_t> chainInputPair[kChainCount] = {};
    std::atomic<std::int32_t> chainOutputPair[kChainCount] = {};
    std::atomic<std::int32_t> chainInputMuted[kChainCount] = {};

    // MIDI ports and routes.
    MidiRoute midiRoutes[kSlotCount];
    std::int32_t midiPortCount = 0;
    std::int32_t midiSelectionLimit = 0;
    std::vector<unsigned> midiPortDevices;
    std::vector<MidiInHandle> midiPortHandles;

    // The port and channel whose program change n recalls scene n + 1 (selection -1: none),
    // kept like a slot's route. The MIDI thread leaves the scene number in requestedScene and
    // the user-interface thread's timer recalls it.
    MidiRoute controlRoute;
    std::atomic<std::int32_t> requestedScene{-1};
    // Bypass and mute changes of a scene recall, applied by the cycle at a block boundary.
    StagedSwitches stagedSwitches;
    // Each slot's block times, recorded by the cycle, taken by the load meters' timer.
    SlotLoadCounter slotLoad[kSlotCount];
    // The tempo, meter and musical position: asked for by the user-interface and MIDI threads,
    // run by the cycle at each block boundary, read by the plug-ins through their slots.
    Transport transport;

    // Audio driver.
    std::int32_t driverIndex = -1;
    AsioDriverList* asioMaster = nullptr;
    std::int32_t driverCount = 0;
    // The open driver (none: no driver), called only through its gate.
    DriverGate asioDriver;
    std::int32_t driverInputCount = 0;
    std::int32_t driverOutputCount = 0;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    // One buffer of blockSize floats per input and two per chain: the views the cycle reads,
    // and the storage behind them. Both are changed by the user-interface thread only while
    // no buffer switch can reach them.
    std::vector<float*> inputBuffers;
    float* chainBuffers[2 * kChainCount] = {};
    std::vector<std::unique_ptr<float[]>> inputStorage;
    std::unique_ptr<float[]> chainStorage[2 * kChainCount];
    // Hand-over with the buffer switch: cleared by the user-interface thread before it waits
    // for inBufferSwitch to clear and frees anything the buffer switch uses.
    std::atomic<bool> audioRunning{false};
    // Set and cleared by the rack cycle alone, to detect an overlapping cycle.
    std::atomic<bool> cycleBusy{false};
    // Buffer switches that have returned: counted by the buffer switch, read by the watchdog
    // on the user-interface thread (no hand-over rests on it).
    std::atomic<std::uint32_t> bufferSwitchCount{0};
    // The watchdog's view of the audio thread; user-interface thread only.
    struct AudioWatch {
        std::uint32_t lastCount = 0;
        std::uint64_t stuckSinceMs = 0; // 0: not inside one switch since the last look
        bool stuck = false;             // reported stuck and not seen returning since
    } audioWatch;
    // Whether the chains may run on worker threads; read by startAudio, where the registry
    // value "Zarn.ParallelChains" takes its place when there is one.
    ParallelMode parallelChains = ParallelMode::automatic;
    // What each chain cost in the last cycle, in ticks of the cycle counter (0 for a chain
    // that ran nothing). Written by the driver's thread after every cycle, read by any thread.
    std::atomic<std::uint32_t> chainCostTicks[kChainCount] = {};

    std::vector<ASIOBufferInfo> bufferInfos;
    std::vector<ASIOSampleType> inputSampleTypes;
    std::vector<ASIOSampleType> outputSampleTypes;
    // Each channel's conversion, chosen from its sample type at set-up.
    std::vector<InputConversion> inputConversions;
    std::vector<OutputConversion> outputConversions;
    ASIOCallbacks asioCallbacks = {};
    ConversionFactors conversionFactors;
    // Set by the buffer switch before it reads audioRunning, cleared after its last access
    // to the buffers.
    std::atomic<bool> inBufferSwitch{false};
    bool buffersCreated = false;
    // Set by the user-interface thread just before the driver's start and cleared once its
    // stop has returned: a buffer switch outside that span is a driver calling when it must
    // not, and is ignored and counted.
    std::atomic<bool> driverStarted{false};
    // Buffer switches the rack ignored, by reason: counted by the driver's thread, taken and
    // logged by the loop timer (reportIgnoredSwitches).
    struct IgnoredSwitches {
        std::atomic<std::uint32_t> badIndex{0};    // a half index other than 0 or 1
        std::atomic<std::uint32_t> notStarted{0};  // before start or after stop
        std::atomic<std::uint32_t> overlapping{0}; // while one runs on another thread
        // From a driver given up whose thread still calls; not logged (its line said it all).
        std::atomic<std::uint32_t> givenUp{0};
        // The loop timer's last line about them (user-interface thread only).
        bool reported = false;
        std::uint64_t lastReportMs = 0;
    } ignoredSwitches;
    // Set while a driver operation (change, set-up, start, stop, panel) runs: one started again
    // from the message loop of a box the first one shows is refused, so the driver records are
    // never rebuilt under it. User-interface thread only.
    bool driverOperationRunning = false;
    // True while a reset the driver asked for sets it up again: the set-up's informational
    // boxes then go to the log instead of stopping the musician with three boxes. UI thread.
    bool resettingDriver = false;
    // Hand-over of a resync: set by the loop timer when the driver asks for one, taken
    // (exchange) by the next cycle, which starts every slot's clock again from the driver's
    // sample position.
    std::atomic<bool> resyncRequested{false};
    // What the rack last heard of the driver's own messages, so that a message repeated with
    // nothing new in it is acted on without a line in the log. Cleared at each set-up; UI thread.
    struct DriverMessages {
        long inputLatency = -1; // frames, as getLatencies last answered (-1: not read)
        long outputLatency = -1;
        long loggedSizes[4] = {-1, -1, -1, -1}; // min, max, preferred, named: the last logged
        bool resyncLogged = false;
    } driverMessages;
    // The resets the driver asked for, so that a driver that asks again after every reset does
    // not loop the rack. Forgotten when the user chooses a driver or presses Start / Stop. UI
    // thread.
    struct DriverResets {
        std::uint64_t lastMs = 0;    // when the last one was carried out
        bool any = false;            // one was carried out since the user's last choice
        bool changedNothing = false; // the last one came back with the same rate, size,
                                     // channels and formats
        int repeats = 0;             // resets in a row, each soon after one that changed nothing
        bool ignoring = false;       // further requests are ignored (and were logged once)
    } driverResets;
};
