// A slot's key zone: the lowest and highest note it plays and the transpose applied to notes
// and polyphonic pressure before they are queued. One packed atomic, so a reader never sees
// half of a change.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kLowestNote = 0;
constexpr int kHighestNote = 127;
constexpr int kMaxTranspose = 48;

struct KeyZoneSetting {
    int lowestNote = kLowestNote;
    int highestNote = kHighestNote;
    int transpose = 0; // semitones, -48 to +48

    bool operator==(const KeyZoneSetting& o) const {
        return lowestNote == o.lowestNote && highestNote == o.highestNote &&
               transpose == o.transpose;
    }
    bool isDefault() const { return *this == KeyZoneSetting{}; }
};

// The setting brought into range: notes 0-127 with lowest <= highest (swapped otherwise),
// transpose -48 to +48.
KeyZoneSetting clampedZone(KeyZoneSetting zone);

// The key a note plays in the zone, or -1 when it is outside the zone or transposed out of the
// MIDI range (then it is not queued).
int zonedKey(const KeyZoneSetting& zone, int note);

class KeyZone {
  public:
    // UI thread. Stores the setting, clamped.
    void set(KeyZoneSetting zone) { packed_.store(pack(clampedZone(zone))); }
    // Any thread; never allocates, locks or blocks.
    KeyZoneSetting get() const { return unpack(packed_.load(std::memory_order_relaxed)); }

  private:
    static std::uint32_t pack(const KeyZoneSetting& zone);
    static KeyZoneSetting unpack(std::uint32_t packed);

    std::atomic<std::uint32_t> packed_{pack(KeyZoneSetting{})};
};
