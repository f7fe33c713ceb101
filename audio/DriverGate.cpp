// The driver gate: each call run under the fault guard, the fault record and the notice for
// the user-interface thread, and the names of the calls.
#include "audio/DriverGate.h"

#include "platform/FaultGuard.h"

namespace {

// One driver call packed for the guard: the body calls the driver and keeps its answer.
template <typename Body> struct GuardedCall {
    IASIO* driver;
    Body* body;
    // Written only once the body has returned. After a fault it still holds what guarded() put
    // there.
    long result;
    // A static function taking void*, so the guard needs to know neither the driver nor the
    // lambda's type.
    static void run(void* context) {
        auto* call = static_cast<GuardedCall*>(context);
        call->result = (*call->body)(*call->driver);
    }
};

} // namespace

// driver_ is stored last: a thread that loads the new pointer through driver() also sees guard_
// and the cleared fault record.
void DriverGate::attach(IASIO* driver, FaultGuard& guard) {
    guard_ = &guard;
    faulted_.store(false);
    faultedCall_.store(Call::none);
    faultNotice_.store(false);
    driver_.store(driver);
}

// The pointer goes first, so the old driver is never reachable with its fault record already
// cleared. guard_ may stay, since guarded() returns before using it when the driver is null.
void DriverGate::detach() {
    driver_.store(nullptr);
    faulted_.store(false);
    faultedCall_.store(Call::none);
    faultNotice_.store(false);
}

bool DriverGate::takeFaultNotice() {
    // A plain load answers the usual case, no fault, without the write an exchange costs.
    if (!faultNotice_.load(std::memory_order_relaxed))
        return false;
    return faultNotice_.exchange(false);
}

// The faulting thread, which may be the driver's own: atomics only.
void DriverGate::recordFault(Call call) const {
    // The first fault is the one that counts.
    if (faulted_.exchange(true))
        return;
    // Stored before the notice is raised, so whoever takes the notice finds the call already
    // recorded.
    faultedCall_.store(call);
    faultNotice_.store(true);
}

// The context and the body live on this stack frame, and the result is read as soon as the guard
// returns.
template <typename Body> long DriverGate::guarded(Call call, Body body) const {
    // Loaded once, so the pointer tested for null is the one called.
    IASIO* d = driver();
    if (!d || faulted())
        return ASE_NotPresent;
    GuardedCall<Body> context{d, &body, ASE_NotPresent};
    if (guard_->run(&GuardedCall<Body>::run, &context))
        return context.result;
    recordFault(call);
    return ASE_NotPresent;
}

ASIOBool DriverGate::init(void* sysHandle) const {
    const ASIOBool result =
        guarded(Call::init, [sysHandle](IASIO& d) { return d.init(sysHandle); });
    // ASE_NotPresent is nonzero and would read as true in an ASIOBool, so a fault is turned into
    // ASIOFalse here.
    return faulted() ? ASIOFalse : result;
}

// The driver writes straight into the caller's variables; unless the answer is ASE_OK, their
// contents can't be relied on.
ASIOError DriverGate::getChannels(long* inputs, long* outputs) const {
    return guarded(Call::getChannels,
                   [inputs, outputs](IASIO& d) { return d.getChannels(inputs, outputs); });
}

ASIOError DriverGate::getSampleRate(ASIOSampleRate* rate) const {
    return guarded(Call::getSampleRate, [rate](IASIO& d) { return d.getSampleRate(rate); });
}

ASIOError DriverGate::getBufferSize(long* minimum, long* maximum, long* preferred,
                                    long* granularity) const {
    return guarded(Call::getBufferSize, [=](IASIO& d) {
        return d.getBufferSize(minimum, maximum, preferred, granularity);
    });
}

ASIOError DriverGate::getLatencies(long* inputLatency, long* outputLatency) const {
    return guarded(Call::getLatencies, [inputLatency, outputLatency](IASIO& d) {
        return d.getLatencies(inputLatency, outputLatency);
    });
}

// The caller sets channel and isInput in info beforehand; the driver fills in the rest.
ASIOError DriverGate::getChannelInfo(ASIOChannelInfo* info) const {
    return guarded(Call::getChannelInfo, [info](IASIO& d) { return d.getChannelInfo(info); });
}

// channels counts inputs and outputs together. The driver puts each channel's two half-buffers
// into infos, where the rack cycle picks one by half index.
ASIOError DriverGate::createBuffers(ASIOBufferInfo* infos, long channels, long frames,
                                    ASIOCallbacks* callbacks) const {
    return guarded(Call::createBuffers,
                   [=](IASIO& d) { return d.createBuffers(infos, channels, frames, callbacks); });
}

ASIOError DriverGate::start() const {
    return guarded(Call::start, [](IASIO& d) { return d.start(); });
}

// Once a driver has faulted this returns at once without reaching it.
ASIOError DriverGate::stop() const {
    return guarded(Call::stop, [](IASIO& d) { return d.stop(); });
}

ASIOError DriverGate::disposeBuffers() const {
    return guarded(Call::disposeBuffers, [](IASIO& d) { return d.disposeBuffers(); });
}

ASIOError DriverGate::controlPanel() const {
    return guarded(Call::controlPanel, [](IASIO& d) { return d.controlPanel(); });
}

// A driver without this feature also answers ASE_NotPresent, so only faulted() tells a fault
// apart.
ASIOError DriverGate::outputReady() const {
    return guarded(Call::outputReady, [](IASIO& d) { return d.outputReady(); });
}

// takeResync joins the two halves of the position: hi 1 and lo 0 make frame 4294967296. After any
// answer but ASE_OK it uses 0.
ASIOError DriverGate::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) const {
    return guarded(Call::getSamplePosition,
                   [position, stamp](IASIO& d) { return d.getSamplePosition(position, stamp); });
}

// There is no default label, so a compiler that checks enum switches can point out a new Call
// without a name.
const char* driverCallName(DriverGate::Call call) {
    switch (call) {
    case DriverGate::Call::init:
        return "init";
    case DriverGate::Call::getChannels:
        return "getChannels";
    case DriverGate::Call::getSampleRate:
        return "getSampleRate";
    case DriverGate::Call::getBufferSize:
        return "getBufferSize";
    case DriverGate::Call::getLatencies:
        return "getLatencies";
    case DriverGate::Call::getSamplePosition:
        return "getSamplePosition";
    case DriverGate::Call::getChannelInfo:
        return "getChannelInfo";
    case DriverGate::Call::createBuffers:
        return "createBuffers";
    case DriverGate::Call::start:
        return "start";
    case DriverGate::Call::stop:
        return "stop";
    case DriverGate::Call::disposeBuffers:
        return "disposeBuffers";
    case DriverGate::Call::outputReady:
        return "outputReady";
    case DriverGate::Call::controlPanel:
        return "controlPanel";
    case DriverGate::Call::none:
        break;
    }
    return "";
}
