// ZarnSynth's state as an opaque chunk: the whole bank (index 0) or the current program (index
// 1), in a versioned little-endian layout with a checksum, so a damaged chunk is refused whole.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugins/demo/DemoSupport.h"

namespace demo {

// Layout, all numbers 32-bit little-endian:
//   0  magic "ZSyn"         4  version (1)       8  kind (0 bank, 1 preset)
//   12 program count        16 parameter count   20 current program
//   24 per program: name (32 bytes, NUL-padded), then each parameter value (IEEE float bits)
//   end: FNV-1a checksum of every byte before it
constexpr std::uint32_t kSynthChunkVersion = 1;
constexpr std::uint32_t kBankChunk = 0;
constexpr std::uint32_t kPresetChunk = 1;
constexpr std::size_t kChunkHeaderBytes = 24;
constexpr std::size_t kChunkNameBytes = 32;
constexpr std::size_t kChunkChecksumBytes = 4;
constexpr unsigned char kSynthChunkMagic[4] = {'Z', 'S', 'y', 'n'};

constexpr std::size_t chunkBytes(std::size_t programs, std::size_t params) {
    return kChunkHeaderBytes + programs * (kChunkNameBytes + 4 * params) + kChunkChecksumBytes;
}

namespace chunk_detail {

inline void put32(unsigned char* at, std::uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t get32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::uint32_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

inline std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float bitsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace chunk_detail

// Writes the bank (kind kBankChunk) or the current program (kPresetChunk) into out, which has
// room for chunkBytes(Bank::kPrograms, Bank::kParams). Returns the size written.
// User-interface thread; never allocates.
template <class Bank>
std::size_t writeSynthChunk(const Bank& bank, std::uint32_t kind, unsigned char* out) {
    using namespace chunk_detail;
    const int current = bank.current();
    const int first = kind == kBankChunk ? 0 : current;
    const int count = kind == kBankChunk ? Bank::kPrograms : 1;
    std::memcpy(out, kSynthChunkMagic, 4);
    put32(out + 4, kSynthChunkVersion);
    put32(out + 8, kind);
    put32(out + 12, static_cast<std::uint32_t>(count));
    put32(out + 16, static_cast<std::uint32_t>(Bank::kParams));
    put32(out + 20, static_cast<std::uint32_t>(current));
    unsigned char* at = out + kChunkHeaderBytes;
    for (int p = first; p < first + count; ++p) {
        std::memset(at, 0, kChunkNameBytes);
        copyText(reinterpret_cast<char*>(at), bank.name(p), kChunkNameBytes);
        at += kChunkNameBytes;
        for (int i = 0; i < Bank::kParams; ++i, at += 4)
            put32(at, floatBits(bank.programValue(p, i)));
    }
    const std::size_t body = static_cast<std::size_t>(at - out);
    put32(at, checksum(out, body));
    return body + kChunkChecksumBytes;
}

// Takes a chunk of the given kind: the bank replaces every program and selects the current one
// it names; a preset replaces the current program. Everything is checked before anything
// changes: a chunk of the wrong size, kind, version or layout, with a bad checksum, a name
// without its end or a value outside 0..1 is refused and the state stays as it was. Never reads
// past size bytes. User-interface thread; never allocates.
template <class Bank>
bool readSynthChunk(Bank& bank, std::uint32_t kind, const void* data, std::size_t size) {
    using namespace chunk_detail;
    const int count = kind == kBankChunk ? Bank::kPrograms : 1;
    const std::size_t expected =
        chunkBytes(static_cast<std::size_t>(count), static_cast<std::size_t>(Bank::kParams));
    if (data == nullptr || size != expected)
        return false;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    if (std::memcmp(in, kSynthChunkMagic, 4) != 0 || get32(in + 4) != kSynthChunkVersion ||
        get32(in + 8) != kind || get32(in + 12) != static_cast<std::uint32_t>(count) ||
        get32(in + 16) != static_cast<std::uint32_t>(Bank::kParams))
        return false;
    const std::size_t body = expected - kChunkChecksumBytes;
    if (get32(in + body) != checksum(in, body))
        return false;
    const std::uint32_t current = get32(in + 20);
    if (current >= static_cast<std::uint32_t>(Bank::kPrograms))
        return false;

    const unsigned char* at = in + kChunkHeaderBytes;
    for (int p = 0; p < count; ++p) {
        if (std::memchr(at, 0, kChunkNameBytes) == nullptr)
            return false;
        at += kChunkNameBytes;
        for (int i = 0; i < Bank::kParams; ++i, at += 4) {
            const float value = bitsFloat(get32(at));
            if (!(value >= 0.0f && value <= 1.0f))
                return false;
        }
    }

    at = in + kChunkHeaderBytes;
    const int first = kind == kBankChunk ? 0 : bank.current();
    for (int p = first; p < first + count; ++p) {
        bank.rename(p, reinterpret_cast<const char*>(at));
        at += kChunkNameBytes;
        for (int i = 0; i < Bank::kParams; ++i, at += 4)
            bank.setProgramValue(p, i, bitsFloat(get32(at)));
    }
    if (kind == kBankChunk)
        bank.select(static_cast<int>(current));
    return true;
}

} // namespace demo
