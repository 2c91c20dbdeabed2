#include "platform/VectorOps.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The polar conversions: the hot loops of the phase vocoder's analysis and
// synthesis. On x86-64 they run on glibc's vector maths library (libmvec,
// linked with the library), four doubles or eight floats at a time where the
// processor has AVX2 and FMA, two or four at a time otherwise; its atan2, sin
// and cos are within 4 ulp. The mixed-precision synthesis form takes its sine
// and cosine from its own polynomials instead (sinCosAvx), within about an
// ulp. The magnitude is the plain sqrt(re*re + im*im), rounded exactly as the
// scalar expression. Elsewhere, plain scalar loops.
//
// Double phases are first brought near zero by the nearest multiple of 2 pi:
// the phase vocoder's output phases accumulate over a whole stream into
// millions of radians, and libmvec hands such lanes to its slow scalar path.
// Within [-pi, pi] the reduction changes nothing; beyond, it costs about one
// ulp of the phase, which is all the precision a phase of that size has.

#if defined(__x86_64__) && defined(__GLIBC__)
#define VORTEL_USE_LIBMVEC 1
#include <immintrin.h>
#endif

namespace Vortel {
namespace Vector {

namespace {

template <typename T>
inline void toPolarScalar(const T *__restrict re, const T *__restrict im, T *__restrict mag,
                          T *__restrict phase, int n)
{
    for (int i = 0; i < n; ++i) {
        mag[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        phase[i] = std::atan2(im[i], re[i]);
    }
}

template <typename T>
inline void toCartesianScalar(const T *__restrict mag, const T *__restrict phase, T *__restrict re,
                              T *__restrict im, int n)
{
    for (int i = 0; i < n; ++i) {
        re[i] = mag[i] * std::cos(phase[i]);
        im[i] = mag[i] * std::sin(phase[i]);
    }
}

} // namespace

#ifdef VORTEL_USE_LIBMVEC

// libmvec's entry points, named by the x86-64 vector function ABI: 'b' takes
// SSE registers (any x86-64), 'd' AVX2 registers.
extern "C" {
__m128d _ZGVbN2vv_atan2(__m128d y, __m128d x);
__m128d _ZGVbN2v_sin(__m128d x);
__m128d _ZGVbN2v_cos(__m128d x);
__m128 _ZGVbN4vv_atan2f(__m128 y, __m128 x);
__m128 _ZGVbN4v_sinf(__m128 x);
__m128 _ZGVbN4v_cosf(__m128 x);
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
extern "C" {
__m256d _ZGVdN4vv_atan2(__m256d y, __m256d x);
__m256d _ZGVdN4v_sin(__m256d x);
__m256d _ZGVdN4v_cos(__m256d x);
__m256 _ZGVdN8vv_atan2f(__m256 y, __m256 x);
__m256 _ZGVdN8v_sinf(__m256 x);
__m256 _ZGVdN8v_cosf(__m256 x);
}

namespace {

// One block of four doubles or eight floats; a short tail goes through the
// same code, padded with zeros, so every element gets the same arithmetic
// wherever it sits in the array.
inline void toPolarBlockAvx(const double *re, const double *im, double *mag, double *phase)
{
    const __m256d r = _mm256_loadu_pd(re), i = _mm256_loadu_pd(im);
    _mm256_storeu_pd(mag, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i))));
    _mm256_storeu_pd(phase, _ZGVdN4vv_atan2(i, r));
}

inline void toPolarBlockAvx(const float *re, const float *im, float *mag, float *phase)
{
    const __m256 r = _mm256_loadu_ps(re), i = _mm256_loadu_ps(im);
    _mm256_storeu_ps(mag, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i))));
    _mm256_storeu_ps(phase, _ZGVdN8vv_atan2f(i, r));
}

// The phase less its nearest multiple of 2 pi, in two parts so that the
// multiple's rounding stays below an ulp of the phase.
const double twoPiHigh = 6.283185307179586232;    // 2 pi rounded to double
const double twoPiLow = 2.4492935982947064e-16;   // 2 pi - twoPiHigh
const double invTwoPi = 0.15915494309189533577;

