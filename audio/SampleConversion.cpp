// Sample conversion between the driver's sample types and float. Each rule is one plain pass
// over the frames with the factor held in a register, written so that the compiler vectorises it.
#include "audio/SampleConversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/RackState.h"

namespace {

// Integer ranges as floats: every bound up to 24 bits is exact; the largest float below 2^31
// is 2^31 - 128, so plain 32-bit samples saturate at 2^31 through a separate select.
constexpr float kTwoPow31 = 2147483648.0f;
constexpr float kBelowTwoPow31 = 2147483520.0f;

// Rounds to the nearest integer, ties to even, for |v| <= 2^23: adding 2^23 of the same sign
// leaves no fraction bits, so the addition itself rounds in the processor's default mode. A
// library call (lrintf) would neither inline everywhere nor vectorise. Like the rounding below
// it needs arithmetic in single precision, never wider (SSE, not x87: see audio/CMakeLists.txt).
inline float roundToNearestEven(float v) {
    const float magic = std::copysign(8388608.0f, v);
    return (v + magic) - magic;
}

// Clamps into [lo, hi]; a NaN becomes 0, so a broken plug-in gives silence, not full scale.
inline float saturate(float v, float lo, float hi) {
    float c = v > lo ? v : lo;
    c = c < hi ? c : hi;
    return v == v ? c : 0.0f;
}

// Integer samples in a signed 16- or 32-bit word; k is the factor of their significant bits.
template <typename Word> void intIn(float* out, const void* source, long frames, float k) {
    const Word* in = static_cast<const Word*>(source);
    for (long n = 0; n < frames; ++n)
        out[n] = static_cast<float>(in[n]) * k;
}

// 1.5 * 2^23: added to a value of magnitude below 2^22 it leaves no fraction bits, so the sum
// is rounded in the processor's default mode and its low mantissa bits hold the integer.
constexpr float kRoundingMagic = 12582912.0f;
constexpr std::int32_t kRoundingMagicBits = 0x4B400000;

inline std::int32_t roundedBelowTwoPow22(float c) {
    const float sum = c + kRoundingMagic;
    std::int32_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return bits - kRoundingMagicBits;
}

template <typename Word, int bits>
void roundedOut(const float* in, void* destination, long frames, float k) {
    constexpr float hi = static_cast<float>((std::int32_t{1} << (bits - 1)) - 1);
    constexpr float lo = -static_cast<float>(std::int32_t{1} << (bits - 1));
    Word* out = static_cast<Word*>(destination);
    for (long n = 0; n < frames; ++n) {
        const float c = saturate(in[n] * k, lo, hi);
        if constexpr (bits <= 22)
            out[n] = static_cast<Word>(roundedBelowTwoPow22(c));
        else
            out[n] = static_cast<Word>(static_cast<std::int32_t>(roundToNearestEven(c)));
    }
}

void int32Out(const float* in, void* destination, long frames, float k) {
    std::int32_t* out = static_cast<std::int32_t*>(destination);
    for (long n = 0; n < frames; ++n) {
        const float v = in[n] * k;
        const std::int32_t t = static_cast<std::int32_t>(saturate(v, -kTwoPow31, kBelowTwoPow31));
        out[n] = v >= kTwoPow31 ? INT32_MAX : t;
    }
}

// Packed 24-bit samples go in two passes over chunks of a block: the byte packing, four
// samples to three 32-bit words so that every load and store is contiguous (the words are read
// in the host's order, little-endian like every Windows target), and the arithmetic, a plain
// pass over 32-bit integers that the compiler vectorises.
constexpr long kPackChunk = 64;

inline std::int32_t signExtend24(std::uint32_t low24) {
    return static_cast<std::int32_t>(low24 ^ 0x800000u) - 0x800000;
}

void unpack24(const unsigned char* in, std::int32_t* s, long count) {
    long n = 0;
    for (; n + 4 <= count; n += 4) {
        std::uint32_t w0, w1, w2;
        std::memcpy(&w0, in + 3 * n, sizeof w0);
        std::memcpy(&w1, in + 3 * n + 4, sizeof w1);
        std::memcpy(&w2, in + 3 * n + 8, sizeof w2);
        s[n] = signExtend24(w0 & 0xFFFFFFu);
        s[n + 1] = signExtend24(((w0 >> 24) | (w1 << 8)) & 0xFFFFFFu);
        s[n + 2] = signExtend24(((w1 >> 16) | (w2 << 16)) & 0xFFFFFFu);
        s[n + 3] = signExtend24(w2 >> 8);
    }
    for (; n < count; ++n)
        s[n] = signExtend24(in[3 * n] | (in[3 * n + 1] << 8) | (in[3 * n + 2] << 16));
}

void pack24(const std::int32_t* s, unsigned char* out, long count) {
    long n = 0;
    for (; n + 4 <= count; n += 4) {
        const std::uint32_t s0 = static_cast<std::uint32_t>(s[n]);
        const std::uint32_t s1 = static_cast<std::uint32_t>(s[n + 1]);
        const std::uint32_t s2 = static_cast<std::uint32_t>(s[n + 2]);
        const std::uint32_t s3 = static_cast<std::uint32_t>(s[n + 3]);
        // One store per word: a word array copied in one go would be stored and read back.
        const std::uint32_t w0 = (s0 & 0xFFFFFFu) | (s1 << 24);
        const std::uint32_t w1 = ((s1 >> 8) & 0xFFFFu) | (s2 << 16);
        const std::uint32_t w2 = ((s2 >> 16) & 0xFFu) | (s3 << 8);
        std::memcpy(out + 3 * n, &w0, sizeof w0);
        std::memcpy(out + 3 * n + 4, &w1, sizeof w1);
        std::memcpy(out + 3 * n + 8, &w2, sizeof w2);
    }
    for (; n < count; ++n) {
        const std::uint32_t u = static_cast<std::uint32_t>(s[n]);
        out[3 * n] = static_cast<unsigned char>(u);
        out[3 * n + 1] = static_cast<unsigned char>(u >> 8);
        out[3 * n + 2] = static_cast<unsigned char>(u >> 16);
    }
}

void int24In(float* out, const void* source, long frames, float k) {
    const unsigned char* in = static_cast<const unsigned char*>(source);
    std::int32_t s[kPackChunk];
    for (long start = 0; start < frames; start += kPackChunk) {
        const long count = frames - start < kPackChunk ? frames - start : kPackChunk;
        unpack24(in + 3 * start, s, count);
        float* o = out + start;
        for (long n = 0; n < count; ++n)
            o[n] = static_cast<float>(s[n]) * k;
    }
}

void int24Out(const float* in, void* destination, long frames, float k) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    std::int32_t s[kPackChunk];
    for (long start = 0; start < frames; start += kPackChunk) {
        const long count = frames - start < kPackChunk ? frames - start : kPackChunk;
        const float* i = in + start;
        for (long n = 0; n < count; ++n)
            s[n] = static_cast<std::int32_t>(saturate(i[n] * k, -8388608.0f, 8388607.0f));
        pack24(s, out + 3 * start, count);
    }
}

