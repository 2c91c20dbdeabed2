#include "platform/VectorOps.h"
#include "platform/CpuFeatures.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define VORTEL_HAVE_MXCSR 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#define VORTEL_HAVE_SSE2 1
#endif

// Plain loops over restrict-qualified pointers: the compiler vectorises them.
// No reassociation is asked for anywhere, so every element gets exactly the
// rounding its scalar expression has.
// At -O2 GCC's "very cheap" vectorisation model skips every loop whose trip
// count is not known to fit the vector width, which is all of these: ask for
// the dynamic model instead (it adds the scalar tail the loops need).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

namespace Vortel {
namespace Vector {

namespace {
#ifdef VORTEL_HAVE_MXCSR
constexpr unsigned int dazBit = 0x0040;
#endif
}

void setDenormalsAreZero(bool on)
{
#ifdef VORTEL_HAVE_MXCSR
    unsigned int csr = _mm_getcsr();
    csr = on ? (csr | dazBit) : (csr & ~dazBit);
    _mm_setcsr(csr);
#else
    (void)on;
#endif
}

bool denormalsAreZero()
{
#ifdef VORTEL_HAVE_MXCSR
    return (_mm_getcsr() & dazBit) != 0;
#else
    return false;
#endif
}

void *allocateBytes(int n)
{
    if (n <= 0) return nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, alignmentBytes, size_t(n)) != 0) return nullptr;
    return p;
}

template <typename T>
static T *allocateElements(int n)
{
    if (n <= 0) return nullptr;
    if (size_t(n) > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, alignmentBytes, size_t(n) * sizeof(T)) != 0) return nullptr;
    return static_cast<T *>(p);
}

float *allocateFloat(int n) { return allocateElements<float>(n); }
double *allocateDouble(int n) { return allocateElements<double>(n); }

void deallocate(void *p)
{
    std::free(p);
}

template <typename T>
static inline void zeroT(T *__restrict dst, int n)
{
    for (int i = 0; i < n; ++i) dst[i] = T(0);
}
void zero(float *dst, int n) { zeroT(dst, n); }
void zero(double *dst, int n) { zeroT(dst, n); }

void copy(const float *src, float *dst, int n)
{
    if (n > 0 && src != dst) std::memcpy(dst, src, size_t(n) * sizeof(float));
}
void copy(const double *src, double *dst, int n)
{
    if (n > 0 && src != dst) std::memcpy(dst, src, size_t(n) * sizeof(double));
}
void move(const float *src, float *dst, int n)
{
    if (n > 0) std::memmove(dst, src, size_t(n) * sizeof(float));
}
void move(const double *src, double *dst, int n)
{
    if (n > 0) std::memmove(dst, src, size_t(n) * sizeof(double));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VORTEL_HAVE_AVX_CONVERT 1
namespace {


// Four at a time where the processor has AVX: the chunk's buffers are
// converted twice per chunk and channel. Same conversions, so the same values.
__attribute__((target("avx"))) int widenAvx(const float *__restrict src, double *__restrict dst,
                                            int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(dst + i, _mm256_cvtps_pd(_mm_loadu_ps(src + i)));
    return i;
}

// The clamp by min and max with the constant first, so that a NaN, which
// makes them return their second operand, passes through unchanged as in the
// compare-and-select form below.
__attribute__((target("avx"))) int narrowAvx(const double *__restrict src, float *__restrict dst,
                                             int n)
{
    const __m256d vTop = _mm256_set1_pd(double(FLT_MAX));
    const __m256d vBottom = _mm256_set1_pd(-double(FLT_MAX));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(src + i);
        const __m256d c = _mm256_max_pd(vBottom, _mm256_min_pd(vTop, v));
        _mm_storeu_ps(dst + i, _mm256_cvtpd_ps(c));
    }
    return i;
}

} // namespace
#endif

void convert(const float *__restrict src, double *__restrict dst, int n)
{
    int i = 0;
#ifdef VORTEL_HAVE_AVX_CONVERT
    if (CpuFeatures::avx()) i = widenAvx(src, dst, n);
#endif
    for (; i < n; ++i) dst[i] = double(src[i]);
}

void convert(const double *__restrict src, float *__restrict dst, int n)
{
    // A plain cast of a double beyond the float range gives infinity.
    const double top = double(FLT_MAX);
    int i = 0;
#ifdef VORTEL_HAVE_AVX_CONVERT
    if (CpuFeatures::avx()) i = narrowAvx(src, dst, n);
#endif
#ifdef VORTEL_HAVE_SSE2
    // The selects defeat the vectoriser: clamp in double two at a time
    // (a NaN fails both tests and stays NaN), then narrow, which is exact
    // for every value left in range.
    const __m128d vTop = _mm_set1_pd(top);
    const __m128d vBottom = _mm_set1_pd(-top);
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(src + i);
        const __m128d high = _mm_cmpgt_pd(v, vTop);
        const __m128d low = _mm_cmplt_pd(v, vBottom);
        __m128d c = _mm_or_pd(_mm_and_pd(high, vTop), _mm_andnot_pd(high, v));
        c = _mm_or_pd(_mm_and_pd(low, vBottom), _mm_andnot_pd(low, c));
        _mm_storel_pi(reinterpret_cast<__m64 *>(dst + i), _mm_cvtpd_ps(c));
    }
