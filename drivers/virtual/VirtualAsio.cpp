// The virtual ASIO driver object: channels, formats, rate, buffer sizes and failures from its
// configuration, and a real-time clock thread that calls the host's bufferSwitch once per block.
#include "drivers/virtual/VirtualAsio.h"

#include <mmsystem.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/virtual/DriverIds.h"
#include "drivers/virtual/SampleFormat.h"

namespace zva {

// Raised by the constructor and lowered at the end of the destructor, so it counts the driver
// objects that exist.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
// DllRegisterServer asks for the file path of this module, so it must be set before registration
// runs.
HINSTANCE moduleInstance = nullptr;

namespace {

constexpr long kDriverVersion = 1;
// A stall longer than this many blocks (debugger, overloaded machine) is not made up in a
// burst of callbacks: the schedule starts again from the present.
constexpr double kResyncBlocks = 8.0;
// Half-buffers and scratch blocks together: far beyond any real set-up, well inside a 32-bit
// address space.
constexpr std::uint64_t kMaxBufferBytes = 512u << 20;

std::uint64_t nowTicks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<std::uint64_t>(t.QuadPart);
}

std::uint64_t tickRate() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
}

// A driver object released after the host answered its reset request: the next start, of
// the object the host's reset made, is the one "after a reset".
std::atomic<bool> hostResetPending{false};

// ASIO passes 64-bit counts as two 32-bit halves: 0x100000005 becomes hi 1 and lo 5.
void split(std::uint64_t value, unsigned long& hi, unsigned long& lo) {
    hi = static_cast<unsigned long>(value >> 32);
    lo = static_cast<unsigned long>(value & 0xFFFFFFFFu);
}

} // namespace

// The configuration is read once per object; a registry change takes effect with the next object,
// not on a running one.
VirtualAsio::VirtualAsio() : config_(readDriverConfig()) {
    ++liveObjects;
}

VirtualAsio::~VirtualAsio() {
    stop();
    if (resetAsked_.load())
        hostResetPending.store(true);
    if (buffersCreated_)
        disposeBuffers();
    if (afterStop_ != nullptr) {
        WaitForSingleObject(afterStop_, INFINITE);
        CloseHandle(afterStop_);
    }
    --liveObjects;
}

HRESULT STDMETHODCALLTYPE VirtualAsio::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // The class id doubles as the interface id of IASIO.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kClassId)) {
        *object = static_cast<IASIO*>(this);
        // The returned pointer carries a reference of its own, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE VirtualAsio::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE VirtualAsio::Release() {
    // Kept in a local because the member must not be read once the object has been deleted.
    const ULONG left = --references_;
    // deliberate: a COM object owns itself through its references; the last one frees it.
    if (left == 0)
        faultIf("Release");
    if (left == 0)
        delete this;
    return left;
}

// Called near the top of the calls that can be made to crash. The name is compared without regard
// to case, so faultIn may be written in any capitalisation.
void VirtualAsio::faultIf(const char* call) const {
    // An address nothing is mapped at, written through volatile so the store stays.
    if (lstrcmpiA(config_.faultIn.c_str(), call) == 0)
        *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0xFFFFFFF0u)) = 1;
}

// Keeps only the latest message, cut to the size of errorText_. The text goes through "%s" so that
// a percent sign in it is not taken as a format.
void VirtualAsio::fail(const char* text) {
    std::snprintf(errorText_, sizeof errorText_, "%s", text);
}

// The argument is ignored and there is nothing left to open: the constructor has already read the
// configuration.
ASIOBool VirtualAsio::init(void*) {
    faultIf("init");
    return ASIOTrue;
}

void VirtualAsio::getDriverName(char* name) {
    if (name != nullptr)
        std::snprintf(name, 32, "%s", kDriverName);
}

long VirtualAsio::getDriverVersion() {
    return kDriverVersion;
}

void VirtualAsio::getErrorMessage(char* string) {
    if (string != nullptr)
        std::snprintf(string, 124, "%s", errorText_);
}

