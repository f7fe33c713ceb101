// Conversion of one driver channel between its ASIO sample type and the rack's float buffers,
// and the scale factors those conversions use (1.0 stands for 2^(n-2) of an n-bit sample).
#pragma once

#include "audio/ConversionFactors.h"
#include "audio/asio.h"

// Any thread (driver set-up on the user-interface thread). The factors of every integer type.
ConversionFactors computeConversionFactors();

// Driver thread (buffer switch). Fills `frames` floats of `destination` from the driver's
// half-buffer `source` of sample type `type`; a type with no rule leaves `destination` as it
// was. Never allocates, locks, blocks or calls out.
void convertIn(float* destination, const void* source, ASIOSampleType type, long frames,
               const ConversionFactors& factors);
// The same with the factors of the rack's current driver set-up (rack().conversionFactors).
void convertIn(float* destination, const void* source, ASIOSampleType type, long frames);

// Driver thread (buffer switch). Fills `frames` samples of type `type` of the driver's
// half-buffer `destination` from `source`; integer samples out of range saturate, a NaN
// becomes 0, and a type with no rule leaves `destination` as it was. Never allocates, locks,
// blocks or calls out.
void convertOut(const float* source, void* destination, ASIOSampleType type, long frames,
                const ConversionFactors& factors);
// The same with the factors of the rack's current driver set-up (rack().conversionFactors).
void convertOut(const float* source, void* destination, ASIOSampleType type, long frames);

// Any thread. The instruction set the conversions use on this processor: "AVX2", "SSE2" or
// "plain" (for benchmark reports and diagnostics).
const char* conversionInstructionSet();
