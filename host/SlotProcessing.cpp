// The slot's audio and MIDI: preparing buffers, running one block through the plug-in with
// its queued events, switching it on and off, idle time, time info and MIDI input.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/ParameterView.h"
#include "host/SlotRegistry.h"
#include "host/VstPlug.h"
#include "platform/Threads.h"

namespace {

constexpr unsigned char kControlChangeFirst = 0xB0;
// A bypassed plug-in whose notes were ended runs unheard until its output stays under
// -100 dB for a block, for this long at most.
constexpr double kUnheardSeconds = 5.0;
constexpr float kSilentPeak = 1e-5f;
constexpr unsigned char kControlChangeLast = 0xBF;

VstMidiEvent midiEvent(unsigned char status, unsigned char data1, unsigned char data2,
                       VstInt32 deltaFrames) {
    VstMidiEvent event = {};
    event.type = kVstMidiType;
    event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent) - 2 * sizeof(VstInt32));
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

// A note-off (or a note-on of velocity 0), or one of the controllers 120 to 127 (all sound
// off, reset, all notes off, the mode changes that end notes).
bool endsNotes(const VstMidiEvent& event) {
    const unsigned char status = static_cast<unsigned char>(event.midiData[0]) & 0xF0;
    const unsigned char data1 = static_cast<unsigned char>(event.midiData[1]);
    return status == 0x80 || (status == 0x90 && event.midiData[2] == 0) ||
           (status == 0xB0 && data1 >= 120 && data1 <= 127);
}

void clearEventBlock(VstEventBlock& block) {
    block.numEvents = 0;
    block.reserved = 0;
    for (VstEvent*& pointer : block.events)
        pointer = nullptr;
}

// Audio thread: the scratch's input views, pointed at the chain's two channels.
float** chainInputViews(ChannelScratch& scratch, float** inputs) {
    float** const views = scratch.views();
    views[0] = inputs[0];
    views[1] = inputs[1];
    return views;
}

// Audio thread: the scratch's output views, pointed at its own first two buffers, silenced for
// `count` frames.
float** silentOutputViews(ChannelScratch& scratch, std::size_t count) {
    float** const views = scratch.views();
    for (std::size_t c = 0; c < 2; ++c) {
        views[c] = scratch.buffer(c);
        std::memset(views[c], 0, sizeof(float) * count);
    }
    return views;
}

// Audio thread: the chain's signal as it came, in outputs that are not the inputs.
void passSignal(float** inputs, float** outputs, VstInt32 frames) {
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames > 0 ? frames : 0);
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::memcpy(outputs[c], inputs[c], bytes);
}

} // namespace

// UI thread at audio start, before the driver is started.
void VstPlug::prepareAudio(VstInt32 sampleRate, VstInt32 blockSize) {
    slotSampleRate.store(sampleRate);
    slotBlockSize.store(blockSize);
    audioStarted = true;
    timeInfo.samplePos = 0.0;
    prepareBuffers(sampleRate, blockSize);
    switchOn();
}

// UI thread after the driver has stopped: no block runs.
void VstPlug::audioStopped() {
    audioStarted = false;
    switchOff();
}

// The thread that owns the plug-in at the time: effMainsChanged only for a real change.
void VstPlug::switchOn() {
    if (gate().canDispatch() && !pluginOn.load(std::memory_order_relaxed)) {
        gate().dispatch(effMainsChanged, 0, 1);
        pluginOn.store(true, std::memory_order_release);
    }
}

void VstPlug::switchOff() {
    if (gate().canDispatch() && pluginOn.load(std::memory_order_relaxed)) {
        gate().dispatch(effMainsChanged, 0, 0);
        pluginOn.store(false, std::memory_order_relaxed);
    }
}

// UI thread in a load and at audio start; audio thread when a block is longer than the
// buffers (then it allocates: the one allocation the audio path allows). Leaves the plug-in
// switched off; the caller switches it on.
void VstPlug::prepareBuffers(VstInt32 sampleRate, VstInt32 blockSize) {
    const bool published = effect.load() != nullptr;
    if (published) {
        switchOff();
        gate().dispatch(effSetSampleRate, 0, sampleRate, nullptr, static_cast<float>(sampleRate));
        gate().dispatch(effSetBlockSize, 0, blockSize);
    }
    const std::size_t frames = blockSize > 0 ? static_cast<std::size_t>(blockSize) : 0;
    inputScratch.resize(frames);
    outputScratch.resize(frames);
    currentBlockSize = blockSize;
    timeInfo.sampleRate = static_cast<double>(sampleRate);
    clearEventBlock(eventBlock);
}

// Audio thread. Allocates, locks and blocks nothing (except the re-prepare of a long block for
// a plug-in in this process).
// A crashed plug-in is left alone: the chain's signal passes through as if it were bypassed.
void VstPlug::processBlock(float** inputs, float** outputs, VstInt32 frames) {
    SlotHandOver::Block block(handOver);
    if (!block || gate().crashed())
        return;
    ThreadMark mark(audioThread);
    const RackTime* const rack = rackTime.load(std::memory_order_acquire);
    if (rack)
        timeInfo = rack->block;
    runBlock(inputs, outputs, frames);
    // Between this block and the next: where a bank's program walk cannot be heard.
    takeProgramBetweenBlocks();
    // Outside a rack the slot counts its own frames.
    if (!rack)
        timeInfo.samplePos += static_cast<double>(frames > 0 ? frames : 0);
}

