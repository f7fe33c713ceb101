// Sample conversion between the driver's sample types and float. Each rule is one pass over
// the frames with the factor held in a register: SSE2 on x86 (AVX2 where the processor has it,
// in SampleConversionAvx2.cpp), plain loops elsewhere; all of them give the same samples.
#include "audio/SampleConversion.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/RackState.h"

// Every x86 processor the program runs on has SSE2 (the 32-bit build asks for it, see
// audio/CMakeLists.txt). ZARN_SCALAR_CONVERSION forces the plain loops, so that a native test
// can check them against the same table.
#if !defined(ZARN_SCALAR_CONVERSION) &&                                                            \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define ZARN_CONVERSION_SSE2 1
#include <emmintrin.h>
#endif

// audio/CMakeLists.txt builds SampleConversionAvx2.cpp with AVX2 where the compiler can, and
// says so with ZARN_CONVERSION_AVX2; whether the processor has it is looked at at run time.
#if ZARN_CONVERSION_SSE2 && defined(ZARN_CONVERSION_AVX2)
#define ZARN_CONVERSION_DISPATCH 1
#include "audio/SampleConversionAvx2.h"
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#endif

namespace {

#if ZARN_CONVERSION_SSE2

// Every rule converts groups of kGroup frames with unaligned loads and stores; the frames of a
// block beyond its last whole group go through zero-padded copies, so that they take the very
// same path and nothing past either buffer is read or written.
constexpr long kGroup = 16;

#if ZARN_CONVERSION_DISPATCH
static_assert(avx2conversion::kGroupFrames == kGroup, "both sets of rules share the groups");

// Whether the processor has AVX2 and the system saves its registers. Looked at once, before
// main, so that the driver thread only reads a constant.
bool detectAvx2() {
#if defined(_MSC_VER)
    int r[4];
    __cpuid(r, 0);
    if (r[0] < 7)
        return false;
    __cpuid(r, 1);
    const bool osSavesState = (r[2] & (1 << 27)) != 0, avx = (r[2] & (1 << 28)) != 0;
    if (!osSavesState || !avx || (_xgetbv(0) & 6) != 6)
        return false;
    __cpuidex(r, 7, 0);
    return (r[1] & (1 << 5)) != 0;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

const bool kAvx2 = detectAvx2();

// The frames the AVX2 rule `call` converted, or none without AVX2; and the hand-over of a
// block of a group or more, which the AVX2 rules convert whole.
#define ZARN_AVX2_GROUPS(call) (kAvx2 ? avx2conversion::call : 0L)
#define ZARN_AVX2_WHOLE_BLOCK(frames, call)                                                        \
    do {                                                                                           \
        if (kAvx2 && (frames) >= kGroup)                                                           \
            return (void)avx2conversion::call;                                                     \
    } while (false)
#else
constexpr bool kAvx2 = false;
#define ZARN_AVX2_GROUPS(call) 0L
#define ZARN_AVX2_WHOLE_BLOCK(frames, call) (void)0
#endif

// Converts the block (of any length: AVX2 takes every block of a group or more).
template <std::size_t inBytes, std::size_t outBytes, typename Kernel>
inline void forGroups(const void* source, void* destination, long frames, const Kernel& kernel) {
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(destination);
    const std::size_t whole = static_cast<std::size_t>(frames - frames % kGroup);
    for (std::size_t n = 0; n < whole; n += kGroup)
        kernel(in + n * inBytes, out + n * outBytes);
    const std::size_t rest = static_cast<std::size_t>(frames) - whole;
    if (rest != 0) {
        unsigned char inPad[kGroup * inBytes] = {};
        unsigned char outPad[kGroup * outBytes];
        std::memcpy(inPad, in + whole * inBytes, rest * inBytes);
        kernel(inPad, outPad);
        std::memcpy(out + whole * outBytes, outPad, rest * outBytes);
    }
}

inline __m128 loadFloats(const unsigned char* p) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}
inline __m128i loadWords(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeFloats(unsigned char* p, __m128 v) {
    _mm_storeu_ps(reinterpret_cast<float*>(p), v);
}
inline void storeWords(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A NaN becomes 0 (all bits clear), so a broken plug-in gives silence, not full scale; it also
// keeps the clamps below from picking a bound for it.
inline __m128 zeroNaN(__m128 v) {
    return _mm_and_ps(v, _mm_cmpeq_ps(v, v));
}

// f * k clamped into [lo, hi] (bounds that are exact floats, within the 32-bit range), NaN 0.
inline __m128 scaledInRange(const unsigned char* p, __m128 k, __m128 lo, __m128 hi) {
    return _mm_min_ps(_mm_max_ps(zeroNaN(_mm_mul_ps(loadFloats(p), k)), lo), hi);
}

// The same for 24-bit samples, with no separate test for NaN: MAXPS and MINPS give their second
// operand when either is a NaN, so a NaN comes through both clamps, and its conversion
// (0x80000000) has the low three bytes 0, which is all a 24-bit sample keeps.
inline __m128 scaledInRange24(const unsigned char* p, __m128 k, __m128 lo, __m128 hi) {
    return _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(loadFloats(p), k)));
}

void int16In(float* destination, const void* source, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, int16In(destination, source, frames, factor));
    const __m128 k = _mm_set1_ps(factor);
    forGroups<2, 4>(source, destination, frames, [k](const unsigned char* in, unsigned char* out) {
        for (int i = 0; i < 2; ++i) {
            const __m128i x = loadWords(in + 16 * i);
            // Each 16-bit sample into the top of a 32-bit word, then shifted down
            // with its sign.
            const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
            const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
            storeFloats(out + 32 * i, _mm_mul_ps(_mm_cvtepi32_ps(low), k));
            storeFloats(out + 32 * i + 16, _mm_mul_ps(_mm_cvtepi32_ps(high), k));
        }
    });
}

