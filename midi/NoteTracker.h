// The notes sounding in each slot, per input port and channel: the key each slot was given for
// a note-on, so the note-off (and polyphonic pressure) reaches the same slot with the same key
// after the route, the zone or the transpose changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class NoteTracker {
  public:
    static constexpr int kInputs = 16; // port positions tracked; later ports are not tracked
    static constexpr int kChannels = 16;
    static constexpr int kNotes = 128;

    NoteTracker(); // UI; allocates

    NoteTracker(const NoteTracker&) = delete;
    NoteTracker& operator=(const NoteTracker&) = delete;

    static bool tracks(int input) { return input >= 0 && input < kInputs; }

    // The MIDI thread of the input (one writer per input); never allocates, locks or blocks.
    // The key the slot plays for the input's note, -1 for none.
    int sounding(int slot, int input, int channel, int note) const;
    // Records the key and returns the one it replaces (-1 for none).
    int start(int slot, int input, int channel, int note, int key);
    // Forgets the note and returns the key it had (-1 for none).
    int stop(int slot, int input, int channel, int note);

    // UI thread, with every port closed: hands each sounding note to `release`(slot, channel,
    // key) and forgets it.
    template <typename Release> void releaseAll(Release&& release) {
        for (int slot = 0; slot < kSlots; ++slot)
            for (int input = 0; input < kInputs; ++input)
                for (int channel = 0; channel < kChannels; ++channel)
                    for (int note = 0; note < kNotes; ++note) {
                        const int key = stop(slot, input, channel, note);
                        if (key >= 0)
                            release(slot, channel, key);
                    }
    }

  private:
    static constexpr int kSlots = 16;
    std::size_t cell(int slot, int input, int channel, int note) const;

    std::unique_ptr<std::atomic<std::int8_t>[]> keys_;
};
