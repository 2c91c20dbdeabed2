#include "platform/RealFFT.h"
#include "platform/CpuFeatures.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Vortel {
namespace Vector {

namespace {

// FFTW's planner (and plan destruction) share global state that is not
// thread-safe; the audio thread may rebuild a stretcher while the GUI thread
// builds another, so every plan is made and destroyed under this one lock.
std::mutex &plannerLock()
{
    static std::mutex lock;
    // Also have FFTW guard its own planner, for any code in the process that
    // plans without going through this layer.
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
    });
    return lock;
}

// The FFTW calls of each precision behind one interface.
template <typename T>
struct Fftw;

template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static double *allocate(size_t n) { return static_cast<double *>(fftw_malloc(n * sizeof(double))); }
    static void release(void *p) { fftw_free(p); }
    static Plan planForward(int n, double *in, double *out)
    {
        return fftw_plan_dft_r2c_1d(n, in, reinterpret_cast<Complex *>(out), FFTW_ESTIMATE);
    }
    static Plan planInverse(int n, double *in, double *out)
    {
        return fftw_plan_dft_c2r_1d(n, reinterpret_cast<Complex *>(in), out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    static void forward(void *plan, double *in, double *out)
    {
        fftw_execute_dft_r2c(Plan(plan), in, reinterpret_cast<Complex *>(out));
    }
    static void inverse(void *plan, double *in, double *out)
    {
        fftw_execute_dft_c2r(Plan(plan), reinterpret_cast<Complex *>(in), out);
    }
    static void destroy(void *plan) { fftw_destroy_plan(Plan(plan)); }
    static int alignmentOf(const double *p) { return fftw_alignment_of(const_cast<double *>(p)); }
};

template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static float *allocate(size_t n) { return static_cast<float *>(fftwf_malloc(n * sizeof(float))); }
    static void release(void *p) { fftwf_free(p); }
    static Plan planForward(int n, float *in, float *out)
    {
        return fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<Complex *>(out), FFTW_ESTIMATE);
    }
    static Plan planInverse(int n, float *in, float *out)
    {
        return fftwf_plan_dft_c2r_1d(n, reinterpret_cast<Complex *>(in), out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    static void forward(void *plan, float *in, float *out)
    {
        fftwf_execute_dft_r2c(Plan(plan), in, reinterpret_cast<Complex *>(out));
    }
    static void inverse(void *plan, float *in, float *out)
    {
        fftwf_execute_dft_c2r(Plan(plan), reinterpret_cast<Complex *>(in), out);
    }
    static void destroy(void *plan) { fftwf_destroy_plan(Plan(plan)); }
    static int alignmentOf(const float *p) { return fftwf_alignment_of(const_cast<float *>(p)); }
    static Plan planHalfInverse(int m, float *in, float *out)
    {
        return fftwf_plan_dft_1d(m, reinterpret_cast<Complex *>(in), reinterpret_cast<Complex *>(out),
                                 FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    static Plan planHalfForward(int m, float *in, float *out)
    {
        return fftwf_plan_dft_1d(m, reinterpret_cast<Complex *>(in), reinterpret_cast<Complex *>(out),
                                 FFTW_FORWARD, FFTW_ESTIMATE);
    }
    static void halfInverse(void *plan, float *in, float *out)
    {
        fftwf_execute_dft(Plan(plan), reinterpret_cast<Complex *>(in), reinterpret_cast<Complex *>(out));
    }
    static void halfForward(void *plan, float *in, float *out)
    {
        fftwf_execute_dft(Plan(plan), reinterpret_cast<Complex *>(in), reinterpret_cast<Complex *>(out));
    }
};

// The real inverse of n points from the spectrum X[0 ... n/2], as the
// complex inverse of m = n/2 points of
//   Z[k] = (X[k] + conj X[m - k]) + i (X[k] - conj X[m - k]) W^k,  W = e^(2 pi i / n),
// whose output z[j] = x[2j] + i x[2j + 1] is the real output in order: the
// first term is the spectrum of the even samples, the second that of the odd.
void halfSpectrumPlain(const float *x, const float *w, int m, float *z)
{
    for (int k = 0; k < m; ++k) {
        const float ar = x[2 * k], ai = x[2 * k + 1];
        const float br = x[2 * (m - k)], bi = -x[2 * (m - k) + 1];
        const float er = ar + br, ei = ai + bi;
        const float dr = ar - br, di = ai - bi;
        const float pr = dr * w[2 * k] - di * w[2 * k + 1];
        const float pi = di * w[2 * k] + dr * w[2 * k + 1];
        z[2 * k] = er - pi;
        z[2 * k + 1] = ei + pr;
    }
}

#if defined(__x86_64__)
// Four bins at a time; m is a multiple of 4.
__attribute__((target("avx2")))
void halfSpectrumAvx2(const float *x, const float *w, int m, float *z)
{
    const __m256 conjugate = _mm256_setr_ps(0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f);
    const __m256 negateReal = _mm256_setr_ps(-0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f);
    for (int k = 0; k < m; k += 4) {
        const __m256 a = _mm256_loadu_ps(x + 2 * k);
        // X[m - k - 3] ... X[m - k], turned round and conjugated.
        const __m256 reversed = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(x + 2 * (m - k - 3))), 0x1b));
        const __m256 b = _mm256_xor_ps(reversed, conjugate);
        const __m256 e = _mm256_add_ps(a, b);
        const __m256 d = _mm256_sub_ps(a, b);
        const __m256 t = _mm256_loadu_ps(w + 2 * k);
        const __m256 p = _mm256_addsub_ps(_mm256_mul_ps(d, _mm256_moveldup_ps(t)),
                                          _mm256_mul_ps(_mm256_permute_ps(d, 0xb1), _mm256_movehdup_ps(t)));
        // i p = (-p.im, p.re)
        const __m256 ip = _mm256_xor_ps(_mm256_permute_ps(p, 0xb1), negateReal);
        _mm256_storeu_ps(z + 2 * k, _mm256_add_ps(e, ip));
    }
}

