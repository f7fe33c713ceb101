// MIDI learn's hand-over: the user-interface thread arms it, the MIDI thread gives it the source
// of the next control change from any selected port, and the user-interface thread takes that
// source to make the binding.
#pragma once

#include <atomic>
#include <cstdint>

struct LearnedSource {
    int input = 0;
    int channel = 0;
    int controller = 0;
};

// What the user-interface thread is learning a control for (UI thread only).
struct LearnTarget {
    int slot = -1;           // -1: nothing is being learned
    int parameter = 0;       // a parameter index, or kBypassTarget
    bool fromEditor = false; // still waiting for the plug-in's editor to report the parameter
};

class MidiLearn {
  public:
    // UI thread: the next control change is wanted (any earlier unclaimed one is forgotten).
    void arm() {
        learned_.store(-1);
        armed_.store(true);
    }
    // UI thread.
    void disarm() {
        armed_.store(false);
        learned_.store(-1);
    }
    // Any thread.
    bool armed() const { return armed_.load(std::memory_order_relaxed); }

    // MIDI thread; never allocates, locks or blocks. True when learn took the control change
    // (it then goes nowhere else).
    bool offer(int input, int channel, int controller) {
        bool expected = true;
        if (!armed_.load(std::memory_order_relaxed) ||
            !armed_.compare_exchange_strong(expected, false))
            return false;
        learned_.store((input & 0xFFFF) << 16 | (channel & 0x0F) << 8 | (controller & 0x7F));
        return true;
    }

    // UI thread. True once for a source the MIDI thread has learned.
    bool take(LearnedSource& source) {
        const std::int32_t packed = learned_.exchange(-1);
        if (packed < 0)
            return false;
        source.input = (packed >> 16) & 0xFFFF;
        source.channel = (packed >> 8) & 0x0F;
        source.controller = packed & 0x7F;
        return true;
    }

  private:
    std::atomic<bool> armed_{false};
    std::atomic<std::int32_t> learned_{-1};
};