inline __m256d reducePhaseAvx(__m256d p)
{
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(p, _mm256_set1_pd(invTwoPi)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(p, _mm256_mul_pd(k, _mm256_set1_pd(twoPiHigh)));
    return _mm256_sub_pd(r, _mm256_mul_pd(k, _mm256_set1_pd(twoPiLow)));
}

inline void toCartesianBlockAvx(const double *mag, const double *phase, double *re, double *im)
{
    const __m256d m = _mm256_loadu_pd(mag), p = reducePhaseAvx(_mm256_loadu_pd(phase));
    _mm256_storeu_pd(re, _mm256_mul_pd(m, _ZGVdN4v_cos(p)));
    _mm256_storeu_pd(im, _mm256_mul_pd(m, _ZGVdN4v_sin(p)));
}

inline void toCartesianBlockAvx(const float *mag, const float *phase, float *re, float *im)
{
    const __m256 m = _mm256_loadu_ps(mag), p = _mm256_loadu_ps(phase);
    _mm256_storeu_ps(re, _mm256_mul_ps(m, _ZGVdN8v_cosf(p)));
    _mm256_storeu_ps(im, _mm256_mul_ps(m, _ZGVdN8v_sinf(p)));
}

template <typename T, typename Block>
void blocked(const T *a, const T *b, T *c, T *d, int n, Block block)
{
    constexpr int width = 32 / int(sizeof(T));
    int i = 0;
    for (; i + width <= n; i += width) block(a + i, b + i, c + i, d + i);
    const int rest = n - i;
    if (rest > 0) {
        alignas(32) T ta[width] = {}, tb[width] = {}, tc[width], td[width];
        for (int k = 0; k < rest; ++k) {
            ta[k] = a[i + k];
            tb[k] = b[i + k];
        }
        block(ta, tb, tc, td);
        for (int k = 0; k < rest; ++k) {
            c[i + k] = tc[k];
            d[i + k] = td[k];
        }
    }
}

template <typename T>
__attribute__((noinline)) void toPolarAvx(const T *re, const T *im, T *mag, T *phase, int n)
{
    blocked(re, im, mag, phase, n,
            [](const T *a, const T *b, T *c, T *d) { toPolarBlockAvx(a, b, c, d); });
}

template <typename T>
__attribute__((noinline)) void toCartesianAvx(const T *mag, const T *phase, T *re, T *im, int n)
{
    blocked(mag, phase, re, im, n,
            [](const T *a, const T *b, T *c, T *d) { toCartesianBlockAvx(a, b, c, d); });
}

// Four interleaved bins at a time: the shuffles only move values, so each
// bin meets exactly the arithmetic of the split kernels above.
inline void fromInterleavedAvx(const double *complex, __m256d &r, __m256d &i)
{
    const __m256d a = _mm256_loadu_pd(complex), b = _mm256_loadu_pd(complex + 4);
    r = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
    i = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xd8);
}

inline void toInterleavedAvx(__m256d r, __m256d i, double *complex)
{
    const __m256d lo = _mm256_unpacklo_pd(r, i), hi = _mm256_unpackhi_pd(r, i);
    _mm256_storeu_pd(complex, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(complex + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

inline void interleavedToPolarBlockAvx(const double *complex, double *mag, double *phase)
{
    __m256d r, i;
    fromInterleavedAvx(complex, r, i);
    _mm256_storeu_pd(mag, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i))));
    _mm256_storeu_pd(phase, _ZGVdN4vv_atan2(i, r));
}

inline void polarToInterleavedBlockAvx(const double *mag, const double *phase, double *complex)
{
    const __m256d m = _mm256_loadu_pd(mag), p = reducePhaseAvx(_mm256_loadu_pd(phase));
    toInterleavedAvx(_mm256_mul_pd(m, _ZGVdN4v_cos(p)), _mm256_mul_pd(m, _ZGVdN4v_sin(p)), complex);
}

