// A slot's life and its plug-in's: construction with the idle timer, loading a library through
// the whole VST 2 opening handshake, the display name, and unloading. User-interface thread.
#include "host/VstPlug.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/EditorTimerList.h"
#include "host/LibraryWidth.h"
#include "host/PluginText.h"
#include "host/RemoteGate.h"
#include "host/SlotRegistry.h"
#include "host/SlotWindows.h"
#include "host/WidthBridge.h"
#include "platform/DynamicLibraries.h"
#include "platform/FaultGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramFile.h"
#include "platform/Services.h"
#include "platform/Threads.h"

namespace {

constexpr unsigned kIdlePeriodMs = 40;
constexpr const char* kLoadErrorTitle = "Orrisk Error";
constexpr const char* kPathTooLongText = "Not a valid VST plug-in (path too long)";

// A plug-in the gate found none in: the slot is empty by now (its old plug-in went first).
void reportOpenFailure(const Services& services, const char* path,
                       const PluginGate::OpenFailure& failure) {
    using Kind = PluginGate::OpenFailure::Kind;
    std::string text;
    switch (failure.kind) {
    case Kind::library:
        if (!path[0])
            return;
        text = "Cannot load the plug-in library (" + failure.detail + "):\n" + path;
        break;
    case Kind::entryPoint:
        text = "Not a valid VST plug-in (bad entry point)";
        break;
    case Kind::invalidEffect:
        text = "Not a valid VST plug-in (invalid effect)";
        break;
    case Kind::hostProgram:
    case Kind::none:
        text = "Cannot run the plug-in in a process of its own (" + failure.detail + "):\n" + path;
        break;
    }
    services.boxes().show(text.c_str(), kLoadErrorTitle, kBoxSystemModal);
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

namespace {

// The window parts of a slot made without any: its editor and menu requests do nothing.
const SlotWindows kNoWindows;

} // namespace

VstPlug::VstPlug(const Services& services) : VstPlug(services, kNoWindows) {}

VstPlug::VstPlug(const Services& services, const SlotWindows& windows)
    : services_(services), windows_(windows), localGate_(services.libraries()), gate_(&localGate_) {
    timeInfo.sampleRate = 44100.0;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    idleTimer = services_.timers().start(kIdlePeriodMs, editorTimerProc);
    if (idleTimer != 0)
        editorTimerList().push_back({idleTimer, this});
    registerSlot(this);
}

VstPlug::~VstPlug() {
    if (idleTimer != 0) {
        services_.timers().stop(idleTimer);
        removeEditorTimers(idleTimer);
    }
    if (!unloadPlugin()) {
        // deliberate: a thread stuck inside the plug-in may still write the buffers it was
        // handed, so they stay allocated until the process ends (its library stays loaded).
        static_cast<void>(new ChannelScratch[2]{std::move(inputScratch), std::move(outputScratch)});
    }
    unregisterSlot(this);
    eventQueue.discardAll();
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
        services_.boxes().show(kPathTooLongText, kLoadErrorTitle, kBoxSystemModal);
        return 0;
    }
    // A load started while this slot's own load or unload runs (from a message loop of a box
    // it shows) is refused: it would change the library and buffers under the outer one.
    if (handOver.changingThread() == currentThreadId())
        return 0;
    // A library built for the other width, which this process cannot load, runs in the host
    // program of its width; where that cannot start it is refused before the old plug-in
    // goes, with a message that says why.
    const LibraryWidth width = libraryWidthOfFile(services_.libraries(), path);
    const WidthRoute route = routeForWidth(width, kProgramIs64Bit, services_.children());
    if (route.refusal) {
        services_.boxes().show(route.refusal, kLoadErrorTitle, kBoxSystemModal);
        return 0;
    }
    SlotHandOver::Change change(handOver);
    if (!change.acquired()) {
        giveUpStuckPlugin();
        return 0;
    }
    keepCrashReport();
    bridgedProgram_ = route.hostProgram;
    bridgedWidth_ = width;
    LoadRequest request{this, path};
    bool completed = services_.guard().run(runLoadSteps, &request);
    // A plug-in that faulted after it was published (in the opening prepare or switch-off) is
    // never run: its scratch buffers may be missing. Its own library is kept, as after any
    // fault.
    if (gate().crashed())
        completed = false;
    if (!completed) {
        effect.store(nullptr);
        gate().abandonLibrary();
    }
    change.end();
    if (!completed)
        services_.boxes().show("Ooops", "Exception", kBoxOk);
    return effect.load() ? 1 : 0;
}

// Steps 2 to 19 of a load, inside the load's hand-over; a processor fault may cut them short
// anywhere, so everything that is acquired is stored in the slot's fields at once (nothing
// lives only on this stack). A call that faults leaves the plug-in crashed in its gate, and
// the steps end there.
void VstPlug::loadSteps(const char* path) {
    if (pluginWasLoaded) {
        unloadPlugin();
        displayName[0] = 0;
    }

    // memmove: a reload may pass the slot's own pluginPath.
    std::memmove(pluginPath, path, std::strlen(path) + 1);
    effect.store(nullptr);
    chooseGate();
    PluginGate::OpenFailure failure;
    AEffect* plugin = gate().open(pluginPath, hostCallback, failure);
    ownEffect.store(plugin);
    if (!plugin) {
        reportOpenFailure(services_, pluginPath, failure);
        return;
    }
    plugin->resvd1 = reinterpret_cast<VstIntPtr>(this);
    if (plugin->magic != kEffectMagic) {
        ownEffect.store(nullptr);
        services_.boxes().show("Error", "Not a valid VST plug-in (bad magic)", kBoxSystemModal);
        gate().release();
        return;
    }
    if (refuseCounts(plugin))
        return;
    gate().attach(plugin, &services_.guard());

    // The slot's own rate and block size: the driver's while audio runs, so that a plug-in
    // loaded then is never told a rate it does not run at.
    const VstInt32 sampleRate = slotSampleRate.load();
    const VstInt32 blockSize = slotBlockSize.load();
    pluginOn.store(false);
    gate().dispatch(effOpen);
    gate().dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    gate().dispatch(effSetBlockSize, 0, blockSize);
    if (gate().crashed())
        return;

    pluginWasLoaded = true;
    canReplace = (plugin->flags & effFlagsCanReplacing) != 0;
    usesChunks = (plugin->flags & effFlagsProgramChunks) != 0;
    pluginId = plugin->uniqueID;
    pluginVersion = plugin->version;

    if (static_cast<VstInt32>(gate().dispatch(effIdentify)) == kNvEfIdentity) {
        gate().dispatch(effSetProgram, 0, 0);
        switchOn();
    }
    if (gate().crashed())
        return;
    // Counts the plug-in changed as it opened are looked at again; it is closed if refused.
    if (refuseCounts(plugin)) {
        gate().dispatch(effClose);
        gate().detach();
        pluginWasLoaded = false;
        return;
    }

    pluginInputs = plugin->numInputs;
    pluginOutputs = plugin->numOutputs;

    channelCount = 2;
    if (pluginInputs > channelCount)
        channelCount = pluginInputs;
    if (pluginOutputs > channelCount)
        channelCount = pluginOutputs;
    inputScratch.setChannels(static_cast<std::size_t>(channelCount));
    outputScratch.setChannels(static_cast<std::size_t>(channelCount));

    const VstInt32 programs = plugin->numPrograms > 0 ? plugin->numPrograms : 0;
    programNames.assign(static_cast<std::size_t>(programs), {});
    programCount = programs;
    readProgramNames();
    gate().dispatch(effSetProgram, 0, 0);
    if (gate().crashed())
        return;

    deriveDisplayName(pluginPath, displayName);

    effect.store(plugin);
    currentBlockSize = blockSize;
    prepareBuffers(sampleRate, blockSize);
    // While audio runs the plug-in is switched on before its first block can arrive (the load
    // still holds the slot); otherwise it stays off until the next audio start.
    if (audioStarted)
        switchOn();
    closingEffect = plugin;
}

// Channel and program counts beyond any real plug-in's would make the slot allocate what no
// memory holds: such a plug-in is refused like one with a bad entry point, its library
// released. True when refused.
bool VstPlug::refuseCounts(AEffect* plugin) {
    const char* refusal = nullptr;
    if (plugin->numInputs > kMostPluginChannels || plugin->numOutputs > kMostPluginChannels)
        refusal = "Not a valid VST plug-in (too many channels)";
    else if (plugin->numPrograms > kMostPluginPrograms)
        refusal = "Not a valid VST plug-in (too many programs)";
    if (!refusal)
        return false;
    ownEffect.store(nullptr);
    services_.boxes().show(refusal, kLoadErrorTitle, kBoxSystemModal);
    gate().release();
    return true;
}

// Fills the program-name cache by selecting each program and asking its name, as the rack
// always has; the caller chooses the program to end on.
void VstPlug::readProgramNames() {
    for (VstInt32 i = 0; i < programCount && !gate().crashed(); ++i) {
        gate().dispatch(effSetProgram, i, i);
        askPluginText(gate(), effGetProgramName, i, i, cachedProgramName(i), kProgramNameBytes);
    }
    ++programNamesVersion;
}

void VstPlug::takeDisplayChange() {
    gate().service();
    switchOnFromTimer();
    if (gate().takeEditorCloseRequest() && editorOpen)
        requestEditorClose();
    if (!displayChanged.exchange(false))
        return;
    if (handOver.isReady())
        refreshProgramNames();
}

void VstPlug::refreshProgramNames() {
    // A published plug-in has its name cache: the load publishes it after the cache is made.
    if (!effect.load() || !gate().canDispatch())
        return;
    ThreadMark mark(uiThread);
    const VstInt32 current = getProgram();
    readProgramNames();
    if (current >= 0 && current < programCount)
        gate().dispatch(effSetProgram, current, current);
}

void VstPlug::refreshCurrentProgramName() {
    if (!effect.load() || programNames.empty())
        return;
    ThreadMark mark(uiThread);
    const VstInt32 p = getProgram();
    if (p >= 0 && p < programCount)
        askPluginText(gate(), effGetProgramName, p, p, cachedProgramName(p), kProgramNameBytes);
}

bool VstPlug::unloadPlugin() {
    if (editorOpen)
        closeEditor();
    SlotHandOver::Change change(handOver);
    if (!change.acquired()) {
        giveUpStuckPlugin();
        return false;
    }
    if (effect.load()) {
        effect.store(nullptr);
        closeAndRelease();
    }
    gate().detach();
    ownEffect.store(nullptr);
    pluginOn.store(false);
    // The button and the editor title show what the slot holds: nothing any more, or the
    // plug-in that crashed as it closed (the report is made now, while the slot still names it:
    // a load into the slot attaches the next plug-in and forgets the fault).
    displayName[0] = 0;
    keepCrashReport();
    releaseProgramNames();
    releaseScratch();
    return true;
}

// Closes the editor and the plug-in and lets go of the library, on this thread: the hand-over
// has seen every block leave, so no library is ever released on the audio thread. A plug-in
// that crashed is not called again, and its library stays loaded: code that faulted cannot be
// trusted to run its own clean-up.
void VstPlug::closeAndRelease() {
    if (!gate().crashed()) {
        closeEditor();
        switchOff();
        gate().dispatch(effClose);
    }
    if (gate().crashed())
        gate().abandonLibrary();
    gate().release();
}

PluginGate& VstPlug::chooseGate() {
    PluginGate* chosen = &localGate_;
    if (ownProcess || bridgedProgram_) {
        if (!remoteGate_)
            remoteGate_ = std::make_unique<RemoteGate>(services_);
        static_cast<RemoteGate&>(*remoteGate_)
            .useProgram(bridgedProgram_ ? bridgedProgram_ : kPluginHostProgram);
        chosen = remoteGate_.get();
    }
    gate_.store(chosen);
    return *chosen;
}

// A block or message of this slot did not leave the plug-in in time: it is stuck there. The
// slot gives the plug-in up (never called again) and changes nothing that thread may use.
void VstPlug::giveUpStuckPlugin() {
    gate().abandon();
    gate().abandonLibrary();
    keepCrashReport();
}

// Also when no plug-in is published: a load cut short by a fault leaves its names behind.
void VstPlug::releaseProgramNames() {
    std::vector<std::array<char, kProgramNameBytes>>().swap(programNames);
    programCount = 0;
}

void VstPlug::releaseScratch() {
    inputScratch.clear();
    outputScratch.clear();
}

// UI thread. The name comes from the path of the plug-in that crashed: a load cut short by a
// fault has not derived its display name yet.
void VstPlug::keepCrashReport() {
    if (!gate().takeCrashNotice())
        return;
    char name[kPathBytes];
    deriveDisplayName(pluginPath, name);
    const int slot = slotIndex + 1;
    const PluginGate::Call call = gate().faultedCall();
    const PluginGate::Loss loss = gate().loss();
    // The call the plug-in was lost in: "effOpen", "dispatcher opcode 77", "processReplacing".
    char where[64] = {};
    if (call == PluginGate::Call::dispatcher) {
        const VstInt32 opcode = gate().faultedOpcode();
        if (const char* opcodeName = dispatcherOpcodeName(opcode))
            std::snprintf(where, sizeof where, "%s", opcodeName);
        else
            std::snprintf(where, sizeof where, "dispatcher opcode %d", static_cast<int>(opcode));
    } else if (call != PluginGate::Call::none) {
        std::snprintf(where, sizeof where, "%s", gateCallName(call));
    }
    if (loss == PluginGate::Loss::stuck) {
        std::snprintf(crashReport, sizeof crashReport,
                      "Slot %d: \"%s\" did not return for %u seconds and is switched off; its "
                      "thread stays stuck in it until Zarn ends",
                      slot, name, SlotHandOver::kLongestWaitMs / 1000);
    } else if (loss == PluginGate::Loss::noAnswer) {
        std::snprintf(crashReport, sizeof crashReport,
                      "Slot %d: \"%s\" did not answer in %s and is switched off; its process "
                      "is ended",
                      slot, name, where[0] ? where : "time");
    } else if (loss == PluginGate::Loss::ended) {
        if (where[0])
            std::snprintf(crashReport, sizeof crashReport,
                          "Slot %d: \"%s\" ended its process in %s and is switched off", slot, name,
                          where);
        else
            std::snprintf(crashReport, sizeof crashReport,
                          "Slot %d: \"%s\" ended its process and is switched off", slot, name);
    } else {
        std::snprintf(crashReport, sizeof crashReport,
                      "Slot %d: \"%s\" crashed in %s and is switched off", slot, name, where);
    }
    std::snprintf(displayName, sizeof displayName, "%.240s (crashed)", name);
}

bool VstPlug::takeCrashReport(char* line) {
    keepCrashReport();
    if (!crashReport[0])
        return false;
    std::memcpy(line, crashReport, sizeof crashReport);
    crashReport[0] = 0;
    return true;
}