#endif

// And the forward way: the real input of n points read as m = n/2 complex
// points z[j] = x[2j] + i x[2j + 1], whose transform Z = E + i O holds the
// spectra E of the even samples and O of the odd ones; with Z[m] = Z[0],
//   E[k] = (Z[k] + conj Z[m - k]) / 2,  O[k] = (Z[k] - conj Z[m - k]) / 2i,
//   X[k] = E[k] + w^k O[k],  w = e^(-2 pi i / n),
// for k = 0 ... m - 1 (X[0] comes out real), and X[m] = E[0] - O[0].
void fullSpectrumPlain(const float *z, const float *w, int m, float *x)
{
    for (int k = 0; k < m; ++k) {
        const int j = (k == 0) ? 0 : m - k;
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float br = z[2 * j], bi = -z[2 * j + 1];
        const float er = (ar + br) * 0.5f, ei = (ai + bi) * 0.5f;
        const float dr = (ar - br) * 0.5f, di = (ai - bi) * 0.5f;
        // O = D / i = (di, -dr); w^k O with w^k = c - i s.
        const float orr = di, oi = -dr;
        const float c = w[2 * k], sn = w[2 * k + 1];
        x[2 * k] = er + (c * orr + sn * oi);
        x[2 * k + 1] = ei + (c * oi - sn * orr);
    }
    x[2 * m] = z[0] - z[1];
    x[2 * m + 1] = 0.f;
}

