// The one place the host calls a plug-in: every dispatcher, process, processReplacing,
// setParameter and getParameter call of a slot runs through its gate, and so does opening the
// plug-in's library. A call that faults marks the plug-in crashed, and the gate never calls it
// again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/vst2.h"
#include "platform/FaultGuard.h"

// The gate is the slot's whole contact with its plug-in. Two kinds exist: the plug-in in this
// process, called under the fault guard (InProcessGate), and the plug-in in a host program of
// its own, reached over shared memory (RemoteGate). Everything above the gate sees the same
// calls, the same effect record fields and the same crash record either way.
class PluginGate {
  public:
    // The entry point that faulted, for the log.
    enum class Call : std::uint8_t {
        none,
        dispatcher,
        process,
        processReplacing,
        setParameter,
        getParameter,
        ownThread, // a thread the plug-in started itself, in no call of the host's
    };
    // How the plug-in was lost: a processor fault in a call; a thread of this process stuck in
    // it; no answer from its host program in time; its host program ended.
    enum class Loss : std::uint8_t { fault, stuck, noAnswer, ended };

    // Why open found no plug-in; `detail` is the system's reason for a library that did not
    // load, or what went wrong with the host program.
    struct OpenFailure {
        enum class Kind : std::uint8_t { none, library, entryPoint, invalidEffect, hostProgram };
        Kind kind = Kind::none;
        std::string detail;
    };

    virtual ~PluginGate() = default;

    // UI thread, inside a load while no other thread can reach the slot's plug-in: loads the
    // library at `path` (UTF-8), finds its entry point ("main", else "Main", else
    // "VSTPluginMain") and calls it with `callback`. Returns the effect record the slot reads
    // the plug-in's fields from (for a plug-in in another process, a record of this process that
    // mirrors them), null with `failure` filled when there is none; the library is then let go.
    virtual AEffect* open(const char* path, audioMasterCallback callback, OpenFailure& failure) = 0;
    // UI thread, after the plug-in is closed (or given up): lets go of its library, except one
    // that was abandoned.
    virtual void release() = 0;
    // UI thread: the library is never unloaded (code that faulted or never returned).
    virtual void abandonLibrary() = 0;

    // UI thread, while no other thread can reach the slot's plug-in (inside a load or unload):
    // the gate calls `plugin` from now on, with faults caught by `guard` (none: unguarded).
    void attach(AEffect* plugin, FaultGuard* guard);
    // UI thread, under the same hand-over: the gate calls nothing any more.
    void detach();

    // Any thread; never blocks. The plug-in the gate calls (null when none), crashed or not.
    AEffect* plugin() const { return plugin_.load(std::memory_order_acquire); }
    // Any thread; never blocks. True from the fault on until the next attach.
    bool crashed() const { return crashed_.load(std::memory_order_acquire); }
    // Any thread; never blocks. A plug-in is attached, has not crashed and has a dispatcher.
    bool canDispatch() const;

    // Any thread. Each returns 0 (and calls nothing) without a usable plug-in or entry point.
    // On the audio path they allocate nothing and lock nothing; the in-process gate makes no
    // system call, the remote one one wake-up each way.
    virtual VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                               void* ptr = nullptr, float opt = 0.0f) = 0;
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 frames) = 0;
    virtual void process(float** inputs, float** outputs, VstInt32 frames) = 0;
    virtual void setParameter(VstInt32 index, float value) = 0;
    virtual float getParameter(VstInt32 index) = 0;
    // effEditGetRect, with the rectangle copied out inside the guarded call (it lies in the
    // plug-in's memory, where a broken plug-in may point anywhere). False, rect untouched,
    // when the plug-in names none or faults; a fault counts as one in effEditGetRect.
    virtual bool editorRect(ERect& rect) = 0;

    // UI thread (the slot's idle timer): whatever the gate has to do between calls: a remote
    // gate hands on what the plug-in told its host program (automation, display changes) and
    // notices a host program that ended. Nothing for the in-process gate.
    virtual void service() {}
    // UI thread: true once after the plug-in's own editor window was closed by the user where
    // the gate shows it (a host program's window).
    virtual bool takeEditorCloseRequest() { return false; }
    // True when the plug-in runs in a process of its own.
    virtual bool ownProcess() const { return false; }

    // Any thread, after crashed(): the entry point that faulted and, for the dispatcher, its
    // opcode, and how the plug-in was lost.
    Call faultedCall() const { return faultedCall_.load(std::memory_order_acquire); }
    VstInt32 faultedOpcode() const { return faultedOpcode_.load(std::memory_order_acquire); }
    Loss loss() const { return loss_.load(std::memory_order_acquire); }

    // UI thread: gives up a plug-in that a thread is stuck in (it has not returned): crashed
    // from now on, with faultedCall() none.
    virtual void abandon();

    // UI thread: true once for each crash, the first time it is asked.
    bool takeCrashNotice();

    // Any thread, from the process's last-chance fault filter (atomics only): a thread the
    // plug-in started itself faulted in its library, and was parked for good.
    void lostOnOwnThread() { recordFault(Call::ownThread, 0); }

  protected:
    // The failing thread, which may be the audio or MIDI thread: atomics only. The first loss
    // is the one that counts.
    void recordFault(Call call, VstInt32 opcode, Loss loss = Loss::fault);
    FaultGuard* guard() const { return guard_; }

  private:
    std::atomic<AEffect*> plugin_{nullptr};
    FaultGuard* guard_ = nullptr; // written with plugin_, before it is published
    std::atomic<bool> crashed_{false};
    std::atomic<Call> faultedCall_{Call::none};
    std::atomic<VstInt32> faultedOpcode_{0};
    std::atomic<Loss> loss_{Loss::fault};
    // Raised by the faulting thread, taken by the loop timer on the user-interface thread.
    std::atomic<bool> crashNotice_{false};
};

// The name of a dispatcher opcode ("effEditIdle"), or null for one the host never sends.
const char* dispatcherOpcodeName(VstInt32 opcode);
// "dispatcher", "process", "processReplacing", "setParameter", "getParameter".
const char* gateCallName(PluginGate::Call call);