// A short tail goes through the same kernels, padded with zeros.
// Interleaved bins to polar, Width bins at a time; a short tail goes
// through the same kernel, padded with zeros.
template <int Width, typename C, typename Block>
void interleavedToPolarBlocks(const C *complex, double *mag, double *phase, int n, Block block)
{
    int k = 0;
    for (; k + Width <= n; k += Width) block(complex + 2 * k, mag + k, phase + k);
    const int rest = n - k;
    if (rest > 0) {
        alignas(32) C tc[2 * Width] = {};
        alignas(32) double tm[Width], tp[Width];
        for (int j = 0; j < 2 * rest; ++j) tc[j] = complex[2 * k + j];
        block(tc, tm, tp);
        for (int j = 0; j < rest; ++j) {
            mag[k + j] = tm[j];
            phase[k + j] = tp[j];
        }
    }
}

// And back.
template <int Width, typename C, typename Block>
void polarToInterleavedBlocks(const double *mag, const double *phase, C *complex, int n, Block block)
{
    int k = 0;
    for (; k + Width <= n; k += Width) block(mag + k, phase + k, complex + 2 * k);
    const int rest = n - k;
    if (rest > 0) {
        alignas(32) double tm[Width] = {}, tp[Width] = {};
        alignas(32) C tc[2 * Width];
        for (int j = 0; j < rest; ++j) {
            tm[j] = mag[k + j];
            tp[j] = phase[k + j];
        }
        block(tm, tp, tc);
        for (int j = 0; j < 2 * rest; ++j) complex[2 * k + j] = tc[j];
    }
}

__attribute__((noinline)) void interleavedToPolarAvx(const double *complex, double *mag,
                                                     double *phase, int n)
{
    interleavedToPolarBlocks<4>(complex, mag, phase, n, [](const double *c, double *m, double *p) {
        interleavedToPolarBlockAvx(c, m, p);
    });
}

__attribute__((noinline)) void polarToInterleavedAvx(const double *mag, const double *phase,
                                                     double *complex, int n)
{
    polarToInterleavedBlocks<4>(mag, phase, complex, n, [](const double *m, const double *p, double *c) {
        polarToInterleavedBlockAvx(m, p, c);
    });
}

// Mixed precision: eight interleaved float bins, their polar form in float,
// widened on the way out; and back, the double phases reduced in double
// before they are narrowed.
inline void fromInterleavedAvx(const float *complex, __m256 &r, __m256 &i)
{
    const __m256 a = _mm256_loadu_ps(complex), b = _mm256_loadu_ps(complex + 8);
    // Per lane r0 r1 r4 r5 | r2 r3 r6 r7; the pairs then back in order.
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    r = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re), 0xd8));
    i = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(im), 0xd8));
}

inline void storeWidened(__m256 v, double *out)
{
    _mm256_storeu_pd(out, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    _mm256_storeu_pd(out + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
}

inline __m256 loadNarrowed(__m256d lo, __m256d hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

inline void interleavedToPolarBlockAvx(const float *complex, double *mag, double *phase)
{
    __m256 r, i;
    fromInterleavedAvx(complex, r, i);
    storeWidened(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i))), mag);
    storeWidened(_ZGVdN8vv_atan2f(i, r), phase);
}