ASIOError VirtualAsio::getChannels(long* numInputChannels, long* numOutputChannels) {
    faultIf("getChannels");
    // A configured refusal leaves the caller's variables untouched and sets the text that
    // getErrorMessage returns.
    if (config_.failGetChannels) {
        fail("getChannels refused (FailGetChannels)");
        return ASE_NotPresent;
    }
    if (numInputChannels != nullptr)
        *numInputChannels = config_.inputChannels;
    if (numOutputChannels != nullptr)
        *numOutputChannels = config_.outputChannels;
    return ASE_OK;
}

ASIOError VirtualAsio::getLatencies(long* inputLatency, long* outputLatency) {
    const long block = buffersCreated_ ? blockFrames_ : config_.preferredBufferSize;
    if (inputLatency != nullptr)
        *inputLatency = block;
    if (outputLatency != nullptr)
        *outputLatency = block + latencyAdded_.load();
    return ASE_OK;
}

ASIOError VirtualAsio::getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                     long* granularity) {
    faultIf("getBufferSize");
    if (config_.failGetBufferSize) {
        fail("getBufferSize refused (FailGetBufferSize)");
        return ASE_NotPresent;
    }
    if (minSize != nullptr)
        *minSize = config_.minBufferSize;
    if (maxSize != nullptr)
        *maxSize = config_.maxBufferSize;
    if (preferredSize != nullptr)
        *preferredSize = config_.preferredBufferSize;
    if (granularity != nullptr)
        *granularity = config_.granularity;
    return ASE_OK;
}

ASIOError VirtualAsio::canSampleRate(ASIOSampleRate sampleRate) {
    // Exactly one rate is accepted. With a reported rate of 0 that is 44100, the rate the clock
    // then runs at.
    return sampleRate == config_.clockRate() ? ASE_OK : ASE_NoClock;
}

ASIOError VirtualAsio::getSampleRate(ASIOSampleRate* sampleRate) {
    // Returns the configured rate, not the clock's: a rate of 0 is still written to the caller and
    // comes with ASE_NoClock, while blocks keep coming at 44100 Hz.
    faultIf("getSampleRate");
    if (sampleRate == nullptr)
        return ASE_InvalidParameter;
    *sampleRate = config_.sampleRate;
    return config_.sampleRate > 0.0 ? ASE_OK : ASE_NoClock;
}

ASIOError VirtualAsio::setSampleRate(ASIOSampleRate sampleRate) {
    // Zero asks for external sync, which the internal clock stands in for.
    return sampleRate == 0.0 || sampleRate == config_.clockRate() ? ASE_OK : ASE_NoClock;
}

ASIOError VirtualAsio::getClockSources(ASIOClockSource* clocks, long* numSources) {
    if (numSources == nullptr)
        return ASE_InvalidParameter;
    // numSources is the array's capacity on entry and the number of sources on return. One entry
    // at most is filled, and its index stays 0 from the memset.
    if (clocks != nullptr && *numSources >= 1) {
        std::memset(clocks, 0, sizeof *clocks);
        clocks->associatedChannel = -1;
        clocks->associatedGroup = -1;
        clocks->isCurrentSource = ASIOTrue;
        std::snprintf(clocks->name, sizeof clocks->name, "Internal");
    }
    *numSources = 1;
    return ASE_OK;
}

ASIOError VirtualAsio::setClockSource(long reference) {
    // Reference 0 is the index getClockSources gives its single entry.
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

// The position grows only after a block is finished, so during the callback of the fourth
// 512-frame block it reads 1536. The time stamp was taken just before that callback.
ASIOError VirtualAsio::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (!running_.load())
        return ASE_SPNotAdvancing;
    if (sPos != nullptr)
        split(samplePosition_.load(), sPos->hi, sPos->lo);
    if (tStamp != nullptr)
        split(blockTimeNs_.load(), tStamp->hi, tStamp->lo);
    return ASE_OK;
}

