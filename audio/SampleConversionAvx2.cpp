// AVX2 versions of the conversion rules of SampleConversion.cpp, eight frames to a register,
// built with AVX2 enabled for this file alone and reached only after a check of the processor.
#include "audio/SampleConversionAvx2.h"

// Built only where audio/CMakeLists.txt enables AVX2 for this file and defines the macro.
#if defined(ZARN_CONVERSION_AVX2)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace avx2conversion {

namespace {

// Converts a block of at least kGroupFrames frames in groups, with one more group where the
// block's length or the destination's alignment asks for it. A store across two cache lines
// costs two, and stores are what limits most rules: in a long block, after a first group at
// the block's start, the groups begin where the destination is 32-byte aligned (for samples
// whose size divides 32); a last group ends at the block's end. The frames two groups share are
// converted twice to the same samples; a source and its destination never overlap. Two groups an
// iteration: on the processors measured, a loop of one register a turn runs at half the speed
// of the same work unrolled.
// Below this the extra group costs more than the split stores it saves.
constexpr std::size_t kAlignedFrom = 8 * static_cast<std::size_t>(kGroupFrames);

template <std::size_t inBytes, std::size_t outBytes, typename Kernel>
inline long forGroups(const void* source, void* destination, long frames, const Kernel& kernel) {
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(destination);
    const std::size_t count = static_cast<std::size_t>(frames);
    constexpr std::size_t group = static_cast<std::size_t>(kGroupFrames);
    std::size_t n = 0;
    if constexpr (32 % outBytes == 0) {
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(out) % 32;
        if (count >= kAlignedFrom && misalignment != 0 && misalignment % outBytes == 0) {
            kernel(in, out);
            n = (32 - misalignment) / outBytes;
        }
    }
    const std::size_t groups = (count - n) / group;
    const unsigned char* from = in + n * inBytes;
    unsigned char* to = out + n * outBytes;
#pragma GCC unroll 2
    for (std::size_t g = 0; g < groups; ++g, from += group * inBytes, to += group * outBytes)
        kernel(from, to);
    if ((count - n) % group != 0)
        kernel(in + (count - group) * inBytes, out + (count - group) * outBytes);
    return frames;
}

inline __m256 loadFloats(const unsigned char* p) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
}
inline __m256i loadWords(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline __m128i loadHalf(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeFloats(unsigned char* p, __m256 v) {
    _mm256_storeu_ps(reinterpret_cast<float*>(p), v);
}
inline void storeWords(unsigned char* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
inline void storeHalf(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Integer output comes in two forms. The quick one converts the product as it is and clamps
// the integers: for every product inside the 32-bit range that is exactly what clamping the
// float first gives (rounding and truncation never cross an integer bound), and the clamps and
// conversions of floats all share two of the processor's vector pipes while integer clamps
// take any of them. A NaN or a product beyond the range converts to 0x80000000 instead, so the
// quick form keeps the smallest word it converted; where that is 0x80000000 the block goes
// again through the exact form, which clamps the floats and makes a NaN 0.
template <std::size_t outBytes, typename Quick, typename Exact>
inline long quickOrExact(const float* source, void* destination, long frames, const Quick& quick,
                         const Exact& exact) {
    __m256i least = _mm256_set1_epi32(INT32_MAX);
    const long converted = forGroups<4, outBytes>(
        source, destination, frames, [&least, &quick](const unsigned char* in, unsigned char* out) {
            least = _mm256_min_epi32(least, quick(in, out));
        });
    const __m256i outside = _mm256_cmpeq_epi32(least, _mm256_set1_epi32(INT32_MIN));
    if (!_mm256_testz_si256(outside, outside))
        forGroups<4, outBytes>(source, destination, frames, exact);
    return converted;
}

// The exact forms, as in SampleConversion.cpp: a NaN becomes 0, then the product is clamped
// into [lo, hi].
inline __m256 scaledInRange(const unsigned char* p, __m256 k, __m256 lo, __m256 hi) {
    const __m256 v = _mm256_mul_ps(loadFloats(p), k);
    const __m256 number = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_EQ_OQ));
    return _mm256_min_ps(_mm256_max_ps(number, lo), hi);
}

// For 24-bit samples, as in SampleConversion.cpp: a NaN passes both clamps (they give their
// second operand for it) and converts to 0x80000000, whose low three bytes are 0.
inline __m256 scaledInRange24(const unsigned char* p, __m256 k, __m256 lo, __m256 hi) {
    return _mm256_min_ps(hi, _mm256_max_ps(lo, _mm256_mul_ps(loadFloats(p), k)));
}

} // namespace

long int16In(float* destination, const void* source, long frames, float factor) {
    const __m256 k = _mm256_set1_ps(factor);
    return forGroups<2, 4>(
        source, destination, frames, [k](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 2; ++i) {
                const __m256i s = _mm256_cvtepi16_epi32(loadHalf(in + 16 * i));
                storeFloats(out + 32 * i, _mm256_mul_ps(_mm256_cvtepi32_ps(s), k));
            }
        });
}

