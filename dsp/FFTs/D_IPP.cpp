/*
 * Implements the FFT back end over the platform's real FFT, keeping one lazily built state per
 * precision: a transform object, its interleaved spectrum buffer (packed) and an aligned scratch
 * of n/2 + 1 values. Each public method first calls prepare for its precision, then a shared
 * template. That template runs the transform into packed and converts between the interleaved
 * layout and the caller's split, polar or magnitude form. Inverses fill packed and call
 * inverseFromSpectrum. Profile points name each stage, with per-precision names from Names. Both
 * states live in the object, so calls must not overlap.
 */
#include "dsp/FFTs/D_IPP.h"

#include "platform/RealFFT.h"
#include "platform/VectorOps.h"
#include "system/Allocators.h"
#include "system/Profiler.h"

namespace Vortel {
namespace FFTs {

namespace {

// Profiling point names per precision; literals, so each name has one entry.
template <typename T>
struct Names;

// The offset keeps ln finite for silent bins: a magnitude of 0 becomes ln(0.000001), about -13.8.
template <>
struct Names<double> {
    static constexpr const char *forward = "D_IPP::forward [d]";
    static constexpr const char *forwardInterleaved = "D_IPP::forwardInterleaved [d]";
    static constexpr const char *forwardPolar = "D_IPP::forwardPolar [d]";
    static constexpr const char *forwardPolarConv = "D_IPP::forwardPolar [d] conv";
    static constexpr const char *forwardMagnitude = "D_IPP::forwardMagnitude [d]";
    static constexpr const char *inverse = "D_IPP::inverse [d]";
    static constexpr const char *inversePolar = "D_IPP::inversePolar [d]";
    static constexpr const char *inversePolarPostconv = "D_IPP::inversePolar [d] postconv";
    static constexpr const char *inverseCepstral = "D_IPP::inverseCepstral [d]";
    static constexpr const char *unpack = "D_IPP::unpackDouble";
    static constexpr const char *pack = "D_IPP::packDouble";
    static constexpr double cepstralOffset = 0.000001;
};

// The same names with an [f] mark, so each precision's stages are reported apart.
template <>
struct Names<float> {
    static constexpr const char *forward = "D_IPP::forward [f]";
    static constexpr const char *forwardInterleaved = "D_IPP::forwardInterleaved [f]";
    static constexpr const char *forwardPolar = "D_IPP::forwardPolar [f]";
    static constexpr const char *forwardPolarConv = "D_IPP::forwardPolar [f] conv";
    static constexpr const char *forwardMagnitude = "D_IPP::forwardMagnitude [f]";
    static constexpr const char *inverse = "D_IPP::inverse [f]";
    static constexpr const char *inversePolar = "D_IPP::inversePolar [f]";
    static constexpr const char *inversePolarPostconv = "D_IPP::inversePolar [f] postconv";
    static constexpr const char *inverseCepstral = "D_IPP::inverseCepstral [f]";
    static constexpr const char *unpack = "D_IPP::unpackFloat";
    static constexpr const char *pack = "D_IPP::packFloat";
    static constexpr float cepstralOffset = 0.000001f;
};

// Builds a state once; later calls return at the first check. s.fft is stored only after the
// scratch allocation succeeds, and a failing allocation deletes the new transform. A throw
// therefore leaves the state empty, and a later call tries again.
template <typename T>
void prepare(D_IPP::State<T> &s, int n)
{
    if (s.fft) return;
    auto *fft = new Vector::RealFFT<T>(n);
    try {
        s.scratch = allocateAligned<T>(n / 2 + 1);
    } catch (...) {
        delete fft;
        throw;
    }
    s.fft = fft;
    // packed is taken from the transform rather than allocated, and release frees only the
    // transform and the scratch.
    s.packed = fft->spectrum();
}

template <typename T>
void release(D_IPP::State<T> &s)
{
    delete s.fft;
    freeAligned(s.scratch);
    s = D_IPP::State<T>();
}

template <typename T>
void pack(D_IPP::State<T> &s, int bins, const T *re, const T *im)
{
    ProfilePoint point(Names<T>::pack);
    Vector::packComplex(re, im, s.packed, bins);
}

// Imaginary parts into the scratch, then the real parts compacted into the
// front of the packed buffer (safe in place: 2k >= k).
template <typename T>
void unpackInPlace(D_IPP::State<T> &s, int bins)
{
    ProfilePoint point(Names<T>::unpack);
    // Afterwards the real parts are in packed[0 .. bins) and the imaginary parts in scratch, the
    // split layout the magnitude step reads.
    Vector::splitComplex(s.packed, s.packed, s.scratch, bins);
}

template <typename T>
void doForward(D_IPP::State<T> &s, int n, const T *in, T *re, T *im)
{
    ProfilePoint point(Names<T>::forward);
    // The transform writes its interleaved spectrum into packed. The split then copies it out to
    // re and im, n / 2 + 1 bins each.
    s.fft->forward(in, s.packed);
    ProfilePoint unpackPoint(Names<T>::unpack);
    Vector::splitComplex(s.packed, re, im, n / 2 + 1);
}

template <typename T>
void doForwardPolar(D_IPP::State<T> &s, int n, const T *in, T *mag, T *phase)
{
    ProfilePoint point(Names<T>::forwardPolar);
    const int bins = n / 2 + 1;
    s.fft->forward(in, s.packed);
    // The conversion reads the interleaved spectrum itself, so the unpacking
    // is part of it; its point still records the call, as the report's
    // readers expect one there.
    ProfilePoint unpackPoint(Names<T>::unpack);
    ProfilePoint conv(Names<T>::forwardPolarConv);
    Vector::interleavedToPolar(s.packed, mag, phase, bins);
}

template <typename T>
void doForwardMagnitude(D_IPP::State<T> &s, int n, const T *in, T *mag)
{
    ProfilePoint point(Names<T>::forwardMagnitude);
    const int bins = n / 2 + 1;
    s.fft->forward(in, s.packed);
    unpackInPlace(s, bins);
    // Magnitudes come from the split real parts in packed and imaginary parts in scratch. The
    // float specialization below skips this split.
    Vector::magnitude(s.packed, s.scratch, mag, bins);
}

// Single precision, as the study takes its spectra: the magnitudes straight
// from the interleaved spectrum (the same values; the unpacking was a pass of
// its own). Its point still records the call.
template <>
void doForwardMagnitude(D_IPP::State<float> &s, int n, const float *in, float *mag)
{
    ProfilePoint point(Names<float>::forwardMagnitude);
    s.fft->forward(in, s.packed);
    ProfilePoint unpackPoint(Names<float>::unpack);
    Vector::interleavedMagnitude(s.packed, mag, n / 2 + 1);
}

template <typename T>
void doInverse(D_IPP::State<T> &s, int n, const T *re, const T *im, T *out)
{
    ProfilePoint point(Names<T>::inverse);
    // The caller's split spectrum is interleaved into packed, the layout inverseFromSpectrum
    // reads, so the inputs themselves stay untouched.
    pack(s, n / 2 + 1, re, im);
    s.fft->inverseFromSpectrum(out);
}

template <typename T>
void doInversePolar(D_IPP::State<T> &s, int n, const T *mag, const T *phase, T *out)
{
    ProfilePoint point(Names<T>::inversePolar);
    const int bins = n / 2 + 1;
    // Written straight into the interleaved spectrum: the packing is part of
    // the conversion, and its point records the call, as above.
    {
        ProfilePoint packPoint(Names<T>::pack);
        Vector::polarToInterleaved(mag, phase, s.packed, bins);
    }
    ProfilePoint post(Names<T>::inversePolarPostconv);
    s.fft->inverseFromSpectrum(out);
}

template <typename T>
void doInverseCepstral(D_IPP::State<T> &s, int n, const T *mag, T *out)
{
    ProfilePoint point(Names<T>::inverseCepstral);
    const int bins = n / 2 + 1;
    // Working on a copy in scratch leaves the caller's magnitudes unchanged. Example: a magnitude
    // of 1 becomes ln(1.000001), about 0.000001.
    Vector::copy(mag, s.scratch, bins);
    Vector::addConstant(Names<T>::cepstralOffset, s.scratch, bins);
    Vector::ln(s.scratch, bins);
    // The cast gives the null pointer the type const T *. A bare nullptr could not match the
    // template's parameter, and deduction would fail.
    pack(s, bins, s.scratch, static_cast<const T *>(nullptr));
    s.fft->inverseFromSpectrum(out);
}

// Counts halvings while n stays even: 1024 gives 10, 12 gives 2 (it stops at 3), and 1 or less
// gives 0.
int trailingZeros(int n)
{
    int order = 0;
    while (n > 1 && (n & 1) == 0) {
        n >>= 1;
        ++order;
    }
    return order;
}

} // namespace

// Allocates nothing; each precision's state is built on its first prepare or transform.
D_IPP::D_IPP(int size) : m_size(size), m_order(trailingZeros(size))
{
}

D_IPP::~D_IPP()
{
    // Both states are released, whichever were ever prepared.
    release(m_float);
    release(m_double);
}

void D_IPP::prepareFloat() { prepare(m_float, m_size); }
void D_IPP::prepareDouble() { prepare(m_double, m_size); }

void D_IPP::forward(const double *realIn, double *realOut, double *imagOut)
{
    // Every public transform prepares its precision first. Only the first call of a precision
    // allocates; later calls return from prepare at once.
    prepare(m_double, m_size);
    doForward(m_double, m_size, realIn, realOut, imagOut);
}

void D_IPP::forwardInterleaved(const double *realIn, double *complexOut)
{
    prepare(m_double, m_size);
    ProfilePoint point(Names<double>::forwardInterleaved);
    // The interleaved form is what the transform produces, so it goes straight to complexOut (n +
    // 2 values) with no unpacking.
    m_double.fft->forward(realIn, complexOut);
}

void D_IPP::forwardPolar(const double *realIn, double *magOut, double *phaseOut)
{
    prepare(m_double, m_size);
    doForwardPolar(m_double, m_size, realIn, magOut, phaseOut);
}

void D_IPP::forwardMagnitude(const double *realIn, double *magOut)
{
    prepare(m_double, m_size);
    doForwardMagnitude(m_double, m_size, realIn, magOut);
}

void D_IPP::forward(const float *realIn, float *realOut, float *imagOut)
{
    prepare(m_float, m_size);
    doForward(m_float, m_size, realIn, realOut, imagOut);
}

void D_IPP::forwardInterleaved(const float *realIn, float *complexOut)
{
    prepare(m_float, m_size);
    ProfilePoint point(Names<float>::forwardInterleaved);
    m_float.fft->forward(realIn, complexOut);
}

void D_IPP::forwardPolar(const float *realIn, float *magOut, float *phaseOut)
{
    prepare(m_float, m_size);
    doForwardPolar(m_float, m_size, realIn, magOut, phaseOut);
}

void D_IPP::forwardMagnitude(const float *realIn, float *magOut)
{
    prepare(m_float, m_size);
    doForwardMagnitude(m_float, m_size, realIn, magOut);
}

void D_IPP::forwardPolar(const float *realIn, double *magOut, double *phaseOut)
{
    prepare(m_float, m_size);
    ProfilePoint point(Names<float>::forwardPolar);
    // The float spectrum is converted straight into the caller's double arrays, with no
    // single-precision magnitude arrays in between.
    m_float.fft->forward(realIn, m_float.packed);
    ProfilePoint conv(Names<float>::forwardPolarConv);
    Vector::interleavedToPolar(m_float.packed, magOut, phaseOut, m_size / 2 + 1);
}

void D_IPP::inverse(const double *realIn, const double *imagIn, double *realOut)
{
    prepare(m_double, m_size);
    doInverse(m_double, m_size, realIn, imagIn, realOut);
}

void D_IPP::inverseInterleaved(const double *complexIn, double *realOut)
{
    prepare(m_double, m_size);
    // Reports under the plain inverse point, since there is no separate interleaved name.
    ProfilePoint point(Names<double>::inverse);
    m_double.fft->inverse(complexIn, realOut); // works on a copy
}

void D_IPP::inversePolar(const double *magIn, const double *phaseIn, double *realOut)
{
    prepare(m_double, m_size);
    doInversePolar(m_double, m_size, magIn, phaseIn, realOut);
}

void D_IPP::inverseCepstral(const double *magIn, double *cepOut)
{
    prepare(m_double, m_size);
    doInverseCepstral(m_double, m_size, magIn, cepOut);
}

void D_IPP::inverse(const float *realIn, const float *imagIn, float *realOut)
{
    prepare(m_float, m_size);
    doInverse(m_float, m_size, realIn, imagIn, realOut);
}

void D_IPP::inverseInterleaved(const float *complexIn, float *realOut)
{
    prepare(m_float, m_size);
    ProfilePoint point(Names<float>::inverse);
    m_float.fft->inverse(complexIn, realOut);
}

void D_IPP::inversePolar(const float *magIn, const float *phaseIn, float *realOut)
{
    prepare(m_float, m_size);
    doInversePolar(m_float, m_size, magIn, phaseIn, realOut);
}

void D_IPP::inversePolar(const double *magIn, const double *phaseIn, float *realOut)
{
    prepare(m_float, m_size);
    ProfilePoint point(Names<float>::inversePolar);
    // Double magnitudes and phases are written into packed as a float interleaved spectrum, then
    // transformed back in single precision.
    Vector::polarToInterleaved(magIn, phaseIn, m_float.packed, m_size / 2 + 1);
    ProfilePoint post(Names<float>::inversePolarPostconv);
    m_float.fft->inverseFromSpectrum(realOut);
}

void D_IPP::inverseCepstral(const float *magIn, float *cepOut)
{
    prepare(m_float, m_size);
    doInverseCepstral(m_float, m_size, magIn, cepOut);
}

} // namespace FFTs
} // namespace Vortel