#endif
    for (; i < n; ++i) {
        const double v = src[i];
        dst[i] = v > top ? FLT_MAX : (v < -top ? -FLT_MAX : float(v));
    }
}

#define VORTEL_BINARY(name, op)                                              \
    template <typename T>                                                    \
    static inline void name##T(const T *__restrict src, T *__restrict sd, int n) \
    {                                                                        \
        for (int i = 0; i < n; ++i) sd[i] = sd[i] op src[i];                 \
    }                                                                        \
    void name(const float *src, float *srcDst, int n) { name##T(src, srcDst, n); } \
    void name(const double *src, double *srcDst, int n) { name##T(src, srcDst, n); }

VORTEL_BINARY(add, +)
VORTEL_BINARY(subtract, -)
VORTEL_BINARY(multiply, *)
VORTEL_BINARY(divide, /)
#undef VORTEL_BINARY

template <typename T>
static inline void addConstantT(T c, T *__restrict sd, int n)
{
    for (int i = 0; i < n; ++i) sd[i] = sd[i] + c;
}
void addConstant(float c, float *srcDst, int n) { addConstantT(c, srcDst, n); }
void addConstant(double c, double *srcDst, int n) { addConstantT(c, srcDst, n); }

template <typename T>
static inline void multiplyConstantT(T c, T *__restrict sd, int n)
{
    for (int i = 0; i < n; ++i) sd[i] = sd[i] * c;
}
void multiplyConstant(float c, float *srcDst, int n) { multiplyConstantT(c, srcDst, n); }
void multiplyConstant(double c, double *srcDst, int n) { multiplyConstantT(c, srcDst, n); }

void abs(float *__restrict sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::fabs(sd[i]); }
void abs(double *__restrict sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::fabs(sd[i]); }
void square(float *__restrict sd, int n) { for (int i = 0; i < n; ++i) sd[i] = sd[i] * sd[i]; }
void square(double *__restrict sd, int n) { for (int i = 0; i < n; ++i) sd[i] = sd[i] * sd[i]; }
// std::sqrt may set errno, which keeps these loops scalar; the vector
// instruction rounds exactly as the scalar one does (both are IEEE sqrt).
void sqrt(float *__restrict sd, int n)
{
    int i = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(sd + i, _mm_sqrt_ps(_mm_loadu_ps(sd + i)));
#endif
    for (; i < n; ++i) sd[i] = std::sqrt(sd[i]);
}
void sqrt(double *__restrict sd, int n)
{
    int i = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(sd + i, _mm_sqrt_pd(_mm_loadu_pd(sd + i)));
#endif
    for (; i < n; ++i) sd[i] = std::sqrt(sd[i]);
}
// ln and exp are in VectorExpLog.cpp, on the vector maths library.

void threshold(float *__restrict sd, int n, float level, ThresholdOp op)
{
    if (op == ThresholdOp::GreaterThan) {
        for (int i = 0; i < n; ++i) sd[i] = sd[i] > level ? level : sd[i];
    } else {
        for (int i = 0; i < n; ++i) sd[i] = sd[i] < level ? level : sd[i];
    }
}

// Explicit vectors for the same reason as sqrt: the products and the sum
// round as the scalar expression does (no contraction).
void magnitude(const float *__restrict re, const float *__restrict im, float *__restrict mag, int n)
{
    int i = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; i + 4 <= n; i += 4) {
        const __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
        _mm_storeu_ps(mag + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(m, m))));
    }
#endif
    for (; i < n; ++i) mag[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
}
#ifdef VORTEL_HAVE_AVX_CONVERT
namespace {
// Eight bins at a time: the shuffles only move values.
__attribute__((target("avx2"))) int interleavedMagnitudeAvx(const float *packed, float *mag, int n)
{
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 a = _mm256_loadu_ps(packed + 2 * k), b = _mm256_loadu_ps(packed + 2 * k + 8);
        // Per lane r0 r1 r4 r5 | r2 r3 r6 r7, which the sums keep apart; the
        // pairs are put back in order on the way out.
        const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 i = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i)));
        _mm256_storeu_ps(mag + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(m), 0xd8)));
    }
    return k;
}
} // namespace
#endif

void interleavedMagnitude(const float *packed, float *mag, int n)
{
    int k = 0;
#ifdef VORTEL_HAVE_AVX_CONVERT
    if (CpuFeatures::avx2()) k = interleavedMagnitudeAvx(packed, mag, n);
#endif
    for (; k < n; ++k) {
        const float r = packed[2 * k], i = packed[2 * k + 1];
        mag[k] = std::sqrt(r * r + i * i);
    }
}

void magnitude(const double *__restrict re, const double *__restrict im, double *__restrict mag, int n)
{
    int i = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; i + 2 <= n; i += 2) {
        const __m128d r = _mm_loadu_pd(re + i), m = _mm_loadu_pd(im + i);
        _mm_storeu_pd(mag + i, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(r, r), _mm_mul_pd(m, m))));
    }
