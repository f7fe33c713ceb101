// A test-double ASIO driver and driver list: configurable channel counts, sample types, rate,
// buffer sizes and failures; records its calls; owns the half-buffers it hands out and lets the
// test call the installed buffer switch, by hand or from a thread of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/asio.h"
#include "platform/AsioDriverList.h"

struct FakeAsioConfig {
    long inputs = 2;
    long outputs = 2;
    ASIOSampleType inputType = ASIOSTFloat32LSB;
    ASIOSampleType outputType = ASIOSTFloat32LSB;
    // Per-channel types; where empty or too short, inputType / outputType apply.
    std::vector<ASIOSampleType> inputTypes;
    std::vector<ASIOSampleType> outputTypes;
    double sampleRate = 48000.0;
    long minimumSize = 64;
    long maximumSize = 2048;
    long preferredSize = 256;
    long granularity = -1;
    long inputLatency = 64; // getLatencies
    long outputLatency = 128;
    ASIOError samplePositionResult = ASE_OK;
    ASIOError getChannelsResult = ASE_OK;
    ASIOError getBufferSizeResult = ASE_OK;
    ASIOError createBuffersResult = ASE_OK;
    ASIOError startResult = ASE_OK;
    std::string inputNamePrefix = "In ";
    std::string outputNamePrefix = "Out ";
    // The call ("init", "start", "outputReady", ...) that writes through a wild pointer, as a
    // broken driver does; empty: none.
    std::string faultIn;
};

class FakeAsioDriver final : public IASIO {
  public:
    FakeAsioConfig config;

    FakeAsioDriver() = default;
    explicit FakeAsioDriver(FakeAsioConfig c) : config(std::move(c)) {}
    ~FakeAsioDriver() { stopCallbackThread(); }
    FakeAsioDriver(const FakeAsioDriver&) = delete;
    FakeAsioDriver& operator=(const FakeAsioDriver&) = delete;

    // IUnknown: the test owns the object; reference counting does nothing.
    HRESULT ASIO_STDCALL QueryInterface(REFIID, void** object) override {
        *object = this;
        return 0;
    }
    ULONG ASIO_STDCALL AddRef() override { return 1; }
    ULONG ASIO_STDCALL Release() override { return 1; }