#if defined(__x86_64__)
// Four bins at a time, with the arithmetic of the plain form; z holds Z[m]
// (= Z[0]) after its m points, and m is a multiple of 4.
__attribute__((target("avx2")))
void fullSpectrumAvx2(const float *z, const float *w, int m, float *x)
{
    const __m256 conjugate = _mm256_setr_ps(0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 negateAll = _mm256_set1_ps(-0.f);
    for (int k = 0; k < m; k += 4) {
        const __m256 a = _mm256_loadu_ps(z + 2 * k);
        // Z[m - k - 3] ... Z[m - k], turned round and conjugated.
        const __m256 reversed = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(z + 2 * (m - k - 3))), 0x1b));
        const __m256 b = _mm256_xor_ps(reversed, conjugate);
        const __m256 e = _mm256_mul_ps(_mm256_add_ps(a, b), half);
        const __m256 d = _mm256_mul_ps(_mm256_sub_ps(a, b), half);
        // O = (d.im, -d.re).
        const __m256 o = _mm256_xor_ps(_mm256_permute_ps(d, 0xb1), conjugate);
        const __m256 t = _mm256_loadu_ps(w + 2 * k);
        // (c o.re + s o.im, c o.im - s o.re) as addsub of the negated swap.
        const __m256 direct = _mm256_mul_ps(o, _mm256_moveldup_ps(t));
        const __m256 crossed = _mm256_mul_ps(_mm256_permute_ps(o, 0xb1), _mm256_movehdup_ps(t));
        const __m256 wo = _mm256_addsub_ps(direct, _mm256_xor_ps(crossed, negateAll));
        _mm256_storeu_ps(x + 2 * k, _mm256_add_ps(e, wo));
    }
    x[2 * m] = z[0] - z[1];
    x[2 * m + 1] = 0.f;
}
#endif

void fullSpectrum(float *z, const float *w, int m, float *x)
{
    z[2 * m] = z[0];
    z[2 * m + 1] = z[1];
#if defined(__x86_64__)
    if (m % 4 == 0 && CpuFeatures::avx2()) {
        fullSpectrumAvx2(z, w, m, x);
        return;
    }
#endif
    fullSpectrumPlain(z, w, m, x);
}

void halfSpectrum(const float *x, const float *w, int m, float *z)
{
#if defined(__x86_64__)
    if (m % 4 == 0 && CpuFeatures::avx2()) {
        halfSpectrumAvx2(x, w, m, z);
        return;
    }
#endif
    halfSpectrumPlain(x, w, m, z);
}

} // namespace

template <typename T>
RealFFT<T>::RealFFT(int n)
    : m_size(n), m_time(nullptr), m_spectrum(nullptr), m_forwardPlan(nullptr), m_inversePlan(nullptr),
      m_halfInversePlan(nullptr), m_halfForwardPlan(nullptr), m_twiddles(nullptr),
      m_halfSpectrum(nullptr)
{
    if (n < 2 || (n & (n - 1)) != 0) throw std::bad_alloc();
    m_time = Fftw<T>::allocate(size_t(n));
    m_spectrum = Fftw<T>::allocate(size_t(n) + 2);
    if (m_time && m_spectrum) {
        std::lock_guard<std::mutex> guard(plannerLock());
        // FFTW_ESTIMATE: planning neither measures nor touches the arrays.
        m_forwardPlan = reinterpret_cast<void *>(Fftw<T>::planForward(n, m_time, m_spectrum));
        m_inversePlan = reinterpret_cast<void *>(Fftw<T>::planInverse(n, m_spectrum, m_time));
    }
    if (!m_forwardPlan || !m_inversePlan) {
        release();
        throw std::bad_alloc();
    }
    if constexpr (std::is_same<T, float>::value) {
        if (n >= 16) {
            const int m = n / 2;
            m_twiddles = Fftw<T>::allocate(size_t(n));
            // With room for Z[m] after the forward transform's m points.
            m_halfSpectrum = Fftw<T>::allocate(size_t(n) + 2);
            if (!m_twiddles || !m_halfSpectrum) {
                release();
                throw std::bad_alloc();
            }
            const double step = 2.0 * 3.14159265358979323846 / double(n);
            for (int k = 0; k < m; ++k) {
                m_twiddles[2 * k] = float(std::cos(step * double(k)));
                m_twiddles[2 * k + 1] = float(std::sin(step * double(k)));
            }
            std::lock_guard<std::mutex> guard(plannerLock());
            m_halfInversePlan = reinterpret_cast<void *>(Fftw<T>::planHalfInverse(m, m_halfSpectrum, m_time));
            m_halfForwardPlan = reinterpret_cast<void *>(Fftw<T>::planHalfForward(m, m_time, m_halfSpectrum));
            if (!m_halfInversePlan || !m_halfForwardPlan) {
                release();
                throw std::bad_alloc();
            }
        }
    }
}