#endif
    for (; i < n; ++i) mag[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
}

// Each lag is a sequential single-precision sum, i rising, divided by the
// number of terms: the tempo estimate depends on exactly this rounding, so
// neither a double accumulator nor a reordered (tree or split) sum will do.
// Eight lags run side by side over the terms they all have, each lane still
// summing in its own order, so the compiler can vectorise across lags without
// changing a single result; each lane then finishes its own tail.
void autoCorrelation(const float *src, int srcLen, float *dst, int dstLen)
{
    const int width = 8;
    int k0 = 0;
    for (; k0 + width <= dstLen && k0 + width <= srcLen; k0 += width) {
        float sums[width] = {};
        const int common = srcLen - (k0 + width - 1); // terms every lag of the group has
        for (int i = 0; i < common; ++i) {
            const float xi = src[i];
            const float *y = src + i + k0;
            for (int j = 0; j < width; ++j) sums[j] += xi * y[j];
        }
        for (int j = 0; j < width; ++j) {
            const int k = k0 + j;
            float sum = sums[j];
            for (int i = common; i < srcLen - k; ++i) sum += src[i] * src[i + k];
            dst[k] = sum / float(srcLen - k);
        }
    }
    for (int k = k0; k < dstLen; ++k) {
        if (k >= srcLen) {
            dst[k] = 0.0f;
            continue;
        }
        float sum = 0.0f;
        for (int i = 0; i < srcLen - k; ++i) sum += src[i] * src[i + k];
        dst[k] = sum / float(srcLen - k);
    }
}

// Strided loads do not vectorise by themselves; two or four bins at a time
// with shuffles, each block read in full before any of it is written, so the
// in-place compaction (re == packed) is safe: block k writes below 2k.
void splitComplex(const double *packed, double *re, double *im, int n)
{
    int k = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; k + 2 <= n; k += 2) {
        const __m128d a = _mm_loadu_pd(packed + 2 * k);
        const __m128d b = _mm_loadu_pd(packed + 2 * k + 2);
        if (im) _mm_storeu_pd(im + k, _mm_unpackhi_pd(a, b));
        _mm_storeu_pd(re + k, _mm_unpacklo_pd(a, b));
    }
#endif
    for (; k < n; ++k) {
        const double r = packed[2 * k], i = packed[2 * k + 1];
        if (im) im[k] = i;
        re[k] = r;
    }
}

void splitComplex(const float *packed, float *re, float *im, int n)
{
    int k = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_loadu_ps(packed + 2 * k);
        const __m128 b = _mm_loadu_ps(packed + 2 * k + 4);
        if (im) _mm_storeu_ps(im + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(re + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
    for (; k < n; ++k) {
        const float r = packed[2 * k], i = packed[2 * k + 1];
        if (im) im[k] = i;
        re[k] = r;
    }
}

void packComplex(const double *re, const double *im, double *packed, int n)
{
    int k = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; k + 2 <= n; k += 2) {
        const __m128d r = _mm_loadu_pd(re + k);
        const __m128d i = im ? _mm_loadu_pd(im + k) : _mm_setzero_pd();
        _mm_storeu_pd(packed + 2 * k, _mm_unpacklo_pd(r, i));
        _mm_storeu_pd(packed + 2 * k + 2, _mm_unpackhi_pd(r, i));
    }
#endif
    for (; k < n; ++k) {
        packed[2 * k] = re[k];
        packed[2 * k + 1] = im ? im[k] : 0.0;
    }
}

void packComplex(const float *re, const float *im, float *packed, int n)
{
    int k = 0;
#ifdef VORTEL_HAVE_SSE2
    for (; k + 4 <= n; k += 4) {
        const __m128 r = _mm_loadu_ps(re + k);
        const __m128 i = im ? _mm_loadu_ps(im + k) : _mm_setzero_ps();
        _mm_storeu_ps(packed + 2 * k, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(packed + 2 * k + 4, _mm_unpackhi_ps(r, i));
    }
#endif
    for (; k < n; ++k) {
        packed[2 * k] = re[k];
        packed[2 * k + 1] = im ? im[k] : 0.0f;
    }
}

void interleave(const float *const *src, int channels, int frames, float *dst)
{
    if (channels <= 0 || frames <= 0) return;
    if (channels == 1) {
        copy(src[0], dst, frames);
        return;
    }
    if (channels == 2) { // stereo is a complex packing
        packComplex(src[0], src[1], dst, frames);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const float *s = src[c];
        for (int i = 0; i < frames; ++i) dst[i * channels + c] = s[i];
    }
}

void deinterleave(const float *src, int channels, int frames, float *const *dst)
{
    if (channels <= 0 || frames <= 0) return;
    if (channels == 1) {
        copy(src, dst[0], frames);
        return;
    }
    if (channels == 2) {
        splitComplex(src, dst[0], dst[1], frames);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        float *d = dst[c];
        for (int i = 0; i < frames; ++i) d[i] = src[i * channels + c];
    }
}

} // namespace Vector
} // namespace Vortel
