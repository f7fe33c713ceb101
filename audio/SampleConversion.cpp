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
// library call (lrintf) would neither inline everywhere nor vectorise.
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

// Samples of 2^bits steps held in a signed 16- or 32-bit word.
template <typename Word> void intIn(float* out, const void* source, long frames, float k) {
    const Word* in = static_cast<const Word*>(source);
    for (long n = 0; n < frames; ++n)
        out[n] = static_cast<float>(in[n]) * k;
}

template <typename Word, int bits>
void roundedOut(const float* in, void* destination, long frames, float k) {
    constexpr float hi = static_cast<float>((std::int32_t{1} << (bits - 1)) - 1);
    constexpr float lo = -static_cast<float>(std::int32_t{1} << (bits - 1));
    Word* out = static_cast<Word*>(destination);
    for (long n = 0; n < frames; ++n)
        out[n] = static_cast<Word>(
            static_cast<std::int32_t>(roundToNearestEven(saturate(in[n] * k, lo, hi))));
}

void int32Out(const float* in, void* destination, long frames, float k) {
    std::int32_t* out = static_cast<std::int32_t*>(destination);
    for (long n = 0; n < frames; ++n) {
        const float v = in[n] * k;
        const std::int32_t t = static_cast<std::int32_t>(saturate(v, -kTwoPow31, kBelowTwoPow31));
        out[n] = v >= kTwoPow31 ? INT32_MAX : t;
    }
}

// Packed 24-bit samples are taken four at a time as three little-endian 32-bit words, which
// keeps the loads contiguous; the last frames of a block that is not a multiple of four go
// one by one.
inline std::int32_t signExtend24(std::uint32_t low24) {
    return static_cast<std::int32_t>(low24 ^ 0x800000u) - 0x800000;
}

void int24In(float* out, const void* source, long frames, float k) {
    const unsigned char* in = static_cast<const unsigned char*>(source);
    const long groups = frames / 4;
    for (long g = 0; g < groups; ++g) {
        std::uint32_t w[3];
        std::memcpy(w, in + 12 * g, sizeof w);
        float* o = out + 4 * g;
        o[0] = static_cast<float>(signExtend24(w[0] & 0xFFFFFFu)) * k;
        o[1] = static_cast<float>(signExtend24(((w[0] >> 24) | (w[1] << 8)) & 0xFFFFFFu)) * k;
        o[2] = static_cast<float>(signExtend24(((w[1] >> 16) | (w[2] << 16)) & 0xFFFFFFu)) * k;
        o[3] = static_cast<float>(signExtend24(w[2] >> 8)) * k;
    }
    for (long n = 4 * groups; n < frames; ++n) {
        const std::uint32_t raw = in[3 * n] | (in[3 * n + 1] << 8) | (in[3 * n + 2] << 16);
        out[n] = static_cast<float>(signExtend24(raw)) * k;
    }
}

inline std::uint32_t truncated24(float v, float k) {
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(saturate(v * k, -8388608.0f, 8388607.0f)));
}

void int24Out(const float* in, void* destination, long frames, float k) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const long groups = frames / 4;
    for (long g = 0; g < groups; ++g) {
        const float* i = in + 4 * g;
        const std::uint32_t s0 = truncated24(i[0], k), s1 = truncated24(i[1], k),
                            s2 = truncated24(i[2], k), s3 = truncated24(i[3], k);
        const std::uint32_t w[3] = {(s0 & 0xFFFFFFu) | (s1 << 24),
                                    ((s1 >> 8) & 0xFFFFu) | (s2 << 16),
                                    ((s2 >> 16) & 0xFFu) | (s3 << 8)};
        std::memcpy(out + 12 * g, w, sizeof w);
    }
    for (long n = 4 * groups; n < frames; ++n) {
        const std::uint32_t u = truncated24(in[n], k);
        out[3 * n] = static_cast<unsigned char>(u);
        out[3 * n + 1] = static_cast<unsigned char>(u >> 8);
        out[3 * n + 2] = static_cast<unsigned char>(u >> 16);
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