ASIOError VirtualAsio::getChannelInfo(ASIOChannelInfo* info) {
    faultIf("getChannelInfo");
    if (info == nullptr)
        return ASE_InvalidParameter;
    const long count = info->isInput ? config_.inputChannels : config_.outputChannels;
    if (info->channel < 0 || info->channel >= count)
        return ASE_InvalidParameter;
    // Active means the host holds a buffer for the channel. channels_ is empty outside
    // createBuffers and disposeBuffers, so every channel is then inactive.
    info->isActive = ASIOFalse;
    for (const Channel& c : channels_)
        if ((c.isInput != 0) == (info->isInput != 0) && c.number == info->channel)
            info->isActive = ASIOTrue;
    info->channelGroup = 0;
    info->type = info->isInput ? config_.inputType : config_.outputType;
    // Names count from one: input channel 0 is "Virtual In 1".
    std::snprintf(info->name, sizeof info->name, "Virtual %s %ld", info->isInput ? "In" : "Out",
                  info->channel + 1);
    return ASE_OK;
}

// Works in two passes. The first checks every entry and adds up the memory without changing
// anything, so a refused call leaves the host's array and the driver's state as they were. The
// second hands out the pointers.
ASIOError VirtualAsio::createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                     ASIOCallbacks* callbacks) {
    faultIf("createBuffers");
    if (config_.failCreateBuffers) {
        fail("createBuffers refused (FailCreateBuffers)");
        return ASE_NoMemory;
    }
    if (buffersCreated_) {
        fail("createBuffers called twice");
        return ASE_InvalidMode;
    }
    if (bufferInfos == nullptr || numChannels <= 0 || bufferSize <= 0 || callbacks == nullptr ||
        callbacks->bufferSwitch == nullptr) {
        fail("createBuffers: invalid parameter");
        return ASE_InvalidParameter;
    }
    // As a card's driver does: only the sizes getBufferSize offers.
    if (bufferSize < config_.minBufferSize || bufferSize > config_.maxBufferSize) {
        fail("createBuffers: buffer size outside the minimum and maximum");
        return ASE_InvalidMode;
    }
    // Counted in 64 bits: a size that does not fit the address space is refused, never
    // wrapped into a small block the clock would then write past.
    std::uint64_t bytes = 0;
    for (long i = 0; i < numChannels; ++i) {
        const ASIOBufferInfo& b = bufferInfos[i];
        const long count = b.isInput ? config_.inputChannels : config_.outputChannels;
        if (b.channelNum < 0 || b.channelNum >= count) {
            fail("createBuffers: no such channel");
            return ASE_InvalidParameter;
        }
        // Two halves per channel: 512 frames of a 4-byte type take 4096 bytes, so 16 such channels
        // take 65536.
        bytes += 2u * static_cast<std::uint64_t>(bufferSize) *
                 static_cast<std::uint64_t>(
                     sampleBytes(b.isInput ? config_.inputType : config_.outputType));
    }
    // One row of doubles for rendering inputs and one for each output channel: with 8 outputs and
    // 512 frames, 9 x 512 x 8 = 36864 bytes.
    const std::uint64_t scratchBytes = (1u + static_cast<std::uint64_t>(config_.outputChannels)) *
                                       static_cast<std::uint64_t>(bufferSize) * sizeof(double);
    if (bytes + scratchBytes > kMaxBufferBytes) {
        fail("createBuffers: not enough memory for the buffers");
        return ASE_NoMemory;
    }
    // The pointers handed to the host point into this vector, so it must not be resized before
    // disposeBuffers.
    bufferMemory_.assign(static_cast<size_t>(bytes), 0);
    channels_.clear();
    unsigned char* next = bufferMemory_.data();
    for (long i = 0; i < numChannels; ++i) {
        ASIOBufferInfo& b = bufferInfos[i];
        // The size is taken per entry because inputs and outputs may have different sample types.
        const size_t half =
            static_cast<size_t>(bufferSize) *
            static_cast<size_t>(sampleBytes(b.isInput ? config_.inputType : config_.outputType));
        Channel c = {b.isInput != 0, b.channelNum, {next, next + half}};
        next += 2 * half;
        b.buffers[0] = c.halves[0];
        b.buffers[1] = c.halves[1];
        channels_.push_back(c);
    }
    blockFrames_ = bufferSize;
    // Copied, so the clock does not depend on the host keeping its structure.
    callbacks_ = *callbacks;
    // Row 0 is the shared work space for inputs; output channel c has row 1 + c.
    const size_t rows = 1 + static_cast<size_t>(config_.outputChannels);
    scratch_.assign(rows * static_cast<size_t>(bufferSize), 0.0);
    // Outputs without a host buffer keep a null row, which the recorder writes as silence, so the
    // file always has all configured channels. A channel listed twice shares one row, and the
    // later entry wins.
    recordRows_.assign(static_cast<size_t>(config_.outputChannels), nullptr);
    for (const Channel& c : channels_)
        if (!c.isInput)
            recordRows_[static_cast<size_t>(c.number)] =
                &scratch_[(1 + static_cast<size_t>(c.number)) * static_cast<size_t>(bufferSize)];
    std::string error;
    input_.prepare(config_, config_.inputChannels, config_.clockRate(), error);
    // A bad input file does not refuse the buffers: the inputs are silent and the reason waits in
    // getErrorMessage.
    if (!error.empty())
        fail(("input WAV: " + error).c_str());
    // Set last, once everything that start and the clock rely on is in place.
    buffersCreated_ = true;
    return ASE_OK;
}

