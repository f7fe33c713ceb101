// Driver control on the user-interface thread. The buffer switch shares the driver's buffers
// with this file through one hand-over: audioRunning is cleared before bufferSwitchActive(r) is
// read, and nothing the buffer switch uses is freed until that (bounded) wait has ended.
#include "audio/DriverControl.h"

#include <chrono>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/AudioWatchdog.h"
#include "audio/ChainPairs.h"
#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "audio/RackView.h"
#include "audio/SampleConversion.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "platform/AsioDriverList.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace {

// Beyond any driver made: a count or size past these is a broken answer, and taking it would
// overflow the channel arithmetic or exhaust the address space on the buffers it sizes.
constexpr long kMaxDriverChannels = 1024; // per side
constexpr long kMaxBlockSize = 32768;     // frames

// The rack takes only 0 as success; ASE_SUCCESS is the answer of future() alone.
bool failed(ASIOError result) {
    return result != ASE_OK;
}

void showBox(const Services& s, const char* text, const char* title) {
    s.boxes().show(text, title, kBoxOk);
}

// What the driver asked for through its callbacks, one bit each, until the user-interface
// thread takes it (serviceDriverRequests). Set with a lock-free read-modify-write: the driver
// may call from a thread that is not a Windows thread, where nothing else is safe.
enum DriverRequest : unsigned {
    kResetRequested = 1u << 0,
    kBufferSizeChanged = 1u << 1,
    kResyncRequested = 1u << 2,
    kLatenciesChanged = 1u << 3,
    kSampleRateChanged = 1u << 4,
};
std::atomic<unsigned> driverRequests{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "driver callbacks must not lock");
// The buffer size the driver named with its last kAsioBufferSizeChange.
std::atomic<long> namedBufferSize{0};
static_assert(std::atomic<long>::is_always_lock_free, "driver callbacks must not lock");

// A reset the driver asks for within this long of one that changed nothing is a repeat; so
// many repeats are carried out before the rest are ignored.
constexpr std::uint64_t kRepeatedResetMs = 5000;
constexpr int kRepeatedResetsCarriedOut = 1;

void showInformation(const RackState& r, const Services& s, const char* text, const char* title) {
    if (r.resettingDriver)
        StatusLog(r, text);
    else
        showBox(s, text, title);
}

void asioError(const Services& s, const char* text) {
    showBox(s, text, "ASIO error");
}

// Zero-filled: the input buffer of a channel whose type has no conversion rule is read by the
// rack cycle without ever being written, and must then carry silence. `view` is pointed at
// the first cache-line boundary of the new storage: the conversions' vector stores and the
// plug-ins' loads then never straddle two lines.
void allocateFloatBuffer(std::unique_ptr<float[]>& storage, float*& view, std::int32_t frames) {
    constexpr std::size_t kLine = 64, kSpare = kLine / sizeof(float) - 1;
    storage = std::make_unique<float[]>(
        static_cast<std::size_t>(std::max<std::int32_t>(frames, 0)) + kSpare);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(storage.get());
    view = storage.get() + (kLine - address % kLine) % kLine / sizeof(float);
}

void freeInputBuffers(RackState& r) {
    r.inputBuffers.clear();
    r.inputStorage.clear();
}

void freeChainBuffers(RackState& r) {
    for (int b = 0; b < 2 * kChainCount; ++b) {
        r.chainBuffers[b] = nullptr;
        r.chainStorage[b].reset();
    }
}

// A driver's stop waits for its own thread, and a buffer switch stuck in a plug-in would never
// let it: the rack does not ask the driver anything while its thread is stuck.
constexpr const char* kStuckText =
    "The audio thread is stuck in a plug-in: audio cannot be started, stopped or moved to "
    "another driver until Zarn is restarted";

