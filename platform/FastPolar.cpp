#include "platform/FastPolar.h"

#include <cmath>
#include <immintrin.h>

extern "C" {
__m128d _ZGVbN2v_sin(__m128d x);
__m128d _ZGVbN2v_cos(__m128d x);
__m256d _ZGVdN4v_sin(__m256d x);
__m256d _ZGVdN4v_cos(__m256d x);
}

namespace Vortel {
namespace Vector {

namespace {

// Phases that have been accumulated over a long stream grow into millions of
// radians, and libmvec hands such lanes to the slow scalar path. Taking the
// nearest multiple of 2 pi off first costs about one ulp of the phase itself.
const double twoPiHigh = 6.283185307179586232;    // 2 pi rounded to double
const double twoPiLow = 2.4492935982947064e-16;   // 2 pi - twoPiHigh
const double invTwoPi = 0.15915494309189533577;

inline __m128d reduceSse2(__m128d p)
{
    // Beyond this the int32 conversion would overflow; libmvec copes anyway.
    const __m128d limit = _mm_set1_pd(1.0e9);
    const __m128d absP = _mm_andnot_pd(_mm_set1_pd(-0.0), p);
    const __m128d small = _mm_cmplt_pd(absP, limit);
    const __m128d k = _mm_cvtepi32_pd(_mm_cvtpd_epi32(_mm_mul_pd(p, _mm_set1_pd(invTwoPi))));
    __m128d r = _mm_sub_pd(p, _mm_mul_pd(k, _mm_set1_pd(twoPiHigh)));
    r = _mm_sub_pd(r, _mm_mul_pd(k, _mm_set1_pd(twoPiLow)));
    return _mm_or_pd(_mm_and_pd(small, r), _mm_andnot_pd(small, p));
}

__attribute__((target("avx2")))
inline __m256d reduceAvx2(__m256d p)
{
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(p, _mm256_set1_pd(invTwoPi)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_sub_pd(p, _mm256_mul_pd(k, _mm256_set1_pd(twoPiHigh)));
    return _mm256_sub_pd(r, _mm256_mul_pd(k, _mm256_set1_pd(twoPiLow)));
}

void toCartesianSse2(const double *mag, const double *phase, double *re, double *im, int n)
{
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d m = _mm_loadu_pd(mag + i);
        const __m128d p = reduceSse2(_mm_loadu_pd(phase + i));
        _mm_storeu_pd(re + i, _mm_mul_pd(m, _ZGVbN2v_cos(p)));
        _mm_storeu_pd(im + i, _mm_mul_pd(m, _ZGVbN2v_sin(p)));
    }
    for (; i < n; ++i) {
        re[i] = mag[i] * std::cos(phase[i]);
        im[i] = mag[i] * std::sin(phase[i]);
    }
}

__attribute__((target("avx2")))
void toCartesianAvx2(const double *mag, const double *phase, double *re, double *im, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d m = _mm256_loadu_pd(mag + i);
        const __m256d p = reduceAvx2(_mm256_loadu_pd(phase + i));
        _mm256_storeu_pd(re + i, _mm256_mul_pd(m, _ZGVdN4v_cos(p)));
        _mm256_storeu_pd(im + i, _mm256_mul_pd(m, _ZGVdN4v_sin(p)));
    }
    toCartesianSse2(mag + i, phase + i, re + i, im + i, n - i);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace

void polarToCartesianFast(const double *mag, const double *phase, double *re, double *im, int n)
{
    if (haveAvx2()) toCartesianAvx2(mag, phase, re, im, n);
    else toCartesianSse2(mag, phase, re, im, n);
}

} // namespace Vector
} // namespace Vortel
