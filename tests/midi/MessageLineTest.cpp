// The virtual MIDI device's message lines: waits, short messages of every length, comments,
// and the reason given for each line it refuses (which then neither waits nor sends).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/midi/MessageLine.h"

namespace {

// Runs the parser over tables of text lines and compares the wait, the packed message and the
// error text of each result. Accepted lines must leave the error empty; refused ones must give the
// exact reason, with no message and a wait of 0. The helper passes a begin and an end pointer, and
// the last test uses that pair directly to stop inside a longer text.
zvm::MessageLine parse(const std::string& text) {
    return zvm::parseMessageLine(text.data(), text.data() + text.size());
}

// message holds the status in its low byte and the data bytes above it, with absent bytes 0: C5 7F
// gives 0x7FC5. Rows without a message expect 0 there.
struct Good {
    const char* text;
    std::uint32_t waitMs;
    bool hasMessage;
    std::uint32_t message;
};

TEST(MessageLine, ReadsWaitsAndShortMessagesOfEveryLength) {
    // Hex digits may be in either case, and spaces, a tab or a comma may part the bytes. +600000
    // is the longest wait accepted.
    const Good cases[] = {
        {"90 3C 64", 0, true, 0x643C90},
        {"+250 80 3c 00", 250, true, 0x003C80},
        {"  b0\t07,40  # volume to half", 0, true, 0x4007B0},
        {"C5 7F", 0, true, 0x7FC5},
        {"D0 01", 0, true, 0x01D0},
        {"E0 00 40", 0, true, 0x4000E0},
        {"F2 10 20", 0, true, 0x2010F2},
        {"F3 05", 0, true, 0x05F3},
        {"F8", 0, true, 0xF8},
        {"+1000", 1000, false, 0},
        {"+0 FF", 0, true, 0xFF},
        {"+600000", 600000, false, 0},
        {"", 0, false, 0},
        {"   # only a comment", 0, false, 0},
        {"\r", 0, false, 0},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.text);
        const zvm::MessageLine line = parse(c.text);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.waitMs, c.waitMs);
        EXPECT_EQ(line.hasMessage, c.hasMessage);
        EXPECT_EQ(line.message, c.message);
    }
}

struct Bad {
    const char* text;
    const char* error;
};

TEST(MessageLine, RefusesWithAReasonAndNeitherWaitsNorSends) {
    // The first row's wait of 250 is valid, yet the missing data byte discards it too. +600001 is
    // one past the limit, and +99999999999 would not fit in 32 bits but must still be quoted in
    // full.
    const Bad cases[] = {
        {"+250 90 3C", "status 90 takes 2 data bytes, not 1"},
        {"90 3C 64 01", "status 90 takes 2 data bytes, not 3"},
        {"C0", "status C0 takes 1 data byte, not 0"},
        {"F8 00", "status F8 takes 0 data bytes, not 1"},
        {"3C 64", "\"3C\" is not a status byte (80 to FF)"},
        {"90 3C 80", "\"80\" is not a data byte (00 to 7F)"},
        {"90 x 64", "\"x\" is not a data byte (00 to 7F)"},
        {"900 3C 64", "\"900\" is not a status byte (80 to FF)"},
        {"F0 7E 7F", "system-exclusive data (F0) is not a short message"},
        {"+600001 90 3C 64", "the wait \"+600001\" is not +0 to +600000 milliseconds"},
        {"+ 90 3C 64", "the wait \"+\" is not +0 to +600000 milliseconds"},
        {"+2.5 F8", "the wait \"+2.5\" is not +0 to +600000 milliseconds"},
        {"+99999999999 F8", "the wait \"+99999999999\" is not +0 to +600000 milliseconds"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        const zvm::MessageLine line = parse(c.text);
        EXPECT_EQ(line.error, c.error);
        EXPECT_FALSE(line.hasMessage);
        EXPECT_EQ(line.waitMs, 0u);
    }
}

TEST(MessageLine, ReadsOnlyTheGivenCharacters) {
    const char text[] = "90 3C 64 7F";
    // text + 8 points just past "64". Reading on would find 7F, a third data byte, and the line
    // would be refused.
    const zvm::MessageLine line = zvm::parseMessageLine(text, text + 8); // "90 3C 64"
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.message, 0x643C90u);
}

} // namespace
