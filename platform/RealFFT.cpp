#include "platform/RealFFT.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <new>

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
};

} // namespace

template <typename T>
RealFFT<T>::RealFFT(int n)
    : m_size(n), m_time(nullptr), m_spectrum(nullptr), m_forwardPlan(nullptr), m_inversePlan(nullptr)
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
        m_forwardPlan = m_inversePlan = nullptr;
    }
    Fftw<T>::release(m_time);
    Fftw<T>::release(m_spectrum);
    m_time = m_spectrum = nullptr;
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