template <typename T>
RealFFT<T>::~RealFFT()
{
    release();
}

template <typename T>
void RealFFT<T>::release()
{
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        if (m_forwardPlan) Fftw<T>::destroy(m_forwardPlan);
        if (m_inversePlan) Fftw<T>::destroy(m_inversePlan);
        if (m_halfInversePlan) Fftw<T>::destroy(m_halfInversePlan);
        if (m_halfForwardPlan) Fftw<T>::destroy(m_halfForwardPlan);
        m_forwardPlan = m_inversePlan = m_halfInversePlan = m_halfForwardPlan = nullptr;
    }
    Fftw<T>::release(m_time);
    Fftw<T>::release(m_spectrum);
    Fftw<T>::release(m_twiddles);
    Fftw<T>::release(m_halfSpectrum);
    m_time = m_spectrum = m_twiddles = m_halfSpectrum = nullptr;
}

template <typename T>
void RealFFT<T>::forward(const T *in, T *packed)
{
    // A plan may run on other arrays only when they share the alignment of
    // the arrays it was planned on; otherwise stage through our own. The
    // out-of-place real-to-complex transform leaves its input alone.
    T *source = const_cast<T *>(in);
    if (Fftw<T>::alignmentOf(in) != Fftw<T>::alignmentOf(m_time)) {
        std::memcpy(m_time, in, size_t(m_size) * sizeof(T));
        source = m_time;
    }
    if constexpr (std::is_same<T, float>::value) {
        if (m_halfForwardPlan) {
            // As the inverse: FFTW's estimated real plan takes twice the
            // time of the complex one of half the size.
            Fftw<T>::halfForward(m_halfForwardPlan, source, m_halfSpectrum);
            fullSpectrum(m_halfSpectrum, m_twiddles, m_size / 2, packed);
            return;
        }
    }
    if (Fftw<T>::alignmentOf(packed) == Fftw<T>::alignmentOf(m_spectrum) && packed != in) {
        Fftw<T>::forward(m_forwardPlan, source, packed);
    } else {
        Fftw<T>::forward(m_forwardPlan, source, m_spectrum);
        std::memcpy(packed, m_spectrum, (size_t(m_size) + 2) * sizeof(T));
    }
}

template <typename T>
void RealFFT<T>::inverse(const T *packed, T *out)
{
    // The complex-to-real transform overwrites its input: work on a copy so
    // that the caller's spectrum is never touched.
    if (packed != m_spectrum) std::memcpy(m_spectrum, packed, (size_t(m_size) + 2) * sizeof(T));
    inverseFromSpectrum(out);
}

template <typename T>
void RealFFT<T>::inverseFromSpectrum(T *out)
{
    // The imaginary parts of DC and Nyquist do not exist for a real signal.
    m_spectrum[1] = T(0);
    m_spectrum[m_size + 1] = T(0);
    if constexpr (std::is_same<T, float>::value) {
        if (m_halfInversePlan) {
            halfSpectrum(m_spectrum, m_twiddles, m_size / 2, m_halfSpectrum);
            if (Fftw<T>::alignmentOf(out) == Fftw<T>::alignmentOf(m_time)) {
                Fftw<T>::halfInverse(m_halfInversePlan, m_halfSpectrum, out);
            } else {
                Fftw<T>::halfInverse(m_halfInversePlan, m_halfSpectrum, m_time);
                std::memcpy(out, m_time, size_t(m_size) * sizeof(T));
            }
            return;
        }
    }
    if (Fftw<T>::alignmentOf(out) == Fftw<T>::alignmentOf(m_time) && out != m_spectrum) {
        Fftw<T>::inverse(m_inversePlan, m_spectrum, out);
    } else {
        Fftw<T>::inverse(m_inversePlan, m_spectrum, m_time);
        std::memcpy(out, m_time, size_t(m_size) * sizeof(T));
    }
}

template class RealFFT<float>;
template class RealFFT<double>;

} // namespace Vector
} // namespace Vortel
