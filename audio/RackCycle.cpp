// The buffer switch and the rack cycle. Everything here runs on the driver's thread and
// touches the buffers only while audioRunning is set (see the hand-over in DriverControl.cpp).
#include "audio/RackCycle.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "audio/ChainWorkers.h"
#include "audio/CycleCounter.h"
#include "audio/RackState.h"
#include "audio/SampleConversion.h"
#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/Threads.h"

namespace {

// Buffer switches between entry and their last buffer access. inBufferSwitch alone would be
// cleared by the first of two overlapping switches while the other still works in the buffers;
// the user-interface thread waits for this count as well before it frees them.
std::atomic<int> switchesInside{0};
// The thread of the outermost buffer switch inside, 0 when none.
std::atomic<std::uintptr_t> switchThread{0};

// The callback sets: set 0 is the public pair, the others instances of the same forwarders.
constexpr int kCallbackSets = 16;
// The set of the driver now open (-1: none runs). Written by the user-interface thread.
std::atomic<int> runningSet{0};
// Sets handed to drivers given up; user-interface thread only.
bool retiredSets[kCallbackSets] = {};
int chosenSet = 0;

// A pair exists only when both of its channels do: a driver with one channel on a side keeps
// pair 0 selected, and nothing may address the channel it lacks.
bool pairExists(std::int32_t pair, std::int32_t channelCount) {
    return pair >= 0 && pair < channelCount / 2;
}

// What one cycle does with a chain, read from the routing and the slots once at its start, so
// that the chain's run and the mix agree while the user-interface thread changes them. Every
// field is set by planChain (no initialisers: the cycle's array of them is not cleared first).
struct ChainPlan {
    bool hasWork;            // some slot holds a plug-in
    std::int32_t inputPair;  // -1: the chain starts from silence
    std::int32_t outputPair; // -1: mixed into nothing
    const float* mixed[2];   // what the chain gives the mix; null for silence
};

bool chainHasWork(const RackState& r, int chain) {
    for (int j = 0; j < kSlotsPerChain; ++j)
        if (const VstPlug* plug = r.slotPlugs[chain * kSlotsPerChain + j];
            plug && plug->holdsPlugin())
            return true;
    return false;
}

void planChain(const RackState& r, int chain, ChainPlan& plan) {
    plan.hasWork = chainHasWork(r, chain);
    const std::int32_t input = r.chainInputPair[chain].load(std::memory_order_relaxed);
    const bool muted = r.chainInputMuted[chain].load(std::memory_order_relaxed) != 0;
    plan.inputPair = !muted && pairExists(input, r.driverInputCount) ? input : -1;
    const std::int32_t output = r.chainOutputPair[chain].load(std::memory_order_relaxed);
    plan.outputPair = pairExists(output, r.driverOutputCount) ? output : -1;
    if (plan.hasWork) {
        plan.mixed[0] = r.chainBuffers[2 * chain];
        plan.mixed[1] = r.chainBuffers[2 * chain + 1];
    } else if (plan.inputPair >= 0) {
        // No slot would change the signal: the mix reads the input pair itself, uncopied.
        plan.mixed[0] = r.inputBuffers[static_cast<std::size_t>(2 * plan.inputPair)];
        plan.mixed[1] = r.inputBuffers[static_cast<std::size_t>(2 * plan.inputPair + 1)];
    } else {
        plan.mixed[0] = plan.mixed[1] = nullptr;
    }
}

// A chain with work: its input pair (or silence) into its buffers, then its slots in place,
// skipping the slots that hold no plug-in.
void runChain(const RackState& r, int chain, const ChainPlan& plan) {
    float* left = r.chainBuffers[2 * chain];
    float* right = r.chainBuffers[2 * chain + 1];
    const std::size_t bytes = static_cast<std::size_t>(r.blockSize) * sizeof(float);
    if (plan.inputPair < 0) {
        std::memset(left, 0, bytes);
        std::memset(right, 0, bytes);
    } else {
        std::memcpy(left, r.inputBuffers[static_cast<std::size_t>(2 * plan.inputPair)], bytes);
        std::memcpy(right, r.inputBuffers[static_cast<std::size_t>(2 * plan.inputPair + 1)], bytes);
    }
    for (int j = 0; j < kSlotsPerChain; ++j) {
        const int slot = chain * kSlotsPerChain + j;
        VstPlug* plug = r.slotPlugs[slot];
        if (!plug || !plug->holdsPlugin())
            continue;
        // Rebuilt for every slot: the slot may keep and write through the arrays it is given.
        float* inputs[2] = {left, right};
        float* outputs[2] = {left, right};
        plug->followRackTime(&r.transport.time);
        const std::uint64_t begin = readCycleCounter();
        plug->processBlock(inputs, outputs, r.blockSize);
        r.slotLoad[slot].record(readCycleCounter() - begin);
    }
}

// The cycle's state from one buffer to the next: the plans the workers read (written by the
// driver's thread before it posts a chain), what each chain cost (written by the thread that
// ran it, read by the driver's thread once the chain has finished), the automatic choice and
// the workers.
struct CycleState {
    ChainPlan plans[kChainCount];
    std::uint32_t costs[kChainCount];
    ParallelChoice choice;
    std::unique_ptr<ChainWorkers> workers;
};

// Never destroyed: at exit a worker may still be inside a plug-in the watchdog gave up, and
// ending the workers would wait for it for ever.
CycleState& cycleState = *new CycleState();

// The rack and the services the driver's C callbacks serve, bound by the user-interface thread
// before the driver can call them (release), read by each buffer switch (acquire).
std::atomic<RackState*> switchRack{nullptr};
std::atomic<const Services*> switchServices{nullptr};
// The rack the cycle under way runs, for the chain workers: written by the driver's thread
// before it posts a chain, which publishes it to the worker.
const RackState* workerRack = nullptr;

void runMeasuredChain(const RackState& r, int chain) {
    const std::uint64_t start = readCycleCounter();
    runChain(r, chain, cycleState.plans[chain]);
    const std::uint64_t ticks = readCycleCounter() - start;
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
    cycleState.costs[chain] = static_cast<std::uint32_t>(ticks < kMost ? ticks : kMost);
}

// A chain worker's job.
void runWorkerChain(int chain) {
    runMeasuredChain(*workerRack, chain);
}

void runChainsSerially(const RackState& r) {
    for (int k = 0; k < kChainCount; ++k) {
        if (cycleState.plans[k].hasWork)
            runMeasuredChain(r, k);
        else
            cycleState.costs[k] = 0;
    }
}

// Only the workers of chains with work are woken; the driver's thread runs chain 0 meanwhile.
void runChainsInParallel(const RackState& r, ChainWorkers& workers) {
    for (int k = 1; k < kChainCount; ++k) {
        cycleState.costs[k] = 0;
        if (cycleState.plans[k].hasWork)
            workers.post(k);
    }
    if (cycleState.plans[0].hasWork)
        runMeasuredChain(r, 0);
    else
        cycleState.costs[0] = 0;
    workers.waitForPosted();
}

// The input pairs the chains read this cycle, each converted once into its float buffers. A
// channel no chain reads (a pair no chain selects, the odd last channel) is not converted:
// nothing reads its float buffer.
void convertReadInputs(const RackState& r, const ChainPlan* plans, int half) {
    for (int k = 0; k < kChainCount; ++k) {
        const std::int32_t pair = plans[k].inputPair;
        bool converted = pair < 0;
        for (int earlier = 0; earlier < k && !converted; ++earlier)
            converted = plans[earlier].inputPair == pair;
        if (converted)
            continue;
        for (std::size_t c = static_cast<std::size_t>(2 * pair);
             c < static_cast<std::size_t>(2 * pair + 2); ++c)
            // A driver that left a half-buffer unfilled gets that channel skipped, not a read
            // through a null pointer.
            if (const void* source = r.bufferInfos[c].buffers[half])
                convertIn(r.inputConversions[c], r.inputBuffers[c], source, r.blockSize);
    }
}

// Every output channel of half `half` gets the sum of the chains routed to its pair,
// converted straight into the driver's buffer, or silence in the driver's format.
void mixIntoDriver(const RackState& r, const ChainPlan* plans, int half) {
    const std::size_t firstOutput = static_cast<std::size_t>(r.driverInputCount);
    for (std::int32_t channel = 0; channel < r.driverOutputCount; ++channel) {
        const std::size_t c = static_cast<std::size_t>(channel);
        // A driver that left a half-buffer unfilled gets that channel skipped, not a write
        // through a null pointer.
        void* destination = r.bufferInfos[firstOutput + c].buffers[half];
        if (!destination)
            continue;
        const float* chains[kChainCount];
        int count = 0;
        if (pairExists(channel / 2, r.driverOutputCount))
            for (int k = 0; k < kChainCount; ++k)
                if (plans[k].outputPair == channel / 2 && plans[k].mixed[channel & 1])
                    chains[count++] = plans[k].mixed[channel & 1];
        convertMixOut(r.outputConversions[c], chains, count, destination, r.blockSize);
    }
}

// deliberate: a modal box from the driver's thread, the one exception to the audio path's
// rules; the rack is meant to stop and say so, and a cycle that overlaps has already glitched.
void reportOverrun(const Services& s) {
    s.boxes().show("Insufficient processor power - DSP underrun error", "Pemmel DSP error", kBoxOk);
}

// A driver calling when it must not is ignored before anything is touched: a half index
// other than 0 or 1 would address a buffer that does not exist, a call outside start and stop
// may come after the buffers are gone, and a second thread inside the cycle would run the
// chains and plug-ins twice at once. Each is counted for the loop timer's log line; a switch
// entered again on its own thread (from the overrun box's message loop) is not a driver fault
// and runs, nested, as before.
bool admitBufferSwitch(RackState& r, int set, long doubleBufferIndex, bool& outermost) {
    if (set != runningSet.load(std::memory_order_acquire)) {
        r.ignoredSwitches.givenUp.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (doubleBufferIndex != 0 && doubleBufferIndex != 1) {
        r.ignoredSwitches.badIndex.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (!r.driverStarted.load(std::memory_order_acquire)) {
        r.ignoredSwitches.notStarted.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The count, a sequentially consistent read-modify-write ahead of the look at audioRunning,
    // is the entry the user-interface thread's wait pairs with (it reads both).
    const std::uintptr_t self = currentThreadId();
    outermost = switchesInside.fetch_add(1) == 0;
    if (outermost) {
        switchThread.store(self, std::memory_order_relaxed);
        return true;
    }
    // Only the thread itself stores its own id, and the outermost switch clears it before
    // it leaves: seeing one's own id means one is inside already.
    if (switchThread.load(std::memory_order_relaxed) == self)
        return true;
    switchesInside.fetch_sub(1, std::memory_order_release);
    r.ignoredSwitches.overlapping.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void runBufferSwitch(RackState& r, const Services& s, int set, long doubleBufferIndex) {
    bool outermost = false;
    if (!admitBufferSwitch(r, set, doubleBufferIndex, outermost))
        return;
    r.inBufferSwitch.store(true, std::memory_order_relaxed);
    // Audio can be started on a driver whose set-up stopped early (no buffers were created),
    // so a faulty driver that calls back anyway must find nothing to touch. buffersCreated
    // is read only once audioRunning was seen set, which startAudio stores after it. A driver
    // that faulted is not called again, and its buffers are not trusted.
    if (r.audioRunning.load() && r.buffersCreated && !r.asioDriver.faulted()) {
        runRackCycle(r, s, static_cast<int>(doubleBufferIndex));
        r.asioDriver.outputReady();
    }
    // Release is all the waiting side needs: its load that sees these sees every buffer access
    // above as done. Only the entry's count-then-load pair needs sequential consistency.
    r.bufferSwitchCount.fetch_add(1, std::memory_order_relaxed);
    r.inBufferSwitch.store(false, std::memory_order_release);
    if (outermost)
        switchThread.store(0, std::memory_order_relaxed);
    switchesInside.fetch_sub(1, std::memory_order_release);
}

// A buffer switch of one callback set on the bound rack; one that comes before any rack was
// bound finds nothing to run.
void runBoundBufferSwitch(int set, long doubleBufferIndex) {
    if (RackState* r = switchRack.load(std::memory_order_acquire))
        runBufferSwitch(*r, *switchServices.load(std::memory_order_acquire), set,
                        doubleBufferIndex);
}

} // namespace

// A scene recall's bypass and mute changes, all at this block boundary.
void applyStagedSwitches(RackState& r) {
    SwitchSet set;
    if (!r.stagedSwitches.take(set))
        return;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (VstPlug* plug = r.slotPlugs[slot])
            plug->bypassed.store(set.bypassed[slot], std::memory_order_relaxed);
    for (int k = 0; k < kChainCount; ++k)
        r.chainInputMuted[k].store(set.inputMuted[k] ? 1 : 0, std::memory_order_relaxed);
}

void takeResync(RackState& r) {
    if (!r.resyncRequested.load(std::memory_order_relaxed) ||
        !r.resyncRequested.exchange(false, std::memory_order_acquire))
        return;
    ASIOSamples position = {};
    ASIOTimeStamp stamp = {};
    // A driver that cannot say where it is starts the clock again from 0.
    std::int64_t frames = 0;
    if (r.asioDriver.getSamplePosition(&position, &stamp) == ASE_OK)
        frames = static_cast<std::int64_t>(static_cast<std::uint64_t>(position.hi) << 32 |
                                           static_cast<std::uint64_t>(position.lo));
    r.transport.position.resyncTo(frames);
}

void runRackCycle(RackState& r, const Services& s, int half) {
    // Only a detector of a cycle entered while another runs: it orders nothing, so no fence.
    if (r.cycleBusy.load(std::memory_order_relaxed))
        reportOverrun(s);
    r.cycleBusy.store(true, std::memory_order_relaxed);
    applyStagedSwitches(r);
    takeResync(r);
    beginTransportBlock(r.transport);
    workerRack = &r;

    CycleState& c = cycleState;
    for (int k = 0; k < kChainCount; ++k)
        planChain(r, k, c.plans[k]);
    convertReadInputs(r, c.plans, half);
    if (c.workers && c.choice.parallel())
        runChainsInParallel(r, *c.workers);
    else
        runChainsSerially(r);
    mixIntoDriver(r, c.plans, half);
    bool anyCost = false;
    for (int k = 0; k < kChainCount; ++k) {
        anyCost = anyCost || c.costs[k] != 0;
        r.chainCostTicks[k].store(c.costs[k], std::memory_order_relaxed);
    }
    // A rack with nothing to run stays as it is: nothing to weigh, and no cost for an empty one.
    if (anyCost || c.choice.parallel())
        c.choice.update(c.costs);
    endTransportBlock(r.transport, r.blockSize);

    r.cycleBusy.store(false, std::memory_order_release);
}

void bindBufferSwitch(RackState& r, const Services& s) {
    switchServices.store(&s, std::memory_order_release);
    switchRack.store(&r, std::memory_order_release);
}

void unbindBufferSwitch() {
    switchRack.store(nullptr, std::memory_order_release);
}

void bufferSwitch(long doubleBufferIndex, ASIOBool) {
    runBoundBufferSwitch(0, doubleBufferIndex);
}

ASIOTime* bufferSwitchTimeInfo(ASIOTime*, long doubleBufferIndex, ASIOBool) {
    runBoundBufferSwitch(0, doubleBufferIndex);
    return nullptr;
}

namespace {

template <int Set> void bufferSwitchOfSet(long doubleBufferIndex, ASIOBool) {
    runBoundBufferSwitch(Set, doubleBufferIndex);
}

template <int Set>
ASIOTime* bufferSwitchTimeInfoOfSet(ASIOTime*, long doubleBufferIndex, ASIOBool) {
    runBoundBufferSwitch(Set, doubleBufferIndex);
    return nullptr;
}

struct CallbackSet {
    void (*bufferSwitch)(long, ASIOBool);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime*, long, ASIOBool);
};

template <std::size_t... Sets>
constexpr std::array<CallbackSet, sizeof...(Sets)> callbackSets(std::index_sequence<Sets...>) {
    return {{{bufferSwitchOfSet<static_cast<int>(Sets)>,
              bufferSwitchTimeInfoOfSet<static_cast<int>(Sets)>}...}};
}

// Set 0 is the public pair itself, so a driver's record names bufferSwitch as before.
CallbackSet callbackSet(int set) {
    static constexpr auto kSets = callbackSets(std::make_index_sequence<kCallbackSets>());
    if (set == 0)
        return {bufferSwitch, bufferSwitchTimeInfo};
    return kSets[static_cast<std::size_t>(set)];
}

} // namespace

void chooseBufferSwitchCallbacks(ASIOCallbacks& callbacks) {
    // All retired (as many drivers given up in one session): the last one is handed out again.
    chosenSet = kCallbackSets - 1;
    for (int set = 0; set < kCallbackSets; ++set)
        if (!retiredSets[set]) {
            chosenSet = set;
            break;
        }
    const CallbackSet chosen = callbackSet(chosenSet);
    callbacks.bufferSwitch = chosen.bufferSwitch;
    callbacks.bufferSwitchTimeInfo = chosen.bufferSwitchTimeInfo;
    runningSet.store(chosenSet, std::memory_order_release);
}

void retireBufferSwitchCallbacks() {
    runningSet.store(-1, std::memory_order_release);
    retiredSets[chosenSet] = true;
}

void prepareParallelChains(ParallelMode mode, double blockMicroseconds) {
    endParallelChains();
    const double ticksPerMicrosecond = cycleCounterTicksPerMicrosecond();
    // The automatic choice wants a processor for each chain: with fewer, the spinning workers
    // would take the driver's thread's own. Forced on, a second processor is enough.
    const int processors = processorCount();
    const bool wanted = mode == ParallelMode::always
                            ? processors > 1
                            : mode == ParallelMode::automatic && processors >= kChainCount;
    if (wanted) {
        // Spinning through the gap between two blocks keeps a busy worker off the system
        // calls of parking and waking; after two block periods with no job it parks.
        const double spinMicroseconds = std::clamp(2.0 * blockMicroseconds, 100.0, 20000.0);
        auto workers = std::make_unique<ChainWorkers>(
            runWorkerChain, static_cast<std::uint64_t>(spinMicroseconds * ticksPerMicrosecond));
        if (workers->running())
            cycleState.workers = std::move(workers);
    }
    cycleState.choice.reset(mode, cycleState.workers != nullptr, ticksPerMicrosecond);
}

void endParallelChains() {
    cycleState.workers.reset();
    cycleState.choice.reset(ParallelMode::off, false, 1.0);
}

bool parallelChainsPrepared() {
    return cycleState.workers != nullptr;
}

bool chainsRunInParallel() {
    return cycleState.workers && cycleState.choice.parallel();
}

bool bufferSwitchActive(const RackState& r) {
    return r.inBufferSwitch.load() || switchesInside.load() != 0;
}