// The rack's driver operation for its scope; refused while another one runs (see
// RackState::driverOperationRunning).
class DriverOperation {
  public:
    explicit DriverOperation(RackState& r) : running_(r.driverOperationRunning) {
        refused_ = running_;
        if (refused_)
            StatusLog(r, "ASIO busy: the driver operation under way has not finished");
        running_ = true;
    }
    ~DriverOperation() {
        if (!refused_)
            running_ = false;
    }
    DriverOperation(const DriverOperation&) = delete;
    DriverOperation& operator=(const DriverOperation&) = delete;
    bool refused() const { return refused_; }

  private:
    bool& running_;
    bool refused_;
};

bool refuseWhileStuck(const RackState& r) {
    if (!audioThreadStuck(r))
        return false;
    StatusLog(r, kStuckText);
    return true;
}

// Once no buffer switch runs: every plug-in is switched off, and one loaded from now on stays
// off until the next start.
void switchSlotsOff(RackState& r) {
    for (VstPlug* plug : r.slotPlugs)
        if (plug)
            plug->audioStopped();
}

void* rackWindow(const RackState& r) {
    RackView* view = r.view;
    void* window = view ? view->windowHandle() : nullptr;
    return window ? window : r.mainWindow;
}

// Whole-number sample rates for the slots; a rate a driver could not mean gives 0.
std::int32_t truncatedRate(double rate) {
    return rate >= 0.0 && rate < 2147483647.0 ? static_cast<std::int32_t>(rate) : 0;
}

ASIOChannelInfo channelInfo(const RackState& r, long channel, bool input) {
    ASIOChannelInfo info = {};
    info.channel = channel;
    info.isInput = input ? ASIOTrue : ASIOFalse;
    // A driver that does not answer leaves a type with no conversion rule: the channel then
    // stays silent instead of being read in a format it does not have.
    info.type = -1;
    r.asioDriver.getChannelInfo(&info);
    info.name[sizeof info.name - 1] = '\0';
    return info;
}

void allocateChannelRecords(RackState& r, std::int32_t inputs, std::int32_t outputs) {
    r.bufferInfos.assign(static_cast<std::size_t>(inputs + outputs), ASIOBufferInfo{});
    for (std::int32_t i = 0; i < inputs + outputs; ++i) {
        ASIOBufferInfo& info = r.bufferInfos[static_cast<std::size_t>(i)];
        info.isInput = i < inputs ? ASIOTrue : ASIOFalse;
        info.channelNum = i < inputs ? i : i - inputs;
    }
    r.inputSampleTypes.assign(static_cast<std::size_t>(inputs), -1);
    r.outputSampleTypes.assign(static_cast<std::size_t>(outputs), -1);
    r.inputBuffers.assign(static_cast<std::size_t>(inputs), nullptr);
    r.inputStorage.clear();
    r.inputStorage.resize(static_cast<std::size_t>(inputs));
}

void readSampleTypes(const RackState& r, const Services& s, std::vector<ASIOSampleType>& types,
                     bool input, const char* firstBoxText) {
    for (std::size_t i = 0; i < types.size(); ++i) {
        types[i] = channelInfo(r, static_cast<long>(i), input).type;
        if (r.asioDriver.faulted())
            return;
        if (i == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%s%d", firstBoxText, static_cast<int>(types[0]));
            showInformation(r, s, text, "ASIO format");
        }
    }
}

// The registry's choice, where it holds one, else the rack's own.
ParallelMode parallelMode(const RackState& r, const Services& s) {
    std::uint32_t stored = 0;
    if (s.settings().readParallelChains(stored) &&
        stored <= static_cast<std::uint32_t>(ParallelMode::always))
        return static_cast<ParallelMode>(stored);
    return r.parallelChains;
}

// Once per set-up, so that the buffer switch goes straight to each channel's rule.
void chooseConversions(RackState& r) {
    r.inputConversions.clear();
    for (ASIOSampleType type : r.inputSampleTypes)
        r.inputConversions.push_back(chooseInputConversion(type, r.conversionFactors));
    r.outputConversions.clear();
    for (ASIOSampleType type : r.outputSampleTypes)
        r.outputConversions.push_back(chooseOutputConversion(type, r.conversionFactors));
}

