// The plug-in gate: each call packed with its arguments and run under the fault guard; the
// fault record and the crash notice for the user-interface thread; the names of the calls.
#include "host/PluginGate.h"

#include "platform/FaultGuard.h"

namespace {

// The guard's run takes one function and one pointer, so a call's arguments and its result travel
// together in a struct on the caller's stack; nothing is allocated. run writes result only after
// the plug-in has returned.
struct DispatchCall {
    AEffect* plugin;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
    VstIntPtr result;
    static void run(void* c) {
        auto* d = static_cast<DispatchCall*>(c);
        d->result = d->plugin->dispatcher(d->plugin, d->opcode, d->index, d->value, d->ptr, d->opt);
    }
};

// The block calls in the guard's four-argument shape, so the audio path packs nothing.
void replacingCall(void* plugin, void* inputs, void* outputs, std::intptr_t frames) {
    // The entry point is read from the plug-in again here without a null check;
    // PluginGate::processReplacing has made that check before handing this function over.
    auto* p = static_cast<AEffect*>(plugin);
    p->processReplacing(p, static_cast<float**>(inputs), static_cast<float**>(outputs),
                        static_cast<VstInt32>(frames));
}

// In VST 2 this older entry point adds to what the output buffers already hold, where
// processReplacing overwrites them, so the two are not interchangeable for a caller.
void accumulatingCall(void* plugin, void* inputs, void* outputs, std::intptr_t frames) {
    auto* p = static_cast<AEffect*>(plugin);
    p->process(p, static_cast<float**>(inputs), static_cast<float**>(outputs),
               static_cast<VstInt32>(frames));
}

struct SetParameterCall {
    AEffect* plugin;
    VstInt32 index;
    float value;
    static void run(void* c) {
        auto* s = static_cast<SetParameterCall*>(c);
        s->plugin->setParameter(s->plugin, s->index, s->value);
    }
};

// Works as DispatchCall does, with a float result that is read only when the guarded call came
// back without a fault.
struct GetParameterCall {
    AEffect* plugin;
    VstInt32 index;
    float result;
    static void run(void* c) {
        auto* g = static_cast<GetParameterCall*>(c);
        g->result = g->plugin->getParameter(g->plugin, g->index);
    }
};

// effEditGetRect and the read of the rectangle it points to, in one guarded step.
struct EditorRectCall {
    AEffect* plugin;
    ERect* out;
    bool named;
    static void run(void* c) {
        auto* e = static_cast<EditorRectCall*>(c);
        // Stays null when the plug-in ignores the opcode or writes no pointer; that case counts as
        // no rectangle, not as a fault.
        ERect* rect = nullptr;
        e->plugin->dispatcher(e->plugin, effEditGetRect, 0, 0, &rect, 0.0f);
        if (rect) {
            *e->out = *rect;
            // Set after the copy, so a fault while reading the plug-in's rectangle leaves it
            // false.
            e->named = true;
        }
    }
};

} // namespace

void PluginGate::attach(AEffect* plugin, FaultGuard* guard) {
    guard_ = guard;
    crashed_.store(false);
    faultedCall_.store(Call::none);
    faultedOpcode_.store(0);
    crashNotice_.store(false);
    // Stored last: guard_ is a plain pointer, and a thread that sees the new plug-in through the
    // acquire load in plugin() must also see its guard and the cleared crash record.
    plugin_.store(plugin);
}

void PluginGate::detach() {
    // The crash record and guard_ stay as they are, so crashed() and faultedCall() still answer
    // for the old plug-in until the next attach.
    plugin_.store(nullptr);
}

// Only a momentary answer: another thread may fault right afterwards, so dispatch checks the same
// conditions again for itself.
bool PluginGate::canDispatch() const {
    AEffect* p = plugin();
    return p && p->dispatcher && !crashed();
}

// Runs a packed call and tells whether it returned: false means the guard caught a fault, and the
// caller then records it. Without a guard the call runs directly and the answer is true whenever
// it comes back.
template <typename Context> inline bool PluginGate::guarded(Context& context) {
    if (!guard_) {
        Context::run(&context);
        return true;
    }
    return guard_->run(&Context::run, &context);
}

inline bool PluginGate::guardedBlock(FaultGuard::Call call, AEffect* plugin, float** inputs,
                                     float** outputs, VstInt32 frames) {
    if (!guard_) {
        call(plugin, inputs, outputs, frames);
        return true;
    }
    return guard_->runCall(call, plugin, inputs, outputs, frames);
}

// The faulting thread, which may be the audio or MIDI thread: atomics only.
void PluginGate::recordFault(Call call, VstInt32 opcode) {
    // The first fault is the one that counts; a later one (another thread already inside the
    // plug-in) changes nothing.
    if (crashed_.exchange(true))
        return;
    // Opcode and call are written before the notice goes up, so the thread that takes the notice
    // finds both in place.
    faultedOpcode_.store(opcode);
    faultedCall_.store(call);
    crashNotice_.store(true);
}