ASIOError VirtualAsio::disposeBuffers() {
    faultIf("disposeBuffers");
    if (!buffersCreated_)
        return ASE_InvalidMode;
    // Before anything is freed: the clock thread writes into this memory, and stop still needs
    // callbacks_, which is reset below.
    stop();
    buffersCreated_ = false;
    // Swapped out rather than cleared: clear() keeps the capacity, and a host that disposes
    // the buffers expects their memory (and the loaded input file) back.
    std::vector<Channel>().swap(channels_);
    std::vector<unsigned char>().swap(bufferMemory_);
    std::vector<double>().swap(scratch_);
    std::vector<double*>().swap(recordRows_);
    input_.release();
    callbacks_ = ASIOCallbacks();
    blockFrames_ = 0;
    return ASE_OK;
}

ASIOError VirtualAsio::start() {
    faultIf("start");
    if (config_.failStart) {
        fail("start refused (FailStart)");
        return ASE_HWMalfunction;
    }
    if (!buffersCreated_) {
        fail("start before createBuffers");
        return ASE_NotPresent;
    }
    if (clock_ != nullptr)
        return ASE_OK;
    if (!config_.outputWavPath.empty() &&
        !recorder_.open(config_.outputWavPath, static_cast<int>(config_.outputChannels),
                        config_.clockRate(), config_.outputWavFormat, blockFrames_,
                        config_.maxRecordSeconds))
        fail("cannot write the output WAV file");
    samplePosition_ = 0;
    stopRequested_ = false;
    stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    timeBeginPeriod(1);
    clock_ = CreateThread(nullptr, 0, &VirtualAsio::clockMain, this, 0, nullptr);
    if (clock_ == nullptr) {
        timeEndPeriod(1);
        CloseHandle(stopEvent_);
        stopEvent_ = nullptr;
        recorder_.close();
        fail("cannot start the clock thread");
        return ASE_HWMalfunction;
    }
    running_ = true;
    if (config_.reportSampleRate > 0.0 && callbacks_.sampleRateDidChange != nullptr)
        rateReport_ = CreateThread(nullptr, 0, &VirtualAsio::rateReportMain, this, 0, nullptr);
    messengerAfterReset_ = hostResetPending.exchange(false);
    if (callbacks_.asioMessage != nullptr &&
        (!config_.messagesOnStart.empty() || !config_.messagesEverySecond.empty() ||
         (messengerAfterReset_ && !config_.messagesAfterReset.empty())))
        messenger_ = CreateThread(nullptr, 0, &VirtualAsio::messengerMain, this, 0, nullptr);
    return ASE_OK;
}

