// Reading the virtual MIDI device's message lines: the wait, the bytes, and a clear reason for
// every line it refuses.
#include "drivers/midi/MessageLine.h"

#include <cctype>
#include <vector>

namespace zvm {
namespace {

// Turns one text line into a MessageLine. The characters are split into words, an optional leading
// + word becomes the wait, and what remains must be one status byte with exactly the data bytes it
// calls for. The small readers signal bad input by returning false; readLine words the reason and
// stops at the first fault, and parseMessageLine then clears the wait of a refused line.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// The words of the line up to its comment.
std::vector<std::string> wordsOf(const char* begin, const char* end) {
    std::vector<std::string> words;
    const char* p = begin;
    // A # ends the line even inside a word: "90#x" yields just 90. Blanks before the # leave start
    // equal to p, so no empty word is stored, which lets readLine look at words[0][0].
    while (p < end && *p != '#') {
        while (p < end && isBlank(*p))
            ++p;
        const char* start = p;
        while (p < end && *p != '#' && !isBlank(*p))
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    return words;
}

bool readWait(const std::string& word, std::uint32_t& ms) {
    // The + and one to six digits: at most 999999, so the value cannot overflow before the limit
    // is checked.
    if (word.size() < 2 || word.size() > 7)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i])))
            return false;
        value = value * 10 + static_cast<std::uint32_t>(word[i] - '0');
    }
    ms = value;
    return value <= kMaxWaitMs;
}

bool readByte(const std::string& word, unsigned& byte) {
    // One or two digits keep the result within 0 to FF; "3C" gives 3 * 16 + 12 = 60.
    if (word.empty() || word.size() > 2)
        return false;
    unsigned value = 0;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    byte = value;
    return true;
}

} // namespace

int dataBytesAfter(unsigned status) {
    if (status < 0x80 || status > 0xFF)
        return -1;
    if (status < 0xF0) {
        const unsigned kind = status & 0xF0;
        // Program change and channel pressure carry one data byte; the other channel messages
        // carry two.
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    switch (status) {
    case 0xF0: // system-exclusive data is a long message
    case 0xF7:
        return -1;
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    default: // tune request and the real-time messages
        return 0;
    }
}

namespace {

void readLine(const char* begin, const char* end, MessageLine& line) {
    std::vector<std::string> words = wordsOf(begin, end);
    std::size_t next = 0;
    if (!words.empty() && words[0][0] == '+') {
        if (!readWait(words[0], line.waitMs)) {
            line.error = "the wait \"" + words[0] + "\" is not +0 to +600000 milliseconds";
            return;
        }
        next = 1;
    }
    if (next == words.size())
        return;
    unsigned status = 0;
    // No status carries over from an earlier line, so a line starting with a data byte such as 3C
    // is refused.
    if (!readByte(words[next], status) || status < 0x80) {
        line.error = "\"" + words[next] + "\" is not a status byte (80 to FF)";
        return;
    }
    const int expected = dataBytesAfter(status);
    if (expected < 0) {
        line.error = "system-exclusive data (" + words[next] + ") is not a short message";
        return;
    }
    const std::size_t given = words.size() - next - 1;
    if (given != static_cast<std::size_t>(expected)) {
        line.error = "status " + words[next] + " takes " + std::to_string(expected) +
                     (expected == 1 ? " data byte" : " data bytes") + ", not " +
                     std::to_string(given);
        return;
    }
    // The status goes lowest: 90 3C 64 becomes 0x90 | 0x3C << 8 | 0x64 << 16 = 0x643C90.
    line.message = status;
    for (std::size_t i = 0; i < given; ++i) {
        unsigned data = 0;
        const std::string& word = words[next + 1 + i];
        if (!readByte(word, data) || data > 0x7F) {
            line.error = "\"" + word + "\" is not a data byte (00 to 7F)";
            return;
        }
        line.message |= data << (8 * (i + 1));
    }
    // Set only once the last data byte has passed: a line refused midway may leave message partly
    // filled, but never marked as present.
    line.hasMessage = true;
}

} // namespace

MessageLine parseMessageLine(const char* begin, const char* end) {
    MessageLine line;
    readLine(begin, end, line);
    if (!line.error.empty())
        line.waitMs = 0; // a refused line neither waits nor sends
    return line;
}

} // namespace zvm
