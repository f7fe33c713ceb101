// The plug-in gate's common part: the fault record and the crash notice for the
// user-interface thread, and the names of the calls.
#include "host/PluginGate.h"

void PluginGate::attach(AEffect* plugin, FaultGuard* guard) {
    guard_ = guard;
    crashed_.store(false);
    faultedCall_.store(Call::none);
    faultedOpcode_.store(0);
    loss_.store(Loss::fault);
    crashNotice_.store(false);
    // Stored last: a thread that reads the new pointer through plugin() then also sees the plain,
    // non-atomic guard_ and the cleared crash record, not those of the previous plug-in.
    plugin_.store(plugin);
}

// Clears the pointer alone, which is enough to make canDispatch() false; the crash record stays
// readable until the next attach.
void PluginGate::detach() {
    plugin_.store(nullptr);
}

bool PluginGate::canDispatch() const {
    // One load into a local, so the null test and the dispatcher read concern the same plug-in
    // even if plugin_ changes in between.
    AEffect* p = plugin();
    return p && p->dispatcher && !crashed();
}

void PluginGate::recordFault(Call call, VstInt32 opcode, Loss loss) {
    // The first fault is the one that counts; a later one (another thread already inside the
    // plug-in) changes nothing.
    if (crashed_.exchange(true))
        return;
    faultedOpcode_.store(opcode);
    faultedCall_.store(call);
    loss_.store(loss);
    // Raised after the details, so whoever takes the notice finds the call, opcode and loss of
    // this crash already in place.
    crashNotice_.store(true);
}

// After an earlier fault this changes nothing: a plug-in that faulted in effEditIdle keeps
// dispatcher, effEditIdle and Loss::fault, and no second notice is raised.
void PluginGate::abandon() {
    recordFault(Call::none, 0, Loss::stuck);
}

bool PluginGate::takeCrashNotice() {
    // A plain read keeps the usual no-crash poll cheap; relaxed is enough because the exchange
    // below does the ordering and clears the flag, so one crash yields one true.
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
    case PluginGate::Call::ownThread:
        return "a thread of its own";
    case PluginGate::Call::none:
        break;
    }
    // Reached for none, so the result is never null, unlike that of dispatcherOpcodeName.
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
    for (const Name& n : kNames)
        if (n.opcode == opcode)
            return n.name;
    // An opcode outside the table has no name, so callers must test for null before printing.
    return nullptr;
}
