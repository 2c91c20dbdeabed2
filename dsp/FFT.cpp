/*
 * Wraps one FFT back end behind a fixed interface. The constructor checks the size, settles the
 * process-wide back end choice and creates the back end; every transform then forwards to it
 * unchanged. Only choice 0 yields a working object, and every other path throws or ends the
 * process.
 */
#include "dsp/FFT.h"

#include "dsp/FFTImpl.h"
#include "dsp/FFTs/D_IPP.h"

#include <cstdlib>
#include <iostream>

namespace Vortel {

std::atomic<int> FFT::m_method{-1};

FFT::FFT(int size, int debugLevel) : d(nullptr)
{
    // A power of two has exactly one bit set, so size & (size - 1) is zero only then: 16 & 15 is
    // 0, while 12 & 11 is 8.
    if (size < 2 || (size & (size - 1)) != 0) {
        std::cerr << "FFT::FFT(" << size << "): power-of-two sizes only supported, minimum size 2"
                  << std::endl;
        throw InvalidSize;
    }

    // Moves the choice from unset to 0 atomically, so concurrent first constructions agree. A
    // value set earlier is kept.
    int expected = -1;
    m_method.compare_exchange_strong(expected, 0);
    const int method = m_method.load();

    switch (method) {
    case 0:
        if (debugLevel > 0) std::cerr << "FFT::FFT(" << size << "): using IPP implementation" << std::endl;
        // Owned through d and deleted by the destructor.
        d = new FFTs::D_IPP(size);
        return;
    // These values only warn and then fall through to the abort below, as does any value not
    // listed.
    case 1:
    case 2:
    case 4: // the vDSP back end is not part of this build
    case 5:
    case 6:
        std::cerr << "FFT::FFT(" << size << "): WARNING: Selected implemention not available" << std::endl;
        break;
    default:
        break;
    }
    std::cerr << "FFT::FFT(" << size << "): ERROR: Fallback implementation not available!" << std::endl;
    // Aborts rather than throwing, so no caller can recover from an unavailable back end.
    std::abort();
}

FFT::~FFT()
{
    delete d;
}

// d is set whenever construction returns, so these forwards need no check.
void FFT::forward(const double *realIn, double *realOut, double *imagOut) { d->forward(realIn, realOut, imagOut); }
void FFT::forwardInterleaved(const double *realIn, double *complexOut) { d->forwardInterleaved(realIn, complexOut); }
void FFT::forwardPolar(const double *realIn, double *magOut, double *phaseOut) { d->forwardPolar(realIn, magOut, phaseOut); }
void FFT::forwardMagnitude(const double *realIn, double *magOut) { d->forwardMagnitude(realIn, magOut); }

void FFT::forward(const float *realIn, float *realOut, float *imagOut) { d->forward(realIn, realOut, imagOut); }
void FFT::forwardInterleaved(const float *realIn, float *complexOut) { d->forwardInterleaved(realIn, complexOut); }
void FFT::forwardPolar(const float *realIn, float *magOut, float *phaseOut) { d->forwardPolar(realIn, magOut, phaseOut); }
void FFT::forwardMagnitude(const float *realIn, float *magOut) { d->forwardMagnitude(realIn, magOut); }
void FFT::forwardPolar(const float *realIn, double *magOut, double *phaseOut) { d->forwardPolar(realIn, magOut, phaseOut); }

void FFT::inverse(const double *realIn, const double *imagIn, double *realOut) { d->inverse(realIn, imagIn, realOut); }
void FFT::inverseInterleaved(const double *complexIn, double *realOut) { d->inverseInterleaved(complexIn, realOut); }
void FFT::inversePolar(const double *magIn, const double *phaseIn, double *realOut) { d->inversePolar(magIn, phaseIn, realOut); }
void FFT::inverseCepstral(const double *magIn, double *cepOut) { d->inverseCepstral(magIn, cepOut); }

void FFT::inverse(const float *realIn, const float *imagIn, float *realOut) { d->inverse(realIn, imagIn, realOut); }
void FFT::inverseInterleaved(const float *complexIn, float *realOut) { d->inverseInterleaved(complexIn, realOut); }
void FFT::inversePolar(const float *magIn, const float *phaseIn, float *realOut) { d->inversePolar(magIn, phaseIn, realOut); }
void FFT::inversePolar(const double *magIn, const double *phaseIn, float *realOut) { d->inversePolar(magIn, phaseIn, realOut); }
void FFT::inverseCepstral(const float *magIn, float *cepOut) { d->inverseCepstral(magIn, cepOut); }

void FFT::prepareFloat() { d->prepareFloat(); }
void FFT::prepareDouble() { d->prepareDouble(); }

} // namespace Vortel