void showStatus(const RackState& r, const Services& s, long minimum, long stereoChannels) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "ASIO status: buffersize=%d; inputs=%d; outputs=%d; stereo channels=%d; "
                  "sample rate=%f.",
                  static_cast<int>(minimum), static_cast<int>(r.driverInputCount),
                  static_cast<int>(r.driverOutputCount), static_cast<int>(stereoChannels),
                  r.sampleRate);
    showInformation(r, s, text, "ASIO Status");
}

void fillPairLists(const RackState& r, RackView& view) {
    view.clearPairCombos();
    if (r.asioDriver) {
        for (std::int32_t p = 0; p < r.driverInputCount / 2; ++p)
            view.addInputPairEntry(channelInfo(r, 2 * p, true).name);
        for (std::int32_t p = 0; p < r.driverOutputCount / 2; ++p)
            view.addOutputPairEntry(channelInfo(r, 2 * p, false).name);
    }
    for (int k = 0; k < kChainCount; ++k) {
        view.selectInputPair(k, r.chainInputPair[k].load());
        view.selectOutputPair(k, r.chainOutputPair[k].load());
    }
}

// Everything the rack keeps of the driver it used: called once no buffer switch can reach it.
void clearDriverRecords(RackState& r) {
    r.bufferInfos.clear();
    r.inputSampleTypes.clear();
    r.outputSampleTypes.clear();
    r.inputConversions.clear();
    r.outputConversions.clear();
    freeInputBuffers(r);
    r.driverInputCount = r.driverOutputCount = 0;
    // Left over when the driver is changed while audio runs; no buffer switch can reach them.
    endParallelChains();
    freeChainBuffers(r);
}

// After a driver call that faulted, from any operation: true when the driver has been given up.
bool gaveUpDriver(RackState& r) {
    if (!r.asioDriver || !r.asioDriver.faulted())
        return false;
    giveUpFaultedDriver(r);
    return true;
}

// Stops the driver between two buffer switches, then waits for the last one to leave: once it
// has, no buffer switch is inside the buffers and none that starts later touches them. False
// when one is stuck in a plug-in (it keeps the buffers) or the driver faulted in its stop and
// was given up.
bool stopBetweenSwitches(RackState& r) {
    if (!waitForBufferSwitchToLeave(r)) {
        r.audioRunning.store(false);
        refuseWhileStuck(r);
        return false;
    }
    if (r.asioDriver)
        r.asioDriver.stop();
    r.driverStarted.store(false);
    r.audioRunning.store(false);
    if (gaveUpDriver(r))
        return false;
    if (!waitForBufferSwitchToLeave(r)) {
        refuseWhileStuck(r);
        return false;
    }
    return true;
}

} // namespace

void giveUpFaultedDriver(RackState& r) {
    char name[128] = "";
    if (r.asioMaster && r.driverIndex >= 0)
        r.asioMaster->name(r.driverIndex, name, sizeof name);
    char text[256];
    std::snprintf(text, sizeof text,
                  "ASIO driver \"%s\" crashed in %s and is switched off; the slots keep their "
                  "plug-ins",
                  name, driverCallName(r.asioDriver.faultedCall()));
    StatusLog(r, text);
    // deliberate: no stop, no disposeBuffers and no Release: code that faulted cannot be
    // trusted to clean up after itself, so the object and its library stay as they are.
    r.audioRunning.store(false);
    r.driverStarted.store(false);
    // Its thread may go on calling: from now on those calls find nothing to do.
    retireBufferSwitchCallbacks();
    const bool left = waitForBufferSwitchToLeave(r);
    if (r.asioMaster && r.driverIndex >= 0)
        r.asioMaster->abandon(r.driverIndex);
    r.asioDriver.detach();
    r.buffersCreated = false;
    r.driverIndex = -1;
    if (left) {
        switchSlotsOff(r);
        clearDriverRecords(r);
        validateChainPairs(r);
    } else {
        // A buffer switch stuck in a plug-in may come back to the buffers: they stay.
        refuseWhileStuck(r);
    }
    if (RackView* view = r.view) {
        // The list shows no driver, so choosing this one again is a new choice.
        view->selectDriverEntry(-1);
        fillPairLists(r, *view);
    }
}

