// A MIDI input double: virtual ports that can be made to fail opening or starting, and that
// deliver messages (MIM_DATA, MIM_MOREDATA and any other callback message) from a thread of
// their own per port, as the system's MIDI thread would. Like the system, a port delivers
// data only while started, and no callback of a port runs any more once stop or close has
// returned. Its MidiInput side is for the user-interface thread; send and the counters may
// be used from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MidiInput.h"

class VirtualMidiInput final : public MidiInput {
  public:
    struct PortSetup {
        std::string name;
        bool failOpen = false;
        bool failStart = false;
    };

    explicit VirtualMidiInput(std::vector<PortSetup> setups) {
        for (PortSetup& setup : setups) {
            ports_.push_back(std::make_unique<Port>(std::move(setup)));
            ports_.back()->deviceIndex = static_cast<unsigned>(ports_.size() - 1);
        }
        for (auto& port : ports_)
            port->worker = std::thread([this, p = port.get()] { run(*p); });
    }
    ~VirtualMidiInput() override {
        for (auto& port : ports_) {
            {
                std::lock_guard<std::mutex> lock(port->mutex);
                port->quit = true;
            }
            port->wake.notify_all();
            port->worker.join();
        }
    }
    VirtualMidiInput(const VirtualMidiInput&) = delete;
    VirtualMidiInput& operator=(const VirtualMidiInput&) = delete;

    // --- MidiInput ---
    unsigned deviceCount() override { return static_cast<unsigned>(ports_.size()); }

    // As the system does it: the 32 bytes of the capabilities record's product name, which a
    // driver may fill completely, with no terminator.
    bool productName(unsigned device, char (&name)[32]) override {
        std::memset(name, 0, sizeof name);
        if (device >= ports_.size())
            return false;
        const std::string& text = ports_[device]->setup.name;
        std::memcpy(name, text.data(), text.size() < sizeof name ? text.size() : sizeof name);
        return true;
    }

    MidiInHandle open(unsigned device, MidiInputCallback callback,
                      std::uintptr_t instance) override {
        if (device >= ports_.size())
            return nullptr;
        Port& port = *ports_[device];
        std::lock_guard<std::mutex> lock(port.mutex);
        log("open " + std::to_string(device));
        if (port.setup.failOpen || port.open)
            return nullptr; // in use by another application
        port.open = true;
        port.callback = callback;
        port.instance = instance;
        port.handle = reinterpret_cast<MidiInHandle>(
            static_cast<std::uintptr_t>(0x10000 + 0x100 * (++generation_) + device));
        port.queue.push_back({kMimOpen, 0});
        port.wake.notify_all();
        return port.handle;
    }

    bool start(MidiInHandle handle) override {
        Port* port = portOf(handle);
        if (!port)
            return false;
        std::lock_guard<std::mutex> lock(port->mutex);
        log("start " + std::to_string(port->index()));
        if (port->setup.failStart)
            return false;
        port->started = true;
        port->wake.notify_all();
        return true;
    }

    void stop(MidiInHandle handle) override {
        Port* port = portOf(handle);
        if (!port)
            return;
        std::unique_lock<std::mutex> lock(port->mutex);
        log("stop " + std::to_string(port->index()));
        port->started = false;
        port->idle.wait(lock, [&] { return !port->inCallback; });
    }

    void close(MidiInHandle handle) override {
        Port* port = portOf(handle);
        if (!port)
            return;
        std::unique_lock<std::mutex> lock(port->mutex);
        log("close " + std::to_string(port->index()));
        port->started = false;
        port->idle.wait(lock, [&] { return !port->inCallback; });
        port->open = false;
        port->handle = nullptr;
        port->queue.clear();
    }

