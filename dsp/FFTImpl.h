/*
 * Declares the abstract operations every FFT back end supplies. FFT holds one through a pointer
 * and forwards each call unchanged, so a new back end must implement all of them with the same
 * buffer sizes and layouts.
 */
#pragma once

// The interface of an FFT back end; see FFT.h for what each operation does.
// Used by one thread at a time.

namespace Vortel {

class FFTImpl {
public:
    // Virtual, so that FFT's delete of its FFTImpl pointer runs the back end's own destructor.
    virtual ~FFTImpl() {}

    // Let a back end build its state for one precision before the first transform of that
    // precision.
    virtual void prepareFloat() = 0;
    virtual void prepareDouble() = 0;

    virtual void forward(const double *realIn, double *realOut, double *imagOut) = 0;
    virtual void forwardInterleaved(const double *realIn, double *complexOut) = 0;
    virtual void forwardPolar(const double *realIn, double *magOut, double *phaseOut) = 0;
    virtual void forwardMagnitude(const double *realIn, double *magOut) = 0;

    virtual void forward(const float *realIn, float *realOut, float *imagOut) = 0;
    virtual void forwardInterleaved(const float *realIn, float *complexOut) = 0;
    virtual void forwardPolar(const float *realIn, float *magOut, float *phaseOut) = 0;
    virtual void forwardMagnitude(const float *realIn, float *magOut) = 0;
    // Mixed precision: the transform runs in float while the caller's magnitudes and phases are
    // double. The double-to-float inversePolar below is the reverse.
    virtual void forwardPolar(const float *realIn, double *magOut, double *phaseOut) = 0;

    virtual void inverse(const double *realIn, const double *imagIn, double *realOut) = 0;
    virtual void inverseInterleaved(const double *complexIn, double *realOut) = 0;
    virtual void inversePolar(const double *magIn, const double *phaseIn, double *realOut) = 0;
    virtual void inverseCepstral(const double *magIn, double *cepOut) = 0;

    virtual void inverse(const float *realIn, const float *imagIn, float *realOut) = 0;
    virtual void inverseInterleaved(const float *complexIn, float *realOut) = 0;
    virtual void inversePolar(const float *magIn, const float *phaseIn, float *realOut) = 0;
    virtual void inversePolar(const double *magIn, const double *phaseIn, float *realOut) = 0;
    virtual void inverseCepstral(const float *magIn, float *cepOut) = 0;
};

} // namespace Vortel