void VstPlug::runBlock(float** inputs, float** outputs, VstInt32 frames) {
    // A plug-in in a host program of its own is never sent a control call from here: those
    // take the gate's lock and wait for an answer. A block longer than the buffers runs in
    // pieces that fit them, and a plug-in found off is passed through until the slot's timer
    // switches it on (switchOnFromTimer).
    const bool remote = gate().ownProcess();
    if (frames > currentBlockSize) {
        if (remote) {
            runPieces(inputs, outputs, frames);
            return;
        }
        prepareBuffers(static_cast<VstInt32>(timeInfo.sampleRate), frames);
    }
    if (!effect.load() || !gate().canDispatch())
        return;
    // Never a block for a plug-in that is off. Every path of the program switches it on, on the
    // UI thread, before blocks can reach it (audio start, a load while audio runs); this is for
    // the rest (a long block's re-prepare above, a suspendAudio while audio runs).
    if (!pluginOn.load(std::memory_order_acquire)) {
        // A block run on the window thread (no driver: a slot driven by hand) may wait.
        if (remote && currentThreadId() != windowThread) {
            offBlocks.fetch_add(1, std::memory_order_relaxed);
            passSignal(inputs, outputs, frames);
            return;
        }
        switchOn();
    }

    // Events beyond one block's 512 stay queued for the next block.
    VstInt32 count = 0;
    while (count < kMaxBlockEvents && !eventQueue.looksEmpty() &&
           eventQueue.tryPop(blockEvents[count])) {
        eventBlock.events[count] = reinterpret_cast<VstEvent*>(&blockEvents[count]);
        ++count;
    }
    eventBlock.numEvents = count;

    if (!bypassed.load(std::memory_order_relaxed)) {
        runHeard(inputs, outputs, frames);
        unheardFrames = 0;
    } else {
        if (count != 0)
            endNotesWhileBypassed();
        if (unheardFrames > 0)
            runUnheard(inputs, frames);
    }
    eventBlock.numEvents = 0;
}

// Audio thread, a plug-in in its own process: a block longer than the buffers, in pieces of
// the prepared block size (the block's events go with the first). Without prepared buffers
// the signal passes.
void VstPlug::runPieces(float** inputs, float** outputs, VstInt32 frames) {
    if (currentBlockSize <= 0) {
        offBlocks.fetch_add(1, std::memory_order_relaxed);
        passSignal(inputs, outputs, frames);
        return;
    }
    for (VstInt32 at = 0; at < frames; at += currentBlockSize) {
        float* pieceInputs[2] = {inputs[0] + at, inputs[1] + at};
        float* pieceOutputs[2] = {outputs[0] + at, outputs[1] + at};
        runBlock(pieceInputs, pieceOutputs, std::min(currentBlockSize, frames - at));
    }
}

// UI thread (the slot's timer), while audio may run: a plug-in in its own process that a block
// found off is switched on here. No block runs it while it is off, and pluginOn is stored after
// the call, so the call never meets a block.
void VstPlug::switchOnFromTimer() {
    if (audioStarted && gate().ownProcess() && effect.load() && handOver.isReady() &&
        !pluginOn.load(std::memory_order_acquire))
        switchOn();
}

// Audio thread: the block's events, then the block through the plug-in, over the chain's
// signal.
void VstPlug::runHeard(float** inputs, float** outputs, VstInt32 frames) {
    if (eventBlock.numEvents != 0)
        gate().dispatch(effProcessEvents, 0, 0, &eventBlock);
    float** const inputPointers = chainInputViews(inputScratch, inputs);
    const std::size_t count = static_cast<std::size_t>(frames > 0 ? frames : 0);
    if (canReplace) {
        float** const outputPointers = outputScratch.views();
        outputPointers[0] = outputs[0];
        outputPointers[1] = outputs[1];
        gate().processReplacing(inputPointers, outputPointers, frames);
    } else {
        // `process` adds into its outputs: give it silence and copy its result over the
        // chain's signal, so that it replaces the signal like a replacing plug-in. A
        // plug-in that faults meanwhile leaves the chain's signal as it was.
        float** const outputPointers = silentOutputViews(outputScratch, count);
        gate().process(inputPointers, outputPointers, frames);
        if (!gate().crashed()) {
            std::memcpy(outputs[0], outputScratch.buffer(0), sizeof(float) * count);
            std::memcpy(outputs[1], outputScratch.buffer(1), sizeof(float) * count);
        }
    }
}

