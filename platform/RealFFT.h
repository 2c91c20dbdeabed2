#pragma once

// The vector layer's real FFT of one power-of-two size n >= 2, in single or
// double precision, unnormalised both ways. Spectra are packed: element 2k is
// the real and 2k + 1 the imaginary part of bin k, k = 0 ... n/2 (n + 2
// values). The inverse ignores the imaginary parts of bins 0 and n/2 and never
// writes to the caller's spectrum.
//
// Construction and destruction plan through a process-wide lock, so they may
// run on several threads at once. One object serves one thread at a time; its
// transforms allocate nothing and take no lock.

namespace Vortel {
namespace Vector {

template <typename T>
class RealFFT {
public:
    // Throws std::bad_alloc when buffers or plans cannot be made.
    explicit RealFFT(int n);
    ~RealFFT();
    RealFFT(const RealFFT &) = delete;
    RealFFT &operator=(const RealFFT &) = delete;

    int size() const { return m_size; }

    // Forward transform of n samples into n + 2 packed values.
    void forward(const T *in, T *packed);
    // Inverse transform of n + 2 packed values into n samples.
    void inverse(const T *packed, T *out);

    // The object's own aligned spectrum of n + 2 values: fill it and call
    // inverseFromSpectrum to skip a copy. Its contents are used up by that.
    T *spectrum() { return m_spectrum; }
    void inverseFromSpectrum(T *out);

private:
    void release();

    const int m_size;
    T *m_time;      // aligned input or output staging, n values
    T *m_spectrum;  // aligned packed spectrum, n + 2 values
    void *m_forwardPlan;
    void *m_inversePlan;
    // Single precision: both ways as a complex transform of half the size
    // (FFTW's own estimates for the real transforms take twice as long),
    // with their twiddles (n values) and half-size spectrum (n + 2 values).
    // Null otherwise.
    void *m_halfInversePlan;
    void *m_halfForwardPlan;
    T *m_twiddles;
    T *m_halfSpectrum;
};

extern template class RealFFT<float>;
extern template class RealFFT<double>;

} // namespace Vector
} // namespace Vortel
