// Conversion between the driver's sample types and float: the level convention, rounding and
// truncation, saturation, byte layout, the big-endian codes and the types with no rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "audio/RackState.h"
#include "audio/SampleConversion.h"

namespace {

// Computed once before the tests start and only read afterwards, so the helpers and tests can
// share it without depending on the order in which tests run.
const ConversionFactors factors = computeConversionFactors();

// Converts one block of driver samples to float. T must have the storage size of the type, as the
// samples are handed over as raw memory. The result starts at -99, a level none of the expected
// values has, so a frame the conversion skips shows up as a mismatch instead of passing as
// silence.
template <typename T> std::vector<float> in(ASIOSampleType type, const std::vector<T>& samples) {
    std::vector<float> out(samples.size(), -99.0f);
    convertIn(out.data(), samples.data(), type, static_cast<long>(samples.size()), factors);
    return out;
}

// The opposite direction, float to driver samples of type T. The 77 filled in beforehand plays the
// part of -99 above: a sample left unwritten fails the comparison, even where the expected value
// is 0.
template <typename T> std::vector<T> out(ASIOSampleType type, const std::vector<float>& samples) {
    std::vector<T> result(samples.size(), T(77));
    convertOut(samples.data(), result.data(), type, static_cast<long>(samples.size()), factors);
    return result;
}

// Packed 24-bit samples have no C++ type of their own, so these go in as plain bytes, three to a
// sample and low byte first. The frame count is the byte count divided by three; bytes left over
// at the end would be ignored.
std::vector<float> in24(ASIOSampleType type, const std::vector<unsigned char>& bytes) {
    std::vector<float> result(bytes.size() / 3, -99.0f);
    convertIn(result.data(), bytes.data(), type, static_cast<long>(result.size()), factors);
    return result;
}

// Reserves exactly three bytes a frame and no guard, so this helper checks values only. Writes
// past the end of a block are looked for in the block tests further down.
std::vector<unsigned char> out24(ASIOSampleType type, const std::vector<float>& samples) {
    std::vector<unsigned char> bytes(samples.size() * 3, 0xEE);
    convertOut(samples.data(), bytes.data(), type, static_cast<long>(samples.size()), factors);
    return bytes;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing bit patterns tells apart what == cannot: 0.0f and -0.0f are equal as floats, and a NaN
// is unequal even to itself.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace

// Level 1.0 stands at half of the positive range, two to the power of bits minus two: 16 bits give
// 16384, 24 bits give 4194304. That leaves headroom up to 2.0, where integers saturate. As these
// factors are powers of two, their reciprocals are exact floats, and the tests can compare with
// equality instead of a tolerance.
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

// The negative end of the range, -32768, is exactly -2.0, while the positive end is one step short
// of 2.0: 32767 / 16384. Both are exact in a float, whose 24 significant bits hold any 16-bit
// value.
TEST(SampleConversion, Int16Examples) {
    EXPECT_EQ(in<std::int16_t>(ASIOSTInt16LSB, {16384, -32768, 8192, 0, 32767}),
              (std::vector<float>{1.0f, -2.0f, 0.5f, 0.0f, 32767.0f / 16384.0f}));
    EXPECT_EQ(out<std::int16_t>(ASIOSTInt16LSB, {1.0f, -2.0f, 0.5f, 0.0f}),
              (std::vector<std::int16_t>{16384, -32768, 8192, 0}));
}

TEST(SampleConversion, Int24Examples) {
    // Low byte first, 00 00 40 is 0x400000 = 4194304, which is 1.0. 00 00 80 is 0x800000 and must
    // be sign-extended from bit 23 to -8388608, or it would come out as +2.0 instead of -2.0. FF
    // FF FF is -1, the smallest negative step.
    EXPECT_EQ(in24(ASIOSTInt24LSB, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}),
              (std::vector<float>{1.0f, -2.0f, -1.0f / 4194304.0f}));
    EXPECT_EQ(out24(ASIOSTInt24LSB, {1.0f, -2.0f, -1.0f / 4194304.0f}),
              (std::vector<unsigned char>{0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}));
}

TEST(SampleConversion, Int32HoldingFewerBitsExamples) {
    // The value sits in the low bits of the 32-bit word and is scaled by its own width, not by
    // that of the word. So 1.0 is 4194304 with 24 bits and 16384 with 16 bits, and -0.25 with 24
    // bits is -1048576, its sign filling the upper byte.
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
    // The values here are powers of two, which a float holds exactly. Most other 32-bit samples
    // need more than a float's 24 significant bits and lose their lowest ones on the way in.
    EXPECT_EQ(in<std::int32_t>(ASIOSTInt32LSB, {1073741824, INT32_MIN, -536870912}),
              (std::vector<float>{1.0f, -2.0f, -0.5f}));
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB, {1.0f, -2.0f, -0.5f}),
              (std::vector<std::int32_t>{1073741824, INT32_MIN, -536870912}));
}

