// The buffer switch and the rack cycle. Everything here runs on the driver's thread and
// touches the buffers only while audioRunning is set (see the hand-over in DriverControl.cpp).
#include "audio/RackCycle.h"

#include <cstddef>
#include <cstring>

#include "app/RackState.h"
#include "audio/SampleConversion.h"
#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"

namespace {

// Buffer switches between entry and their last buffer access. inBufferSwitch alone would be
// cleared by the first of two overlapping switches while the other still works in the buffers;
// the user-interface thread waits for this count as well before it frees them.
std::atomic<int> switchesInside{0};

std::size_t blockBytes(const RackState& r) {
    return static_cast<std::size_t>(r.blockSize) * sizeof(float);
}

// A pair exists only when both of its channels do: a driver with one channel on a side keeps
// pair 0 selected, and nothing may address the channel it lacks.
bool pairExists(std::int32_t pair, std::int32_t channelCount) {
    return pair >= 0 && pair < channelCount / 2;
}

void fillChainInput(const RackState& r, int chain, float* left, float* right) {
    const std::int32_t pair = r.chainInputPair[chain].load(std::memory_order_relaxed);
    const bool muted = r.chainInputMuted[chain].load(std::memory_order_relaxed) != 0;
    if (muted || !pairExists(pair, r.driverInputCount)) {
        std::memset(left, 0, blockBytes(r));
        std::memset(right, 0, blockBytes(r));
        return;
    }
    std::memcpy(left, r.inputBuffers[static_cast<std::size_t>(2 * pair)], blockBytes(r));
    std::memcpy(right, r.inputBuffers[static_cast<std::size_t>(2 * pair + 1)], blockBytes(r));
}

void runChainSlots(const RackState& r, int chain, float* left, float* right) {
    for (int j = 0; j < kSlotsPerChain; ++j) {
        VstPlug* plug = r.slotPlugs[chain * kSlotsPerChain + j];
        if (!plug)
            continue;
        // Rebuilt for every slot: the slot may keep and write through the arrays it is given.
        float* inputs[2] = {left, right};
        float* outputs[2] = {left, right};
        plug->processBlock(inputs, outputs, r.blockSize);
    }
}

// Sums the chains routed to one output channel, in chain order, in a single pass that writes
// every frame once: no clearing before, no read-back per chain. One chain is a plain copy.
void mixChains(float* out, const float* const* chains, int count, std::int32_t frames) {
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    const float* a = chains[0];
    const float* b = chains[count > 1 ? 1 : 0];
    const float* c = chains[count > 2 ? 2 : 0];
    const float* d = chains[count > 3 ? 3 : 0];
    switch (count) {
    case 1:
        std::memcpy(out, a, bytes);
        break;
    case 2:
        for (std::int32_t n = 0; n < frames; ++n)
            out[n] = a[n] + b[n];
        break;
    case 3:
        for (std::int32_t n = 0; n < frames; ++n)
            out[n] = (a[n] + b[n]) + c[n];
        break;
    default:
        for (std::int32_t n = 0; n < frames; ++n)
            out[n] = ((a[n] + b[n]) + c[n]) + d[n];
        break;
    }
}

// Every output channel gets the sum of the chains routed to its pair, or silence. The routing
// is read once here, so that which chains are summed and which channels are silenced agree
// even while the user-interface thread changes it.
void mixOutputs(const RackState& r) {
    std::int32_t pairOf[kChainCount];
    for (int k = 0; k < kChainCount; ++k) {
        const std::int32_t pair = r.chainOutputPair[k].load(std::memory_order_relaxed);
        pairOf[k] = pairExists(pair, r.driverOutputCount) ? pair : -1;
    }
    for (std::int32_t channel = 0; channel < r.driverOutputCount; ++channel) {
        const std::int32_t pair = channel / 2;
        const float* chains[kChainCount];
        int count = 0;
        if (pairExists(pair, r.driverOutputCount))
            for (int k = 0; k < kChainCount; ++k)
                if (pairOf[k] == pair)
                    chains[count++] = r.chainBuffers[2 * k + (channel & 1)];
        float* out = r.outputBuffers[static_cast<std::size_t>(channel)];
        if (count == 0)
            std::memset(out, 0, blockBytes(r));
        else
            mixChains(out, chains, count, r.blockSize);
    }
}

void reportOverrun() {
    if (MessageBoxes* boxes = services().boxes)
        boxes->show("Insufficient processor power - DSP underrun error", "Pemmel DSP error",
                    kBoxOk);
}

void runBufferSwitch(long doubleBufferIndex) {
    RackState& r = rack();
    // The count, a sequentially consistent read-modify-write ahead of the look at audioRunning,
    // is the entry the user-interface thread's wait pairs with (it reads both); the flag beside
    // it needs no fence of its own.
    switchesInside.fetch_add(1);
    r.inBufferSwitch.store(true, std::memory_order_relaxed);
    // Audio can be started on a driver whose set-up stopped early (no buffers were created),
    // so a faulty driver that calls back anyway must find nothing to touch. buffersCreated
    // is read only once audioRunning was seen set, which startAudio stores after it.
    if (r.audioRunning.load() && r.buffersCreated) {
        const int half = doubleBufferIndex == 0 ? 0 : 1;
        const ConversionFactors& factors = r.conversionFactors;
        for (std::int32_t i = 0; i < r.driverInputCount; ++i) {
            const std::size_t c = static_cast<std::size_t>(i);
            // A driver that left a half-buffer unfilled gets that channel skipped, not a
            // write through a null pointer.
            if (const void* source = r.bufferInfos[c].buffers[half])
                convertIn(r.inputBuffers[c], source, r.inputSampleTypes[c], r.blockSize, factors);
        }
        runRackCycle();
        const std::size_t firstOutput = static_cast<std::size_t>(r.driverInputCount);
        for (std::int32_t i = 0; i < r.driverOutputCount; ++i) {
            const std::size_t c = static_cast<std::size_t>(i);
            if (void* destination = r.bufferInfos[firstOutput + c].buffers[half])
                convertOut(r.outputBuffers[c], destination, r.outputSampleTypes[c], r.blockSize,
                           factors);
        }
        if (r.asioDriver)
            r.asioDriver->outputReady();
    }
    // Release is all the waiting side needs: its load that sees these sees every buffer access
    // above as done. Only the entry's count-then-load pair needs sequential consistency.
    r.inBufferSwitch.store(false, std::memory_order_release);
    switchesInside.fetch_sub(1, std::memory_order_release);
}

} // namespace

void runRackCycle() {
    RackState& r = rack();
    // Only a detector of a cycle entered while another runs: it orders nothing, so no fence.
    if (r.cycleBusy.load(std::memory_order_relaxed))
        reportOverrun();
    r.cycleBusy.store(true, std::memory_order_relaxed);

    for (int k = 0; k < kChainCount; ++k) {
        float* left = r.chainBuffers[2 * k];
        float* right = r.chainBuffers[2 * k + 1];
        fillChainInput(r, k, left, right);
        runChainSlots(r, k, left, right);
    }
    mixOutputs(r);

    r.cycleBusy.store(false, std::memory_order_release);
}

void bufferSwitch(long doubleBufferIndex, ASIOBool) {
    runBufferSwitch(doubleBufferIndex);
}

ASIOTime* bufferSwitchTimeInfo(ASIOTime*, long doubleBufferIndex, ASIOBool) {
    runBufferSwitch(doubleBufferIndex);
    return nullptr;
}

bool bufferSwitchActive() {
    return rack().inBufferSwitch.load() || switchesInside.load() != 0;
}