ASIOError VirtualAsio::stop() {
    if (clock_ == nullptr)
        return ASE_OK;
    faultIf("stop");
    running_ = false;
    stopRequested_ = true;
    SetEvent(stopEvent_);
    WaitForSingleObject(clock_, INFINITE);
    CloseHandle(clock_);
    clock_ = nullptr;
    for (HANDLE* helper : {&rateReport_, &messenger_}) {
        if (*helper == nullptr)
            continue;
        WaitForSingleObject(*helper, INFINITE);
        CloseHandle(*helper);
        *helper = nullptr;
    }
    CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
    timeEndPeriod(1);
    recorder_.close();
    if (config_.callAfterStop && afterStop_ == nullptr && callbacks_.bufferSwitch != nullptr) {
        afterStopSwitch_ = callbacks_.bufferSwitch;
        afterStop_ = CreateThread(nullptr, 0, &VirtualAsio::afterStopMain, this, 0, nullptr);
    }
    return ASE_OK;
}

ASIOError VirtualAsio::controlPanel() {
    faultIf("controlPanel");
    // The message box is modal to the calling thread, so the call returns only when it is
    // dismissed.
    MessageBoxA(nullptr, describeConfig(config_).c_str(), kDriverName, MB_OK | MB_ICONINFORMATION);
    return ASE_OK;
}

ASIOError VirtualAsio::future(long, void*) {
    // Every selector is refused, so the host finds no optional features here.
    return ASE_InvalidParameter;
}

ASIOError VirtualAsio::outputReady() {
    faultIf("outputReady");
    // Only counted. The answer ASE_OK tells the host that the call is supported; the block timing
    // does not change.
    outputReadyCalls_.fetch_add(1, std::memory_order_relaxed);
    return ASE_OK;
}

DWORD WINAPI VirtualAsio::clockMain(void* self) {
    static_cast<VirtualAsio*>(self)->runClock();
    return 0;
}

// A while after stop has returned, as a driver whose thread does not know it was stopped.
DWORD WINAPI VirtualAsio::afterStopMain(void* self) {
    Sleep(50);
    static_cast<VirtualAsio*>(self)->afterStopSwitch_(0, ASIOTrue);
    return 0;
}

DWORD WINAPI VirtualAsio::rateReportMain(void* self) {
    VirtualAsio& driver = *static_cast<VirtualAsio*>(self);
    // A negative delay counts as zero; cast directly it would become a wait of many days.
    const DWORD delay =
        driver.config_.reportDelayMs > 0 ? static_cast<DWORD>(driver.config_.reportDelayMs) : 0;
    // The stop event serves as the timer: a stop during the delay ends the thread without a
    // report.
    if (WaitForSingleObject(driver.stopEvent_, delay) == WAIT_OBJECT_0)
        return 0;
    driver.callbacks_.sampleRateDidChange(driver.config_.reportSampleRate);
    return 0;
}

DWORD WINAPI VirtualAsio::messengerMain(void* self) {
    VirtualAsio& driver = *static_cast<VirtualAsio*>(self);
    driver.runMessenger(driver.messengerAfterReset_);
    return 0;
}

// As a driver whose ports are connected as it starts: the start's messages a moment after
// start, then those of a reset the host carried out, then the periodic ones until stop.
void VirtualAsio::runMessenger(bool afterReset) {
    const DWORD delay = config_.messageDelayMs > 0 ? static_cast<DWORD>(config_.messageDelayMs) : 0;
    if (WaitForSingleObject(stopEvent_, delay) == WAIT_OBJECT_0)
        return;
    sendMessages(config_.messagesOnStart);
    if (afterReset)
        sendMessages(config_.messagesAfterReset);
    if (config_.messagesEverySecond.empty())
        return;
    while (WaitForSingleObject(stopEvent_, 1000) == WAIT_TIMEOUT)
        sendMessages(config_.messagesEverySecond);
}

void VirtualAsio::sendMessages(const std::vector<long>& selectors) {
    for (long selector : selectors) {
        if (stopRequested_.load())
            return;
        if (callbacks_.asioMessage(kAsioSelectorSupported, selector, nullptr, nullptr) != 1)
            continue;
        long value = 0;
        if (selector == kAsioBufferSizeChange)
            value = config_.namedBufferSize > 0 ? config_.namedBufferSize : blockFrames_;
        if (selector == kAsioLatenciesChanged)
            latencyAdded_.fetch_add(config_.latencyStep);
        const long answer = callbacks_.asioMessage(selector, value, nullptr, nullptr);
        if (selector == kAsioResetRequest && answer == 1)
            resetAsked_.store(true);
    }
}