// The sine and cosine of eight phases within [-pi, pi] (in double) at once,
// sharing one reduction: less the nearest multiple of pi / 2 in double, then
// narrowed, through Taylor polynomials whose first omitted terms are below
// 2e-9 on [-pi / 4, pi / 4], and the quadrant's exchange and signs. Within
// about an ulp of a float, and half the work of libmvec's sinf and cosf,
// which each reduce the narrowed phase again on their own.
__attribute__((always_inline)) inline void sinCosAvx(__m256d lo, __m256d hi, __m256 &sine, __m256 &cosine)
{
    const __m256d twoOverPi = _mm256_set1_pd(0.63661977236758134308);
    const __m256d halfPiHigh = _mm256_set1_pd(1.5707963267948966192);
    const __m256d halfPiLow = _mm256_set1_pd(6.123233995736766036e-17);
    const int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m256d kLo = _mm256_round_pd(_mm256_mul_pd(lo, twoOverPi), nearest);
    const __m256d kHi = _mm256_round_pd(_mm256_mul_pd(hi, twoOverPi), nearest);
    const __m256d rLo = _mm256_sub_pd(_mm256_sub_pd(lo, _mm256_mul_pd(kLo, halfPiHigh)),
                                      _mm256_mul_pd(kLo, halfPiLow));
    const __m256d rHi = _mm256_sub_pd(_mm256_sub_pd(hi, _mm256_mul_pd(kHi, halfPiHigh)),
                                      _mm256_mul_pd(kHi, halfPiLow));
    const __m256 r = loadNarrowed(rLo, rHi);
    const __m256i q = _mm256_insertf128_si256(_mm256_castsi128_si256(_mm256_cvtpd_epi32(kLo)),
                                              _mm256_cvtpd_epi32(kHi), 1);

    const __m256 z = _mm256_mul_ps(r, r);
    __m256 sp = _mm256_set1_ps(1.f / 362880.f);
    sp = _mm256_add_ps(_mm256_mul_ps(sp, z), _mm256_set1_ps(-1.f / 5040.f));
    sp = _mm256_add_ps(_mm256_mul_ps(sp, z), _mm256_set1_ps(1.f / 120.f));
    sp = _mm256_add_ps(_mm256_mul_ps(sp, z), _mm256_set1_ps(-1.f / 6.f));
    sp = _mm256_add_ps(r, _mm256_mul_ps(_mm256_mul_ps(r, z), sp));
    __m256 cp = _mm256_set1_ps(-1.f / 3628800.f);
    cp = _mm256_add_ps(_mm256_mul_ps(cp, z), _mm256_set1_ps(1.f / 40320.f));
    cp = _mm256_add_ps(_mm256_mul_ps(cp, z), _mm256_set1_ps(-1.f / 720.f));
    cp = _mm256_add_ps(_mm256_mul_ps(cp, z), _mm256_set1_ps(1.f / 24.f));
    cp = _mm256_add_ps(_mm256_mul_ps(cp, z), _mm256_set1_ps(-0.5f));
    cp = _mm256_add_ps(_mm256_mul_ps(cp, z), _mm256_set1_ps(1.f));

    // sin(r + q pi/2) is sin r, cos r, -sin r, -cos r for q = 0 ... 3 (mod 4),
    // cos(r + q pi/2) is cos r, -sin r, -cos r, sin r.
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    const __m256 odd = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(q, one), one));
    const __m256 sineSign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(q, two), 30));
    const __m256 cosineSign = _mm256_castsi256_ps(
        _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(q, one), two), 30));
    sine = _mm256_xor_ps(_mm256_blendv_ps(sp, cp, odd), sineSign);
    cosine = _mm256_xor_ps(_mm256_blendv_ps(cp, sp, odd), cosineSign);
}

// Inlined into its loop: called once a block, it reloaded every constant
// and cleared the upper registers at each return.
__attribute__((always_inline)) inline void polarToInterleavedBlockAvx(const double *mag,
                                                                      const double *phase,
                                                                      float *complex)
{
    const __m256d most = _mm256_set1_pd(3.4028234663852886e38);
    const __m256 m = loadNarrowed(_mm256_min_pd(_mm256_loadu_pd(mag), most),
                                  _mm256_min_pd(_mm256_loadu_pd(mag + 4), most));
    __m256 sine, cosine;
    sinCosAvx(reducePhaseAvx(_mm256_loadu_pd(phase)), reducePhaseAvx(_mm256_loadu_pd(phase + 4)),
              sine, cosine);
    const __m256 r = _mm256_mul_ps(m, cosine), i = _mm256_mul_ps(m, sine);
    const __m256 lo = _mm256_unpacklo_ps(r, i), hi = _mm256_unpackhi_ps(r, i);
    _mm256_storeu_ps(complex, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(complex + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

__attribute__((noinline)) void interleavedToPolarAvx(const float *complex, double *mag,
                                                     double *phase, int n)
{
    interleavedToPolarBlocks<8>(complex, mag, phase, n, [](const float *c, double *m, double *p) {
        interleavedToPolarBlockAvx(c, m, p);
    });
}

__attribute__((noinline)) void polarToInterleavedAvx(const double *mag, const double *phase,
                                                     float *complex, int n)
{
    polarToInterleavedBlocks<8>(mag, phase, complex, n, [](const double *m, const double *p, float *c) {
        polarToInterleavedBlockAvx(m, p, c);
    });
}

} // namespace
#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace {

inline void toPolarBlockSse(const double *re, const double *im, double *mag, double *phase)
{
    const __m128d r = _mm_loadu_pd(re), i = _mm_loadu_pd(im);
    _mm_storeu_pd(mag, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(r, r), _mm_mul_pd(i, i))));
    _mm_storeu_pd(phase, _ZGVbN2vv_atan2(i, r));
}

