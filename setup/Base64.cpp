// Base64 encoding and strict decoding.
#include "setup/Base64.h"

namespace {

// Turns bytes into Base64 text, three bytes to four characters, and back. The encoder looks up
// each six-bit group in this table, and the decoder reverses that through valueOf(), whose ranges
// must follow the table's order or encoded text no longer decodes to the same bytes.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string encodeBase64(const std::vector<unsigned char>& bytes) {
    std::string text;
    // Rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v =
            (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One left-over byte fills two characters and two '=' follow: 0x41 alone gives QQ==.
        unsigned v = unsigned{bytes[i]} << 16;
        if (rest == 2)
            v |= unsigned{bytes[i + 1]} << 8;
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

bool decodeBase64(const char* text, std::size_t length, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (length % 4 != 0)
        return false;
    bytes.reserve(length / 4 * 3);
    for (std::size_t i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        // Padding counts only in the last group, and a '=' in third place only if the fourth is
        // one too. A '=' anywhere else reaches valueOf() and fails.
        const int padding =
            last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = k >= 4 - padding ? 0 : valueOf(text[i + static_cast<std::size_t>(k)]);
            if (d < 0) {
                bytes.clear();
                return false;
            }
            v = (v << 6) | static_cast<unsigned>(d);
        }
        bytes.push_back(static_cast<unsigned char>(v >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<unsigned char>(v >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<unsigned char>(v));
    }
    return true;
}