long wordIn(float* destination, const void* source, long frames, float factor) {
    const __m256 k = _mm256_set1_ps(factor);
    return forGroups<4, 4>(
        source, destination, frames, [k](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 2; ++i)
                storeFloats(out + 32 * i,
                            _mm256_mul_ps(_mm256_cvtepi32_ps(loadWords(in + 32 * i)), k));
        });
}

long int24In(float* destination, const void* source, long frames, float factor) {
    // Each sample's three bytes go to the top of its 32-bit word with the low byte clear, so
    // the word is the sample times 256, converted exactly; the factor takes the 256 back out
    // (both are powers of two, so each float is the one the sample itself gives). `o` is
    // where the four samples of a 128-bit lane begin.
    const __m256 k = _mm256_set1_ps(factor / 256.0f);
#define ZARN_SPREAD24(o)                                                                           \
    -1, (o), (o) + 1, (o) + 2, -1, (o) + 3, (o) + 4, (o) + 5, -1, (o) + 6, (o) + 7, (o) + 8, -1,   \
        (o) + 9, (o) + 10, (o) + 11
    const __m256i spreadBoth = _mm256_setr_epi8(ZARN_SPREAD24(0), ZARN_SPREAD24(0));
    const __m256i spreadLow = _mm256_setr_epi8(ZARN_SPREAD24(4), ZARN_SPREAD24(0));
    const __m256i spreadHigh = _mm256_setr_epi8(ZARN_SPREAD24(0), ZARN_SPREAD24(4));
#undef ZARN_SPREAD24
    const unsigned char* in = static_cast<const unsigned char*>(source);
    const auto convert = [k](float* out, __m256i words, __m256i spread) {
        const __m256 f = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, spread));
        _mm256_storeu_ps(out, _mm256_mul_ps(f, k));
    };
    const auto twoHalves = [](const unsigned char* p, std::size_t second) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(loadHalf(p)), loadHalf(p + second),
                                       1);
    };
    // Eight samples (24 bytes) at a time. Inside the block they are one 32-byte load from 4
    // bytes before them: their first four lie in bytes 4 to 15 of the low lane, the next four
    // in bytes 0 to 11 of the high lane. The first eight and the last one or two (the last
    // ends at the block's end, sharing frames with the one before) take two 16-byte loads
    // instead, so that nothing outside the block is read.
    const std::size_t count = static_cast<std::size_t>(frames);
    convert(destination, twoHalves(in, 12), spreadBoth);
    // The eights 1 to `middle` read bytes 24e - 4 to 24e + 27, all inside the block.
    const std::size_t middle = (3 * count - 28) / 24;
    const unsigned char* from = in + 20;
    float* to = destination + 8;
#pragma GCC unroll 4
    for (std::size_t e = 0; e < middle; ++e, from += 24, to += 8)
        convert(to, loadWords(from), spreadLow);
    if (8 * middle + 16 < count)
        convert(to, twoHalves(from + 4, 8), spreadHigh);
    convert(destination + (count - 8), twoHalves(in + 3 * (count - 8), 8), spreadHigh);
    return frames;
}

long float64In(float* destination, const void* source, long frames) {
    // Four floats to a store: joining two conversions into one store is slower.
    return forGroups<8, 4>(source, destination, frames,
                           [](const unsigned char* in, unsigned char* out) {
                               for (int i = 0; i < 4; ++i) {
                                   const double* d = reinterpret_cast<const double*>(in + 32 * i);
                                   _mm_storeu_ps(reinterpret_cast<float*>(out + 16 * i),
                                                 _mm256_cvtpd_ps(_mm256_loadu_pd(d)));
                               }
                           });
}

long int16Out(const float* source, void* destination, long frames, float factor) {
    const __m256 k = _mm256_set1_ps(factor);
    const __m256 hi = _mm256_set1_ps(32767.0f);
    const __m256 lo = _mm256_set1_ps(-32768.0f);
    // The pack saturates into 16 bits; it works within 128-bit lanes, and the permute puts the
    // quarters in order.
    const auto store = [](unsigned char* out, __m256i a, __m256i b) {
        storeWords(out, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    };
    return quickOrExact<2>(
        source, destination, frames,
        [k, store](const unsigned char* in, unsigned char* out) {
            const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(loadFloats(in), k));
            const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(loadFloats(in + 32), k));
            store(out, a, b);
            return _mm256_min_epi32(a, b);
        },
        [k, lo, hi, store](const unsigned char* in, unsigned char* out) {
            store(out, _mm256_cvtps_epi32(scaledInRange(in, k, lo, hi)),
                  _mm256_cvtps_epi32(scaledInRange(in + 32, k, lo, hi)));
        });
}

