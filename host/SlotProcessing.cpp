// The slot's audio and MIDI: preparing buffers, running one block through the plug-in with
// its queued events, switching it on and off, idle time, time info and MIDI input.
#include <cstdlib>
#include <cstring>

#include "host/ParameterView.h"
#include "host/VstPlug.h"
#include "platform/DynamicLibraries.h"
#include "platform/Services.h"
#include "platform/Threads.h"

namespace {

constexpr unsigned char kControlChangeFirst = 0xB0;
constexpr unsigned char kControlChangeLast = 0xBF;

bool canDispatch(const AEffect* plugin) {
    return plugin && plugin->dispatcher;
}

VstIntPtr dispatch(AEffect* plugin, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    return plugin->dispatcher(plugin, opcode, index, value, ptr, opt);
}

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

void clearEventBlock(VstEventBlock& block) {
    block.numEvents = 0;
    block.reserved = 0;
    for (VstEvent*& pointer : block.events)
        pointer = nullptr;
}

} // namespace

// UI thread at audio start and in a load; audio thread when a block is longer than the
// buffers (then it allocates: the one allocation the audio path allows).
void VstPlug::prepareAudio(VstInt32 sampleRate, VstInt32 blockSize) {
    AEffect* plugin = effect.load();
    if (canDispatch(plugin)) {
        dispatch(plugin, effMainsChanged, 0, 0);
        dispatch(plugin, effSetSampleRate, 0, sampleRate, nullptr, static_cast<float>(sampleRate));
        dispatch(plugin, effSetBlockSize, 0, blockSize);
    }
    const std::size_t frames = blockSize > 0 ? static_cast<std::size_t>(blockSize) : 0;
    for (VstInt32 i = 0; i < channelCount; ++i) {
        if (inputScratch) {
            delete[] inputScratch[i];
            inputScratch[i] = new float[frames]();
            inputPointers[i] = inputScratch[i];
        }
        if (outputScratch) {
            delete[] outputScratch[i];
            outputScratch[i] = new float[frames]();
            outputPointers[i] = outputScratch[i];
        }
    }
    currentBlockSize = blockSize;
    timeInfo.sampleRate = static_cast<double>(sampleRate);
    if (canDispatch(plugin))
        dispatch(plugin, effMainsChanged, 0, 1);
    clearEventBlock(eventBlock);
}

// Audio thread. Allocates, locks and blocks nothing (except the re-prepare of a long block,
// and the release of a library that an unload retired while this call was bowing out).
void VstPlug::processBlock(float** inputs, float** outputs, VstInt32 frames) {
    if (!ready.load())
        return;
    // Our half of the hand-over of VstPlug::handOverFromOtherThreads: announce the block, then
    // look at `ready` again; a load or unload that cleared it meanwhile waits for us to leave.
    inProcess.store(true);
    if (!ready.load()) {
        // Bowing out of a block that began as a load or unload started: that side may have
        // seen us here and left its library to us (retiredLibrary). Clearing the flag and then
        // looking for the library, both sequentially consistent, pairs with its store of the
        // library followed by its look at the flag, so one of the two sides releases it.
        inProcess.store(false);
        releaseRetiredLibrary();
        return;
    }
    runBlock(effect.load(), inputs, outputs, frames);
    // A block that ran saw `ready` before the loader cleared it, so the loader is still waiting
    // for this store and has retired nothing yet: a release store is enough here. Should a
    // library still be waiting all the same, the block's end is where it goes.
    inProcess.store(false, std::memory_order_release);
    if (retiredLibrary.load(std::memory_order_relaxed))
        releaseRetiredLibrary();
}

void VstPlug::runBlock(AEffect* plugin, float** inputs, float** outputs, VstInt32 frames) {
    if (frames > currentBlockSize) {
        prepareAudio(static_cast<VstInt32>(timeInfo.sampleRate), frames);
        plugin = effect.load();
    }
    if (!canDispatch(plugin))
        return;

    // Events beyond one block's 512 stay queued for the next block.
    VstInt32 count = 0;
    while (count < kMaxBlockEvents && !eventQueue.looksEmpty() &&
           eventQueue.tryPop(blockEvents[count])) {
        eventBlock.events[count] = reinterpret_cast<VstEvent*>(&blockEvents[count]);
        ++count;
    }
    eventBlock.numEvents = count;

    if (!bypassed.load(std::memory_order_relaxed)) {
        if (count != 0)
            dispatch(plugin, effProcessEvents, 0, 0, &eventBlock);
        inputPointers[0] = inputs[0];
        inputPointers[1] = inputs[1];
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames > 0 ? frames : 0);
        if (canReplace) {
            outputPointers[0] = outputs[0];
            outputPointers[1] = outputs[1];
            if (plugin->processReplacing)
                plugin->processReplacing(plugin, inputPointers, outputPointers, frames);
        } else {
            // `process` adds into its outputs: give it silence and copy its result over the
            // chain's signal, so that it replaces the signal like a replacing plug-in.
            std::memset(outputScratch[0], 0, bytes);
            std::memset(outputScratch[1], 0, bytes);
            outputPointers[0] = outputScratch[0];
            outputPointers[1] = outputScratch[1];
            if (plugin->process)
                plugin->process(plugin, inputPointers, outputPointers, frames);
            std::memcpy(outputs[0], outputScratch[0], bytes);
            std::memcpy(outputs[1], outputScratch[1], bytes);
        }
    }
    eventBlock.numEvents = 0;
}

