// The hand-over of a slot's plug-in between the user-interface thread, which loads and unloads
// it, and the audio and MIDI threads, which use it: scoped entry and exit for each side.
#pragma once

#include <atomic>
#include <cstdint>

// A Dekker-style handshake on sequentially consistent atomics: a change clears `ready` and
// then reads `inProcess` and `midiUsers`; a block sets `inProcess` (a MIDI message raises
// `midiUsers`) and then reads `ready`. Of two such store-then-load pairs at least one load sees
// the other's store, so either the user sees `ready` false and leaves the plug-in alone, or the
// change sees the user busy and waits until it has left. While a change holds the slot nothing
// on those threads touches the plug-in, its library, the scratch buffers or the event block.
class SlotHandOver {
  public:
    // How long a change waits for a block or message to leave before it gives up.
    static constexpr unsigned kLongestWaitMs = 2000;

    // Audio thread: one block's use of the slot. Never allocates, locks or blocks.
    class Block {
      public:
        explicit Block(SlotHandOver& handOver);
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        // False when a change holds the slot: the block must leave the plug-in alone.
        explicit operator bool() const { return entered_; }

      private:
        SlotHandOver& handOver_;
        bool entered_;
    };

    // MIDI thread: one message's use of the slot. Never allocates, locks or blocks.
    class MidiUse {
      public:
        explicit MidiUse(SlotHandOver& handOver);
        ~MidiUse();
        MidiUse(const MidiUse&) = delete;
        MidiUse& operator=(const MidiUse&) = delete;
        explicit operator bool() const { return entered_; }

      private:
        SlotHandOver& handOver_;
        bool entered_;
    };

    // UI thread: a load or unload. Takes the slot from the other threads, waiting at most
    // kLongestWaitMs for a block or message to leave; gives it back when it ends, unless it is
    // part of an outer change on the same thread (the unload inside a load), which gives it
    // back instead.
    class Change {
      public:
        explicit Change(SlotHandOver& handOver);
        ~Change() { end(); }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
        // False when a block or message did not leave in time: that thread is still inside the
        // plug-in, and nothing it uses may change.
        bool acquired() const { return acquired_; }
        bool partOfOuter() const { return nested_; }
        // Gives the slot back now instead of at the end of the scope.
        void end();

      private:
        SlotHandOver& handOver_;
        std::uintptr_t outerThread_;
        bool nested_;
        bool acquired_;
        bool ended_ = false;
    };

    // Any thread; never blocks.
    bool isReady() const { return ready_.load(); }
    bool blockRunning() const { return inProcess_.load(); }
    int midiUsers() const { return midiUsers_.load(); }
    // The thread running a change, 0 when none.
    std::uintptr_t changingThread() const { return changingThread_.load(); }

    // UI thread: waits until a message that may be inside a view the caller has just
    // unpublished has left (no new message can find the view). Bounded as a change is.
    bool waitForMidiUsers() const;

  private:
    bool waitForUsers() const;

    // False while a change runs.
    std::atomic<bool> ready_{true};
    // Set while a block runs.
    std::atomic<bool> inProcess_{false};
    // Messages in progress.
    std::atomic<int> midiUsers_{0};
    std::atomic<std::uintptr_t> changingThread_{0};
};