void wordIn(float* destination, const void* source, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, wordIn(destination, source, frames, factor));
    const __m128 k = _mm_set1_ps(factor);
    forGroups<4, 4>(source, destination, frames, [k](const unsigned char* in, unsigned char* out) {
        for (int i = 0; i < 4; ++i)
            storeFloats(out + 16 * i, _mm_mul_ps(_mm_cvtepi32_ps(loadWords(in + 16 * i)), k));
    });
}

// Four packed 24-bit samples in bytes 0 to 11 to four sign-extended 32-bit integers: the
// samples are first spread to two per 64-bit lane (bytes 0-5 and 8-13), then each is shifted
// to the top of its 32-bit word and back down with its sign.
inline __m128i unpack24(__m128i g) {
    const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    const __m128i secondLane = _mm_set_epi32(0x0000FFFF, -1, 0, 0);
    const __m128i lowWords = _mm_set_epi32(0, -1, 0, -1);
    const __m128i h =
        _mm_or_si128(_mm_and_si128(g, firstSix), _mm_and_si128(_mm_slli_si128(g, 2), secondLane));
    const __m128i t = _mm_or_si128(_mm_and_si128(_mm_slli_epi64(h, 8), lowWords),
                                   _mm_andnot_si128(lowWords, _mm_slli_epi64(h, 16)));
    return _mm_srai_epi32(t, 8);
}

void int24In(float* destination, const void* source, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, int24In(destination, source, frames, factor));
    const __m128 k = _mm_set1_ps(factor);
    forGroups<3, 4>(source, destination, frames, [k](const unsigned char* in, unsigned char* out) {
        const __m128i x0 = loadWords(in);
        const __m128i x1 = loadWords(in + 16);
        const __m128i x2 = loadWords(in + 32);
        // Samples 4n to 4n+3 are bytes 12n to 12n+11 of the 48.
        const __m128i g[4] = {x0, _mm_or_si128(_mm_srli_si128(x0, 12), _mm_slli_si128(x1, 4)),
                              _mm_or_si128(_mm_srli_si128(x1, 8), _mm_slli_si128(x2, 8)),
                              _mm_srli_si128(x2, 4)};
        for (int i = 0; i < 4; ++i)
            storeFloats(out + 16 * i, _mm_mul_ps(_mm_cvtepi32_ps(unpack24(g[i])), k));
    });
}

