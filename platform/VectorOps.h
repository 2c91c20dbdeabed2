#pragma once

// The vector primitives the toolkit is written against: aligned allocation,
// element-wise arithmetic, conversions, polar forms, autocorrelation and
// interleaving, in single and double precision. Every function is reentrant and
// may be called from any thread, the audio thread included: none allocates
// (except the allocators), locks or throws.
//
// Argument order follows the usual vector-library convention: sources first,
// then the destination, then the element count. "In place" operations take
// (src, srcDst, n) and compute srcDst = srcDst op src. A count of 0 or less
// does nothing.

#include <cmath>
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vortel {
namespace Vector {

// The nearest integer to x, ties to even: exactly std::lrint in the default
// rounding mode for |x| below 2^63, but one instruction, where std::lrint
// stays a library call (the compiler keeps it for errno).
inline long roundToLong(double x)
{
#if defined(__x86_64__) && defined(__SSE2__)
    return long(_mm_cvtsd_si64(_mm_set_sd(x)));
#else
    return std::lrint(x);
#endif
}

// Denormal inputs read as zero on the calling thread (the DAZ bit of MXCSR on
// x86; nothing elsewhere). The setting is per thread.
void setDenormalsAreZero(bool on);
bool denormalsAreZero();

// Raw aligned storage: 32-byte aligned, uninitialised; null for n <= 0, for a
// size that overflows, or when the system refuses.
void *allocateBytes(int n);
float *allocateFloat(int n);
double *allocateDouble(int n);
// Releases storage from the three allocators above; null is ignored.
void deallocate(void *p);

constexpr int alignmentBytes = 32;

void zero(float *dst, int n);
void zero(double *dst, int n);
void copy(const float *src, float *dst, int n);
void copy(const double *src, double *dst, int n);
// As copy, but source and destination may overlap.
void move(const float *src, float *dst, int n);
void move(const double *src, double *dst, int n);

void convert(const float *src, double *dst, int n);
// Narrowing saturates at +-3.4028235e38 (the largest float) instead of giving
// infinity; NaN stays NaN.
void convert(const double *src, float *dst, int n);

void add(const float *src, float *srcDst, int n);
void add(const double *src, double *srcDst, int n);
void subtract(const float *src, float *srcDst, int n);
void subtract(const double *src, double *srcDst, int n);
void multiply(const float *src, float *srcDst, int n);
void multiply(const double *src, double *srcDst, int n);
// srcDst = srcDst / src.
void divide(const float *src, float *srcDst, int n);
void divide(const double *src, double *srcDst, int n);

void addConstant(float c, float *srcDst, int n);
void addConstant(double c, double *srcDst, int n);
void multiplyConstant(float c, float *srcDst, int n);
void multiplyConstant(double c, double *srcDst, int n);

void abs(float *srcDst, int n);
void abs(double *srcDst, int n);
void square(float *srcDst, int n);
void square(double *srcDst, int n);
void sqrt(float *srcDst, int n);
void sqrt(double *srcDst, int n);
// Natural logarithm. ln, exp and cos are within 4 ulp of std::log, std::exp
// and std::cos (the vector maths library's bound), with the same special
// values. Cosine arguments in radians, best kept within a few turns of zero
// (far larger ones take the library's slow path).
void ln(float *srcDst, int n);
void ln(double *srcDst, int n);
void exp(float *srcDst, int n);
void exp(double *srcDst, int n);
void cos(double *srcDst, int n);

enum class ThresholdOp {
    LessThan,    // values below the level become the level (clamp from below)
    GreaterThan  // values above the level become the level (clamp from above)
};
void threshold(float *srcDst, int n, float level, ThresholdOp op);

// mag = sqrt(re^2 + im^2).
void magnitude(const float *re, const float *im, float *mag, int n);
void magnitude(const double *re, const double *im, double *mag, int n);
// The same of n packed complex values (re, im pairs), with the same rounding.
void interleavedMagnitude(const float *packed, float *mag, int n);
// mag as above, phase = atan2(im, re) in radians. Outputs must not overlap inputs.
void cartesianToPolar(const float *re, const float *im, float *mag, float *phase, int n);
void cartesianToPolar(const double *re, const double *im, double *mag, double *phase, int n);
// re = mag cos(phase), im = mag sin(phase). Outputs must not overlap inputs.
void polarToCartesian(const float *mag, const float *phase, float *re, float *im, int n);
// Double phases may be of any size (accumulated output phases run into
// millions of radians): they are brought near zero first, at a cost of about
// one ulp of the phase, with no change for phases within [-pi, pi].
void polarToCartesian(const double *mag, const double *phase, double *re, double *im, int n);
// The same conversions on n interleaved (re, im) pairs, element for element
// exactly as the split forms give them: for FFT spectra, which come and go
// interleaved, without the separate split and pack passes.
void interleavedToPolar(const float *complex, float *mag, float *phase, int n);
void interleavedToPolar(const double *complex, double *mag, double *phase, int n);
void polarToInterleaved(const float *mag, const float *phase, float *complex, int n);
void polarToInterleaved(const double *mag, const double *phase, double *complex, int n);
// Mixed precision, for a spectrum transformed in single precision but kept
// in double: the arithmetic is single precision (eight bins at a time where
// the processor has AVX2), the values widened or narrowed on the way. Double
// phases of any size are first reduced as above, in double, so that an
// accumulated phase keeps its precision; magnitudes beyond the largest float
// saturate.
void interleavedToPolar(const float *complex, double *mag, double *phase, int n);
void polarToInterleaved(const double *mag, const double *phase, float *complex, int n);

// Unbiased autocorrelation: dst[k] = sum_i src[i] src[i+k] / (srcLen - k) for
// k < min(dstLen, srcLen); lags at or beyond srcLen are 0. Each sum is taken
// in single precision, term by term with i rising, and the results are
// exactly those of that plain loop.
void autoCorrelation(const float *src, int srcLen, float *dst, int dstLen);

// Packed complex values (re, im pairs) to separate real and imaginary arrays
// of n values, and back. A null im skips the imaginary parts when splitting
// and reads as all zeros when packing. When splitting, re may be the packed
// array itself (the real parts are compacted into its front).
void splitComplex(const float *packed, float *re, float *im, int n);
void splitComplex(const double *packed, double *re, double *im, int n);
void packComplex(const float *re, const float *im, float *packed, int n);
void packComplex(const double *re, const double *im, double *packed, int n);

// Per-channel arrays of `frames` samples to interleaved frames, and back.
void interleave(const float *const *src, int channels, int frames, float *dst);
void deinterleave(const float *src, int channels, int frames, float *const *dst);

} // namespace Vector
} // namespace Vortel
