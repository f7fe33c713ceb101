// A slot's fixed-capacity queue of MIDI event records, from the MIDI input thread (and the
// user-interface thread) to the audio thread. No heap allocation, no lock, never blocks.
// A bounded multi-producer multi-consumer ring with a sequence number per cell.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/vst2.h"

class MidiEventQueue {
  public:
    static constexpr std::size_t kCapacity = 1024; // a power of two

    MidiEventQueue() { clearCells(); }
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Any producer thread; never allocates or blocks. False (and counted) when full.
    bool tryPush(const VstMidiEvent& event) {
        std::size_t position = enqueuePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & (kCapacity - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const std::intptr_t difference =
                static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            if (difference == 0) {
                if (enqueuePosition_.compare_exchange_weak(position, position + 1,
                                                           std::memory_order_relaxed)) {
                    cell.event = event;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = enqueuePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    // Any consumer thread; never allocates or blocks. False when empty.
    bool tryPop(VstMidiEvent& event) {
        std::size_t position = dequeuePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & (kCapacity - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const std::intptr_t difference =
                static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1);
            if (difference == 0) {
                if (dequeuePosition_.compare_exchange_weak(position, position + 1,
                                                           std::memory_order_relaxed)) {
                    event = cell.event;
                    cell.sequence.store(position + kCapacity, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = dequeuePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    // Any thread; a hint only: true when nothing was queued at the moment of the look.
    bool looksEmpty() const {
        return dequeuePosition_.load(std::memory_order_relaxed) ==
               enqueuePosition_.load(std::memory_order_relaxed);
    }

    // Consumer side: discards everything queued now.
    void discardAll() {
        VstMidiEvent ignored;
        while (tryPop(ignored)) {
        }
    }

    // Events refused because the queue was full, since construction.
    std::uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        VstMidiEvent event;
    };

    void clearCells() {
        for (std::size_t i = 0; i < kCapacity; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    Cell cells_[kCapacity];
    alignas(64) std::atomic<std::size_t> enqueuePosition_{0};
    alignas(64) std::atomic<std::size_t> dequeuePosition_{0};
    std::atomic<std::uint64_t> dropped_{0};
};