void float64In(float* destination, const void* source, long frames) {
    ZARN_AVX2_WHOLE_BLOCK(frames, float64In(destination, source, frames));
    forGroups<8, 4>(source, destination, frames, [](const unsigned char* in, unsigned char* out) {
        for (int i = 0; i < 4; ++i) {
            const double* d = reinterpret_cast<const double*>(in + 32 * i);
            const __m128 low = _mm_cvtpd_ps(_mm_loadu_pd(d));
            const __m128 high = _mm_cvtpd_ps(_mm_loadu_pd(d + 2));
            storeFloats(out + 16 * i, _mm_movelh_ps(low, high));
        }
    });
}

// Rounded in the processor's default mode (to nearest, ties to even), after the clamp.
template <int bits>
void wordOut(const float* source, void* destination, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, wordOut(source, destination, frames, factor, bits));
    const __m128 k = _mm_set1_ps(factor);
    const __m128 hi = _mm_set1_ps(static_cast<float>((std::int32_t{1} << (bits - 1)) - 1));
    const __m128 lo = _mm_set1_ps(-static_cast<float>(std::int32_t{1} << (bits - 1)));
    forGroups<4, 4>(
        source, destination, frames, [k, lo, hi](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 4; ++i)
                storeWords(out + 16 * i, _mm_cvtps_epi32(scaledInRange(in + 16 * i, k, lo, hi)));
        });
}

void int16Out(const float* source, void* destination, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, int16Out(source, destination, frames, factor));
    const __m128 k = _mm_set1_ps(factor);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    forGroups<4, 2>(
        source, destination, frames, [k, lo, hi](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 2; ++i) {
                const __m128i a = _mm_cvtps_epi32(scaledInRange(in + 32 * i, k, lo, hi));
                const __m128i b = _mm_cvtps_epi32(scaledInRange(in + 32 * i + 16, k, lo, hi));
                storeWords(out + 16 * i, _mm_packs_epi32(a, b));
            }
        });
}

// Truncated. The conversion gives 0x80000000 for anything at or beyond 2^31 in magnitude,
// which is already the saturated value below the range; at or above 2^31 it is flipped into
// 0x7FFFFFFF.
void int32Out(const float* source, void* destination, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, int32Out(source, destination, frames, factor));
    const __m128 k = _mm_set1_ps(factor);
    const __m128 top = _mm_set1_ps(2147483648.0f);
    forGroups<4, 4>(
        source, destination, frames, [k, top](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 4; ++i) {
                const __m128 v = zeroNaN(_mm_mul_ps(loadFloats(in + 16 * i), k));
                const __m128i t = _mm_cvttps_epi32(v);
                storeWords(out + 16 * i, _mm_xor_si128(t, _mm_castps_si128(_mm_cmpge_ps(v, top))));
            }
        });
}

// Four 32-bit words to their low three bytes each, packed in bytes 0 to 11 (the rest clear):
// two samples per 64-bit lane first (bytes 0-5 and 8-13), then the second lane moved down.
inline __m128i pack24(__m128i t) {
    const __m128i lowSample = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i highSample = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                             static_cast<int>(0xFF000000u));
    const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    const __m128i nextSix = _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0);
    const __m128i b =
        _mm_or_si128(_mm_and_si128(t, lowSample), _mm_and_si128(_mm_srli_epi64(t, 8), highSample));
    return _mm_or_si128(_mm_and_si128(b, firstSix), _mm_and_si128(_mm_srli_si128(b, 2), nextSix));
}

