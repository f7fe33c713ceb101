// Learned MIDI controls: control changes from one port position, channel and controller that
// set a slot's parameter (scaled between a minimum and a maximum, optionally inverted) or
// toggle its bypass. The user-interface thread publishes a whole new list; the MIDI thread
// reads the published one without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int kBypassTarget = -1; // a binding's parameter for "toggle the slot's bypass"

struct MidiBinding {
    int input = 0;      // port position among the selected ports
    int channel = 0;    // 0-15
    int controller = 0; // 0-127
    int slot = 0;       // 0-15
    int parameter = 0;  // parameter index, or kBypassTarget
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool inverted = false;

    bool sameSource(int in, int ch, int cc) const {
        return input == in && channel == ch && controller == cc;
    }
    bool operator==(const MidiBinding& o) const {
        return input == o.input && channel == o.channel && controller == o.controller &&
               slot == o.slot && parameter == o.parameter && minimum == o.minimum &&
               maximum == o.maximum && inverted == o.inverted;
    }
};

// One published list, with the edge state of each binding's foot switch.
struct MidiBindingTable {
    explicit MidiBindingTable(std::vector<MidiBinding> list);
    const std::vector<MidiBinding> bindings;
    // Per binding: the last value was 64 or more (the switch is down). MIDI thread.
    std::unique_ptr<std::atomic<bool>[]> high;
};

// The parameter value a binding gives a controller value 0-127: 0 gives the minimum and 127
// the maximum (the reverse when inverted), in equal steps between.
float boundValue(const MidiBinding& binding, int controllerValue);

class MidiBindings {
  public:
    MidiBindings();
    MidiBindings(const MidiBindings&) = delete;
    MidiBindings& operator=(const MidiBindings&) = delete;

    // UI thread; allocates, and waits (yielding) until no MIDI thread reads the old list.
    void assign(std::vector<MidiBinding> bindings);
    // UI thread: the published list.
    const std::vector<MidiBinding>& list() const;

    // The reading side, for the MIDI thread: holds the published list while it lives. Never
    // allocates, locks or blocks.
    class Reader {
      public:
        explicit Reader(const MidiBindings& owner);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        bool any() const { return table_->bindings.size() != 0; }
        std::size_t size() const { return table_->bindings.size(); }
        const MidiBinding& at(std::size_t i) const { return table_->bindings[i]; }
        // True for a rising edge of a bypass binding: the value reaches 64 after being below.
        bool risingEdge(std::size_t i, int controllerValue) const;
        // True when the slot has a binding for this source.
        bool binds(int slot, int input, int channel, int controller) const;

      private:
        const MidiBindings& owner_;
        const MidiBindingTable* table_;
    };

  private:
    friend class Reader;
    // The list the user-interface thread owns, and the view of it the MIDI thread reads: a new
    // list is published by exchanging the view, and the old one is freed once no reader holds
    // it. Only the user-interface thread changes either.
    std::unique_ptr<MidiBindingTable> owned_;
    std::atomic<const MidiBindingTable*> table_;
    mutable std::atomic<int> readers_{0};
};
