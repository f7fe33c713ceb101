// The multimedia MIDI input as the program uses it, on whatever ports this system has (none
// under this machine's Wine): names fit their 32 bytes, and a device that does not exist
// cannot be opened.
#include <gtest/gtest.h>

#include <cstring>

#include "midi/win32/Win32MidiInput.h"
#include "platform/MidiInput.h"

namespace {

void ignore(MidiInHandle, unsigned, std::uintptr_t, std::uintptr_t, std::uintptr_t) {}

TEST(Win32MidiInput, NamesAreTerminatedAndMissingDevicesDoNotOpen) {
    MidiInput& midi = win32MidiInput();
    const unsigned count = midi.deviceCount();
    for (unsigned device = 0; device < count; ++device) {
        char name[32];
        std::memset(name, 'x', sizeof name);
        EXPECT_TRUE(midi.productName(device, name));
        EXPECT_LT(std::strlen(name), 32u);
    }
    char name[32];
    std::memset(name, 'x', sizeof name);
    EXPECT_FALSE(midi.productName(count + 5, name));
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(midi.open(count + 5, ignore, 0), nullptr);
}

} // namespace
