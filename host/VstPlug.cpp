// A slot's life and its plug-in's: construction with the idle timer, loading a library through
// the whole VST 2 opening handshake, the display name, and unloading. User-interface thread.
#include "host/VstPlug.h"

#include <cstring>

#include "host/EditorTimerList.h"
#include "platform/DynamicLibraries.h"
#include "platform/FaultGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/Threads.h"

namespace {

constexpr unsigned kIdlePeriodMs = 40;
constexpr int kOpeningSampleRate = 44100;
constexpr int kOpeningBlockSize = 1024;
constexpr const char* kLoadErrorTitle = "Orrisk Error";
constexpr const char* kPathTooLongText = "Not a valid VST plug-in (path too long)";

void showBox(const char* text, const char* title, unsigned flags) {
    if (MessageBoxes* boxes = services().boxes)
        boxes->show(text, title, flags);
}

void releaseLibrary(LibraryHandle library) {
    if (library)
        if (DynamicLibraries* libraries = services().libraries)
            libraries->release(library);
}

VstIntPtr dispatch(AEffect* plugin, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    return plugin->dispatcher(plugin, opcode, index, value, ptr, opt);
}

} // namespace

void deriveDisplayName(const char* path, char* name) {
    name[0] = 0;
    if (!path || !path[0])
        return;
    // The last non-empty piece between backslashes.
    const char* pieceStart = nullptr;
    std::size_t pieceLength = 0;
    for (const char* p = path; *p;) {
        if (*p == '\\') {
            ++p;
            continue;
        }
        const char* start = p;
        while (*p && *p != '\\')
            ++p;
        pieceStart = start;
        pieceLength = static_cast<std::size_t>(p - start);
    }
    if (!pieceStart)
        return;
    // Its first non-empty piece between dots.
    std::size_t at = 0;
    while (at < pieceLength && pieceStart[at] == '.')
        ++at;
    std::size_t end = at;
    while (end < pieceLength && pieceStart[end] != '.')
        ++end;
    std::size_t length = end - at;
    if (length > static_cast<std::size_t>(kPathBytes - 1))
        length = kPathBytes - 1;
    std::memcpy(name, pieceStart + at, length);
    name[length] = 0;
}

VstPlug::VstPlug() {
    timeInfo.sampleRate = 44100.0;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    if (IdleTimers* timers = services().timers) {
        idleTimer = timers->start(kIdlePeriodMs, editorTimerProc);
        editorTimerList().push_back({idleTimer, this});
    }
}

VstPlug::~VstPlug() {
    if (IdleTimers* timers = services().timers)
        if (idleTimer != 0)
            timers->stop(idleTimer);
    if (idleTimer != 0)
        removeEditorTimers(idleTimer);
    unloadPlugin();
    eventQueue.discardAll();
}

// The hand-over with the audio and MIDI threads, a Dekker-style handshake on sequentially
// consistent atomics: this side clears `ready` and then reads `inProcess` and `midiUsers`;
// processBlock sets `inProcess` (midiMessage raises `midiUsers`) and then reads `ready`. Of
// two such store-then-load pairs at least one load sees the other's store, so either the other
// thread sees `ready` false and leaves the plug-in alone, or this side sees it busy and waits
// until it has finished. Afterwards nothing on those threads touches the plug-in, library,
// scratch buffers or event block until `ready` is set again.
void VstPlug::handOverFromOtherThreads() {
    ready.store(false);
    while (inProcess.load() || midiUsers.load() != 0)
        yieldProcessor();
}

struct VstPlug::LoadRequest {
    VstPlug* plug;
    const char* path;
};

void VstPlug::runLoadSteps(void* request) {
    auto* r = static_cast<LoadRequest*>(request);
    r->plug->loadSteps(r->path);
}

int VstPlug::loadPlugin(const char* path) {
    if (!path)
        path = "";
    // A path that does not fit the slot's buffer is refused before anything changes: the
    // plug-in in the slot stays as it is.
    if (std::strlen(path) >= static_cast<std::size_t>(kPathBytes)) {
        showBox(kPathTooLongText, kLoadErrorTitle, kBoxSystemModal);
        return 0;
    }
    const std::uintptr_t outerThread = loadingThread.load();
    loadingThread.store(currentThreadId());
    LoadRequest request{this, path};
    bool completed = true;
    if (FaultGuard* guard = services().guard)
        completed = guard->run(runLoadSteps, &request);
    else
        runLoadSteps(&request);
    // A plug-in that faulted after it was published (in the opening prepare or switch-off) is
    // never run: its scratch buffers may be missing and closingEffect may still be the previous
    // plug-in, whose library is gone. Its own library is kept, as after any fault.
    if (!completed)
        effect.store(nullptr);
    ready.store(true);
    loadingThread.store(outerThread);
    if (!completed)
        showBox("Ooops", "Exception", kBoxOk);
    return effect.load() ? 1 : 0;
}