// The clock: block k is due at origin + k periods, so lateness of one callback never moves
// the ones after it. It sleeps on the stop event until about a millisecond before the due
// time and gives up its time slice for the rest.
void VirtualAsio::runClock() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    const double ticksPerSecond = static_cast<double>(tickRate());
    // In counter ticks, kept as a fraction so rounding does not add up: at 10 MHz, 512 frames at
    // 44100 Hz last about 116099.77 ticks, or 11.6 ms.
    const double period = ticksPerSecond * static_cast<double>(blockFrames_) / config_.clockRate();
    // Rounded up to whole blocks: one second at 44100 Hz is 86.13 blocks of 512, so 87 are played.
    // Zero means no limit.
    const std::uint64_t blockLimit =
        config_.maxRunSeconds > 0.0
            ? static_cast<std::uint64_t>(std::ceil(config_.maxRunSeconds * config_.clockRate() /
                                                   static_cast<double>(blockFrames_)))
            : 0;
    double origin = static_cast<double>(nowTicks());
    std::uint64_t block = 0;
    long half = 0;
    while (!stopRequested_.load()) {
        const double due = origin + static_cast<double>(block) * period;
        for (;;) {
            const double remainingMs =
                (due - static_cast<double>(nowTicks())) * 1000.0 / ticksPerSecond;
            if (remainingMs <= 0.0)
                break;
            // The wait is cut to whole milliseconds: with 11.6 ms left it sleeps 10. With 1.6 ms
            // left the wait is 0 ms, which only polls the event before the loop looks again.
            if (remainingMs > 1.5) {
                if (WaitForSingleObject(stopEvent_, static_cast<DWORD>(remainingMs - 1.0)) ==
                    WAIT_OBJECT_0)
                    return;
            } else {
                SwitchToThread();
            }
            if (stopRequested_.load())
                return;
        }
        // Stored before the callback, so a host asking for the sample position inside bufferSwitch
        // gets this block's time, in nanoseconds.
        blockTimeNs_ =
            static_cast<std::uint64_t>(static_cast<double>(nowTicks()) * 1e9 / ticksPerSecond);
        runBlock(half);
        half = 1 - half;
        ++block;
        // Only the thread ends here; the handles, the timer resolution and the recording are
        // released by stop.
        if (blockLimit != 0 && block >= blockLimit)
            return;
        // Lateness is measured against the next block's due time. At 11.6 ms a block, up to about
        // 93 ms is made up by blocks that run without waiting; beyond that the origin moves so
        // that the next block is due now.
        const double behind =
            static_cast<double>(nowTicks()) - (origin + static_cast<double>(block) * period);
        if (behind > kResyncBlocks * period)
            origin = static_cast<double>(nowTicks()) - static_cast<double>(block) * period;
    }
}

// One buffer: the input halves are filled before the host's callback, the output halves
// read back after it.
void VirtualAsio::runBlock(long half) {
    // Row 0 is reused for every input, since each channel is encoded into its buffer before the
    // next is rendered.
    double* block = scratch_.data();
    for (const Channel& c : channels_) {
        if (!c.isInput)
            continue;
        input_.render(c.number, block, blockFrames_);
        encodeSamples(block, c.halves[half], config_.inputType, blockFrames_);
    }
    // Only the index passed to the host is replaced, and only when half is 1; the driver goes on
    // filling and reading its real half.
    callbacks_.bufferSwitch(
        config_.badSwitchIndex != 0 && half == 1 ? config_.badSwitchIndex : half, ASIOTrue);
    // Every output in channels_ was given a row by createBuffers, so the pointer is not null here.
    for (const Channel& c : channels_)
        if (!c.isInput)
            decodeSamples(c.halves[half], recordRows_[static_cast<size_t>(c.number)],
                          config_.outputType, blockFrames_);
    // Called for each block; it returns at once when no recording is open.
    recorder_.pushBlock(recordRows_.data(), blockFrames_);
    // Once per block, after all inputs have been rendered from the same starting point.
    input_.advance(blockFrames_);
    samplePosition_.fetch_add(static_cast<std::uint64_t>(blockFrames_));
}

} // namespace zva