void changeDriver(RackState& r, const Services& s) {
    const DriverOperation operation(r);
    if (operation.refused())
        return;
    StatusLog(r, "ASIO config changing");
    forgetDriverResets(r);
    if (refuseWhileStuck(r)) {
        asioError(s, kStuckText);
        return;
    }
    if (r.audioRunning.load() && r.asioDriver) {
        r.asioDriver.stop();
        r.driverStarted.store(false);
    }
    // Read first: a driver given up on the way clears the list's selection.
    RackView* view = r.view;
    const int chosen = view ? view->driverListSelection() : -1;
    if (r.driverIndex >= 0)
        tearDownDriver(r);
    r.driverIndex = chosen;
    if (view && view->driverListSelection() != chosen)
        view->selectDriverEntry(chosen);
    if (r.driverIndex >= 0)
        setUpDriver(r, s);
    validateChainPairs(r);
    if (view)
        fillPairLists(r, *view);
    gaveUpDriver(r); // a fault while the pair lists read the channel names
}

bool setUpDriver(RackState& r, const Services& s) {
    r.driverMessages = {};
    r.resyncRequested.store(false);
    bindBufferSwitch(r, s);
    r.asioCallbacks = {bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo};
    chooseBufferSwitchCallbacks(r.asioCallbacks);
    r.conversionFactors = computeConversionFactors();

    r.asioDriver.attach(r.asioMaster ? r.asioMaster->open(r.driverIndex) : nullptr, s.guard());
    if (!r.asioDriver)
        return false;
    const DriverGate& driver = r.asioDriver;
    driver.init(rackWindow(r));
    if (gaveUpDriver(r))
        return false;

    long inputs = 0;
    long outputs = 0;
    const ASIOError channels = driver.getChannels(&inputs, &outputs);
    if (gaveUpDriver(r))
        return false;
    if (failed(channels) || inputs > kMaxDriverChannels || outputs > kMaxDriverChannels) {
        // Counts from a failed call mean nothing: no pair is offered.
        r.driverInputCount = r.driverOutputCount = 0;
        asioError(s, "GetChannels failed");
        return false;
    }
    r.driverInputCount = static_cast<std::int32_t>(std::max(inputs, 0L));
    r.driverOutputCount = static_cast<std::int32_t>(std::max(outputs, 0L));
    const long stereoChannels = std::max(r.driverInputCount, r.driverOutputCount) / 2;
    if (stereoChannels <= 0) {
        asioError(s, "No channels found");
        return false;
    }

    double rate = 0.0;
    driver.getSampleRate(&rate);
    if (gaveUpDriver(r))
        return false;
    r.sampleRate = rate;
    if (r.sampleRate == 0.0) {
        showBox(s, "ASIO driver did not return a sample rate. Assuming 44.1KHz.", "ASIO");
        r.sampleRate = 44100.0;
    }

    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    // A minimum below one frame cannot size a buffer: the driver has not given a block size.
    const ASIOError sizes = driver.getBufferSize(&minimum, &maximum, &preferred, &granularity);
    if (gaveUpDriver(r))
        return false;
    if (failed(sizes) || minimum < 1 || minimum > kMaxBlockSize) {
        asioError(s, "Get Buffer Size failed");
        return false;
    }
    showStatus(r, s, minimum, stereoChannels);
    r.blockSize = static_cast<std::int32_t>(minimum);

    allocateChannelRecords(r, r.driverInputCount, r.driverOutputCount);
    readSampleTypes(r, s, r.inputSampleTypes, true, "ASIO format (input 1 L): ");
    readSampleTypes(r, s, r.outputSampleTypes, false, "ASIO format (output 1 L): ");
    if (gaveUpDriver(r))
        return false;
    chooseConversions(r);

    const ASIOError created =
        driver.createBuffers(r.bufferInfos.data(), static_cast<long>(r.bufferInfos.size()),
                             r.blockSize, &r.asioCallbacks);
    if (gaveUpDriver(r))
        return false;
    if (failed(created)) {
        asioError(s, "CreateBuffers failed");
        return false;
    }
    r.buffersCreated = true;
    for (std::size_t c = 0; c < r.inputBuffers.size(); ++c)
        allocateFloatBuffer(r.inputStorage[c], r.inputBuffers[c], r.blockSize);
    // Known once the buffers exist; a latencies message is then logged only for a change.
    RackState::DriverMessages& heard = r.driverMessages;
    if (failed(driver.getLatencies(&heard.inputLatency, &heard.outputLatency)))
        heard.inputLatency = heard.outputLatency = -1;
    return !gaveUpDriver(r);
}

