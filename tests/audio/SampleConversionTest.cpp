// Conversion between the driver's sample types and float: the level convention, rounding and
// truncation, saturation, byte layout, the big-endian codes and the types with no rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "app/RackState.h"
#include "audio/SampleConversion.h"

namespace {

const ConversionFactors factors = computeConversionFactors();

template <typename T> std::vector<float> in(ASIOSampleType type, const std::vector<T>& samples) {
    std::vector<float> out(samples.size(), -99.0f);
    convertIn(out.data(), samples.data(), type, static_cast<long>(samples.size()), factors);
    return out;
}

template <typename T> std::vector<T> out(ASIOSampleType type, const std::vector<float>& samples) {
    std::vector<T> result(samples.size(), T(77));
    convertOut(samples.data(), result.data(), type, static_cast<long>(samples.size()), factors);
    return result;
}

std::vector<float> in24(ASIOSampleType type, const std::vector<unsigned char>& bytes) {
    std::vector<float> result(bytes.size() / 3, -99.0f);
    convertIn(result.data(), bytes.data(), type, static_cast<long>(result.size()), factors);
    return result;
}

std::vector<unsigned char> out24(ASIOSampleType type, const std::vector<float>& samples) {
    std::vector<unsigned char> bytes(samples.size() * 3, 0xEE);
    convertOut(samples.data(), bytes.data(), type, static_cast<long>(samples.size()), factors);
    return bytes;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace

TEST(SampleConversion, FactorsFollowTheLevelConvention) {
    EXPECT_EQ(factors.toInt16, 16384.0f);
    EXPECT_EQ(factors.toInt18, 65536.0f);
    EXPECT_EQ(factors.toInt20, 262144.0f);
    EXPECT_EQ(factors.toInt24, 4194304.0f);
    EXPECT_EQ(factors.toInt32, 1073741824.0f);
    EXPECT_EQ(factors.fromInt16, 1.0f / 16384.0f);
    EXPECT_EQ(factors.fromInt18, 1.0f / 65536.0f);
    EXPECT_EQ(factors.fromInt20, 1.0f / 262144.0f);
    EXPECT_EQ(factors.fromInt24, 1.0f / 4194304.0f);
    EXPECT_EQ(factors.fromInt32, 1.0f / 1073741824.0f);
}

TEST(SampleConversion, Int16Examples) {
    EXPECT_EQ(in<std::int16_t>(ASIOSTInt16LSB, {16384, -32768, 8192, 0, 32767}),
              (std::vector<float>{1.0f, -2.0f, 0.5f, 0.0f, 32767.0f / 16384.0f}));
    EXPECT_EQ(out<std::int16_t>(ASIOSTInt16LSB, {1.0f, -2.0f, 0.5f, 0.0f}),
              (std::vector<std::int16_t>{16384, -32768, 8192, 0}));
}

TEST(SampleConversion, Int24Examples) {
    EXPECT_EQ(in24(ASIOSTInt24LSB, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}),
              (std::vector<float>{1.0f, -2.0f, -1.0f / 4194304.0f}));
    EXPECT_EQ(out24(ASIOSTInt24LSB, {1.0f, -2.0f, -1.0f / 4194304.0f}),
              (std::vector<unsigned char>{0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}));
}

TEST(SampleConversion, Int32HoldingFewerBitsExamples) {
    EXPECT_EQ(in<std::int32_t>(ASIOSTInt32LSB24, {4194304, -8388608}),
              (std::vector<float>{1.0f, -2.0f}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB24, {-0.25f, 1.0f}),
              (std::vector<std::int32_t>{-1048576, 4194304}));
    EXPECT_EQ(in<std::int32_t>(ASIOSTInt32LSB16, {16384}), (std::vector<float>{1.0f}));
    EXPECT_EQ(in<std::int32_t>(ASIOSTInt32LSB18, {65536}), (std::vector<float>{1.0f}));
    EXPECT_EQ(in<std::int32_t>(ASIOSTInt32LSB20, {262144}), (std::vector<float>{1.0f}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB16, {1.0f, -2.0f}),
              (std::vector<std::int32_t>{16384, -32768}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB18, {1.0f, -2.0f}),
              (std::vector<std::int32_t>{65536, -131072}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB20, {1.0f, -2.0f}),
              (std::vector<std::int32_t>{262144, -524288}));
}

TEST(SampleConversion, PlainInt32UsesTwoToTheThirty) {
    EXPECT_EQ(in<std::int32_t>(ASIOSTInt32LSB, {1073741824, INT32_MIN, -536870912}),
              (std::vector<float>{1.0f, -2.0f, -0.5f}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB, {1.0f, -2.0f, -0.5f}),
              (std::vector<std::int32_t>{1073741824, INT32_MIN, -536870912}));
}

TEST(SampleConversion, RoundedTypesRoundToNearestTiesToEven) {
    const float step16 = 1.0f / 16384.0f;
    EXPECT_EQ(out<std::int16_t>(ASIOSTInt16LSB,
                                {0.5f * step16, 1.5f * step16, 2.5f * step16, -0.5f * step16,
                                 -1.5f * step16, 0.7f * step16, -0.7f * step16, 2.4f * step16}),
              (std::vector<std::int16_t>{0, 2, 2, 0, -2, 1, -1, 2}));
    const float step24 = 1.0f / 4194304.0f;
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB24,
                                {0.5f * step24, 1.5f * step24, 2.5f * step24, -2.5f * step24,
                                 8388606.5f * step24, -8388607.5f * step24}),
              (std::vector<std::int32_t>{0, 2, 2, -2, 8388606, -8388608}));
    const float step18 = 1.0f / 65536.0f;
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB18, {3.5f * step18, -3.5f * step18}),
              (std::vector<std::int32_t>{4, -4}));
}

