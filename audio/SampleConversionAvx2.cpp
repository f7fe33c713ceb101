// AVX2 versions of the conversion rules of SampleConversion.cpp, eight frames to a register,
// built with AVX2 enabled for this file alone and reached only after a check of the processor.
#include "audio/SampleConversionAvx2.h"

// Built only where audio/CMakeLists.txt enables AVX2 for this file and defines the macro.
#if defined(ZARN_CONVERSION_AVX2)

#include <immintrin.h>

#include <cstddef>

namespace avx2conversion {

namespace {

template <std::size_t inBytes, std::size_t outBytes, typename Kernel>
inline long forGroups(const void* source, void* destination, long frames, const Kernel& kernel) {
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(destination);
    const long whole = frames - frames % kGroupFrames;
    for (std::size_t n = 0; n < static_cast<std::size_t>(whole); n += kGroupFrames)
        kernel(in + n * inBytes, out + n * outBytes);
    return whole;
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

// As in SampleConversion.cpp: a NaN becomes 0, then the product is clamped into [lo, hi].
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
    const __m256 k = _mm256_set1_ps(factor);
    // Each sample's three bytes into the top of its 32-bit word (the low byte cleared), so
    // that an arithmetic shift brings it down with its sign; `o` is where the four samples
    // of a 128-bit lane begin.
#define ZARN_SPREAD24(o)                                                                           \
    -1, (o), (o) + 1, (o) + 2, -1, (o) + 3, (o) + 4, (o) + 5, -1, (o) + 6, (o) + 7, (o) + 8, -1,   \
        (o) + 9, (o) + 10, (o) + 11
    const __m256i spread = _mm256_setr_epi8(ZARN_SPREAD24(0), ZARN_SPREAD24(0));
    // The last four samples of a group are read from 4 bytes earlier, so that no load reaches
    // past the group's 48 bytes.
    const __m256i spreadLast = _mm256_setr_epi8(ZARN_SPREAD24(0), ZARN_SPREAD24(4));
#undef ZARN_SPREAD24
    return forGroups<3, 4>(
        source, destination, frames,
        [k, spread, spreadLast](const unsigned char* in, unsigned char* out) {
            const __m256i a =
                _mm256_inserti128_si256(_mm256_castsi128_si256(loadHalf(in)), loadHalf(in + 12), 1);
            const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(loadHalf(in + 24)),
                                                      loadHalf(in + 32), 1);
            const __m256i sa = _mm256_srai_epi32(_mm256_shuffle_epi8(a, spread), 8);
            const __m256i sb = _mm256_srai_epi32(_mm256_shuffle_epi8(b, spreadLast), 8);
            storeFloats(out, _mm256_mul_ps(_mm256_cvtepi32_ps(sa), k));
            storeFloats(out + 32, _mm256_mul_ps(_mm256_cvtepi32_ps(sb), k));
        });
}

long float64In(float* destination, const void* source, long frames) {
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
    return forGroups<4, 2>(
        source, destination, frames, [k, lo, hi](const unsigned char* in, unsigned char* out) {
            const __m256i a = _mm256_cvtps_epi32(scaledInRange(in, k, lo, hi));
            const __m256i b = _mm256_cvtps_epi32(scaledInRange(in + 32, k, lo, hi));
            // The pack works within 128-bit lanes; the permute puts the quarters in order.
            storeWords(out, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
        });
}

long wordOut(const float* source, void* destination, long frames, float factor, int bits) {
    const __m256 k = _mm256_set1_ps(factor);
    const __m256 hi = _mm256_set1_ps(static_cast<float>((1L << (bits - 1)) - 1));
    const __m256 lo = _mm256_set1_ps(-static_cast<float>(1L << (bits - 1)));
    return forGroups<4, 4>(
        source, destination, frames, [k, lo, hi](const unsigned char* in, unsigned char* out) {
            for (int i = 0; i < 2; ++i)
                storeWords(out + 32 * i, _mm256_cvtps_epi32(scaledInRange(in + 32 * i, k, lo, hi)));
        });
}

long int32Out(const float* source, void* destination, long frames, float factor) {
    const __m256 k = _mm256_set1_ps(factor);
    const __m256 top = _mm256_set1_ps(2147483648.0f);
    return forGroups<4, 4>(
        source, destination, frames, [k, top](const unsigned char* in, unsigned char* out) {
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