    // --- Test side ---
    // Queues one callback message for the port's thread; a data message is dropped unless
    // the port is started when its turn comes.
    void send(unsigned device, unsigned message, std::uintptr_t param1) {
        Port& port = *ports_[device];
        std::lock_guard<std::mutex> lock(port.mutex);
        port.queue.push_back({message, param1});
        port.wake.notify_all();
    }
    // Waits until every queued message of every port has been handled.
    void drain() {
        for (auto& port : ports_) {
            std::unique_lock<std::mutex> lock(port->mutex);
            port->idle.wait(lock, [&] { return port->queue.empty() && !port->inCallback; });
        }
    }
    // While on, the port's thread keeps delivering note-ons over all sixteen channels
    // whenever the port is started.
    void stream(unsigned device, bool on) {
        Port& port = *ports_[device];
        std::lock_guard<std::mutex> lock(port.mutex);
        port.streaming = on;
        port.wake.notify_all();
    }
    MidiInHandle handleOf(unsigned device) {
        std::lock_guard<std::mutex> lock(ports_[device]->mutex);
        return ports_[device]->handle;
    }
    int openCount() {
        int n = 0;
        for (auto& port : ports_) {
            std::lock_guard<std::mutex> lock(port->mutex);
            n += port->open;
        }
        return n;
    }
    std::uint64_t delivered(unsigned device) {
        std::lock_guard<std::mutex> lock(ports_[device]->mutex);
        return ports_[device]->delivered;
    }
    // "open 0", "start 0", "stop 0", "close 0", ... in call order.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(logMutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(logMutex_);
        calls_.clear();
    }
    // The instance each callback of the port was given at its last open.
    std::uintptr_t instanceOf(unsigned device) {
        std::lock_guard<std::mutex> lock(ports_[device]->mutex);
        return ports_[device]->instance;
    }

  private:
    struct Message {
        unsigned message;
        std::uintptr_t param1;
    };
    struct Port {
        explicit Port(PortSetup s) : setup(std::move(s)) {}
        PortSetup setup;
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::thread worker;
        std::deque<Message> queue;
        bool open = false;
        bool started = false;
        bool streaming = false;
        bool inCallback = false;
        bool quit = false;
        MidiInputCallback callback = nullptr;
        std::uintptr_t instance = 0;
        MidiInHandle handle = nullptr;
        std::uint64_t delivered = 0;
        std::uint32_t streamCount = 0;
        unsigned deviceIndex = 0;
        unsigned index() const { return deviceIndex; }
    };

    static bool isData(unsigned message) { return message == kMimData || message == kMimMoreData; }

    Port* portOf(MidiInHandle handle) {
        for (auto& port : ports_) {
            std::lock_guard<std::mutex> lock(port->mutex);
            if (handle != nullptr && port->handle == handle)
                return port.get();
        }
        return nullptr;
    }

    void log(const std::string& call) {
        std::lock_guard<std::mutex> lock(logMutex_);
        calls_.push_back(call);
    }

    void run(Port& port) {
        std::uint32_t timeStamp = 0;
        std::unique_lock<std::mutex> lock(port.mutex);
        for (;;) {
            port.wake.wait(lock, [&] {
                return port.quit || !port.queue.empty() || (port.streaming && port.started);
            });
            if (port.quit)
                return;
            Message m;
            if (!port.queue.empty()) {
                m = port.queue.front();
                port.queue.pop_front();
            } else {
                const std::uint32_t n = port.streamCount++;
                // Note-on, channel n mod 16, key n mod 128, velocity 100; every eighth one
                // arrives as held back.
                m = {n % 8 == 7 ? kMimMoreData : kMimData,
                     0x90u + (n % 16) + ((n % 128) << 8) + (100u << 16)};
            }
            if (port.open && (!isData(m.message) || port.started)) {
                port.inCallback = true;
                MidiInputCallback callback = port.callback;
                MidiInHandle handle = port.handle;
                const std::uintptr_t instance = port.instance;
                lock.unlock();
                callback(handle, m.message, instance, m.param1, ++timeStamp);
                lock.lock();
                port.inCallback = false;
                port.delivered += isData(m.message);
            }
            port.idle.notify_all();
            if (port.streaming && port.queue.empty()) {
                // Let the user-interface side in now and then.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
        }
    }

    std::vector<std::unique_ptr<Port>> ports_;
    std::uint32_t generation_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> calls_;
};