TEST(SampleConversion, TruncatedTypesTruncateTowardZero) {
    const float step24 = 1.0f / 4194304.0f;
    EXPECT_EQ(out24(ASIOSTInt24LSB, {1.9f * step24, -1.9f * step24, 0.5f * step24}),
              (std::vector<unsigned char>{0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
    const float step32 = 1.0f / 1073741824.0f;
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB, {1.9f * step32, -1.9f * step32, 0.5f * step32}),
              (std::vector<std::int32_t>{1, -1, 0}));
}

TEST(SampleConversion, IntegerOutputSaturatesAndSilencesNaN) {
    EXPECT_EQ(out<std::int16_t>(ASIOSTInt16LSB, {2.0f, -2.5f, 1e30f, -kInf, kInf, kNaN}),
              (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 32767, 0}));
    EXPECT_EQ(out24(ASIOSTInt24LSB, {2.0f, -3.0f, kNaN}),
              (std::vector<unsigned char>{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(
        out<std::int32_t>(ASIOSTInt32LSB, {2.0f, 1.9999999f, -2.0f, -5.0f, kInf, -kInf, kNaN}),
        (std::vector<std::int32_t>{INT32_MAX, 2147483520, INT32_MIN, INT32_MIN, INT32_MAX,
                                   INT32_MIN, 0}));
    // Samples of fewer bits in a 32-bit word saturate at their own range, so a driver that
    // reads only the low bits never sees a wrapped value.
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB16, {3.0f, -3.0f, kNaN}),
              (std::vector<std::int32_t>{32767, -32768, 0}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB18, {3.0f, -3.0f}),
              (std::vector<std::int32_t>{131071, -131072}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB20, {3.0f, -3.0f}),
              (std::vector<std::int32_t>{524287, -524288}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB24, {2.0f, -2.0f, 1e9f, -kInf}),
              (std::vector<std::int32_t>{8388607, -8388608, 8388607, -8388608}));
}

TEST(SampleConversion, Float32IsBitExactBothWays) {
    const std::vector<std::uint32_t> patterns = {0x00000000, 0x80000000, 0x3F800000, 0x00000001,
                                                 0x807FFFFF, 0x7F800000, 0xFF800000, 0x7FC00001,
                                                 0xFFBADBAD, 0x4B3FFFFF, 0xC0000000};
    std::vector<float> driver(patterns.size());
    std::memcpy(driver.data(), patterns.data(), patterns.size() * 4);
    for (ASIOSampleType type : {ASIOSTFloat32LSB, ASIOSTFloat32MSB}) {
        const std::vector<float> f = in<float>(type, driver);
        const std::vector<float> back = out<float>(type, f);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            EXPECT_EQ(bitsOf(f[i]), patterns[i]) << i;
            EXPECT_EQ(bitsOf(back[i]), patterns[i]) << i;
        }
    }
}

