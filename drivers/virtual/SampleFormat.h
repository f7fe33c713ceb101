// The driver's own sample formats: full-scale values (-1.0 .. 1.0 of the type's range) written
// into and read back from buffers of an ASIOSampleType, MSB types in true big-endian order.
// Clock thread and user-interface thread; no allocation, no lock.
#pragma once

#include "audio/asio.h"

namespace zva {

// Bytes per sample; types without a layout of their own (DSD and unassigned codes) take 4
// bytes and are written as zeros and read as silence.
int sampleBytes(ASIOSampleType type);
// Saturates at the type's full scale.
void encodeSamples(const double* values, void* samples, ASIOSampleType type, long frames);
void decodeSamples(const void* samples, double* values, ASIOSampleType type, long frames);

} // namespace zva