// Audio thread bowing out of a block, UI thread in an unload: whoever takes the library first.
void VstPlug::releaseRetiredLibrary() {
    if (!retiredLibrary.load())
        return;
    if (LibraryHandle library = retiredLibrary.exchange(nullptr))
        if (DynamicLibraries* libraries = services().libraries)
            libraries->release(library);
}

// Any thread. True when the slot is ready. Does not wait on the thread running the slot's
// load or unload (a plug-in asking for idle time from inside its open or close), nor while a
// block or MIDI message of this slot is in progress: the load waits for those to end, and the
// caller may be a plug-in calling back from inside them.
bool VstPlug::waitUntilReady() {
    while (!ready.load()) {
        if (loadingThread.load() == currentThreadId())
            return false;
        if (inProcess.load() || midiUsers.load() != 0)
            return false;
        yieldProcessor();
    }
    return true;
}

// UI thread (idle timer), or any thread through the host callback; may block while a load
// runs on another thread.
void VstPlug::editorIdle() {
    if (!waitUntilReady())
        return;
    AEffect* plugin = effect.load();
    if (!editorOpen || !canDispatch(plugin))
        return;
    if (plugin->flags & effFlagsHasEditor)
        dispatch(plugin, effEditIdle);
    else if (ParameterView* view = genericEditor.load())
        view->idle();
}

// UI thread; may block while a load runs on another thread.
void VstPlug::resumeAudio() {
    waitUntilReady();
    if (AEffect* plugin = effect.load()) {
        const std::size_t bytes =
            sizeof(float) * static_cast<std::size_t>(currentBlockSize > 0 ? currentBlockSize : 0);
        for (VstInt32 i = 0; i < channelCount; ++i) {
            if (inputScratch && inputScratch[i])
                std::memset(inputScratch[i], 0, bytes);
            if (outputScratch && outputScratch[i])
                std::memset(outputScratch[i], 0, bytes);
        }
        if (plugin->dispatcher)
            dispatch(plugin, effMainsChanged, 0, 1);
    }
    clearEventBlock(eventBlock);
}

// UI thread; may block while a load runs on another thread.
void VstPlug::suspendAudio() {
    waitUntilReady();
    AEffect* plugin = effect.load();
    if (canDispatch(plugin))
        dispatch(plugin, effMainsChanged, 0, 0);
    eventQueue.discardAll();
    clearEventBlock(eventBlock);
    // "All notes off" style reset for whoever plays next: controller 126, value 0.
    eventQueue.tryPush(midiEvent(0xB0, 0x7E, 0x00, 0));
}

// Any thread; does nothing.
void VstPlug::parameterAutomated(VstInt32, float) {}

void VstPlug::reservedOperation() {}

// UI thread.
void VstPlug::randomizeParameters() {
    for (VstInt32 i = 0; i < getNumParams(); ++i)
        setParameter(i, static_cast<float>(std::rand() & 0x7FFF) / 32767.0f);
}

// Any thread; the record is never updated by the call.
VstTimeInfo* VstPlug::getTimeInfo(VstInt32) {
    return &timeInfo;
}

// MIDI thread. Allocates, locks and blocks nothing; a control change calls the plug-in's
// setParameter here and then.
void VstPlug::midiMessage(unsigned char status, unsigned char data1, unsigned char data2,
                          VstInt32 deltaFrames) {
    // Our half of the hand-over with a load or unload (see handOverFromOtherThreads).
    midiUsers.fetch_add(1);
    if (!ready.load() || !effect.load()) {
        refusedMessages.fetch_add(1, std::memory_order_relaxed);
    } else if (status >= kControlChangeFirst && status <= kControlChangeLast) {
        setParameter(data1, static_cast<float>(data2) / 128.0f);
    } else {
        eventQueue.tryPush(midiEvent(status, data1, data2, deltaFrames));
    }
    midiUsers.fetch_sub(1);
}
