#include "platform/VectorOps.h"

#include <cmath>
#include <immintrin.h>

// The polar conversions: the hot loops of the phase vocoder's analysis and
// synthesis. The double Cartesian-to-polar form runs its arc tangents on
// glibc's vector maths library (libmvec, within 4 ulp of atan2), four lanes
// at a time where the processor has AVX2 and two lanes otherwise; the
// compiler cannot vectorise the scalar calls itself without -ffast-math,
// which the single-precision roundings elsewhere forbid. The way back stays
// on the scalar sine and cosine: libmvec's are up to 4 ulp off, a little
// more than the conversions promise once multiplied by the magnitude.

extern "C" {
__m128d _ZGVbN2vv_atan2(__m128d y, __m128d x);
__m256d _ZGVdN4vv_atan2(__m256d y, __m256d x);
}

namespace Vortel {
namespace Vector {

namespace {

template <typename T>
inline void toPolarScalar(const T *__restrict re, const T *__restrict im,
                          T *__restrict mag, T *__restrict phase, int n)
{
    for (int i = 0; i < n; ++i) {
        mag[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        phase[i] = std::atan2(im[i], re[i]);
    }
}

template <typename T>
inline void toCartesianScalar(const T *__restrict mag, const T *__restrict phase,
                              T *__restrict re, T *__restrict im, int n)
{
    for (int i = 0; i < n; ++i) {
        re[i] = mag[i] * std::cos(phase[i]);
        im[i] = mag[i] * std::sin(phase[i]);
    }
}

void toPolarSse2(const double *re, const double *im, double *mag, double *phase, int n)
{
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d r = _mm_loadu_pd(re + i);
        const __m128d m = _mm_loadu_pd(im + i);
        const __m128d sum = _mm_add_pd(_mm_mul_pd(r, r), _mm_mul_pd(m, m));
        _mm_storeu_pd(mag + i, _mm_sqrt_pd(sum));
        _mm_storeu_pd(phase + i, _ZGVbN2vv_atan2(m, r));
    }
    toPolarScalar(re + i, im + i, mag + i, phase + i, n - i);
}

__attribute__((target("avx2")))
void toPolarAvx2(const double *re, const double *im, double *mag, double *phase, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d r = _mm256_loadu_pd(re + i);
        const __m256d m = _mm256_loadu_pd(im + i);
        const __m256d sum = _mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(m, m));
        _mm256_storeu_pd(mag + i, _mm256_sqrt_pd(sum));
        _mm256_storeu_pd(phase + i, _ZGVdN4vv_atan2(m, r));
    }
    toPolarSse2(re + i, im + i, mag + i, phase + i, n - i);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace

void cartesianToPolar(const float *re, const float *im, float *mag, float *phase, int n)
{
    toPolarScalar(re, im, mag, phase, n);
}

void cartesianToPolar(const double *re, const double *im, double *mag, double *phase, int n)
{
    if (haveAvx2()) toPolarAvx2(re, im, mag, phase, n);
    else toPolarSse2(re, im, mag, phase, n);
}

void polarToCartesian(const float *mag, const float *phase, float *re, float *im, int n)
{
    toCartesianScalar(mag, phase, re, im, n);
}

void polarToCartesian(const double *mag, const double *phase, double *re, double *im, int n)
{
    toCartesianScalar(mag, phase, re, im, n);
}

} // namespace Vector
} // namespace Vortel
