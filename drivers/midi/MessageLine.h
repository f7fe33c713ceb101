// One line of the virtual MIDI device's message text: an optional wait in milliseconds ("+250"),
// then one short MIDI message as hexadecimal bytes ("90 3C 64"). Portable; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace zvm {

struct MessageLine {
    std::uint32_t waitMs = 0;  // before the message; a line may hold only a wait
    bool hasMessage = false;   // false for a blank line, a comment or a bare wait
    std::uint32_t message = 0; // status | first data byte << 8 | second data byte << 16
    std::string error;         // empty when the line is sound; a refused line sends nothing
};

// The longest wait one line may ask for (ten minutes).
constexpr std::uint32_t kMaxWaitMs = 600000;

// Reads the characters from begin to end (no line break among them). '#' starts a comment.
MessageLine parseMessageLine(const char* begin, const char* end);

// The number of data bytes that follow a status byte in a short message, or -1 for a status
// that does not start one (system-exclusive data, 0xF0 and 0xF7).
int dataBytesAfter(unsigned status);

} // namespace zvm
