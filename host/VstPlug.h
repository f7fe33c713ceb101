// The host object of one rack slot: loads one VST 2 plug-in library, answers its host callback,
// runs its audio and MIDI, serves its programs and parameters, and holds its editor state.
// Thread of each operation: see its comment (UI = user-interface thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/ChannelScratch.h"
#include "host/InProcessGate.h"
#include "host/LibraryWidth.h"
#include "host/MidiEventQueue.h"
#include "host/PluginGate.h"
#include "host/ProgramCapture.h"
#include "host/RackTime.h"
#include "host/SlotHandOver.h"
#include "host/vst2.h"
#include "platform/IdleTimers.h"
#include "platform/LoadedLibrary.h"
#include "platform/Threads.h"

class Services;
struct SlotWindows;

class ParameterView;
class PlugEditorWindow;

constexpr int kMaxBlockEvents = 512;
constexpr int kProgramNameBytes = 64;
// The caller's buffer of getParameterName, getParameterDisplay and getParameterLabel.
constexpr int kParameterTextBytes = 32;
constexpr int kPathBytes = 260;
// What a slot runs its plug-in at before audio has ever started.
constexpr VstInt32 kOpeningSampleRate = 44100;
constexpr VstInt32 kOpeningBlockSize = 1024;
constexpr int kCrashReportBytes = 400;
// The most channels a side and programs a plug-in may declare: far beyond any real one.
constexpr VstInt32 kMostPluginChannels = 1024;
constexpr VstInt32 kMostPluginPrograms = 65536;
// The most parameter values (programs x parameters) a preset or bank of a plug-in of values
// is made of: a hundred thousand parameters in each of 167 programs, beyond any real plug-in,
// and written in a second or two, not the hours (and gigabytes) of a declared 0x7FFFFFFF.
constexpr std::int64_t kMostStateValues = std::int64_t{1} << 24;

// `VstEvents` with room for the events of one block.
struct VstEventBlock {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[kMaxBlockEvents];
};

// The one host callback of all slots; finds its slot through findCallingSlot.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt);

// The short name of a plug-in from its library path: the last "\"-separated piece up to its
// first "."; empty pieces are skipped. Writes at most kPathBytes bytes including the NUL.
void deriveDisplayName(const char* path, char* name);

class VstPlug {
  public:
    // UI; the slot loads, guards, times and reports through `services`, and hands its editor
    // and plug-in menu requests to `windows` (a null part: the request does nothing); both
    // outlive the slot, and a part set in `windows` later is seen by it.
    VstPlug(const Services& services, const SlotWindows& windows);
    // UI; a slot without windows: its editor and plug-in menu requests do nothing.
    explicit VstPlug(const Services& services);
    virtual ~VstPlug();                       // UI
    virtual int loadPlugin(const char* path); // UI; nonzero when a plug-in is loaded
    // UI; waits (bounded) for a running block or MIDI message to leave; false when one did not.
    virtual bool unloadPlugin();
    virtual int openEditor(void* parentWindow); // UI
    virtual void closeEditor();                 // UI
    // UI, from inside a window procedure of the editor (its close box): the editor closes
    // once that procedure has returned.
    void requestEditorClose();
    // UI at audio start: the driver's rate and block size become the slot's, and the plug-in
    // is switched on at them.
    virtual void prepareAudio(VstInt32 sampleRate, VstInt32 blockSize);
    // Audio thread; allocates only for a block longer than the buffers, locks nothing.
    virtual void processBlock(float** inputs, float** outputs, VstInt32 frames);
    // Any thread; never waits. The editor's idle time belongs to the user-interface thread (the
    // one that made the slot): from any other thread, or while the slot is not ready, it does
    // nothing.
    virtual void editorIdle();
    virtual void resumeAudio();                                                   // UI
    virtual void suspendAudio();                                                  // UI
    virtual void parameterAutomated(VstInt32 index, float value);                 // any
    virtual VstInt32 getNumPrograms();                                            // UI
    virtual void setProgram(VstInt32 program);                                    // UI
    virtual VstInt32 getProgram();                                                // UI
    virtual void getProgramName(VstInt32 program, char* text);                    // UI
    virtual void setProgramName(VstInt32 program, char* text);                    // UI
    virtual void setChunk(unsigned char presetOrBank, VstInt32 size, void* data); // UI
    virtual VstInt32 getChunk(unsigned char presetOrBank, void** data);           // UI
    virtual VstInt32 getNumParams();                                              // any
    virtual float getParameter(VstInt32 index);                                   // any
    virtual void getParameterName(VstInt32 index, char* text);                    // UI
    virtual void getParameterDisplay(VstInt32 index, char* text);                 // UI
    virtual void getParameterLabel(VstInt32 index, char* text);                   // UI
    virtual void setParameter(VstInt32 index, float value);                       // UI or MIDI
    virtual void loadPreset(std::FILE* file);                                     // UI
    virtual void loadBank(std::FILE* file);                                       // UI
    virtual void savePreset(std::FILE* file);                                     // UI
    virtual void saveBank(std::FILE* file);                                       // UI
    virtual void reservedOperation();                                             // unused
    virtual void randomizeParameters();                                           // UI
    virtual int showPluginMenu();                                                 // UI
    // Any thread. On the thread running the slot's block: that block's record. On any other: a
    // copy, the calling thread's own, of the last whole block's record, kept until that thread
    // asks again.
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    // The thread about to run the slot's block (the cycle, each block): the rack's time record
    // the slot hands its plug-in from now on. Never allocates, locks or blocks.
    void followRackTime(const RackTime* time) { rackTime.store(time, std::memory_order_release); }
    // MIDI thread; never allocates, locks or blocks.
    virtual void midiMessage(unsigned char status, unsigned char data1, unsigned char data2,
                             VstInt32 deltaFrames);
    // MIDI thread; a learned control sets a parameter, under midiMessage's hand-over with a
    // load or unload. Never allocates, locks or blocks.
    void midiSetParameter(VstInt32 index, float value);