void int24Out(const float* source, void* destination, long frames, float factor) {
    ZARN_AVX2_WHOLE_BLOCK(frames, int24Out(source, destination, frames, factor));
    const __m128 k = _mm_set1_ps(factor);
    const __m128 hi = _mm_set1_ps(8388607.0f);
    const __m128 lo = _mm_set1_ps(-8388608.0f);
    forGroups<4, 3>(
        source, destination, frames, [k, lo, hi](const unsigned char* in, unsigned char* out) {
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = pack24(_mm_cvttps_epi32(scaledInRange24(in + 16 * i, k, lo, hi)));
            // Twelve bytes of each, joined into three full stores.
            storeWords(out, _mm_or_si128(r[0], _mm_slli_si128(r[1], 12)));
            storeWords(out + 16, _mm_or_si128(_mm_srli_si128(r[1], 4), _mm_slli_si128(r[2], 8)));
            storeWords(out + 32, _mm_or_si128(_mm_srli_si128(r[2], 8), _mm_slli_si128(r[3], 4)));
        });
}

void float64Out(const float* source, void* destination, long frames) {
    ZARN_AVX2_WHOLE_BLOCK(frames, float64Out(source, destination, frames));
    forGroups<4, 8>(source, destination, frames, [](const unsigned char* in, unsigned char* out) {
        for (int i = 0; i < 4; ++i) {
            const __m128 x = loadFloats(in + 16 * i);
            double* d = reinterpret_cast<double*>(out + 32 * i);
            _mm_storeu_pd(d, _mm_cvtps_pd(x));
            _mm_storeu_pd(d + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
        }
    });
}

#else // the plain loops, written so that the compiler vectorises them

#define ZARN_AVX2_GROUPS(call) 0L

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

void int16In(float* out, const void* source, long frames, float k) {
    intIn<std::int16_t>(out, source, frames, k);
}
void wordIn(float* out, const void* source, long frames, float k) {
    intIn<std::int32_t>(out, source, frames, k);
}
void int16Out(const float* in, void* destination, long frames, float k) {
    roundedOut<std::int16_t, 16>(in, destination, frames, k);
}
template <int bits> void wordOut(const float* in, void* destination, long frames, float k) {
    roundedOut<std::int32_t, bits>(in, destination, frames, k);
}

#endif

// The rules that take no factor, in the form every rule shares.
void float32In(float* destination, const void* source, long frames, float) {
    std::memcpy(destination, source, static_cast<std::size_t>(frames) * sizeof(float));
}
void float32Out(const float* source, void* destination, long frames, float) {
    std::memcpy(destination, source, static_cast<std::size_t>(frames) * sizeof(float));
}
void float64InRule(float* destination, const void* source, long frames, float) {
    float64In(destination, source, frames);
}
void float64OutRule(const float* source, void* destination, long frames, float) {
    float64Out(source, destination, frames);
}

// Frames of a mix summed at a time before they are converted: a multiple of every rule's
// group, small enough to stay in the first-level cache beside the chains it sums.
constexpr long kMixChunk = 256;

// Sums `count` (2 to 4) chains frame by frame, in chain order; whole groups of eight frames
// with AVX2 where the processor has it (the same additions in the same order).
void sumChains(float* out, const float* const* chains, int count, long frames) {
    const long done = ZARN_AVX2_GROUPS(sumChains(out, chains, count, frames));
    const float* a = chains[0];
    const float* b = chains[1];
    const float* c = chains[count > 2 ? 2 : 1];
    const float* d = chains[count > 3 ? 3 : 1];
    switch (count) {
    case 2:
        for (long n = done; n < frames; ++n)
            out[n] = a[n] + b[n];
        break;
    case 3:
        for (long n = done; n < frames; ++n)
            out[n] = (a[n] + b[n]) + c[n];
        break;
    default:
        for (long n = done; n < frames; ++n)
            out[n] = ((a[n] + b[n]) + c[n]) + d[n];
        break;
    }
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

// Every big-endian code takes the rule of its little-endian counterpart, 16 codes below it.
InputConversion chooseInputConversion(ASIOSampleType type, const ConversionFactors& factors) {
    switch (type < ASIOSTInt16LSB && type >= 0 ? type + 16 : type) {
    case ASIOSTInt16LSB:
        return {int16In, factors.fromInt16};
    case ASIOSTInt24LSB:
        return {int24In, factors.fromInt24};
    case ASIOSTInt32LSB:
        return {wordIn, factors.fromInt32};
    case ASIOSTFloat32LSB:
        return {float32In, 1.0f};
    case ASIOSTFloat64LSB:
        return {float64InRule, 1.0f};
    case ASIOSTInt32LSB16:
        return {wordIn, factors.fromInt16};
    case ASIOSTInt32LSB18:
        return {wordIn, factors.fromInt18};
    case ASIOSTInt32LSB20:
        return {wordIn, factors.fromInt20};
    case ASIOSTInt32LSB24:
        return {wordIn, factors.fromInt24};
    default:
        return {};
    }
}

OutputConversion chooseOutputConversion(ASIOSampleType type, const ConversionFactors& factors) {
    switch (type < ASIOSTInt16LSB && type >= 0 ? type + 16 : type) {
    case ASIOSTInt16LSB:
        return {int16Out, factors.toInt16, 2, false};
    case ASIOSTInt24LSB:
        return {int24Out, factors.toInt24, 3, false};
    case ASIOSTInt32LSB:
        return {int32Out, factors.toInt32, 4, false};
    case ASIOSTFloat32LSB:
        return {float32Out, 1.0f, 4, true};
    case ASIOSTFloat64LSB:
        return {float64OutRule, 1.0f, 8, false};
    case ASIOSTInt32LSB16:
        return {wordOut<16>, factors.toInt16, 4, false};
    case ASIOSTInt32LSB18:
        return {wordOut<18>, factors.toInt18, 4, false};
    case ASIOSTInt32LSB20:
        return {wordOut<20>, factors.toInt20, 4, false};
    case ASIOSTInt32LSB24:
        return {wordOut<24>, factors.toInt24, 4, false};
    default:
        return {};
    }
}

void convertIn(const InputConversion& conversion, float* destination, const void* source,
               long frames) {
    if (conversion.rule && frames > 0)
        conversion.rule(destination, source, frames, conversion.factor);
}

void convertMixOut(const OutputConversion& conversion, const float* const* chains, int count,
                   void* destination, long frames) {
    if (!conversion.rule || frames <= 0)
        return;
    if (count <= 0) {
        // Silence is all bits clear in every type with a rule.
        std::memset(destination, 0, static_cast<std::size_t>(frames) * conversion.sampleBytes);
        return;
    }
    if (count == 1) {
        conversion.rule(chains[0], destination, frames, conversion.factor);
        return;
    }
    if (conversion.copiesFloats) {
        sumChains(static_cast<float*>(destination), chains, count, frames);
        return;
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    alignas(32) float mix[kMixChunk];
    for (long start = 0; start < frames; start += kMixChunk) {
        const long n = frames - start < kMixChunk ? frames - start : kMixChunk;
        const float* part[kMaxMixedChains];
        for (int k = 0; k < count; ++k)
            part[k] = chains[k] + start;
        sumChains(mix, part, count, n);
        conversion.rule(mix, out + static_cast<std::size_t>(start) * conversion.sampleBytes, n,
                        conversion.factor);
    }
}

void convertIn(float* destination, const void* source, ASIOSampleType type, long frames,
               const ConversionFactors& factors) {
    convertIn(chooseInputConversion(type, factors), destination, source, frames);
}

void convertOut(const float* source, void* destination, ASIOSampleType type, long frames,
                const ConversionFactors& factors) {
    convertMixOut(chooseOutputConversion(type, factors), &source, 1, destination, frames);
}

void convertIn(float* destination, const void* source, ASIOSampleType type, long frames,
               const RackState& r) {
    convertIn(destination, source, type, frames, r.conversionFactors);
}

void convertOut(const float* source, void* destination, ASIOSampleType type, long frames,
                const RackState& r) {
    convertOut(source, destination, type, frames, r.conversionFactors);
}

const char* conversionInstructionSet() {
#if ZARN_CONVERSION_SSE2
    return kAvx2 ? "AVX2" : "SSE2";
#else
    return "plain";
#endif
}