void tearDownDriver(RackState& r) {
    if (gaveUpDriver(r) || !stopBetweenSwitches(r))
        return;
    switchSlotsOff(r);
    if (r.asioDriver && r.buffersCreated) {
        r.asioDriver.disposeBuffers();
        if (gaveUpDriver(r))
            return;
        r.buffersCreated = false;
    }
    if (r.asioDriver) {
        if (r.asioMaster)
            r.asioMaster->close(r.driverIndex);
        r.asioDriver.detach();
    }
    clearDriverRecords(r);
}

namespace {

// Start, as the button and a reset do it.
void startDriverAudio(RackState& r, const Services& s) {
    const DriverOperation operation(r);
    if (operation.refused())
        return;
    StatusLog(r, "Attempting to start ASIO");
    if (!r.asioDriver) {
        showBox(s, "No ASIO Driver", "Error");
        return;
    }
    if (r.audioRunning.load()) {
        showBox(s, "ASIO already started?", "Error");
        return;
    }
    if (refuseWhileStuck(r)) {
        asioError(s, kStuckText);
        return;
    }
    // A set-up that stopped early has no buffers for the driver to play.
    if (!r.buffersCreated) {
        asioError(s, "ASIO start failed");
        StatusLog(r, "ASIO not started: the driver's set-up did not complete");
        return;
    }
    for (VstPlug* plug : r.slotPlugs)
        if (plug)
            plug->prepareAudio(truncatedRate(r.sampleRate), r.blockSize);
    freeChainBuffers(r);
    for (int b = 0; b < 2 * kChainCount; ++b)
        allocateFloatBuffer(r.chainStorage[b], r.chainBuffers[b], r.blockSize);
    prepareParallelChains(parallelMode(r, s),
                          r.sampleRate > 0 ? 1e6 * r.blockSize / r.sampleRate : 0);
    prepareTransport(r.transport, r.sampleRate,
                     static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count()));
    // From here on the driver may call the buffer switch; it finds audio not yet running.
    r.driverStarted.store(true);
    const ASIOError started = r.asioDriver.start();
    if (gaveUpDriver(r))
        return;
    if (failed(started)) {
        r.driverStarted.store(false);
        asioError(s, "ASIO start failed");
        StatusLog(r, "ASIO not started: the driver refused to start");
        endParallelChains();
        freeChainBuffers(r);
        return;
    }
    StatusLog(r, "ASIO Started");
    // Last: from here on a buffer switch may use everything allocated above.
    r.audioRunning.store(true);
}

} // namespace

void startAudio(RackState& r, const Services& s) {
    forgetDriverResets(r);
    startDriverAudio(r, s);
}

void stopAudio(RackState& r) {
    forgetDriverResets(r);
    StatusLog(r, "Attempting to stop ASIO");
    if (!r.audioRunning.load())
        return;
    if (!stopBetweenSwitches(r))
        return;
    endParallelChains();
    switchSlotsOff(r);
    freeChainBuffers(r);
    StatusLog(r, "ASIO Stopped");
}

void showDriverPanel(RackState& r, const Services& s) {
    if (r.asioDriver) {
        r.asioDriver.controlPanel();
        gaveUpDriver(r);
    } else {
        showBox(s, "No ASIO Driver", "Error");
    }
}

