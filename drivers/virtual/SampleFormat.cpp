// The driver's own sample formats: full-scale values written into and read back from buffers
// of an ASIOSampleType, MSB types in true big-endian order.
#include "drivers/virtual/SampleFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zva {
namespace {

enum class Layout { Int16, Int24, Int32, Float32, Float64, None };

// How one sample is stored: the container, the factor between full scale and the stored integer,
// and the byte order. For the floating-point layouts the scale is 1.0 and is not applied.
struct Format {
    Layout layout;
    double scale; // integer full scale
    bool bigEndian;
};

Format formatOf(ASIOSampleType type) {
    switch (type) {
    case ASIOSTInt16LSB:
        return {Layout::Int16, 32768.0, false};
    case ASIOSTInt16MSB:
        return {Layout::Int16, 32768.0, true};
    case ASIOSTInt24LSB:
        return {Layout::Int24, 8388608.0, false};
    case ASIOSTInt24MSB:
        return {Layout::Int24, 8388608.0, true};
    case ASIOSTInt32LSB:
        return {Layout::Int32, 2147483648.0, false};
    case ASIOSTInt32MSB:
        return {Layout::Int32, 2147483648.0, true};
    case ASIOSTFloat32LSB:
        return {Layout::Float32, 1.0, false};
    case ASIOSTFloat32MSB:
        return {Layout::Float32, 1.0, true};
    case ASIOSTFloat64LSB:
        return {Layout::Float64, 1.0, false};
    case ASIOSTFloat64MSB:
        return {Layout::Float64, 1.0, true};
    // From here on the container has 32 bits but the value fills only the low ones: full scale for
    // 16 valid bits is 32768, sign-extended through the upper half, not shifted to the top.
    case ASIOSTInt32LSB16:
        return {Layout::Int32, 32768.0, false};
    case ASIOSTInt32MSB16:
        return {Layout::Int32, 32768.0, true};
    case ASIOSTInt32LSB18:
        return {Layout::Int32, 131072.0, false};
    case ASIOSTInt32MSB18:
        return {Layout::Int32, 131072.0, true};
    case ASIOSTInt32LSB20:
        return {Layout::Int32, 524288.0, false};
    case ASIOSTInt32MSB20:
        return {Layout::Int32, 524288.0, true};
    case ASIOSTInt32LSB24:
        return {Layout::Int32, 8388608.0, false};
    case ASIOSTInt32MSB24:
        return {Layout::Int32, 8388608.0, true};
    default:
        return {Layout::None, 0.0, false};
    }
}

// Rounds to the nearest integer and clamps. The positive end stops one step short: at scale 32768,
// 1.0 becomes 32767, -1.0 becomes -32768 and 0.25 becomes 8192. The comparison is made in double
// because casting 2147483648.0 to a 32-bit integer would be undefined.
std::int32_t toInteger(double value, double scale) {
    const double v = std::nearbyint(value * scale);
    if (v >= scale)
        return static_cast<std::int32_t>(scale - 1.0);
    if (v <= -scale)
        return static_cast<std::int32_t>(-scale);
    return static_cast<std::int32_t>(v);
}

// Bytes of a little-endian value in the order the format stores them.
void store(unsigned char* out, const unsigned char* little, int bytes, bool bigEndian) {
    // The 24-bit value 0x123456 arrives as 56 34 12 and leaves as 12 34 56 when bigEndian is set.
    for (int b = 0; b < bytes; ++b)
        out[b] = little[bigEndian ? bytes - 1 - b : b];
}

// The inverse of store: whatever the format's order, the result is little-endian, so decodeSamples
// needs one path per layout.
void load(const unsigned char* in, unsigned char* little, int bytes, bool bigEndian) {
    for (int b = 0; b < bytes; ++b)
        little[bigEndian ? bytes - 1 - b : b] = in[b];
}

// Conversion to unsigned is defined modulo 2^32: -2 becomes 0xFFFFFFFE, whose bytes can be shifted
// out without touching a sign bit.
std::uint32_t littleWord(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

} // namespace

int sampleBytes(ASIOSampleType type) {
    switch (formatOf(type).layout) {
    case Layout::Int16:
        return 2;
    case Layout::Int24:
        return 3;
    case Layout::Float64:
        return 8;
    // Covers Int32 and Float32 as well as None, so buffer sizes and strides stay nonzero for every
    // type code.
    default:
        return 4;
    }
}

void encodeSamples(const double* values, void* samples, ASIOSampleType type, long frames) {
    const Format f = formatOf(type);
    const int bytes = sampleBytes(type);
    unsigned char* out = static_cast<unsigned char*>(samples);
    for (long n = 0; n < frames; ++n, out += bytes) {
        // Zeroed for each sample, which is what makes a type without a layout come out as zeros.
        // Eight bytes hold the largest layout.
        unsigned char little[8] = {};
        switch (f.layout) {
        case Layout::Int16:
        case Layout::Int24:
        case Layout::Int32: {
            const std::uint32_t w = littleWord(toInteger(values[n], f.scale));
            // All four bytes are produced, but store copies only the layout's own. For -1.0 in 24
            // bits the word is 0xFF800000 and the bytes kept are 00 00 80; the dropped one only
            // repeats the sign.
            for (int b = 0; b < 4; ++b)
                little[b] = static_cast<unsigned char>(w >> (8 * b));
            break;
        }
        case Layout::Float32: {
            // Floating-point samples are not clamped: 1.5 is stored as 1.5. Only the integer
            // layouts go through toInteger.
            const float v = static_cast<float>(values[n]);
            std::memcpy(little, &v, 4);
            break;
        }
        case Layout::Float64:
            std::memcpy(little, &values[n], 8);
            break;
        case Layout::None:
            break;
        }
        store(out, little, bytes, f.bigEndian);
    }
}

void decodeSamples(const void* samples, double* values, ASIOSampleType type, long frames) {
    const Format f = formatOf(type);
    const int bytes = sampleBytes(type);
    const unsigned char* in = static_cast<const unsigned char*>(samples);
    for (long n = 0; n < frames; ++n, in += bytes) {
        unsigned char little[8] = {};
        // Copied byte by byte, so the buffer needs no particular alignment for its sample type.
        load(in, little, bytes, f.bigEndian);
        switch (f.layout) {
        case Layout::Int16:
        case Layout::Int24:
        case Layout::Int32: {
            std::uint32_t w = 0;
            for (int b = 0; b < bytes; ++b)
                w |= static_cast<std::uint32_t>(little[b]) << (8 * b);
            const int unused = 32 - 8 * bytes; // sign-extend the 16- and 24-bit layouts
            // Moves the sign bit to the top and back. In 24 bits 0x800000 becomes 0x80000000, then
            // -8388608, and divided by the scale -1.0. The 32-bit layouts shift by zero.
            const std::int32_t v = static_cast<std::int32_t>(w << unused) >> unused;
            values[n] = static_cast<double>(v) / f.scale;
            break;
        }
        case Layout::Float32: {
            float v = 0;
            std::memcpy(&v, little, 4);
            values[n] = v;
            break;
        }
        case Layout::Float64:
            std::memcpy(&values[n], little, 8);
            break;
        case Layout::None:
            values[n] = 0.0;
            break;
        }
    }
}

} // namespace zva
