// Sounding notes per slot, input port, channel and note: one atomic byte each, -1 for silent.
#include "midi/NoteTracker.h"

namespace {

// Flattens slot, input, channel and note into one array index, where each lookup, start or stop is
// a single relaxed atomic operation. Start and stop exchange the value, so the displaced key comes
// back in the same step. The leading 16 must match the private kSlots.
constexpr std::size_t kCells =
    16 * NoteTracker::kInputs * NoteTracker::kChannels * NoteTracker::kNotes;

} // namespace

NoteTracker::NoteTracker() : keys_(std::make_unique<std::atomic<std::int8_t>[]>(kCells)) {
    for (std::size_t i = 0; i < kCells; ++i)
        keys_[i].store(-1, std::memory_order_relaxed);
}

// Note varies fastest: slot 1, input 2, channel 3, note 60 gives ((1 * 16 + 2) * 16 + 3) * 128 +
// 60 = 37308. Only the note is masked; the rest must be in range.
std::size_t NoteTracker::cell(int slot, int input, int channel, int note) const {
    return ((static_cast<std::size_t>(slot) * kInputs + static_cast<std::size_t>(input)) *
                kChannels +
            static_cast<std::size_t>(channel)) *
               kNotes +
           static_cast<std::size_t>(note & 0x7F);
}

int NoteTracker::sounding(int slot, int input, int channel, int note) const {
    return keys_[cell(slot, input, channel, note)].load(std::memory_order_relaxed);
}

int NoteTracker::start(int slot, int input, int channel, int note, int key) {
    return keys_[cell(slot, input, channel, note)].exchange(static_cast<std::int8_t>(key),
                                                            std::memory_order_relaxed);
}

int NoteTracker::stop(int slot, int input, int channel, int note) {
    return keys_[cell(slot, input, channel, note)].exchange(-1, std::memory_order_relaxed);
}
