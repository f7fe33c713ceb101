// The virtual ASIO driver object: an IASIO whose channels, formats, rate, buffer sizes and
// failures come from its configuration, with a real-time clock thread that calls the host's
// bufferSwitch once per block. IASIO methods: the host's user-interface thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/asio.h"
#include "drivers/virtual/DriverConfig.h"
#include "drivers/virtual/InputSignal.h"
#include "drivers/virtual/OutputRecorder.h"

namespace zva {

class VirtualAsio final : public IASIO {
  public:
    VirtualAsio();
    ~VirtualAsio();
    VirtualAsio(const VirtualAsio&) = delete;
    VirtualAsio& operator=(const VirtualAsio&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    long getDriverVersion() override;
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override;
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override;
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                            long* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, long* numSources) override;
    ASIOError setClockSource(long reference) override;
    // Any thread; reads two atomics.
    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(long selector, void* opt) override;
    // Host's clock-thread callback; no allocation, no lock.
    ASIOError outputReady() override;

  private:
    struct Channel {
        bool isInput;
        long number;
        unsigned char* halves[2];
    };

    static DWORD WINAPI clockMain(void* self);
    static DWORD WINAPI rateReportMain(void* self);
    void runClock();
    void runBlock(long half);
    void fail(const char* text);
    // Writes through a wild pointer when the configuration names this call.
    void faultIf(const char* call) const;
    static DWORD WINAPI afterStopMain(void* self);
    static DWORD WINAPI messengerMain(void* self);
    void runMessenger(bool afterReset);
    // Sends each selector the host says it supports (messenger thread).
    void sendMessages(const std::vector<long>& selectors);

    std::atomic<ULONG> references_{1};
    DriverConfig config_;
    char errorText_[124] = {};

    // Buffers and callbacks: from createBuffers to disposeBuffers.
    bool buffersCreated_ = false;
    long blockFrames_ = 0;
    std::vector<unsigned char> bufferMemory_;
    std::vector<Channel> channels_;
    ASIOCallbacks callbacks_ = {};
    InputSignal input_;
    std::vector<double> scratch_;     // one block per channel
    std::vector<double*> recordRows_; // per output channel, into scratch_ or null
    OutputRecorder recorder_;

    // Clock thread: from start to stop.
    HANDLE clock_ = nullptr;
    HANDLE rateReport_ = nullptr;
    // The messenger thread of the configured asioMessage calls: from start to stop.
    HANDLE messenger_ = nullptr;
    bool messengerAfterReset_ = false; // this start follows a reset the driver asked for
    // Set once the host answered a reset request of this object's; when the object then goes
    // (the host's reset releases it), the next start of a driver object counts as after a reset.
    std::atomic<bool> resetAsked_{false};
    // Frames the latencies-changed messages sent so far have added to the output latency.
    std::atomic<long> latencyAdded_{0};
    // The call after stop (CallAfterStop): its thread, until it has returned, and the buffer
    // switch it calls, taken before the thread starts.
    HANDLE afterStop_ = nullptr;
    void (*afterStopSwitch_)(long, ASIOBool) = nullptr;
    HANDLE stopEvent_ = nullptr;
    std::atomic<bool> stopRequested_{false};
    // Set from start to stop, for getSamplePosition on other threads.
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> samplePosition_{0};
    std::atomic<std::uint64_t> blockTimeNs_{0};
    std::atomic<long> outputReadyCalls_{0};
};

// Module lifetime, for DllCanUnloadNow: objects alive and class-factory locks.
extern std::atomic<long> liveObjects;
extern std::atomic<long> serverLocks;
extern HINSTANCE moduleInstance;

} // namespace zva