// A step is one driver unit expressed as a float. Halves go to the even neighbour: 0.5 becomes 0,
// while 1.5 and 2.5 both become 2. Adding a half and truncating would give 1, 2 and 3 instead.
TEST(SampleConversion, RoundedTypesRoundToNearestTiesToEven) {
    const float step16 = 1.0f / 16384.0f;
    EXPECT_EQ(out<std::int16_t>(ASIOSTInt16LSB,
                                {0.5f * step16, 1.5f * step16, 2.5f * step16, -0.5f * step16,
                                 -1.5f * step16, 0.7f * step16, -0.7f * step16, 2.4f * step16}),
              (std::vector<std::int16_t>{0, 2, 2, 0, -2, 1, -1, 2}));
    const float step24 = 1.0f / 4194304.0f;
    // Just below 2 to the 23rd a float can still hold halves, so the last two values are true ties
    // at the edge of the range: 8388606.5 goes down to the even 8388606, and -8388607.5 goes to
    // -8388608, the lowest value there is.
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB24,
                                {0.5f * step24, 1.5f * step24, 2.5f * step24, -2.5f * step24,
                                 8388606.5f * step24, -8388607.5f * step24}),
              (std::vector<std::int32_t>{0, 2, 2, -2, 8388606, -8388608}));
    const float step18 = 1.0f / 65536.0f;
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB18, {3.5f * step18, -3.5f * step18}),
              (std::vector<std::int32_t>{4, -4}));
}