    // Any thread; never blocks. Whether a plug-in is published in the slot: the rack cycle
    // calls processBlock only then (without one, the block would leave the signal as it is).
    bool holdsPlugin() const { return effect.load(std::memory_order_acquire) != nullptr; }

    // UI, once the driver has stopped and no block runs: switches the plug-in off; a plug-in
    // loaded from now on stays off until the next audio start.
    void audioStopped();
    // UI (the idle timer): when the plug-in asked for its display to be refreshed, reads the
    // program names anew (as a load does, keeping the current program).
    void takeDisplayChange();
    // UI (the idle timer): switches on a plug-in in its own process that a block found off.
    void switchOnFromTimer();
    // UI: the cached name of the current program, asked again from the plug-in.
    void refreshCurrentProgramName();
    // UI: every cached program name asked again from the plug-in (after it took a bank chunk,
    // whose names only it knows), keeping the current program.
    void refreshProgramNames();
    // UI: every program's values and cached name, for a bank (ProgramCapture.cpp). With
    // `betweenBlocks` (audio runs) the values are taken on the audio thread between two of the
    // slot's blocks, one program per block, so that no block sounds another program; should
    // blocks stop arriving, the rest is taken here. Blocks until done. False for a chunk
    // plug-in (its bank comes whole from getChunk) or an empty slot.
    bool capturePrograms(CapturedPrograms& out, bool betweenBlocks);
    // Audio thread, at the end of processBlock: one program of a pending capture. Allocates
    // nothing, locks nothing, makes no system call (beyond what the plug-in does).
    void takeProgramBetweenBlocks();

    VstPlug(const VstPlug&) = delete;
    VstPlug& operator=(const VstPlug&) = delete;

