// The one place the rack calls the open ASIO driver: every call runs under the fault guard, and
// a driver that faulted in one is never called again (the rack gives it up, see DriverControl).
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/asio.h"

class FaultGuard;

class DriverGate {
  public:
    // The driver call that faulted, for the log.
    enum class Call : std::uint8_t {
        none,
        init,
        getChannels,
        getSampleRate,
        getBufferSize,
        getLatencies,
        getChannelInfo,
        createBuffers,
        start,
        stop,
        disposeBuffers,
        outputReady,
        controlPanel,
        getSamplePosition,
    };

    // UI thread, while no buffer switch can reach the gate (no driver open, or audio stopped
    // and the switch left): the gate calls `driver` from now on, faults caught by `guard`.
    void attach(IASIO* driver, FaultGuard& guard);
    // UI thread, under the same hand-over: the gate calls nothing any more, and its fault record
    // is cleared.
    void detach();

    // Any thread; never blocks. The driver the gate calls (null when none), faulted or not.
    IASIO* driver() const { return driver_.load(std::memory_order_acquire); }
    explicit operator bool() const { return driver() != nullptr; }
    // Any thread; never blocks. True from a fault on until the gate is detached.
    bool faulted() const { return faulted_.load(std::memory_order_acquire); }
    // Any thread, after faulted(): the call that faulted.
    Call faultedCall() const { return faultedCall_.load(std::memory_order_acquire); }
    // UI thread: true once for each fault, the first time it is asked.
    bool takeFaultNotice();

    // UI thread. Each answers what the driver answered; without a usable driver, or when the
    // call faults, they call nothing more and answer ASE_NotPresent (init: ASIOFalse).
    ASIOBool init(void* sysHandle) const;
    ASIOError getChannels(long* inputs, long* outputs) const;
    ASIOError getSampleRate(ASIOSampleRate* rate) const;
    ASIOError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) const;
    ASIOError getLatencies(long* inputLatency, long* outputLatency) const;
    ASIOError getChannelInfo(ASIOChannelInfo* info) const;
    ASIOError createBuffers(ASIOBufferInfo* infos, long channels, long frames,
                            ASIOCallbacks* callbacks) const;
    ASIOError start() const;
    ASIOError stop() const;
    ASIOError disposeBuffers() const;
    ASIOError controlPanel() const;
    // Driver thread, inside the buffer switch: allocates nothing, locks nothing and makes no
    // system call (a fault only raises the notice the loop timer takes).
    ASIOError outputReady() const;
    // Driver thread, inside the buffer switch, as outputReady: the driver's position.
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) const;

  private:
    template <typename Body> long guarded(Call call, Body body) const;
    void recordFault(Call call) const;

    std::atomic<IASIO*> driver_{nullptr};
    FaultGuard* guard_ = nullptr; // written with driver_, before it is published
    // The fault record changes under calls that leave the gate's driver as it is.
    mutable std::atomic<bool> faulted_{false};
    mutable std::atomic<Call> faultedCall_{Call::none};
    // Raised by the faulting thread, taken by the user-interface thread.
    mutable std::atomic<bool> faultNotice_{false};
};

// "init", "getChannels", ... as the driver interface names the call.
const char* driverCallName(DriverGate::Call call);