// Packed 24-bit and plain 32-bit output drop the fraction: 1.9 steps give 1 and -1.9 give -1, not
// -2, which rounding down would give. The 24-bit value held in a 32-bit word is rounded instead,
// so the two 24-bit forms may differ by one step for the same float.
TEST(SampleConversion, TruncatedTypesTruncateTowardZero) {
    const float step24 = 1.0f / 4194304.0f;
    EXPECT_EQ(out24(ASIOSTInt24LSB, {1.9f * step24, -1.9f * step24, 0.5f * step24}),
              (std::vector<unsigned char>{0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
    const float step32 = 1.0f / 1073741824.0f;
    EXPECT_EQ(out<std::int32_t>(ASIOSTInt32LSB, {1.9f * step32, -1.9f * step32, 0.5f * step32}),
              (std::vector<std::int32_t>{1, -1, 0}));
}

TEST(SampleConversion, IntegerOutputSaturatesAndSilencesNaN) {
    // Positive full scale is one unit out of reach: 2.0 * 16384 is 32768, which would wrap to
    // -32768 in 16 bits if it were not held at 32767. NaN has no place in the range and becomes
    // silence.
    EXPECT_EQ(out<std::int16_t>(ASIOSTInt16LSB, {2.0f, -2.5f, 1e30f, -kInf, kInf, kNaN}),
              (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 32767, 0}));
    EXPECT_EQ(out24(ASIOSTInt24LSB, {2.0f, -3.0f, kNaN}),
              (std::vector<unsigned char>{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}));
    // The literal 1.9999999f is the largest float below 2.0. Multiplied by two to the thirtieth it
    // gives 2147483520, 128 below 2147483648, so it must pass through unclamped, whereas 2.0
    // itself must stop at INT32_MAX.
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
    // Values that arithmetic could alter are included on purpose: both zeros, denormals that might
    // be flushed to zero, infinities, and NaNs with payload bits. They are given as bit patterns
    // because most have no ordinary float literal.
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
    // Narrowing gives the float nearest to the double. Widening is exact but does not bring back
    // lost digits: 0.1f becomes the double with the value of 0.1f, which is not the double 0.1.
    EXPECT_EQ(in<double>(ASIOSTFloat64LSB, {0.1, -2.0, 1e-3})[0], 0.1f);
    EXPECT_EQ(in<double>(ASIOSTFloat64LSB, {0.1, -2.0, 1e-3}),
              (std::vector<float>{static_cast<float>(0.1), -2.0f, static_cast<float>(1e-3)}));
    EXPECT_EQ(out<double>(ASIOSTFloat64LSB, {0.1f, 3.0f, -0.5f}),
              (std::vector<double>{static_cast<double>(0.1f), 3.0, -0.5}));
}

TEST(SampleConversion, BigEndianCodesUseTheLittleEndianRule) {
    // The bytes 00 40 as a 16-bit sample read low byte first.
    const unsigned char bytes[2] = {0x00, 0x40};
    // Low byte first, the bytes make 0x4000 = 16384, hence 1.0. Swapping them would make 0x0040 =
    // 64 and give 0.00390625.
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
        // Both codes convert the same signal into buffers of their own, and the bytes must agree.
        // The way back then reads the one buffer under both codes, so a byte swap in either
        // direction would show.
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
    // Codes between and beyond the ones with a rule, the DSD types, a negative code and one far
    // too large. All must be turned down, so that an unfamiliar driver type leads to no write at
    // all.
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
        // Eight frames of the widest sample, eight bytes, so a rule applied by mistake would still
        // stay inside the buffer and be caught by the changed fill.
        std::vector<unsigned char> driver(64, 0x5A);
        std::vector<float> buffer(8, 3.25f);
        convertIn(buffer.data(), driver.data(), type, 8, factors);
        EXPECT_EQ(buffer, std::vector<float>(8, 3.25f)) << type;
        convertOut(buffer.data(), driver.data(), type, 8, factors);
        EXPECT_EQ(driver, std::vector<unsigned char>(64, 0x5A)) << type;
        // Not even the silence of an output no chain feeds.
        const OutputConversion none = chooseOutputConversion(type, factors);
        // A null rule is how the choice reports that a type is unsupported. The mix conversion has
        // to accept such a choice and return without writing; with a rule present, the same call
        // with no buffers would fill the block with zeros.
        EXPECT_EQ(none.rule, nullptr) << type;
        EXPECT_EQ(chooseInputConversion(type, factors).rule, nullptr) << type;
        convertMixOut(none, nullptr, 0, driver.data(), 8);
        EXPECT_EQ(driver, std::vector<unsigned char>(64, 0x5A)) << type;
    }
}

TEST(SampleConversion, ZeroFramesWriteNothing) {
    // All eighteen type codes that have a rule. With a frame count of zero, neither a group loop
    // nor a loop for the rest may run even once, in either direction.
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
    // Lengths 1 to 13 cover blocks with no full group of four up to three groups, with every
    // possible rest of zero to three frames.
    for (long frames = 1; frames <= 13; ++frames) {
        std::vector<std::int32_t> samples;
        std::vector<unsigned char> bytes;
        for (long n = 0; n < frames; ++n) {
            // Scatters the samples over the whole signed 24-bit range, the same way in each run.
            // Frame 0 is -8388608, the lowest value. The modulus divides two to the 32nd, so the
            // result is the same whether long has 32 or 64 bits.
            const std::int32_t s =
                static_cast<std::int32_t>((n * 2654435761u) % 16777216u) - 8388608;
            samples.push_back(s);
            const std::uint32_t u = static_cast<std::uint32_t>(s);
            bytes.insert(bytes.end(),
                         {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16)});
        }
        // The extra float at the end must stay 9.0, a level no 24-bit sample can decode to, since
        // those lie from -2.0 to just under 2.0.
        std::vector<float> f(static_cast<std::size_t>(frames) + 1, 9.0f);
        convertIn(f.data(), bytes.data(), ASIOSTInt24LSB, frames, factors);
        for (long n = 0; n < frames; ++n)
            EXPECT_EQ(f[static_cast<std::size_t>(n)],
                      static_cast<float>(samples[static_cast<std::size_t>(n)]) / 4194304.0f)
                << frames << " frames, frame " << n;
        EXPECT_EQ(f.back(), 9.0f);

        // Four spare bytes catch a group store that is wider than the twelve bytes of its samples.
        // The bytes must match exactly after the round trip: a float holds a 24-bit integer
        // without loss, and scaling by a power of two adds no error for the truncation to expose.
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
    // 37 frames leave a rest after groups of four, eight or sixteen, and the buffers have room for
    // 40, so three untouched frames follow the block. Level 0.5 is an exact number of units in
    // each type, 8192 with 16 bits, so it must come back unchanged.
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
    const auto r = std::make_unique<RackState>();
    // These overloads take the factors from the rack instead of from an argument, so the rack's
    // factors are set before the first conversion. 8192 / 16384 then gives 0.5, and the way back
    // gives 8192 again.
    r->conversionFactors = computeConversionFactors();
    const std::int16_t sample = 8192;
    float f = 0;
    convertIn(&f, &sample, ASIOSTInt16LSB, 1, *r);
    EXPECT_EQ(f, 0.5f);
    std::int16_t back = 0;
    convertOut(&f, &back, ASIOSTInt16LSB, 1, *r);
    EXPECT_EQ(back, 8192);
}

namespace {

// An independent model of every rule, in double precision, for the block tests below.
struct Rule {
    ASIOSampleType type;
    std::size_t sampleBytes;
    double scale; // 1.0 in driver units
    // Sets the limits for clamping only. The layout follows sampleBytes, which may be wider: an
    // 18-bit value is clamped to 18 bits but fills four bytes.
    int bits;     // significant bits of an integer type, 0 for floats
    bool rounded; // to nearest, ties to even; else truncated toward zero
};

// The MSB rows repeat the figures of their LSB partners because those codes use the same byte
// order and scale. A new rule needs a row here to be covered by the block and mix tests, with its
// rounding stated: packed 24-bit truncates, 24-bit in a 32-bit word rounds.
const Rule kRules[] = {
    {ASIOSTInt16LSB, 2, 16384.0, 16, true},       {ASIOSTInt24LSB, 3, 4194304.0, 24, false},
    {ASIOSTInt32LSB, 4, 1073741824.0, 32, false}, {ASIOSTFloat32LSB, 4, 1.0, 0, false},
    {ASIOSTFloat64LSB, 8, 1.0, 0, false},         {ASIOSTInt32LSB16, 4, 16384.0, 16, true},
    {ASIOSTInt32LSB18, 4, 65536.0, 18, true},     {ASIOSTInt32LSB20, 4, 262144.0, 20, true},
    {ASIOSTInt32LSB24, 4, 4194304.0, 24, true},   {ASIOSTInt16MSB, 2, 16384.0, 16, true},
    {ASIOSTInt24MSB, 3, 4194304.0, 24, false},    {ASIOSTInt32MSB, 4, 1073741824.0, 32, false},
    {ASIOSTInt32MSB24, 4, 4194304.0, 24, true},   {ASIOSTFloat64MSB, 8, 1.0, 0, false}};

// A double holds the scaled float exactly, so ties stay true ties, and it can represent
// 2147483647, which a float cannot. Clamping comes before the cast because casting an infinity or
// a huge double to an integer is undefined. With 16 bits, 32766.5 rounds to the even 32766, while
// 32767.5 is already past the limit and gives 32767.
std::int64_t expectedInteger(const Rule& rule, float f) {
    if (std::isnan(f))
        return 0;
    const double v = static_cast<double>(f) * rule.scale;
    const double hi = std::ldexp(1.0, rule.bits - 1) - 1, lo = -std::ldexp(1.0, rule.bits - 1);
    if (v >= hi)
        return static_cast<std::int64_t>(hi);
    if (v <= lo)
        return static_cast<std::int64_t>(lo);
    return static_cast<std::int64_t>(rule.rounded ? std::nearbyint(v) : std::trunc(v));
}

// The driver bytes one float sample should become.
std::vector<unsigned char> expectedOut(const Rule& rule, float f) {
    std::vector<unsigned char> bytes(rule.sampleBytes);
    if (rule.bits == 0 && rule.sampleBytes == 4) {
        std::memcpy(bytes.data(), &f, 4);
    } else if (rule.bits == 0) {
        const double d = f;
        std::memcpy(bytes.data(), &d, 8);
    } else {
        // The conversion to unsigned keeps the two's complement pattern, so taking bytes from the
        // low end also gives the sign bytes: -2 in a four-byte word becomes FE FF FF FF.
        const std::uint64_t u = static_cast<std::uint64_t>(expectedInteger(rule, f));
        for (std::size_t b = 0; b < rule.sampleBytes; ++b)
            bytes[b] = static_cast<unsigned char>(u >> (8 * b));
    }
    return bytes;
}

// The float one driver sample should become.
float expectedIn(const Rule& rule, const unsigned char* sample) {
    if (rule.bits == 0 && rule.sampleBytes == 4) {
        float f;
        std::memcpy(&f, sample, 4);
        return f;
    }
    if (rule.bits == 0) {
        double d;
        std::memcpy(&d, sample, 8);
        return static_cast<float>(d);
    }
    std::uint64_t u = 0;
    for (std::size_t b = 0; b < rule.sampleBytes; ++b)
        u |= static_cast<std::uint64_t>(sample[b]) << (8 * b);
    // Sign extension goes by the stored width, not by the significant bits: the sample's top bit
    // is moved to bit 63 and shifted back down with its sign. The bytes 00 00 80 thus become
    // -8388608. A 16-bit type in a 32-bit word is read as the full word, so stray upper bits count
    // and the level can go far beyond 2.0.
    const int width = static_cast<int>(8 * rule.sampleBytes);
    const std::int64_t s = static_cast<std::int64_t>(u << (64 - width)) >> (64 - width);
    return static_cast<float>(static_cast<double>(s) / rule.scale);
}

// Floats that reach every branch of the rules: ties, the edges of every range, beyond them,
// infinities, NaNs of both signs, a negative zero, a denormal and ordinary signal.
std::vector<float> edgeSignal() {
    std::vector<float> f = {0.0f,  -0.0f,  1.0f, -1.0f, 2.0f, -2.0f, 1.9999999f, -2.0000002f,
                            1e30f, -1e30f, kInf, -kInf, kNaN, -kNaN, 1e-40f,     0.333f};
    // Each number of units is divided by each scale, so a rule meets its own ties and limits as
    // well as those of the other types, which for it are ordinary or far out of range. With the
    // sixteen values above this makes 91.
    for (double scale : {16384.0, 65536.0, 262144.0, 4194304.0, 1073741824.0})
        for (double units : {0.5, 1.5, 2.5, -0.5, -2.5, 0.7, -1.9, 32766.5, -32767.5, 8388606.5,
                             -8388607.5, 8388607.0, 8388608.0, 131071.5, 524287.5})
            f.push_back(static_cast<float>(units / scale));
    return f;
}

// Scrambles a counter into scattered bits by a fixed calculation. The same input gives the same
// output, so a failing frame fails again on the next run.
std::uint32_t mix(std::uint32_t n) {
    n ^= n >> 16;
    n *= 0x7FEB352Du;
    n ^= n >> 15;
    n *= 0x846CA68Bu;
    return n ^ (n >> 16);
}

// The edge values whose product stays inside the 32-bit range for `rule`: no NaN, no
// infinity. A block of only these takes the quick forms of the integer rules, which clamp
// the converted integers; any other value sends the block through the exact forms.
std::vector<float> edgesInRange(const Rule& rule) {
    std::vector<float> kept;
    // The limit is that of a 32-bit integer, not of the rule's own type. For 16 bits, 2.0 scales
    // to 32768 and is kept, so the clamp is still put to work; for plain 32 bits, both 2.0 and
    // -2.0 reach 2147483648 in size and are dropped.
    for (float f : edgeSignal())
        if (std::isfinite(f) && std::fabs(static_cast<double>(f) * rule.scale) < 2147483648.0)
            kept.push_back(f);
    return kept;
}

// Every block length up to a few groups and some longer ones, odd and even.
std::vector<long> blockLengths() {
    std::vector<long> lengths;
    for (long frames = 1; frames <= 40; ++frames)
        lengths.push_back(frames);
    for (long frames : {47L, 49L, 64L, 100L, 512L, 531L})
        lengths.push_back(frames);
    return lengths;
}

} // namespace

// Blocks of every length up to a few groups and longer, at every misalignment of either
// buffer, with every edge value and with only those inside the range: each frame converts
// exactly as the model says, and no byte outside the block changes.
TEST(SampleConversion, EveryRuleAtEveryBlockLengthAndAlignment) {
    constexpr std::size_t kGuard = 16;
    for (const Rule& rule : kRules) {
        for (const std::vector<float>& edges : {edgeSignal(), edgesInRange(rule)})
            for (long frames : blockLengths()) {
                const std::size_t count = static_cast<std::size_t>(frames);
                // The offset shifts the float buffer by whole floats but the driver block by
                // single bytes, so wider samples also start at addresses that are not multiples of
                // their size.
                for (std::size_t offset = 0; offset < 4; ++offset) {
                    SCOPED_TRACE(::testing::Message()
                                 << "type " << rule.type << ", " << frames << " frames, offset "
                                 << offset << ", " << edges.size() << " edge values");
                    // Out: the edge values rotated so each lands in every position of a group.
                    std::vector<float> source(count + offset + 1);
                    // The starting point moves with length and offset: 40 frames at offset 2 begin
                    // at value 80 of the full set of 91 and wrap round to its start after eleven
                    // frames.
                    for (std::size_t n = 0; n < count; ++n)
                        source[offset + n] = edges[(n + count * offset) % edges.size()];
                    std::vector<unsigned char> driver(
                        rule.sampleBytes * count + offset + 2 * kGuard, 0xA5);
                    unsigned char* block = driver.data() + kGuard + offset;
                    convertOut(source.data() + offset, block, rule.type, frames, factors);
                    bool outOk = true;
                    for (std::size_t n = 0; n < count && outOk; ++n) {
                        const std::vector<unsigned char> want =
                            expectedOut(rule, source[offset + n]);
                        // Comparing bytes also checks the sign of zero and the bits of a NaN in
                        // the float types. The loop ends at the first wrong frame, so one broken
                        // block reports one failure instead of hundreds.
                        outOk = std::memcmp(block + n * rule.sampleBytes, want.data(),
                                            rule.sampleBytes) == 0;
                        EXPECT_TRUE(outOk) << "out, frame " << n << " from " << source[offset + n];
                    }
                    const std::size_t first = kGuard + offset,
                                      end = first + rule.sampleBytes * count;
                    for (std::size_t i = 0; i < driver.size(); ++i) {
                        if (i < first || i >= end) {
                            ASSERT_EQ(driver[i], 0xA5) << "out wrote byte " << i;
                        }
                    }

                    // In: arbitrary driver bytes, with the integer extremes among them.
                    for (std::size_t i = 0; i < rule.sampleBytes * count; ++i)
                        block[i] = static_cast<unsigned char>(
                            mix(static_cast<std::uint32_t>(i * 7 + offset)));
                    // The two extremes take the first two frames, so the block needs at least
                    // three to keep some arbitrary data as well. With three bytes to a sample they
                    // are FF FF 7F, 8388607, and 00 00 80, -8388608.
                    if (rule.bits != 0 && count > 2) {
                        std::memset(block, 0xFF, rule.sampleBytes);
                        block[rule.sampleBytes - 1] = 0x7F; // the largest sample
                        std::memset(block + rule.sampleBytes, 0, rule.sampleBytes);
                        block[2 * rule.sampleBytes - 1] = 0x80; // the smallest
                    }
                    if (rule.bits == 0 && rule.sampleBytes == 8)
                        for (std::size_t n = 0; n < count; ++n) { // doubles, not random NaNs
                            // The scrambled number is below 4294967296, so the doubles run from
                            // -2.1 to just under 2.2, a little beyond the normal range on both
                            // sides.
                            const double d =
                                static_cast<double>(mix(static_cast<std::uint32_t>(n))) * 1e-9 -
                                2.1;
                            std::memcpy(block + 8 * n, &d, 8);
                        }
                    std::vector<float> floats(count + offset + 2, 42.0f);
                    convertIn(floats.data() + offset, block, rule.type, frames, factors);
                    for (std::size_t n = 0; n < count; ++n) {
                        const float want = expectedIn(rule, block + n * rule.sampleBytes);
                        const float got = floats[offset + n];
                        // Arbitrary bytes read as 32-bit floats may be NaNs, whose payload is left
                        // open here; anything else must match to the last bit.
                        EXPECT_TRUE(bitsOf(got) == bitsOf(want) ||
                                    (std::isnan(got) && std::isnan(want)))
                            << "in, frame " << n << ": " << got << " for " << want;
                    }
                    for (std::size_t i = 0; i < offset; ++i)
                        ASSERT_EQ(floats[i], 42.0f);
                    ASSERT_EQ(floats[offset + count], 42.0f);
                    ASSERT_EQ(floats[offset + count + 1], 42.0f);
                }
            }
    }
}

// A mix of one to four buffers, converted in one go, writes exactly what converting their sum
// (added in the order given) writes, over blocks longer than the mix's own chunks and with
// ragged ends; no buffers at all write silence, all bits clear. Nothing past the block moves.
TEST(SampleConversion, MixesConvertAsTheirSum) {
    const std::vector<float> edges = edgeSignal();
    constexpr std::size_t kGuard = 8;
    for (const Rule& rule : kRules) {
        // The rule is chosen once and then used for all the mixes of this type, as it depends only
        // on the type and the factors. It must not be null, or the mix conversion would write
        // nothing.
        const OutputConversion conversion = chooseOutputConversion(rule.type, factors);
        ASSERT_NE(conversion.rule, nullptr) << rule.type;
        EXPECT_EQ(conversion.sampleBytes, rule.sampleBytes) << rule.type;
        for (long frames : {1L, 15L, 64L, 256L, 300L, 531L}) {
            const std::size_t count = static_cast<std::size_t>(frames);
            // The first buffer carries the edge values. The others hold ordinary levels from -0.5
            // to just under 0.5, so infinities and NaNs survive into the sum, and the clamps are
            // reached by mixes as well as by single buffers.
            std::vector<std::vector<float>> chains(kMaxMixedChains, std::vector<float>(count));
            for (std::size_t k = 0; k < chains.size(); ++k)
                for (std::size_t n = 0; n < count; ++n)
                    chains[k][n] =
                        k == 0 ? edges[n % edges.size()]
                               : 0.001f * static_cast<float>(
                                              mix(static_cast<std::uint32_t>(n + 97 * k)) % 1000) -
                                     0.5f;
            for (int used = 0; used <= kMaxMixedChains; ++used) {
                SCOPED_TRACE(::testing::Message() << "type " << rule.type << ", " << frames
                                                  << " frames, " << used << " buffers");
                std::vector<float> sum(count, 0.0f);
                // Only the first `used` entries are filled in; the rest stay unset, so the
                // conversion must not look beyond the count it is given.
                const float* parts[kMaxMixedChains];
                for (int k = 0; k < used; ++k) {
                    parts[k] = chains[static_cast<std::size_t>(k)].data();
                    // The first buffer is copied, not added to zero, because 0.0f + -0.0f is +0.0f
                    // and the 32-bit float output would show the lost sign. The order matters too:
                    // float addition rounds at each step, so another order can change the last
                    // bit.
                    for (std::size_t n = 0; n < count; ++n)
                        sum[n] = k == 0 ? parts[0][n] : sum[n] + parts[k][n];
                }
                std::vector<unsigned char> want(rule.sampleBytes * count + 2 * kGuard, 0xA5);
                if (used == 0)
                    std::memset(want.data() + kGuard, 0, rule.sampleBytes * count);
                else
                    convertOut(sum.data(), want.data() + kGuard, rule.type, frames, factors);
                std::vector<unsigned char> got(want.size(), 0xA5);
                convertMixOut(conversion, parts, used, got.data() + kGuard, frames);
                // Comparing the whole vectors checks the samples and the eight guard bytes on
                // either side in one go.
                EXPECT_EQ(got, want);
            }
        }
    }
}

#if defined(ZARN_EXPECTED_CONVERSION)
// The copies of the conversions built for this test must run the rules they stand for.
TEST(SampleConversion, RunsTheRulesThisTestIsBuiltFor) {
    // Compares by text the name the conversions report with the one this build asks for. Should a
    // build end up running another set of routines, this fails, where the tests above could pass
    // without having exercised the intended ones.
    EXPECT_STREQ(conversionInstructionSet(), ZARN_EXPECTED_CONVERSION);
}
#endif