    ASIOBool init(void* sysHandle) override {
        record("init");
        faultIf("init");
        initHandle = sysHandle;
        return ASIOTrue;
    }
    void getDriverName(char* name) override { std::strcpy(name, "Fake ASIO"); }
    long getDriverVersion() override { return 1; }
    void getErrorMessage(char* text) override { std::strcpy(text, ""); }
    ASIOError start() override {
        record("start");
        faultIf("start");
        started = true;
        return config.startResult;
    }
    ASIOError stop() override {
        record("stop");
        faultIf("stop");
        started = false;
        return ASE_OK;
    }
    ASIOError getChannels(long* numInputs, long* numOutputs) override {
        record("getChannels");
        faultIf("getChannels");
        *numInputs = config.inputs;
        *numOutputs = config.outputs;
        return config.getChannelsResult;
    }
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override {
        record("getLatencies");
        faultIf("getLatencies");
        *inputLatency = config.inputLatency;
        *outputLatency = config.outputLatency;
        return ASE_OK;
    }
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                            long* granularity) override {
        record("getBufferSize");
        faultIf("getBufferSize");
        *minSize = config.minimumSize;
        *maxSize = config.maximumSize;
        *preferredSize = config.preferredSize;
        *granularity = config.granularity;
        return config.getBufferSizeResult;
    }
    ASIOError canSampleRate(ASIOSampleRate) override { return ASE_OK; }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        record("getSampleRate");
        faultIf("getSampleRate");
        *rate = config.sampleRate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate) override { return ASE_OK; }
    ASIOError getClockSources(ASIOClockSource*, long* numSources) override {
        *numSources = 0;
        return ASE_OK;
    }
    ASIOError setClockSource(long) override { return ASE_OK; }
    // The driver's thread: not recorded (the record locks), counted.
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override {
        samplePositionCalls.fetch_add(1);
        faultIf("getSamplePosition");
        const std::uint64_t frames = samplePosition.load();
        position->hi = static_cast<unsigned long>(frames >> 32);
        position->lo = static_cast<unsigned long>(frames & 0xFFFFFFFFu);
        stamp->hi = stamp->lo = 0;
        return config.samplePositionResult;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        faultIf("getChannelInfo");
        const bool input = info->isInput != ASIOFalse;
        const long count = input ? config.inputs : config.outputs;
        if (info->channel < 0 || info->channel >= count)
            return ASE_InvalidParameter;
        info->isActive = ASIOTrue;
        info->channelGroup = 0;
        info->type = typeOf(input, info->channel);
        const std::string name = (input ? config.inputNamePrefix : config.outputNamePrefix) +
                                 std::to_string(info->channel + 1);
        std::snprintf(info->name, sizeof info->name, "%s", name.c_str());
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks) override {
        record("createBuffers");
        faultIf("createBuffers");
        createdChannels = numChannels;
        createdBufferSize = bufferSize;
        if (config.createBuffersResult != ASE_OK)
            return config.createBuffersResult;
        channels_.clear();
        for (long i = 0; i < numChannels; ++i) {
            ASIOBufferInfo& info = infos[i];
            const bool input = info.isInput != ASIOFalse;
            Channel c;
            c.input = input;
            c.number = info.channelNum;
            c.sampleBytes = sampleBytes(typeOf(input, info.channelNum));
            for (auto& half : c.halves) {
                // Filled with a pattern so a test sees whether the rack wrote anything.
                half.assign(c.sampleBytes * static_cast<std::size_t>(bufferSize) + 16, 0xA5);
            }
            channels_.push_back(std::move(c));
        }
        for (long i = 0; i < numChannels; ++i)
            for (int h = 0; h < 2; ++h)
                infos[i].buffers[h] = channels_[static_cast<std::size_t>(i)].halves[h].data();
        // Copied, as drivers do: the thread never reads the host's record again.
        switch_.store(callbacks->bufferSwitch);
        callbacks_.store(callbacks);
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        record("disposeBuffers");
        faultIf("disposeBuffers");
        callbacks_.store(nullptr);
        switch_.store(nullptr);
        return ASE_OK;
    }
    ASIOError controlPanel() override {
        record("controlPanel");
        faultIf("controlPanel");
        return ASE_OK;
    }
    ASIOError future(long, void*) override { return ASE_InvalidParameter; }
    ASIOError outputReady() override {
        outputReadyCount.fetch_add(1);
        faultIf("outputReady");
        return ASE_OK;
    }

    // The callbacks handed over by createBuffers (null before and after disposeBuffers).
    ASIOCallbacks* callbacks() const { return callbacks_.load(); }

    // Runs the installed buffer switch for one half, as the driver's thread would.
    void fireBufferSwitch(long half) {
        if (ASIOCallbacks* cb = callbacks_.load())
            cb->bufferSwitch(half, ASIOTrue);
    }

    // Runs the buffer switch the driver copied at createBuffers, as a real driver's thread does
    // (also once the host has handed the record to another driver).
    void fireCopiedBufferSwitch(long half) {
        if (BufferSwitch call = switch_.load())
            call(half, ASIOTrue);
    }

    // Calls the buffer switch over and over from a thread of the driver's own, whether or not
    // the driver is started: a driver that keeps calling after stop tests the hand-over.
    void startCallbackThread() {
        running_ = true;
        thread_ = std::thread([this] {
            long half = 0;
            while (running_.load()) {
                if (BufferSwitch call = switch_.load()) {
                    call(half, ASIOTrue);
                    half ^= 1;
                    callbackCount.fetch_add(1);
                }
                std::this_thread::yield();
            }
        });
    }
    void stopCallbackThread() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    // The half-buffer of a channel as handed to the host, or null.
    void* half(bool input, long channel, int h) {
        for (Channel& c : channels_)
            if (c.input == input && c.number == channel)
                return c.halves[h].data();
        return nullptr;
    }
    std::size_t halfBytes(bool input, long channel) const {
        for (const Channel& c : channels_)
            if (c.input == input && c.number == channel)
                return c.halves[0].size();
        return 0;
    }
    template <typename T> void setInput(long channel, int h, const std::vector<T>& samples) {
        std::memcpy(half(true, channel, h), samples.data(), samples.size() * sizeof(T));
    }
    template <typename T> std::vector<T> output(long channel, int h, std::size_t frames) {
        std::vector<T> samples(frames);
        std::memcpy(samples.data(), half(false, channel, h), frames * sizeof(T));
        return samples;
    }
    // Sets every byte of every half-buffer, to see later which ones the host touched.
    void fillAll(unsigned char value) {
        for (Channel& c : channels_)
            for (auto& halfBuffer : c.halves)
                std::fill(halfBuffer.begin(), halfBuffer.end(), value);
    }
    bool untouched(unsigned char value) const {
        for (const Channel& c : channels_)
            for (const auto& halfBuffer : c.halves)
                for (unsigned char b : halfBuffer)
                    if (b != value)
                        return false;
        return true;
    }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    void* initHandle = nullptr;
    bool started = false;
    long createdChannels = 0;
    long createdBufferSize = 0;
    std::atomic<long> outputReadyCount{0};
    std::atomic<long> callbackCount{0};
    // What getSamplePosition answers, and how often it was asked.
    std::atomic<std::uint64_t> samplePosition{0};
    std::atomic<long> samplePositionCalls{0};

  private:
    struct Channel {
        bool input = false;
        long number = 0;
        std::size_t sampleBytes = 4;
        std::vector<unsigned char> halves[2];
    };

    ASIOSampleType typeOf(bool input, long channel) const {
        const auto& types = input ? config.inputTypes : config.outputTypes;
        if (channel >= 0 && static_cast<std::size_t>(channel) < types.size())
            return types[static_cast<std::size_t>(channel)];
        return input ? config.inputType : config.outputType;
    }
    static std::size_t sampleBytes(ASIOSampleType type) {
        switch (type) {
        case ASIOSTInt16LSB:
        case ASIOSTInt16MSB:
            return 2;
        case ASIOSTInt24LSB:
        case ASIOSTInt24MSB:
            return 3;
        case ASIOSTFloat64LSB:
        case ASIOSTFloat64MSB:
            return 8;
        default:
            return 4;
        }
    }
    void faultIf(const char* call) const {
        // An address nothing is mapped at, written through volatile so the store stays.
        if (config.faultIn == call)
            *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0xFFFFFFF0u)) = 1;
    }
    void record(const char* call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.emplace_back(call);
    }

    std::vector<Channel> channels_;
    using BufferSwitch = void (*)(long, ASIOBool);
    std::atomic<ASIOCallbacks*> callbacks_{nullptr};
    std::atomic<BufferSwitch> switch_{nullptr};
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A driver list of fake drivers, by position; records opens and closes.
class FakeAsioDriverList final : public AsioDriverList {
  public:
    struct Entry {
        std::string name;
        FakeAsioDriver* driver = nullptr; // null: the entry cannot be created
        bool open = false;
    };
    std::vector<Entry> entries;
    std::vector<std::string> calls;

    void add(const std::string& name, FakeAsioDriver* driver) { entries.push_back({name, driver}); }

    int count() override { return static_cast<int>(entries.size()); }
    void name(int index, char* buffer, int size) override {
        if (index < 0 || index >= count() || size <= 0)
            return;
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                      entries[static_cast<std::size_t>(index)].name.c_str());
    }
    IASIO* open(int index) override {
        calls.push_back("open " + std::to_string(index));
        if (index < 0 || index >= count())
            return nullptr;
        Entry& e = entries[static_cast<std::size_t>(index)];
        if (e.open || !e.driver)
            return nullptr;
        e.open = true;
        return e.driver;
    }
    void close(int index) override {
        calls.push_back("close " + std::to_string(index));
        if (index >= 0 && index < count())
            entries[static_cast<std::size_t>(index)].open = false;
    }
    void abandon(int index) override {
        calls.push_back("abandon " + std::to_string(index));
        if (index >= 0 && index < count())
            entries[static_cast<std::size_t>(index)].open = false;
    }
    bool anyOpen() const {
        for (const Entry& e : entries)
            if (e.open)
                return true;
        return false;
    }
};
