#pragma once

// The toolkit's real-input FFT for power-of-two sizes of at least 2, in
// single and double precision, unnormalised both ways: inverse(forward(x))
// gives n x. Spectra hold the n/2 + 1 bins from DC to Nyquist.
//
// One object serves one thread at a time (its scratch is shared by all calls).
// Construction and destruction are safe on any thread. After prepareDouble /
// prepareFloat (or the first transform of a precision) no transform of that
// precision allocates, locks or throws: audio thread safe.

#include <atomic>

namespace Vortel {

class FFTImpl;

class FFT {
public:
    enum Exception { InvalidSize = 0 };

    // Throws Exception InvalidSize, after one line on standard error, for a
    // size below 2 or not a power of two.
    explicit FFT(int size, int debugLevel = 0);
    ~FFT();
    FFT(const FFT &) = delete;
    FFT &operator=(const FFT &) = delete;

    // realOut and imagOut hold n/2 + 1 bins; imagOut may be null.
    void forward(const double *realIn, double *realOut, double *imagOut);
    // complexOut holds n + 2 values: re and im of each bin in turn.
    void forwardInterleaved(const double *realIn, double *complexOut);
    // Magnitude and phase (atan2(im, re), radians) of each bin.
    void forwardPolar(const double *realIn, double *magOut, double *phaseOut);
    void forwardMagnitude(const double *realIn, double *magOut);

    void forward(const float *realIn, float *realOut, float *imagOut);
    void forwardInterleaved(const float *realIn, float *complexOut);
    void forwardPolar(const float *realIn, float *magOut, float *phaseOut);
    void forwardMagnitude(const float *realIn, float *magOut);
    // The transform and the polar conversion in single precision, the
    // spectrum handed over in double (prepareFloat readies it).
    void forwardPolar(const float *realIn, double *magOut, double *phaseOut);

    // imagIn may be null (all zero). The imaginary parts of bins 0 and n/2
    // are ignored by every inverse.
    void inverse(const double *realIn, const double *imagIn, double *realOut);
    // Leaves complexIn untouched.
    void inverseInterleaved(const double *complexIn, double *realOut);
    // realOut must not overlap magIn or phaseIn: it is used as scratch first.
    void inversePolar(const double *magIn, const double *phaseIn, double *realOut);
    // The real cepstrum: inverse of ln(mag + 0.000001) with zero imaginary parts.
    void inverseCepstral(const double *magIn, double *cepOut);

    void inverse(const float *realIn, const float *imagIn, float *realOut);
    void inverseInterleaved(const float *complexIn, float *realOut);
    void inversePolar(const float *magIn, const float *phaseIn, float *realOut);
    // The reverse: double magnitudes and phases of any size (accumulated
    // output phases), brought into single precision for the transform.
    void inversePolar(const double *magIn, const double *phaseIn, float *realOut);
    void inverseCepstral(const float *magIn, float *cepOut);

    void prepareFloat();
    void prepareDouble();

    // Which back end new FFTs use: -1 not chosen yet (becomes 0), 0 the
    // vector layer's. Other values are unavailable back ends and abort.
    static std::atomic<int> m_method;

private:
    FFTImpl *d;
};

} // namespace Vortel