inline void toPolarBlockSse(const float *re, const float *im, float *mag, float *phase)
{
    const __m128 r = _mm_loadu_ps(re), i = _mm_loadu_ps(im);
    _mm_storeu_ps(mag, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i))));
    _mm_storeu_ps(phase, _ZGVbN4vv_atan2f(i, r));
}

inline __m128d reducePhaseSse(__m128d p)
{
    // SSE2 has no rounding instruction: the multiple goes through int32,
    // which limits the reduction to phases below 1e9 (libmvec copes anyway).
    const __m128d limit = _mm_set1_pd(1.0e9);
    const __m128d absP = _mm_andnot_pd(_mm_set1_pd(-0.0), p);
    const __m128d small = _mm_cmplt_pd(absP, limit);
    const __m128d k = _mm_cvtepi32_pd(_mm_cvtpd_epi32(_mm_mul_pd(p, _mm_set1_pd(invTwoPi))));
    __m128d r = _mm_sub_pd(p, _mm_mul_pd(k, _mm_set1_pd(twoPiHigh)));
    r = _mm_sub_pd(r, _mm_mul_pd(k, _mm_set1_pd(twoPiLow)));
    return _mm_or_pd(_mm_and_pd(small, r), _mm_andnot_pd(small, p));
}

inline void toCartesianBlockSse(const double *mag, const double *phase, double *re, double *im)
{
    const __m128d m = _mm_loadu_pd(mag), p = reducePhaseSse(_mm_loadu_pd(phase));
    _mm_storeu_pd(re, _mm_mul_pd(m, _ZGVbN2v_cos(p)));
    _mm_storeu_pd(im, _mm_mul_pd(m, _ZGVbN2v_sin(p)));
}

inline void toCartesianBlockSse(const float *mag, const float *phase, float *re, float *im)
{
    const __m128 m = _mm_loadu_ps(mag), p = _mm_loadu_ps(phase);
    _mm_storeu_ps(re, _mm_mul_ps(m, _ZGVbN4v_cosf(p)));
    _mm_storeu_ps(im, _mm_mul_ps(m, _ZGVbN4v_sinf(p)));
}

template <typename T, typename Block>
void blockedSse(const T *a, const T *b, T *c, T *d, int n, Block block)
{
    constexpr int width = 16 / int(sizeof(T));
    int i = 0;
    for (; i + width <= n; i += width) block(a + i, b + i, c + i, d + i);
    const int rest = n - i;
    if (rest > 0) {
        alignas(16) T ta[width] = {}, tb[width] = {}, tc[width], td[width];
        for (int k = 0; k < rest; ++k) {
            ta[k] = a[i + k];
            tb[k] = b[i + k];
        }
        block(ta, tb, tc, td);
        for (int k = 0; k < rest; ++k) {
            c[i + k] = tc[k];
            d[i + k] = td[k];
        }
    }
}

template <typename T>
void toPolar(const T *re, const T *im, T *mag, T *phase, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) {
        toPolarAvx(re, im, mag, phase, n);
    } else {
        blockedSse(re, im, mag, phase, n,
                   [](const T *a, const T *b, T *c, T *d) { toPolarBlockSse(a, b, c, d); });
    }
}

template <typename T>
void toCartesian(const T *mag, const T *phase, T *re, T *im, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) {
        toCartesianAvx(mag, phase, re, im, n);
    } else {
        blockedSse(mag, phase, re, im, n,
                   [](const T *a, const T *b, T *c, T *d) { toCartesianBlockSse(a, b, c, d); });
    }
}

} // namespace

#else

