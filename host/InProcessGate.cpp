// The in-process gate: the plug-in's library opened in this process, and each call packed with
// its arguments and run under the fault guard.
#include "host/InProcessGate.h"

#include "host/PluginImages.h"
#include "platform/DynamicLibraries.h"
#include "platform/FaultGuard.h"

namespace {

// The guard runs a function that takes a single pointer, so the arguments go in and the result
// comes out through one record on the caller's stack. result keeps its initial 0 until the
// dispatcher returns, and dispatch reads it only when the guarded run succeeded.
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
    // frames travels as a pointer-sized integer to fit the guard's shape and is narrowed back
    // here; it started as a VstInt32, so nothing is lost.
    auto* p = static_cast<AEffect*>(plugin);
    p->processReplacing(p, static_cast<float**>(inputs), static_cast<float**>(outputs),
                        static_cast<VstInt32>(frames));
}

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
    // Stays false when the plug-in answers without pointing rect anywhere.
    bool named;
    static void run(void* c) {
        auto* e = static_cast<EditorRectCall*>(c);
        ERect* rect = nullptr;
        e->plugin->dispatcher(e->plugin, effEditGetRect, 0, 0, &rect, 0.0f);
        // The pointer comes from the plug-in, so reading through it can fault just as the call
        // can.
        if (rect) {
            *e->out = *rect;
            // Set after the copy, so true means that the whole rectangle arrived.
            e->named = true;
        }
    }
};

} // namespace

// The body runs before library_ is destroyed, so the address range is withdrawn while the library
// is still in place.
InProcessGate::~InProcessGate() {
    pluginImages().remove(this);
}

void InProcessGate::release() {
    // Range first, library second: once unloaded, its addresses may be reused by something else
    // and must no longer lead to this gate.
    pluginImages().remove(this);
    library_.reset();
}

// Unlike release, keeps the range listed but without an owner, because the code stays loaded at
// those addresses.
void InProcessGate::abandonLibrary() {
    pluginImages().orphan(this);
    library_.abandon();
}

// Lets go of any earlier library, then loads, lists the range, finds the entry point and calls it.
// On failure it returns null with failure.kind set; detail is filled only when the library did not
// load.
AEffect* InProcessGate::open(const char* path, audioMasterCallback callback, OpenFailure& failure) {
    release();
    library_.load(libraries_, path);
    // Known before the entry point runs: a plug-in may start its threads there.
    std::uintptr_t begin = 0, end = 0;
    // A library whose range cannot be found is still opened, just not listed.
    if (library_ && libraries_.imageRange(library_.handle(), begin, end))
        pluginImages().add(this, begin, end);
    if (!library_) {
        failure.kind = OpenFailure::Kind::library;
        failure.detail = libraries_.loadFailure(path);
        return nullptr;
    }
    // "VSTPluginMain" is the current name; many plug-ins export only it, most beside "main".
    VstPluginEntry entryPoint = nullptr;
    // The first name found wins: a library exporting both "main" and "VSTPluginMain" is entered
    // through "main".
    for (const char* name : {"main", "Main", "VSTPluginMain"})
        if (!entryPoint)
            entryPoint = reinterpret_cast<VstPluginEntry>(library_.findExport(name));
    if (!entryPoint) {
        failure.kind = OpenFailure::Kind::entryPoint;
        release();
        return nullptr;
    }
    AEffect* plugin = entryPoint(callback);
    if (!plugin || !plugin->dispatcher) {
        failure.kind = OpenFailure::Kind::invalidEffect;
        release();
        return nullptr;
    }
    return plugin;
}

// False means the guard reported a fault, which the caller then records. With no guard set the
// call runs directly and counts as successful.
template <typename Context> inline bool InProcessGate::guarded(Context& context) {
    if (!guard()) {
        Context::run(&context);
        return true;
    }
    return guard()->run(&Context::run, &context);
}

inline bool InProcessGate::guardedBlock(FaultGuard::Call call, AEffect* plugin, float** inputs,
                                        float** outputs, VstInt32 frames) {
    if (!guard()) {
        call(plugin, inputs, outputs, frames);
        return true;
    }
    return guard()->runCall(call, plugin, inputs, outputs, frames);
}

// 0 can be the plug-in's own answer, but also means no plug-in, one already crashed, or a fault in
// this very call.
VstIntPtr InProcessGate::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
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

// When the call is skipped, outputs is left as the caller passed it.
void InProcessGate::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    AEffect* p = plugin();
    if (!p || !p->processReplacing || crashed())
        return;
    if (!guardedBlock(replacingCall, p, inputs, outputs, frames))
        recordFault(Call::processReplacing, 0);
}

void InProcessGate::process(float** inputs, float** outputs, VstInt32 frames) {
    AEffect* p = plugin();
    if (!p || !p->process || crashed())
        return;
    if (!guardedBlock(accumulatingCall, p, inputs, outputs, frames))
        recordFault(Call::process, 0);
}

void InProcessGate::setParameter(VstInt32 index, float value) {
    AEffect* p = plugin();
    if (!p || !p->setParameter || crashed())
        return;
    SetParameterCall call{p, index, value};
    if (!guarded(call))
        recordFault(Call::setParameter, 0);
}

float InProcessGate::getParameter(VstInt32 index) {
    AEffect* p = plugin();
    if (!p || !p->getParameter || crashed())
        return 0.0f;
    GetParameterCall call{p, index, 0.0f};
    if (!guarded(call)) {
        recordFault(Call::getParameter, 0);
        return 0.0f;
    }
    return call.result;
}

// The plug-in's rectangle lands in a local copy first, so rect changes only when true is returned,
// even if a fault interrupts the copying.
bool InProcessGate::editorRect(ERect& rect) {
    AEffect* p = plugin();
    if (!p || !p->dispatcher || crashed())
        return false;
    ERect copy = {};
    EditorRectCall call{p, &copy, false};
    if (!guarded(call)) {
        // Recorded as a dispatcher fault with its opcode, as dispatch would record it.
        recordFault(Call::dispatcher, effEditGetRect);
        return false;
    }
    if (call.named)
        rect = copy;
    return call.named;
}
