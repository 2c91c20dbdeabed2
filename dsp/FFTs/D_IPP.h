#pragma once

// The FFT back end on the vector layer (whose real transform is FFTW's).
// Each precision is prepared once, by its prepare call or its first transform;
// from then on its transforms allocate nothing. One thread at a time.

#include "dsp/FFTImpl.h"

namespace Vortel {

namespace Vector {
template <typename T>
class RealFFT;
}

namespace FFTs {

class D_IPP : public FFTImpl {
public:
    // size is a power of two of at least 2 (the facade checks).
    explicit D_IPP(int size);
    ~D_IPP() override;
    D_IPP(const D_IPP &) = delete;
    D_IPP &operator=(const D_IPP &) = delete;

    int order() const { return m_order; }

    void prepareFloat() override;
    void prepareDouble() override;

    void forward(const double *realIn, double *realOut, double *imagOut) override;
    void forwardInterleaved(const double *realIn, double *complexOut) override;
    void forwardPolar(const double *realIn, double *magOut, double *phaseOut) override;
    void forwardMagnitude(const double *realIn, double *magOut) override;

    void forward(const float *realIn, float *realOut, float *imagOut) override;
    void forwardInterleaved(const float *realIn, float *complexOut) override;
    void forwardPolar(const float *realIn, float *magOut, float *phaseOut) override;
    void forwardMagnitude(const float *realIn, float *magOut) override;
    void forwardPolar(const float *realIn, double *magOut, double *phaseOut) override;

    void inverse(const double *realIn, const double *imagIn, double *realOut) override;
    void inverseInterleaved(const double *complexIn, double *realOut) override;
    void inversePolar(const double *magIn, const double *phaseIn, double *realOut) override;
    void inverseCepstral(const double *magIn, double *cepOut) override;

    void inverse(const float *realIn, const float *imagIn, float *realOut) override;
    void inverseInterleaved(const float *complexIn, float *realOut) override;
    void inversePolar(const float *magIn, const float *phaseIn, float *realOut) override;
    void inversePolar(const double *magIn, const double *phaseIn, float *realOut) override;
    void inverseCepstral(const float *magIn, float *cepOut) override;

    // One precision's prepared state: the transform, whose own aligned
    // spectrum serves as the packed buffer (n + 2 values), and a scratch of
    // n/2 + 1 values for imaginary parts.
    template <typename T>
    struct State {
        Vector::RealFFT<T> *fft = nullptr;
        T *packed = nullptr;
        T *scratch = nullptr;
    };

private:
    const int m_size;
    const int m_order;
    State<float> m_float;
    State<double> m_double;
};

} // namespace FFTs
} // namespace Vortel