// Any thread, also one that is not a Windows thread: plain memory work only.
void sampleRateDidChange(ASIOSampleRate) {
    driverRequests.fetch_or(kSampleRateChanged);
}

// Any thread, also one that is not a Windows thread: plain memory work only.
long asioMessage(long selector, long value, void*, double*) {
    switch (selector) {
    case kAsioSelectorSupported:
        return value >= kAsioSelectorSupported && value <= kAsioLatenciesChanged ? 1 : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
        driverRequests.fetch_or(kResetRequested);
        return 1;
    case kAsioBufferSizeChange:
        // Before the bit: the loop timer that takes the bit (exchange) sees the size.
        namedBufferSize.store(value, std::memory_order_relaxed);
        driverRequests.fetch_or(kBufferSizeChanged);
        return 1;
    case kAsioResyncRequest:
        driverRequests.fetch_or(kResyncRequested);
        return 1;
    case kAsioLatenciesChanged:
        driverRequests.fetch_or(kLatenciesChanged);
        return 1;
    default:
        return 0;
    }
}

namespace {

// What a reset may change; one after which all of it is the same changed nothing.
struct DriverShape {
    double sampleRate;
    std::int32_t blockSize, inputs, outputs;
    std::vector<ASIOSampleType> inputTypes, outputTypes;
    bool ready;