// Steps 2 to 19 of a load; a processor fault may cut them short anywhere, so everything that
// is acquired is stored in the slot's fields at once (nothing lives only on this stack).
void VstPlug::loadSteps(const char* path) {
    handOverFromOtherThreads();
    if (pluginWasLoaded)
        unloadPlugin();

    // memmove: a reload may pass the slot's own pluginPath.
    std::memmove(pluginPath, path, std::strlen(path) + 1);
    DynamicLibraries* libraries = services().libraries;
    library = libraries ? libraries->load(pluginPath) : nullptr;
    effect.store(nullptr);
    if (!library)
        return;

    entryPoint = reinterpret_cast<VstPluginEntry>(libraries->findExport(library, "main"));
    if (!entryPoint)
        entryPoint = reinterpret_cast<VstPluginEntry>(libraries->findExport(library, "Main"));
    if (!entryPoint) {
        showBox("Not a valid VST plug-in (bad entry point)", kLoadErrorTitle, kBoxSystemModal);
        releaseLibrary(library);
        library = nullptr;
        return;
    }

    AEffect* plugin = entryPoint(hostCallback);
    if (!plugin || !plugin->dispatcher) {
        showBox("Not a valid VST plug-in (invalid effect)", kLoadErrorTitle, kBoxSystemModal);
        releaseLibrary(library);
        library = nullptr;
        return;
    }
    plugin->resvd1 = reinterpret_cast<VstIntPtr>(this);
    if (plugin->magic != kEffectMagic) {
        showBox("Error", "Not a valid VST plug-in (bad magic)", kBoxSystemModal);
        releaseLibrary(library);
        library = nullptr;
        return;
    }

    dispatch(plugin, effOpen);
    dispatch(plugin, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kOpeningSampleRate));
    dispatch(plugin, effSetBlockSize, 0, kOpeningBlockSize);

    pluginWasLoaded = true;
    canReplace = (plugin->flags & effFlagsCanReplacing) != 0;
    usesChunks = (plugin->flags & effFlagsProgramChunks) != 0;
    pluginId = plugin->uniqueID;

    if (static_cast<VstInt32>(dispatch(plugin, effIdentify)) == kNvEfIdentity) {
        dispatch(plugin, effSetProgram, 0, 0);
        dispatch(plugin, effMainsChanged, 0, 1);
    }

    pluginInputs = plugin->numInputs;
    pluginOutputs = plugin->numOutputs;

    channelCount = 2;
    if (pluginInputs > channelCount)
        channelCount = pluginInputs;
    if (pluginOutputs > channelCount)
        channelCount = pluginOutputs;
    inputScratch = new float*[channelCount]();
    outputScratch = new float*[channelCount]();
    inputPointers = new float*[channelCount]();
    outputPointers = new float*[channelCount]();

    const VstInt32 programs = plugin->numPrograms > 0 ? plugin->numPrograms : 0;
    programNames = new char*[programs]();
    programCount = programs;
    for (VstInt32 i = 0; i < programs; ++i) {
        programNames[i] = new char[kProgramNameBytes]();
        dispatch(plugin, effSetProgram, i, i);
        dispatch(plugin, effGetProgramName, i, i, programNames[i]);
        programNames[i][kProgramNameBytes - 1] = 0;
    }
    dispatch(plugin, effSetProgram, 0, 0);

    deriveDisplayName(pluginPath, displayName);

    effect.store(plugin);
    currentBlockSize = kOpeningBlockSize;
    prepareAudio(kOpeningSampleRate, kOpeningBlockSize);

    dispatch(plugin, effMainsChanged, 0, 0);
    closingEffect = plugin;
}

bool VstPlug::unloadPlugin() {
    if (editorOpen)
        closeEditor();
    const std::uintptr_t outerThread = loadingThread.load();
    const bool partOfLoad = outerThread == currentThreadId() && !ready.load();
    loadingThread.store(currentThreadId());
    handOverFromOtherThreads();
    if (effect.load()) {
        effect.store(nullptr);
        closeAndRelease();
    }
    releaseProgramNames();
    releaseScratch();
    if (!partOfLoad)
        ready.store(true);
    loadingThread.store(outerThread);
    return true;
}

// Closes the editor and the plug-in through closingEffect and lets go of the library.
void VstPlug::closeAndRelease() {
    if (library) {
        if (closingEffect && closingEffect->dispatcher) {
            closeEditor();
            dispatch(closingEffect, effClose);
        }
        retiredLibrary.store(library);
        library = nullptr;
        // A block that began while this unload cleared `ready` may still be finishing; it then
        // releases the library itself as it ends. Whoever takes it from retiredLibrary first
        // releases it.
        if (!inProcess.load())
            releaseLibrary(retiredLibrary.exchange(nullptr));
    }
}

// Also when no plug-in is published: a load cut short by a fault leaves its names behind.
void VstPlug::releaseProgramNames() {
    for (VstInt32 i = 0; i < programCount; ++i)
        delete[] programNames[i];
    delete[] programNames;
    programNames = nullptr;
    programCount = 0;
}

void VstPlug::releaseScratch() {
    for (VstInt32 i = 0; i < channelCount; ++i) {
        if (inputScratch)
            delete[] inputScratch[i];
        if (outputScratch)
            delete[] outputScratch[i];
    }
    delete[] inputScratch;
    delete[] outputScratch;
    delete[] inputPointers;
    delete[] outputPointers;
    inputScratch = outputScratch = inputPointers = outputPointers = nullptr;
}