    // Toggled by the slot panel, read by processBlock on the audio thread.
    std::atomic<bool> bypassed{false};
    bool pluginWasLoaded = false;
    char pluginPath[kPathBytes] = {};
    char displayName[kPathBytes] = {};
    bool editorOpen = false;
    VstInt32 pluginInputs = 0;
    VstInt32 pluginOutputs = 0;
    VstInt32 programCount = 0;
    // The cached program names, programCount of them (empty without a plug-in).
    std::vector<std::array<char, kProgramNameBytes>> programNames;
    // The open editor's parts (editorOpen, genericEditor, editorWindow, editorChild): owned
    // by the editor host's session for this slot and written by the host alone. genericEditor
    // is published by the UI thread; the MIDI thread reads it once per control change.
    std::atomic<ParameterView*> genericEditor{nullptr};
    PlugEditorWindow* editorWindow = nullptr;
    TimerId idleTimer = 0;
    VstInt32 slotIndex = 0;
    bool canReplace = false;
    bool usesChunks = false;
    VstInt32 pluginId = 0;
    // The plug-in's own `version`, written as fxVersion into its preset and bank files.
    VstInt32 pluginVersion = 0;
    // The in-process plug-in's library; released by its unload, abandoned (kept loaded) once
    // it crashed.
    const LoadedLibrary& library() const { return localGate_.library(); }
    // Published last by a load and cleared first by an unload.
    std::atomic<AEffect*> effect{nullptr};
    AEffect* closingEffect = nullptr;
    // channelCount buffers of currentBlockSize floats a side, and the pointer arrays the
    // plug-in is handed (views into them and, for the first two channels, the chain's).
    ChannelScratch inputScratch;
    ChannelScratch outputScratch;
    void* editorChild = nullptr; // HWND
    MidiEventQueue eventQueue;
    VstInt32 channelCount = 0;
    VstInt32 currentBlockSize = 0;
    // The record of the block under way, the audio thread's own: the rack's (rackTime), or
    // without a rack the slot's own frames since Start.
    VstTimeInfo timeInfo = {};
    // The rack whose time the slot follows, set by the cycle; null for a slot run outside one.
    std::atomic<const RackTime*> rackTime{nullptr};
    VstEventBlock eventBlock = {};
    // The records of the current block, pointed to by eventBlock.
    VstMidiEvent blockEvents[kMaxBlockEvents] = {};
    // Audio thread only: the frames a bypassed plug-in whose notes were ended still runs
    // unheard, so that its release plays out (see runUnheard).
    VstInt32 unheardFrames = 0;
    // The slot between the user-interface thread (load, unload) and the audio and MIDI threads.
    SlotHandOver handOver;
    // Every call into the plug-in goes through here: the in-process gate, or the remote one
    // while the plug-in runs in a host program of its own. A load chooses (UI thread, inside
    // its hand-over); both gates live as long as the slot, so a reader on any thread always
    // finds a live one.
    PluginGate& gate() const { return *gate_.load(std::memory_order_acquire); }
    // UI thread: where the next load puts its plug-in, true for a host program of its own.
    bool ownProcess = false;
    // Counts the changes a user makes to the plug-in's state through the slot (a program
    // chosen, a parameter moved, a chunk handed over, the plug-in's own editor moved a control
    // or was closed), so that its keeper knows when to take it again. Any thread.
    std::atomic<std::uint32_t> stateChanges{0};
    // UI thread: the width of the plug-in in the slot when it runs in the host program of the
    // other width (a 32-bit plug-in in Zarn64), whatever ownProcess says; else unknown.
    LibraryWidth bridgedWidth() const {
        return effect.load() && bridgedProgram_ ? bridgedWidth_ : LibraryWidth::unknown;
    }
    // MIDI learn from the plug-in's own editor: armed on the UI thread; parameterAutomated
    // (any thread) stores the next parameter the plug-in reports and disarms it.
    std::atomic<bool> learningAutomation{false};
    std::atomic<VstInt32> automatedParameter{-1};
    // A generic editor row asked to learn (or forget) a MIDI control for its parameter; the
    // rack's 40 ms timer takes it. -1 for none. UI thread only.
    VstInt32 learnRequest = -1;
    VstInt32 forgetRequest = -1;
    // Messages midiMessage dropped because the slot was loading or empty (MIDI thread counts).
    std::atomic<std::uint32_t> refusedMessages{0};
    // Blocks a plug-in in its own process was found switched off in, passed through (the audio
    // thread counts; the slot's timer switches it on).
    std::atomic<std::uint32_t> offBlocks{0};
    // The capture hand-over (kCaptureIdle ...): the UI thread fills captureTarget and
    // captureNext, then stores kCaptureRequested (release); the audio thread takes one program
    // from Requested to Taking and back (or to Done, release); the UI thread reads the values
    // after acquiring Done, or takes a Requested capture back to Idle to finish it itself.
    std::atomic<int> captureState{0};
    CapturedPrograms* captureTarget = nullptr;
    std::atomic<VstInt32> captureNext{0};