    bool operator==(const DriverShape& o) const {
        return sampleRate == o.sampleRate && blockSize == o.blockSize && inputs == o.inputs &&
               outputs == o.outputs && inputTypes == o.inputTypes && outputTypes == o.outputTypes &&
               ready == o.ready;
    }
};

DriverShape shapeOf(const RackState& r) {
    return {r.sampleRate,       r.blockSize,         r.driverInputCount, r.driverOutputCount,
            r.inputSampleTypes, r.outputSampleTypes, r.buffersCreated};
}

// Stop, tear down, set up and start again if audio ran: the driver comes back with whatever
// it now offers (buffer size, channels), and the slots are prepared for it.
void resetDriver(RackState& r, const Services& s, std::uint64_t nowMs) {
    const bool wasRunning = r.audioRunning.load();
    const DriverShape before = shapeOf(r);
    tearDownDriver(r);
    r.resettingDriver = true;
    const bool ready = r.driverIndex >= 0 && setUpDriver(r, s);
    r.resettingDriver = false;
    validateChainPairs(r);
    if (RackView* view = r.view)
        fillPairLists(r, *view);
    if (ready && wasRunning)
        startDriverAudio(r, s);
    StatusLog(r, ready ? "ASIO driver reset" : "ASIO driver reset failed");
    RackState::DriverResets& resets = r.driverResets;
    resets.any = true;
    resets.lastMs = nowMs;
    resets.changedNothing = shapeOf(r) == before;
}

// Whether a reset the driver asked for is carried out. One asked for soon after a reset that
// changed nothing is carried out once more (the driver may have needed the first to settle);
// after that the driver is asking in a loop, and is ignored until the user chooses the driver
// again or presses Start / Stop.
bool admitReset(RackState& r, std::uint64_t nowMs) {
    RackState::DriverResets& resets = r.driverResets;
    if (resets.ignoring)
        return false;
    const bool repeated =
        resets.any && resets.changedNothing && nowMs - resets.lastMs < kRepeatedResetMs;
    if (!repeated) {
        resets.repeats = 0;
        return true;
    }
    if (resets.repeats < kRepeatedResetsCarriedOut) {
        ++resets.repeats;
        return true;
    }
    resets.ignoring = true;
    StatusLog(r, "ignoring repeated reset requests from the driver");
    return false;
}

// The latencies are read again; a line only when they are not what they were.
void rereadLatencies(RackState& r) {
    long input = -1, output = -1;
    if (failed(r.asioDriver.getLatencies(&input, &output)) || gaveUpDriver(r))
        return;
    RackState::DriverMessages& heard = r.driverMessages;
    if (input == heard.inputLatency && output == heard.outputLatency)
        return;
    heard.inputLatency = input;
    heard.outputLatency = output;
    char text[128];
    std::snprintf(text, sizeof text,
                  "ASIO driver changed its latencies: input %ld, output %ld frames", input, output);
    StatusLog(r, text);
}

// Whether the rack can go on at its block size with the sizes the driver now offers.
bool sizeStillOffered(long size, long minimum, long maximum, long preferred, long granularity) {
    if (size < minimum || size > maximum)
        return false;
    if (size == minimum || size == maximum || size == preferred)
        return true;
    if (granularity == -1) // powers of two
        return (size & (size - 1)) == 0;
    return granularity > 0 && (size - minimum) % granularity == 0;
}

// True when the driver's new buffer sizes need a reset: the rack's size is no longer offered,
// or the driver named another one. Otherwise the rack goes on, and says so once for each new
// set of sizes.
bool bufferSizeNeedsReset(RackState& r, long named) {
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    const ASIOError sizes =
        r.asioDriver.getBufferSize(&minimum, &maximum, &preferred, &granularity);
    if (gaveUpDriver(r))
        return false;
    const long size = r.blockSize;
    const bool offered =
        !failed(sizes) && sizeStillOffered(size, minimum, maximum, preferred, granularity);
    const bool otherNamed = named > 0 && named != size;
    char text[192];
    if (!offered || otherNamed) {
        // Said once already while the driver's repeated resets are ignored.
        if (r.driverResets.ignoring)
            return true;
        std::snprintf(text, sizeof text,
                      "ASIO driver changed its buffer size: %ld frames%s; the rack resets it",
                      otherNamed ? named : preferred,
                      offered ? "" : ", no longer offering the rack's");
        StatusLog(r, text);
        return true;
    }
    long* logged = r.driverMessages.loggedSizes;
    if (logged[0] == minimum && logged[1] == maximum && logged[2] == preferred &&
        logged[3] == named)
        return false;
    logged[0] = minimum;
    logged[1] = maximum;
    logged[2] = preferred;
    logged[3] = named;
    std::snprintf(text, sizeof text,
                  "ASIO driver changed its buffer size: it offers %ld to %ld frames (preferred "
                  "%ld); the rack goes on at %ld",
                  minimum, maximum, preferred, static_cast<long>(size));
    StatusLog(r, text);
    return false;
}

// The next cycle starts the slots' clocks again from the driver's position: no teardown.
void resyncClock(RackState& r) {
    r.resyncRequested.store(true, std::memory_order_release);
    if (r.driverMessages.resyncLogged)
        return;
    r.driverMessages.resyncLogged = true;
    StatusLog(r, "ASIO driver asked for a resync: the time starts again from its position");
}

} // namespace

void serviceDriverRequests(RackState& r, const Services& s, std::uint64_t nowMs) {
    const unsigned requests = driverRequests.exchange(0);
    if (requests == 0)
        return;
    // deliberate: a rate change is refused, not followed; the slots were prepared at one rate.
    if (requests & kSampleRateChanged)
        asioError(s, "ASIO: sample rate changed! Not supported in this application!");
    if ((requests & ~kSampleRateChanged) == 0 || !r.asioDriver)
        return;
    if (requests & kLatenciesChanged)
        rereadLatencies(r);
    bool reset = false;
    if ((requests & kBufferSizeChanged) && r.asioDriver)
        reset = bufferSizeNeedsReset(r, namedBufferSize.load(std::memory_order_relaxed));
    if ((requests & kResyncRequested) && r.asioDriver)
        resyncClock(r);
    if (requests & kResetRequested) {
        if (!r.driverResets.ignoring)
            StatusLog(r, "ASIO driver asked for a reset");
        reset = true;
    }
    if (reset && r.asioDriver && admitReset(r, nowMs))
        resetDriver(r, s, nowMs);
}

void forgetDriverResets(RackState& r) {
    r.driverResets = {};
}