long wordOut(const float* source, void* destination, long frames, float factor, int bits) {
    const __m256 k = _mm256_set1_ps(factor);
    const std::int32_t top = static_cast<std::int32_t>((1L << (bits - 1)) - 1);
    const __m256 hi = _mm256_set1_ps(static_cast<float>(top));
    const __m256 lo = _mm256_set1_ps(static_cast<float>(-top - 1));
    const __m256i hiWord = _mm256_set1_epi32(top);
    const __m256i loWord = _mm256_set1_epi32(-top - 1);
    return quickOrExact<4>(
        source, destination, frames,
        [k, hiWord, loWord](const unsigned char* in, unsigned char* out) {
            const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(loadFloats(in), k));
            const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(loadFloats(in + 32), k));
            storeWords(out, _mm256_max_epi32(_mm256_min_epi32(a, hiWord), loWord));
            storeWords(out + 32, _mm256_max_epi32(_mm256_min_epi32(b, hiWord), loWord));
            return _mm256_min_epi32(a, b);
        },
        [k, lo, hi](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 2; ++i)
                storeWords(out + 32 * i, _mm256_cvtps_epi32(scaledInRange(in + 32 * i, k, lo, hi)));
        });
}

long int32Out(const float* source, void* destination, long frames, float factor) {
    const __m256 k = _mm256_set1_ps(factor);
    const __m256 top = _mm256_set1_ps(2147483648.0f);
    return quickOrExact<4>(
        source, destination, frames,
        [k](const unsigned char* in, unsigned char* out) {
            const __m256i a = _mm256_cvttps_epi32(_mm256_mul_ps(loadFloats(in), k));
            const __m256i b = _mm256_cvttps_epi32(_mm256_mul_ps(loadFloats(in + 32), k));
            storeWords(out, a);
            storeWords(out + 32, b);
            return _mm256_min_epi32(a, b);
        },
        // At or above 2^31 the conversion's 0x80000000 is flipped into 0x7FFFFFFF.
        [k, top](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 2; ++i) {
                const __m256 v = _mm256_mul_ps(loadFloats(in + 32 * i), k);
                const __m256 number = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_EQ_OQ));
                const __m256i t = _mm256_cvttps_epi32(number);
                const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(number, top, _CMP_GE_OQ));
                storeWords(out + 32 * i, _mm256_xor_si256(t, above));
            }
        });
}

long int24Out(const float* source, void* destination, long frames, float factor) {
    // No quick form here: the float clamps keep a NaN's 0x80000000, whose low three bytes are
    // 0, and cost less than clamping the integers and looking for 0x80000000.
    const __m256 k = _mm256_set1_ps(factor);
    const __m256 hi = _mm256_set1_ps(8388607.0f);
    const __m256 lo = _mm256_set1_ps(-8388608.0f);
    // The low three bytes of each word to bytes 0 to 11 of its 128-bit lane, then the two
    // lanes' twelve bytes side by side in bytes 0 to 23.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    return forGroups<4, 3>(
        source, destination, frames,
        [k, lo, hi, pack, join](const unsigned char* in, unsigned char* out) {
            const __m256i a = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(_mm256_cvttps_epi32(scaledInRange24(in, k, lo, hi)), pack),
                join);
            const __m256i b = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(_mm256_cvttps_epi32(scaledInRange24(in + 32, k, lo, hi)), pack),
                join);
            // The first store's last eight bytes are the second's first eight, written over;
            // nothing lands past the group's 48 bytes.
            storeWords(out, a);
            storeHalf(out + 24, _mm256_castsi256_si128(b));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(b, 1));
        });
}

long float64Out(const float* source, void* destination, long frames) {
    return forGroups<4, 8>(
        source, destination, frames, [](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 4; ++i) {
                const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(in + 16 * i));
                _mm256_storeu_pd(reinterpret_cast<double*>(out + 32 * i), _mm256_cvtps_pd(x));
            }
        });
}

long sumChains(float* out, const float* const* chains, int count, long frames) {
    const long whole = frames - frames % 8;
    const float* a = chains[0];
    const float* b = chains[1];
    const float* c = chains[count > 2 ? 2 : 1];
    const float* d = chains[count > 3 ? 3 : 1];
    for (long n = 0; n < whole; n += 8) {
        __m256 sum = _mm256_add_ps(_mm256_loadu_ps(a + n), _mm256_loadu_ps(b + n));
        if (count > 2)
            sum = _mm256_add_ps(sum, _mm256_loadu_ps(c + n));
        if (count > 3)
            sum = _mm256_add_ps(sum, _mm256_loadu_ps(d + n));
        _mm256_storeu_ps(out + n, sum);
    }
    return whole;
}

} // namespace avx2conversion

#endif
