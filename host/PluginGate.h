// The one place the host calls a plug-in: every dispatcher, process, processReplacing,
// setParameter and getParameter call of a slot runs through its gate, under the fault guard.
// A call that faults marks the plug-in crashed, and the gate never calls it again.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/vst2.h"
#include "platform/FaultGuard.h"

// The gate is the slot's whole contact with its plug-in: a plug-in hosted in another process
// would be reached through a gate with the same calls that forwards them there.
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
    };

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
    // On the audio path they allocate nothing, lock nothing and make no system call.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    void processReplacing(float** inputs, float** outputs, VstInt32 frames);
    void process(float** inputs, float** outputs, VstInt32 frames);
    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    // effEditGetRect, with the rectangle copied out inside the guarded call (it lies in the
    // plug-in's memory, where a broken plug-in may point anywhere). False, rect untouched,
    // when the plug-in names none or faults; a fault counts as one in effEditGetRect.
    bool editorRect(ERect& rect);

    // Any thread, after crashed(): the entry point that faulted and, for the dispatcher, its
    // opcode.
    Call faultedCall() const { return faultedCall_.load(std::memory_order_acquire); }
    VstInt32 faultedOpcode() const { return faultedOpcode_.load(std::memory_order_acquire); }

    // UI thread: gives up a plug-in that a thread is stuck in (it has not returned): crashed
    // from now on, with faultedCall() none.
    void abandon();

    // UI thread: true once for each crash, the first time it is asked.
    bool takeCrashNotice();

  private:
    template <typename Context> bool guarded(Context& context);
    bool guardedBlock(FaultGuard::Call call, AEffect* plugin, float** inputs, float** outputs,
                      VstInt32 frames);
    void recordFault(Call call, VstInt32 opcode);

    std::atomic<AEffect*> plugin_{nullptr};
    FaultGuard* guard_ = nullptr; // written with plugin_, before it is published
    std::atomic<bool> crashed_{false};
    std::atomic<Call> faultedCall_{Call::none};
    std::atomic<VstInt32> faultedOpcode_{0};
    // Raised by the faulting thread, taken by the loop timer on the user-interface thread.
    std::atomic<bool> crashNotice_{false};
};

// The name of a dispatcher opcode ("effEditIdle"), or null for one the host never sends.
const char* dispatcherOpcodeName(VstInt32 opcode);
// "dispatcher", "process", "processReplacing", "setParameter", "getParameter".
const char* gateCallName(PluginGate::Call call);