// Audio thread, in a bypassed block with events. A bypassed plug-in still gets what ends its
// notes, so that a note held when bypass came on does not sound again when bypass goes off;
// note-ons and the rest are dropped. It then runs unheard until its release has played out,
// so that no tail is left frozen in it either.
void VstPlug::endNotesWhileBypassed() {
    VstInt32 kept = 0;
    for (VstInt32 i = 0; i < eventBlock.numEvents; ++i)
        if (endsNotes(blockEvents[i]))
            blockEvents[kept++] = blockEvents[i];
    if (kept == 0)
        return;
    eventBlock.numEvents = kept;
    gate().dispatch(effProcessEvents, 0, 0, &eventBlock);
    unheardFrames = static_cast<VstInt32>(kUnheardSeconds * timeInfo.sampleRate);
}

// Audio thread, bypassed: one block of the plug-in into its scratch outputs, thrown away (the
// chain's signal passes as bypass has it), until a block comes out silent or the time is up.
void VstPlug::runUnheard(float** inputs, VstInt32 frames) {
    const std::size_t count = static_cast<std::size_t>(frames > 0 ? frames : 0);
    float** const inputPointers = chainInputViews(inputScratch, inputs);
    float** const outputPointers = silentOutputViews(outputScratch, count);
    const float* const left = outputPointers[0];
    const float* const right = outputPointers[1];
    if (canReplace)
        gate().processReplacing(inputPointers, outputPointers, frames);
    else
        gate().process(inputPointers, outputPointers, frames);
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    unheardFrames = peak < kSilentPeak ? 0 : unheardFrames - frames;
}

// UI thread (idle timer), or any thread through the host callback. Never waits: a plug-in
// thread that asks for idle time while the slot unloads may be the very thread the plug-in's
// effClose is waiting for. Editor calls are made on the user-interface thread only.
void VstPlug::editorIdle() {
    if (currentThreadId() != windowThread || !handOver.isReady())
        return;
    AEffect* plugin = effect.load();
    if (!editorOpen || !plugin || !gate().canDispatch())
        return;
    if (plugin->flags & effFlagsHasEditor)
        gate().dispatch(effEditIdle);
    else if (ParameterView* view = genericEditor.load())
        view->idle();
}

// UI thread, the thread of loads and unloads: the slot is ready here.
void VstPlug::resumeAudio() {
    if (effect.load()) {
        const std::size_t frames =
            static_cast<std::size_t>(currentBlockSize > 0 ? currentBlockSize : 0);
        inputScratch.silence(frames);
        outputScratch.silence(frames);
        switchOn();
    }
    clearEventBlock(eventBlock);
}

// UI thread, the thread of loads and unloads: the slot is ready here.
void VstPlug::suspendAudio() {
    switchOff();
    eventQueue.discardAll();
    clearEventBlock(eventBlock);
    // "All notes off" style reset for whoever plays next: controller 126, value 0.
    eventQueue.tryPush(midiEvent(0xB0, 0x7E, 0x00, 0));
}

// Any thread; offers the parameter to MIDI learn when it waits for one, else does nothing.
void VstPlug::parameterAutomated(VstInt32 index, float) {
    stateChanges.fetch_add(1, std::memory_order_relaxed);
    bool expected = true;
    if (learningAutomation.load(std::memory_order_relaxed) &&
        learningAutomation.compare_exchange_strong(expected, false))
        automatedParameter.store(index);
}

void VstPlug::reservedOperation() {}

// UI thread.
void VstPlug::randomizeParameters() {
    for (VstInt32 i = 0; i < getNumParams(); ++i)
        setParameter(i, static_cast<float>(std::rand() & 0x7FFF) / 32767.0f);
}

VstTimeInfo* VstPlug::getTimeInfo(VstInt32) {
    if (audioThread.load(std::memory_order_relaxed) == currentThreadId())
        return &timeInfo;
    const RackTime* const rack = rackTime.load(std::memory_order_acquire);
    if (!rack || rack->published.published() == 0)
        return &timeInfo;
    // Each thread's own copy: a plug-in reading it while the next block is published still
    // reads one whole record. Never on the audio thread, which gets its block's record above.
    thread_local VstTimeInfo copy;
    copy = rack->published.read();
    return &copy;
}

// MIDI thread. Allocates, locks and blocks nothing; a control change calls the plug-in's
// setParameter here and then.
void VstPlug::midiMessage(unsigned char status, unsigned char data1, unsigned char data2,
                          VstInt32 deltaFrames) {
    SlotHandOver::MidiUse use(handOver);
    ThreadMark mark(midiThread);
    if (!use || !effect.load()) {
        refusedMessages.fetch_add(1, std::memory_order_relaxed);
    } else if (status >= kControlChangeFirst && status <= kControlChangeLast) {
        setParameter(data1, static_cast<float>(data2) / 128.0f);
    } else {
        eventQueue.tryPush(midiEvent(status, data1, data2, deltaFrames));
    }
}

// MIDI thread. Allocates, locks and blocks nothing.
void VstPlug::midiSetParameter(VstInt32 index, float value) {
    SlotHandOver::MidiUse use(handOver);
    if (!use || !effect.load())
        refusedMessages.fetch_add(1, std::memory_order_relaxed);
    else
        setParameter(index, value);
}