void float64In(float* out, const void* source, long frames) {
    const double* in = static_cast<const double*>(source);
    for (long n = 0; n < frames; ++n)
        out[n] = static_cast<float>(in[n]);
}

void float64Out(const float* in, void* destination, long frames) {
    double* out = static_cast<double*>(destination);
    for (long n = 0; n < frames; ++n)
        out[n] = static_cast<double>(in[n]);
}

std::size_t bytesOf(long frames, std::size_t sampleSize) {
    return static_cast<std::size_t>(frames) * sampleSize;
}

} // namespace

ConversionFactors computeConversionFactors() {
    ConversionFactors f;
    f.toInt16 = 16384.0f;      // 2^14
    f.toInt18 = 65536.0f;      // 2^16
    f.toInt20 = 262144.0f;     // 2^18
    f.toInt24 = 4194304.0f;    // 2^22
    f.toInt32 = 1073741824.0f; // 2^30: plain 32-bit samples keep 1.0 = 2^(n-2) too
    f.fromInt16 = 1.0f / f.toInt16;
    f.fromInt18 = 1.0f / f.toInt18;
    f.fromInt20 = 1.0f / f.toInt20;
    f.fromInt24 = 1.0f / f.toInt24;
    f.fromInt32 = 1.0f / f.toInt32;
    return f;
}

