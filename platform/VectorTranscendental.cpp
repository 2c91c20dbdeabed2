#include "platform/VectorOps.h"
#include "platform/CpuFeatures.h"

#include <cmath>

// The natural logarithm, exponential and cosine over arrays: the spectral
// envelope of the formant shift takes a log and an exp per bin and a cosine
// per lifter coefficient, every chunk, and glibc's scalar functions cost
// several times their vector forms. On x86-64 they run on libmvec (linked with
// the library), four doubles or eight floats at a time where the processor has
// AVX2 and FMA, two or four otherwise; its log, exp and cos are within 4 ulp of
// the scalar ones and keep their special values (ln 0 is -inf, ln of a
// negative is NaN, exp overflows to inf). Elsewhere, plain scalar loops.

#if defined(__x86_64__) && defined(__GLIBC__)
#define VORTEL_USE_LIBMVEC 1
#include <immintrin.h>
#endif

namespace Vortel {
namespace Vector {

#ifdef VORTEL_USE_LIBMVEC

// libmvec's entry points, named by the x86-64 vector function ABI: 'b' takes
// SSE registers (any x86-64), 'd' AVX2 registers.
extern "C" {
__m128d _ZGVbN2v_log(__m128d x);
__m128d _ZGVbN2v_exp(__m128d x);
__m128d _ZGVbN2v_cos(__m128d x);
__m128 _ZGVbN4v_logf(__m128 x);
__m128 _ZGVbN4v_expf(__m128 x);
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
extern "C" {
__m256d _ZGVdN4v_log(__m256d x);
__m256d _ZGVdN4v_exp(__m256d x);
__m256d _ZGVdN4v_cos(__m256d x);
__m256 _ZGVdN8v_logf(__m256 x);
__m256 _ZGVdN8v_expf(__m256 x);
}

namespace {

// A short tail goes through the same kernel, padded with ones (harmless to
// both functions), so every element gets the same arithmetic wherever it
// sits in the array.
template <typename T, typename Block>
void blockedInPlace(T *sd, int n, int width, Block block)
{
    int i = 0;
    for (; i + width <= n; i += width) block(sd + i);
    const int rest = n - i;
    if (rest > 0) {
        alignas(32) T t[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
        for (int k = 0; k < rest; ++k) t[k] = sd[i + k];
        block(t);
        for (int k = 0; k < rest; ++k) sd[i + k] = t[k];
    }
}

__attribute__((noinline)) void lnAvx(double *sd, int n)
{
    blockedInPlace(sd, n, 4, [](double *p) { _mm256_storeu_pd(p, _ZGVdN4v_log(_mm256_loadu_pd(p))); });
}
__attribute__((noinline)) void lnAvx(float *sd, int n)
{
    blockedInPlace(sd, n, 8, [](float *p) { _mm256_storeu_ps(p, _ZGVdN8v_logf(_mm256_loadu_ps(p))); });
}
__attribute__((noinline)) void expAvx(double *sd, int n)
{
    blockedInPlace(sd, n, 4, [](double *p) { _mm256_storeu_pd(p, _ZGVdN4v_exp(_mm256_loadu_pd(p))); });
}
__attribute__((noinline)) void expAvx(float *sd, int n)
{
    blockedInPlace(sd, n, 8, [](float *p) { _mm256_storeu_ps(p, _ZGVdN8v_expf(_mm256_loadu_ps(p))); });
}

__attribute__((noinline)) void cosAvx(double *sd, int n)
{
    blockedInPlace(sd, n, 4, [](double *p) { _mm256_storeu_pd(p, _ZGVdN4v_cos(_mm256_loadu_pd(p))); });
}

} // namespace
#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace {

void lnSse(double *sd, int n)
{
    blockedInPlace(sd, n, 2, [](double *p) { _mm_storeu_pd(p, _ZGVbN2v_log(_mm_loadu_pd(p))); });
}
void lnSse(float *sd, int n)
{
    blockedInPlace(sd, n, 4, [](float *p) { _mm_storeu_ps(p, _ZGVbN4v_logf(_mm_loadu_ps(p))); });
}
void expSse(double *sd, int n)
{
    blockedInPlace(sd, n, 2, [](double *p) { _mm_storeu_pd(p, _ZGVbN2v_exp(_mm_loadu_pd(p))); });
}
void expSse(float *sd, int n)
{
    blockedInPlace(sd, n, 4, [](float *p) { _mm_storeu_ps(p, _ZGVbN4v_expf(_mm_loadu_ps(p))); });
}

void cosSse(double *sd, int n)
{
    blockedInPlace(sd, n, 2, [](double *p) { _mm_storeu_pd(p, _ZGVbN2v_cos(_mm_loadu_pd(p))); });
}

} // namespace

void ln(float *sd, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) lnAvx(sd, n);
    else lnSse(sd, n);
}
void ln(double *sd, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) lnAvx(sd, n);
    else lnSse(sd, n);
}
void exp(float *sd, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) expAvx(sd, n);
    else expSse(sd, n);
}
void exp(double *sd, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) expAvx(sd, n);
    else expSse(sd, n);
}
void cos(double *sd, int n)
{
    if (n <= 0) return;
    if (CpuFeatures::avx2Fma()) cosAvx(sd, n);
    else cosSse(sd, n);
}

#else

void ln(float *sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::log(sd[i]); }
void ln(double *sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::log(sd[i]); }
void exp(float *sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::exp(sd[i]); }
void exp(double *sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::exp(sd[i]); }
void cos(double *sd, int n) { for (int i = 0; i < n; ++i) sd[i] = std::cos(sd[i]); }

#endif

} // namespace Vector
} // namespace Vortel