TEST(SampleConversion, Float64NarrowsAndWidens) {
    EXPECT_EQ(in<double>(ASIOSTFloat64LSB, {0.1, -2.0, 1e-3})[0], 0.1f);
    EXPECT_EQ(in<double>(ASIOSTFloat64LSB, {0.1, -2.0, 1e-3}),
              (std::vector<float>{static_cast<float>(0.1), -2.0f, static_cast<float>(1e-3)}));
    EXPECT_EQ(out<double>(ASIOSTFloat64LSB, {0.1f, 3.0f, -0.5f}),
              (std::vector<double>{static_cast<double>(0.1f), 3.0, -0.5}));
}

TEST(SampleConversion, BigEndianCodesUseTheLittleEndianRule) {
    // The bytes 00 40 as a 16-bit sample read low byte first.
    const unsigned char bytes[2] = {0x00, 0x40};
    float f = 0;
    convertIn(&f, bytes, ASIOSTInt16MSB, 1, factors);
    EXPECT_EQ(f, 1.0f);

    struct Row {
        ASIOSampleType lsb, msb;
        std::size_t sampleBytes;
    };
    const Row rows[] = {
        {ASIOSTInt16LSB, ASIOSTInt16MSB, 2},     {ASIOSTInt24LSB, ASIOSTInt24MSB, 3},
        {ASIOSTInt32LSB, ASIOSTInt32MSB, 4},     {ASIOSTFloat32LSB, ASIOSTFloat32MSB, 4},
        {ASIOSTFloat64LSB, ASIOSTFloat64MSB, 8}, {ASIOSTInt32LSB16, ASIOSTInt32MSB16, 4},
        {ASIOSTInt32LSB18, ASIOSTInt32MSB18, 4}, {ASIOSTInt32LSB20, ASIOSTInt32MSB20, 4},
        {ASIOSTInt32LSB24, ASIOSTInt32MSB24, 4}};
    const std::vector<float> signal = {0.25f, -0.75f, 1.5f, -1.999f, 0.0f, 0.001f, 1.0f};
    const long frames = static_cast<long>(signal.size());
    for (const Row& row : rows) {
        std::vector<unsigned char> a(row.sampleBytes * signal.size()), b(a.size());
        convertOut(signal.data(), a.data(), row.lsb, frames, factors);
        convertOut(signal.data(), b.data(), row.msb, frames, factors);
        EXPECT_EQ(a, b) << "type " << row.msb;
        std::vector<float> fa(signal.size()), fb(signal.size());
        convertIn(fa.data(), a.data(), row.lsb, frames, factors);
        convertIn(fb.data(), a.data(), row.msb, frames, factors);
        EXPECT_EQ(fa, fb) << "type " << row.msb;
        // Every rule carries the signal through within the resolution of its type.
        for (std::size_t i = 0; i < signal.size(); ++i)
            EXPECT_NEAR(fa[i], signal[i], 1.0 / 16384) << "type " << row.lsb << " frame " << i;
    }
}

TEST(SampleConversion, TypesWithoutARuleLeaveTheDestinationAlone) {
    const ASIOSampleType noRule[] = {5,
                                     6,
                                     7,
                                     12,
                                     13,
                                     14,
                                     15,
                                     21,
                                     22,
                                     23,
                                     28,
                                     31,
                                     ASIOSTDSDInt8LSB1,
                                     ASIOSTDSDInt8MSB1,
                                     ASIOSTDSDInt8NER8,
                                     -1,
                                     1000};
    for (ASIOSampleType type : noRule) {
        std::vector<unsigned char> driver(64, 0x5A);
        std::vector<float> buffer(8, 3.25f);
        convertIn(buffer.data(), driver.data(), type, 8, factors);
        EXPECT_EQ(buffer, std::vector<float>(8, 3.25f)) << type;
        convertOut(buffer.data(), driver.data(), type, 8, factors);
        EXPECT_EQ(driver, std::vector<unsigned char>(64, 0x5A)) << type;
    }
}

