// The one big-endian decoder and encoder of the preset and bank formats: 32-bit integers and
// floats as four bytes, most significant first. Any thread; no state.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint32_t decodeBigEndian32(const unsigned char* b) {
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

inline float decodeBigEndianFloat(const unsigned char* b) {
    const std::uint32_t bits = decodeBigEndian32(b);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void encodeBigEndian32(std::uint32_t value, unsigned char* b) {
    b[0] = static_cast<unsigned char>(value >> 24);
    b[1] = static_cast<unsigned char>(value >> 16);
    b[2] = static_cast<unsigned char>(value >> 8);
    b[3] = static_cast<unsigned char>(value);
}

inline void encodeBigEndianFloat(float value, unsigned char* b) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    encodeBigEndian32(bits, b);
}
