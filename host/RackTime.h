// The rack's time record as the slots hand it to their plug-ins: the record of the block under
// way (the audio threads' own) and the same record published for every other thread, which
// always reads one whole block's record, never half of two.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/vst2.h"

// The time record of the latest block, written by the driver's thread once per block and read
// by any thread (a plug-in's own, the user-interface thread). A sequence lock over relaxed
// atomic words: the writer never waits, a reader tries again while a write is under way. The
// record is a plain copyable value, so it can be handed on as it is (to another process).
class PublishedTimeInfo {
  public:
    // Driver's thread (the one writer). Never allocates, locks or blocks.
    void publish(const VstTimeInfo& info);
    // Any thread: a copy of the last published record (zero before the first). Never blocks on
    // the writer for longer than one copy; never allocates or locks.
    VstTimeInfo read() const;
    // Any thread: how many records have been published (each publish adds one).
    std::uint32_t published() const { return sequence_.load(std::memory_order_acquire) / 2; }

  private:
    static constexpr int kWords = static_cast<int>(sizeof(VstTimeInfo) / sizeof(std::uint32_t));
    // Odd while a write is under way; the hand-over of the record between the driver's thread
    // and its readers (the writer's release fence before the words, the reader's acquire fence
    // after them).
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::uint32_t> words_[kWords] = {};
};

// What the rack hands its slots each block: `block` is the record of the block under way,
// written by the driver's thread before the chains run and read by the threads running them
// (the chain workers get it with their job); `published` is its copy for every other thread.
struct RackTime {
    VstTimeInfo block = {};
    PublishedTimeInfo published;
};
