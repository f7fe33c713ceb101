// Conversion of one driver channel between its ASIO sample type and the rack's float buffers,
// and the scale factors those conversions use (1.0 stands for 2^(n-2) of an n-bit sample).
#pragma once

#include <cstddef>

#include "audio/ConversionFactors.h"
#include "audio/asio.h"

struct RackState;

// Any thread (driver set-up on the user-interface thread). The factors of every integer type.
ConversionFactors computeConversionFactors();

// One channel's conversion, chosen once for its sample type when the driver is set up, so that
// the buffer switch goes straight to the rule. A type with no rule has a null one.
struct InputConversion {
    void (*rule)(float* destination, const void* source, long frames, float factor) = nullptr;
    float factor = 0;
};
struct OutputConversion {
    void (*rule)(const float* source, void* destination, long frames, float factor) = nullptr;
    float factor = 0;
    std::size_t sampleBytes = 0; // of the driver's samples
    bool copiesFloats = false;   // the driver takes float samples as they are
};

// Any thread. The rule of `type` with its factor from `factors`.
InputConversion chooseInputConversion(ASIOSampleType type, const ConversionFactors& factors);
OutputConversion chooseOutputConversion(ASIOSampleType type, const ConversionFactors& factors);

// The most float buffers convertMixOut sums.
constexpr int kMaxMixedChains = 4;

// Driver thread (buffer switch). convertIn below with a chosen conversion.
void convertIn(const InputConversion& conversion, float* destination, const void* source,
               long frames);
// Driver thread (buffer switch). Writes the sum of `count` float buffers (0 to
// kMaxMixedChains, added frame by frame in the order given) into the driver's half-buffer
// `destination`, converted as convertOut converts one buffer: no mix buffer is written first.
// A count of 0 writes silence. A conversion with no rule leaves `destination` as it was.
// Never allocates, locks, blocks or calls out.
void convertMixOut(const OutputConversion& conversion, const float* const* chains, int count,
                   void* destination, long frames);

// Driver thread (buffer switch). Fills `frames` floats of `destination` from the driver's
// half-buffer `source` of sample type `type`; a type with no rule leaves `destination` as it
// was. Never allocates, locks, blocks or calls out.
void convertIn(float* destination, const void* source, ASIOSampleType type, long frames,
               const ConversionFactors& factors);
// The same with the factors of the rack's current driver set-up (r.conversionFactors).
void convertIn(float* destination, const void* source, ASIOSampleType type, long frames,
               const RackState& r);

// Driver thread (buffer switch). Fills `frames` samples of type `type` of the driver's
// half-buffer `destination` from `source`; integer samples out of range saturate, a NaN
// becomes 0, and a type with no rule leaves `destination` as it was. Never allocates, locks,
// blocks or calls out.
void convertOut(const float* source, void* destination, ASIOSampleType type, long frames,
                const ConversionFactors& factors);
// The same with the factors of the rack's current driver set-up (r.conversionFactors).
void convertOut(const float* source, void* destination, ASIOSampleType type, long frames,
                const RackState& r);

// Any thread. The instruction set the conversions use on this processor: "AVX2", "SSE2" or
// "plain" (for benchmark reports and diagnostics).
const char* conversionInstructionSet();