void convertIn(float* destination, const void* source, ASIOSampleType type, long frames,
               const ConversionFactors& factors) {
    if (frames <= 0)
        return;
    switch (type) {
    case ASIOSTInt16LSB:
    case ASIOSTInt16MSB:
        intIn<std::int16_t>(destination, source, frames, factors.fromInt16);
        break;
    case ASIOSTInt24LSB:
    case ASIOSTInt24MSB:
        int24In(destination, source, frames, factors.fromInt24);
        break;
    case ASIOSTInt32LSB:
    case ASIOSTInt32MSB:
        intIn<std::int32_t>(destination, source, frames, factors.fromInt32);
        break;
    case ASIOSTFloat32LSB:
    case ASIOSTFloat32MSB:
        std::memcpy(destination, source, bytesOf(frames, sizeof(float)));
        break;
    case ASIOSTFloat64LSB:
    case ASIOSTFloat64MSB:
        float64In(destination, source, frames);
        break;
    case ASIOSTInt32LSB16:
    case ASIOSTInt32MSB16:
        intIn<std::int32_t>(destination, source, frames, factors.fromInt16);
        break;
    case ASIOSTInt32LSB18:
    case ASIOSTInt32MSB18:
        intIn<std::int32_t>(destination, source, frames, factors.fromInt18);
        break;
    case ASIOSTInt32LSB20:
    case ASIOSTInt32MSB20:
        intIn<std::int32_t>(destination, source, frames, factors.fromInt20);
        break;
    case ASIOSTInt32LSB24:
    case ASIOSTInt32MSB24:
        intIn<std::int32_t>(destination, source, frames, factors.fromInt24);
        break;
    default:
        break;
    }
}

void convertOut(const float* source, void* destination, ASIOSampleType type, long frames,
                const ConversionFactors& factors) {
    if (frames <= 0)
        return;
    switch (type) {
    case ASIOSTInt16LSB:
    case ASIOSTInt16MSB:
        roundedOut<std::int16_t, 16>(source, destination, frames, factors.toInt16);
        break;
    case ASIOSTInt24LSB:
    case ASIOSTInt24MSB:
        int24Out(source, destination, frames, factors.toInt24);
        break;
    case ASIOSTInt32LSB:
    case ASIOSTInt32MSB:
        int32Out(source, destination, frames, factors.toInt32);
        break;
    case ASIOSTFloat32LSB:
    case ASIOSTFloat32MSB:
        std::memcpy(destination, source, bytesOf(frames, sizeof(float)));
        break;
    case ASIOSTFloat64LSB:
    case ASIOSTFloat64MSB:
        float64Out(source, destination, frames);
        break;
    case ASIOSTInt32LSB16:
    case ASIOSTInt32MSB16:
        roundedOut<std::int32_t, 16>(source, destination, frames, factors.toInt16);
        break;
    case ASIOSTInt32LSB18:
    case ASIOSTInt32MSB18:
        roundedOut<std::int32_t, 18>(source, destination, frames, factors.toInt18);
        break;
    case ASIOSTInt32LSB20:
    case ASIOSTInt32MSB20:
        roundedOut<std::int32_t, 20>(source, destination, frames, factors.toInt20);
        break;
    case ASIOSTInt32LSB24:
    case ASIOSTInt32MSB24:
        roundedOut<std::int32_t, 24>(source, destination, frames, factors.toInt24);
        break;
    default:
        break;
    }
}

void convertIn(float* destination, const void* source, ASIOSampleType type, long frames) {
    convertIn(destination, source, type, frames, rack().conversionFactors);
}

void convertOut(const float* source, void* destination, ASIOSampleType type, long frames) {
    convertOut(source, destination, type, frames, rack().conversionFactors);
}
