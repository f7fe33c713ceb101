// The slot hand-over's entries and exits, and the waits of the user-interface side, which are
// bounded so that a plug-in stuck on another thread cannot hold the window for good.
#include "host/SlotHandOver.h"

#include <chrono>

#include "platform/Threads.h"

namespace {

// Yields until `busy` is false or the longest wait has passed; true when it became false.
template <typename Busy> bool waitWhile(Busy busy) {
    if (!busy())
        return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SlotHandOver::kLongestWaitMs);
    while (busy()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        yieldProcessor();
    }
    return true;
}

} // namespace

SlotHandOver::Block::Block(SlotHandOver& handOver) : handOver_(handOver), entered_(false) {
    if (!handOver_.ready_.load())
        return;
    handOver_.inProcess_.store(true);
    entered_ = handOver_.ready_.load();
    if (!entered_)
        handOver_.inProcess_.store(false); // bowing out of a block that began as a change did
}

SlotHandOver::Block::~Block() {
    if (entered_)
        handOver_.inProcess_.store(false, std::memory_order_release);
}

SlotHandOver::MidiUse::MidiUse(SlotHandOver& handOver) : handOver_(handOver) {
    handOver_.midiUsers_.fetch_add(1);
    entered_ = handOver_.ready_.load();
}

SlotHandOver::MidiUse::~MidiUse() {
    handOver_.midiUsers_.fetch_sub(1);
}

SlotHandOver::Change::Change(SlotHandOver& handOver)
    : handOver_(handOver), outerThread_(handOver.changingThread_.load()) {
    nested_ = outerThread_ == currentThreadId() && !handOver_.ready_.load();
    handOver_.changingThread_.store(currentThreadId());
    handOver_.ready_.store(false);
    acquired_ = handOver_.waitForUsers();
}

void SlotHandOver::Change::end() {
    if (ended_)
        return;
    ended_ = true;
    if (!nested_)
        handOver_.ready_.store(true);
    handOver_.changingThread_.store(outerThread_);
}

bool SlotHandOver::waitForUsers() const {
    return waitWhile([this] { return inProcess_.load() || midiUsers_.load() != 0; });
}

bool SlotHandOver::waitForMidiUsers() const {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return waitWhile([this] { return midiUsers_.load() != 0; });
}
