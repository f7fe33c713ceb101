// Key zones: clamping a setting, the key a note plays, and the packed form the MIDI thread
// reads in one load.
#include "midi/KeyZone.h"

namespace {

int clampTo(int value, int lowest, int highest) {
    return value < lowest ? lowest : (value > highest ? highest : value);
}

} // namespace

KeyZoneSetting clampedZone(KeyZoneSetting zone) {
    zone.lowestNote = clampTo(zone.lowestNote, kLowestNote, kHighestNote);
    zone.highestNote = clampTo(zone.highestNote, kLowestNote, kHighestNote);
    // Both ends are already in range here, so the swap keeps them so: 130 and 60 become 127 and
    // 60, then the zone 60 to 127.
    if (zone.lowestNote > zone.highestNote) {
        const int lowest = zone.highestNote;
        zone.highestNote = zone.lowestNote;
        zone.lowestNote = lowest;
    }
    zone.transpose = clampTo(zone.transpose, -kMaxTranspose, kMaxTranspose);
    return zone;
}

int zonedKey(const KeyZoneSetting& zone, int note) {
    // The zone is tested on the note as played, before transposing.
    if (note < zone.lowestNote || note > zone.highestNote)
        return -1;
    const int key = note + zone.transpose;
    return key < kLowestNote || key > kHighestNote ? -1 : key;
}

// Bits 0-7 lowest note, 8-15 highest note, 16-23 transpose + 48.
std::uint32_t KeyZone::pack(const KeyZoneSetting& zone) {
    // Each field must fit its eight bits, so the zone has to be clamped first; a negative note
    // would overwrite its neighbours. The default zone packs to 0x00307F00.
    return static_cast<std::uint32_t>(zone.lowestNote) |
           static_cast<std::uint32_t>(zone.highestNote) << 8 |
           static_cast<std::uint32_t>(zone.transpose + kMaxTranspose) << 16;
}

KeyZoneSetting KeyZone::unpack(std::uint32_t packed) {
    KeyZoneSetting zone;
    zone.lowestNote = static_cast<int>(packed & 0xFF);
    zone.highestNote = static_cast<int>((packed >> 8) & 0xFF);
    // The offset comes off after the cast to int, so a stored 36 gives -12.
    zone.transpose = static_cast<int>((packed >> 16) & 0xFF) - kMaxTranspose;
    return zone;
}