namespace {
template <typename T>
void toPolar(const T *re, const T *im, T *mag, T *phase, int n)
{
    toPolarScalar(re, im, mag, phase, n);
}
template <typename T>
void toCartesian(const T *mag, const T *phase, T *re, T *im, int n)
{
    toCartesianScalar(mag, phase, re, im, n);
}
} // namespace

#endif

namespace {

// Elsewhere: the split kernels on short blocks that stay in the cache.
// Every element gets the same arithmetic wherever it sits in a block.
template <typename T>
void interleavedToPolarBlocked(const T *complex, T *mag, T *phase, int n)
{
    constexpr int block = 64;
    T re[block], im[block];
    for (int k = 0; k < n; k += block) {
        const int m = std::min(block, n - k);
        for (int j = 0; j < m; ++j) {
            re[j] = complex[2 * (k + j)];
            im[j] = complex[2 * (k + j) + 1];
        }
        toPolar(re, im, mag + k, phase + k, m);
    }
}

template <typename T>
void polarToInterleavedBlocked(const T *mag, const T *phase, T *complex, int n)
{
    constexpr int block = 64;
    T re[block], im[block];
    for (int k = 0; k < n; k += block) {
        const int m = std::min(block, n - k);
        toCartesian(mag + k, phase + k, re, im, m);
        for (int j = 0; j < m; ++j) {
            complex[2 * (k + j)] = re[j];
            complex[2 * (k + j) + 1] = im[j];
        }
    }
}

} // namespace

void interleavedToPolar(const float *complex, float *mag, float *phase, int n)
{
    interleavedToPolarBlocked(complex, mag, phase, n);
}
void interleavedToPolar(const double *complex, double *mag, double *phase, int n)
{
#ifdef VORTEL_USE_LIBMVEC
    if (n > 0 && CpuFeatures::avx2Fma()) {
        interleavedToPolarAvx(complex, mag, phase, n);
        return;
    }
#endif
    interleavedToPolarBlocked(complex, mag, phase, n);
}
void polarToInterleaved(const float *mag, const float *phase, float *complex, int n)
{
    polarToInterleavedBlocked(mag, phase, complex, n);
}
void polarToInterleaved(const double *mag, const double *phase, double *complex, int n)
{
#ifdef VORTEL_USE_LIBMVEC
    if (n > 0 && CpuFeatures::avx2Fma()) {
        polarToInterleavedAvx(mag, phase, complex, n);
        return;
    }
#endif
    polarToInterleavedBlocked(mag, phase, complex, n);
}

void interleavedToPolar(const float *complex, double *mag, double *phase, int n)
{
#ifdef VORTEL_USE_LIBMVEC
    if (n > 0 && CpuFeatures::avx2Fma()) {
        interleavedToPolarAvx(complex, mag, phase, n);
        return;
    }
#endif
    for (int k = 0; k < n; ++k) {
        const float re = complex[2 * k], im = complex[2 * k + 1];
        mag[k] = double(std::sqrt(re * re + im * im));
        phase[k] = double(std::atan2(im, re));
    }
}
void polarToInterleaved(const double *mag, const double *phase, float *complex, int n)
{
#ifdef VORTEL_USE_LIBMVEC
    if (n > 0 && CpuFeatures::avx2Fma()) {
        polarToInterleavedAvx(mag, phase, complex, n);
        return;
    }
#endif
    const double most = double(std::numeric_limits<float>::max());
    for (int k = 0; k < n; ++k) {
        const float m = float(std::min(mag[k], most));
        const float p = float(std::remainder(phase[k], 6.283185307179586232));
        complex[2 * k] = m * std::cos(p);
        complex[2 * k + 1] = m * std::sin(p);
    }
}

void cartesianToPolar(const float *re, const float *im, float *mag, float *phase, int n)
{
    toPolar(re, im, mag, phase, n);
}
void cartesianToPolar(const double *re, const double *im, double *mag, double *phase, int n)
{
    toPolar(re, im, mag, phase, n);
}
void polarToCartesian(const float *mag, const float *phase, float *re, float *im, int n)
{
    toCartesian(mag, phase, re, im, n);
}
void polarToCartesian(const double *mag, const double *phase, double *re, double *im, int n)
{
    toCartesian(mag, phase, re, im, n);
}

} // namespace Vector
} // namespace Vortel