VstIntPtr PluginGate::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
    // Loaded once, so the checks and the call use the same plug-in even if plugin_ changes in
    // between.
    AEffect* p = plugin();
    if (!p || !p->dispatcher || crashed())
        return 0;
    DispatchCall call{p, opcode, index, value, ptr, opt, 0};
    if (!guarded(call)) {
        recordFault(Call::dispatcher, opcode);
        return 0;
    }
    return call.result;
}

void PluginGate::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    AEffect* p = plugin();
    // An early return leaves the output buffers as they were; the gate does not silence them.
    if (!p || !p->processReplacing || crashed())
        return;
    if (!guardedBlock(replacingCall, p, inputs, outputs, frames))
        recordFault(Call::processReplacing, 0);
}

void PluginGate::process(float** inputs, float** outputs, VstInt32 frames) {
    AEffect* p = plugin();
    if (!p || !p->process || crashed())
        return;
    if (!guardedBlock(accumulatingCall, p, inputs, outputs, frames))
        recordFault(Call::process, 0);
}

void PluginGate::setParameter(VstInt32 index, float value) {
    AEffect* p = plugin();
    if (!p || !p->setParameter || crashed())
        return;
    SetParameterCall call{p, index, value};
    if (!guarded(call))
        recordFault(Call::setParameter, 0);
}

float PluginGate::getParameter(VstInt32 index) {
    AEffect* p = plugin();
    if (!p || !p->getParameter || crashed())
        return 0.0f;
    // The value goes through the struct, so a fault yields 0.0f, the same as a missing entry
    // point.
    GetParameterCall call{p, index, 0.0f};
    if (!guarded(call)) {
        recordFault(Call::getParameter, 0);
        return 0.0f;
    }
    return call.result;
}

bool PluginGate::editorRect(ERect& rect) {
    AEffect* p = plugin();
    if (!p || !p->dispatcher || crashed())
        return false;
    // Filled instead of the caller's rectangle, so a fault halfway through the copy cannot leave
    // rect partly overwritten.
    ERect copy = {};
    EditorRectCall call{p, &copy, false};
    if (!guarded(call)) {
        recordFault(Call::dispatcher, effEditGetRect);
        return false;
    }
    if (call.named)
        rect = copy;
    return call.named;
}

void PluginGate::abandon() {
    // Shares the first-fault rule: if the plug-in has already faulted, that record stands.
    // Otherwise the crash notice is raised as for a fault. The stuck call itself is not
    // interrupted; only later calls are turned away.
    recordFault(Call::none, 0);
}

bool PluginGate::takeCrashNotice() {
    // A plain load answers the usual case without a write to the shared flag. The exchange below
    // then clears it and decides, so two takers could not both get true for one crash.
    if (!crashNotice_.load(std::memory_order_relaxed))
        return false;
    return crashNotice_.exchange(false);
}

const char* gateCallName(PluginGate::Call call) {
    switch (call) {
    case PluginGate::Call::dispatcher:
        return "dispatcher";
    case PluginGate::Call::process:
        return "process";
    case PluginGate::Call::processReplacing:
        return "processReplacing";
    case PluginGate::Call::setParameter:
        return "setParameter";
    case PluginGate::Call::getParameter:
        return "getParameter";
    case PluginGate::Call::none:
        break;
    }
    // Reached for none, as after abandon(): an empty text, not null, so the result can be printed
    // unchecked.
    return "";
}

const char* dispatcherOpcodeName(VstInt32 opcode) {
    struct Name {
        VstInt32 opcode;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {effOpen, "effOpen"},
        {effClose, "effClose"},
        {effSetProgram, "effSetProgram"},
        {effGetProgram, "effGetProgram"},
        {effSetProgramName, "effSetProgramName"},
        {effGetProgramName, "effGetProgramName"},
        {effGetParamLabel, "effGetParamLabel"},
        {effGetParamDisplay, "effGetParamDisplay"},
        {effGetParamName, "effGetParamName"},
        {effSetSampleRate, "effSetSampleRate"},
        {effSetBlockSize, "effSetBlockSize"},
        {effMainsChanged, "effMainsChanged"},
        {effEditGetRect, "effEditGetRect"},
        {effEditOpen, "effEditOpen"},
        {effEditClose, "effEditClose"},
        {effEditIdle, "effEditIdle"},
        {effIdentify, "effIdentify"},
        {effGetChunk, "effGetChunk"},
        {effSetChunk, "effSetChunk"},
        {effProcessEvents, "effProcessEvents"},
        {effGetPlugCategory, "effGetPlugCategory"},
        {effGetEffectName, "effGetEffectName"},
        {effGetVendorString, "effGetVendorString"},
        {effGetProductString, "effGetProductString"},
        {effGetVendorVersion, "effGetVendorVersion"},
        {effCanDo, "effCanDo"},
        {effGetVstVersion, "effGetVstVersion"},
        {effStartProcess, "effStartProcess"},
        {effStopProcess, "effStopProcess"},
    };
    // A linear search by value, so the order of the table does not matter. The names are string
    // literals and stay valid after the return; an opcode not in the table gives null, which the
    // caller has to handle.
    for (const Name& n : kNames)
        if (n.opcode == opcode)
            return n.name;
    return nullptr;
}
