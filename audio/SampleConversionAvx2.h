// The whole groups of a block converted with AVX2, for processors that have it; used by
// SampleConversion.cpp only, which checks the processor and converts the remaining frames.
#pragma once

namespace avx2conversion {

// Frames converted at a time. Every conversion below converts a whole block of at least
// kGroupFrames frames and returns its length; its source and destination never overlap.
// Driver thread (buffer switch): no allocation, no lock, no call out. Callable only when the
// processor and the system support AVX2.
constexpr long kGroupFrames = 16;

long int16In(float* destination, const void* source, long frames, float factor);
long wordIn(float* destination, const void* source, long frames, float factor);
long int24In(float* destination, const void* source, long frames, float factor);
long float64In(float* destination, const void* source, long frames);
long int16Out(const float* source, void* destination, long frames, float factor);
// Rounded to nearest into 32-bit words, saturated at a `bits`-bit range (16 to 24 bits).
long wordOut(const float* source, void* destination, long frames, float factor, int bits);
long int32Out(const float* source, void* destination, long frames, float factor);
long int24Out(const float* source, void* destination, long frames, float factor);
long float64Out(const float* source, void* destination, long frames);
// Sums `count` (2 to 4) buffers frame by frame in the order given, as the plain loop does;
// converts frames - frames % 8 of the block and returns that count.
long sumChains(float* out, const float* const* chains, int count, long frames);

} // namespace avx2conversion