TEST(SampleConversion, ZeroFramesWriteNothing) {
    const ASIOSampleType rules[] = {0,  1,  2,  3,  4,  8,  9,  10, 11,
                                    16, 17, 18, 19, 20, 24, 25, 26, 27};
    for (ASIOSampleType type : rules) {
        std::vector<unsigned char> driver(32, 0x5A);
        std::vector<float> buffer(4, 3.25f);
        convertIn(buffer.data(), driver.data(), type, 0, factors);
        convertOut(buffer.data(), driver.data(), type, 0, factors);
        EXPECT_EQ(buffer, std::vector<float>(4, 3.25f)) << type;
        EXPECT_EQ(driver, std::vector<unsigned char>(32, 0x5A)) << type;
    }
}

// Packed 24-bit samples go four at a time with the rest one by one: every block length
// must give each frame its own three bytes, and touch no byte past the block.
TEST(SampleConversion, Int24BlocksOfEveryLengthKeepTheirBytes) {
    for (long frames = 1; frames <= 13; ++frames) {
        std::vector<std::int32_t> samples;
        std::vector<unsigned char> bytes;
        for (long n = 0; n < frames; ++n) {
            const std::int32_t s =
                static_cast<std::int32_t>((n * 2654435761u) % 16777216u) - 8388608;
            samples.push_back(s);
            const std::uint32_t u = static_cast<std::uint32_t>(s);
            bytes.insert(bytes.end(),
                         {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16)});
        }
        std::vector<float> f(static_cast<std::size_t>(frames) + 1, 9.0f);
        convertIn(f.data(), bytes.data(), ASIOSTInt24LSB, frames, factors);
        for (long n = 0; n < frames; ++n)
            EXPECT_EQ(f[static_cast<std::size_t>(n)],
                      static_cast<float>(samples[static_cast<std::size_t>(n)]) / 4194304.0f)
                << frames << " frames, frame " << n;
        EXPECT_EQ(f.back(), 9.0f);

        std::vector<unsigned char> written(bytes.size() + 4, 0xEE);
        convertOut(f.data(), written.data(), ASIOSTInt24LSB, frames, factors);
        EXPECT_EQ(std::vector<unsigned char>(written.begin(),
                                             written.begin() + static_cast<long>(bytes.size())),
                  bytes)
            << frames << " frames";
        EXPECT_EQ(std::vector<unsigned char>(written.end() - 4, written.end()),
                  std::vector<unsigned char>(4, 0xEE));
    }
}

TEST(SampleConversion, EveryRuleWritesExactlyTheBlock) {
    const struct {
        ASIOSampleType type;
        std::size_t sampleBytes;
    } rows[] = {{16, 2}, {17, 3}, {18, 4}, {19, 4}, {20, 8}, {24, 4}, {25, 4}, {26, 4}, {27, 4}};
    const std::vector<float> signal(37, 0.5f);
    for (const auto& row : rows) {
        std::vector<unsigned char> driver(row.sampleBytes * 40, 0xEE);
        convertOut(signal.data(), driver.data(), row.type, 37, factors);
        for (std::size_t i = row.sampleBytes * 37; i < driver.size(); ++i)
            ASSERT_EQ(driver[i], 0xEE) << "type " << row.type;
        std::vector<float> back(40, 7.0f);
        convertIn(back.data(), driver.data(), row.type, 37, factors);
        EXPECT_EQ(std::vector<float>(back.begin(), back.begin() + 37), signal) << row.type;
        EXPECT_EQ(std::vector<float>(back.begin() + 37, back.end()), std::vector<float>(3, 7.0f));
    }
}

TEST(SampleConversion, ShortFormsUseTheFactorsOfTheRack) {
    rack().conversionFactors = computeConversionFactors();
    const std::int16_t sample = 8192;
    float f = 0;
    convertIn(&f, &sample, ASIOSTInt16LSB, 1);
    EXPECT_EQ(f, 0.5f);
    std::int16_t back = 0;
    convertOut(&f, &back, ASIOSTInt16LSB, 1);
    EXPECT_EQ(back, 8192);
    rack().conversionFactors = ConversionFactors{};
}