    // The rate and block size the slot runs its plug-in at: the opening ones until audio first
    // starts, then the driver's (prepareAudio), so that a plug-in loaded while audio runs gets
    // the running ones. Written on the UI thread; the host callback reads them on any thread.
    std::atomic<VstInt32> slotSampleRate{kOpeningSampleRate};
    std::atomic<VstInt32> slotBlockSize{kOpeningBlockSize};
    // Audio runs for this slot: set by prepareAudio, cleared by audioStopped. UI thread only.
    bool audioStarted = false;
    // The last effMainsChanged value the plug-in was sent: effMainsChanged 0 goes only to a
    // plug-in that is on, 1 only to one that is off. Written by the UI thread while no block
    // runs, or by the audio thread switching on an in-process plug-in that was found off, or by
    // the slot's timer switching on one in its own process (see runBlock).
    std::atomic<bool> pluginOn{false};
    // Set by the host callback (any thread) when the plug-in asks for its display to be
    // refreshed; taken on the UI thread by takeDisplayChange.
    std::atomic<bool> displayChanged{false};
    // Counts the times the program-name cache was read anew, so that the slot panel knows when
    // to refill its list. UI thread only.
    std::uint32_t programNamesVersion = 0;
    // The plug-in this slot opened, from the return of its entry until its unload has closed
    // it: the host callback knows its slot by it (see findCallingSlot).
    std::atomic<AEffect*> ownEffect{nullptr};
    // The threads inside a call of this slot into its plug-in, one per role, 0 when none
    // (ThreadMark): how the host callback finds the slot of an effect it does not know.
    std::atomic<std::uintptr_t> audioThread{0};
    std::atomic<std::uintptr_t> midiThread{0};
    std::atomic<std::uintptr_t> uiThread{0};
    // The thread that made the slot: the user-interface thread, where editors are idled.
    const std::uintptr_t windowThread = currentThreadId();

    // Any thread: the plug-in faulted (or was given up as stuck) and is never called again;
    // the slot passes its signal through until another plug-in is loaded.
    bool crashed() const { return gate().crashed(); }
    // UI thread (the loop timer): copies the log line of a crash not reported yet into `line`
    // (kCrashReportBytes) and forgets it; false when there is none.
    bool takeCrashReport(char* line);
    // UI thread: a thread is stuck inside this slot's plug-in (it has not returned). The slot
    // gives it up: it is never called again and reports itself crashed.
    void giveUpStuckPlugin();

    // The services and the window parts the slot was made with.
    const Services& platform() const { return services_; }
    const SlotWindows& windows() const { return windows_; }

  private:
    const Services& services_;
    const SlotWindows& windows_;
    InProcessGate localGate_;
    std::unique_ptr<PluginGate> remoteGate_;
    std::atomic<PluginGate*> gate_;
    // UI thread: the host program of the other width the last load chose, or null.
    const char* bridgedProgram_ = nullptr;
    LibraryWidth bridgedWidth_ = LibraryWidth::unknown;
    // UI thread, inside a load: the gate this load's plug-in is reached through.
    PluginGate& chooseGate();
    struct LoadRequest;
    static void runLoadSteps(void* request);
    void loadSteps(const char* path);
    void closeAndRelease();
    void releaseProgramNames();
    void releaseScratch();
    void runBlock(float** inputs, float** outputs, VstInt32 frames);
    void runPieces(float** inputs, float** outputs, VstInt32 frames);
    void runHeard(float** inputs, float** outputs, VstInt32 frames);
    void endNotesWhileBypassed();
    void runUnheard(float** inputs, VstInt32 frames);
    void prepareBuffers(VstInt32 sampleRate, VstInt32 blockSize);
    void switchOn();
    void switchOff();
    void readProgramNames();
    // UI thread: the cache entry of a program (kProgramNameBytes), null when out of range.
    char* cachedProgramName(VstInt32 program);
    void keepCrashReport();
    bool refuseCounts(AEffect* plugin);

    // UI thread: the line of the latest crash, kept until the loop timer takes it (a load may
    // attach the next plug-in to the gate before that).
    char crashReport[kCrashReportBytes] = {};
};
