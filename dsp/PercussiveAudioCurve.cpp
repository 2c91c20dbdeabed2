#include "dsp/PercussiveAudioCurve.h"

#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <cmath>

namespace Vortel {

namespace {

// A rise of 3 dB in magnitude, in single precision (about 1.4125376);
// function-local statics give the thread-safe one-time initialisation.
float magnitudeRise()
{
    static const float threshold = std::pow(10.f, 0.15f);
    return threshold;
}

// The same rise in power (10^0.3).
float powerRise()
{
    static const float threshold = std::pow(10.f, 0.3f);
    return threshold;
}

const float zeroThreshold = 1e-8f;

int historySize(int fftSize)
{
    return fftSize / 2 + 1;
}

} // namespace

PercussiveAudioCurve::PercussiveAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters),
    m_prevMag(allocateAligned<double>(historySize(m_fftSize))),
    m_prevMagCapacity(historySize(m_fftSize))
{
    Vector::zero(m_prevMag, historySize(m_fftSize));
}

PercussiveAudioCurve::~PercussiveAudioCurve()
{
    freeAligned(m_prevMag);
}

void PercussiveAudioCurve::setFftSize(int newSize)
{
    // The real-time stretcher changes the size from the audio thread as the
    // ratio or pitch moves: reuse a history that is long enough.
    if (historySize(newSize) > m_prevMagCapacity) {
        double *history = allocateAligned<double>(historySize(newSize));
        freeAligned(m_prevMag);
        m_prevMag = history;
        m_prevMagCapacity = historySize(newSize);
    }
    Vector::zero(m_prevMag, historySize(newSize));
    AudioCurveCalculator::setFftSize(newSize);
}

void PercussiveAudioCurve::reset()
{
    Vector::zero(m_prevMag, historySize(m_fftSize));
}

float PercussiveAudioCurve::curveValueFloat(const float *mag, int)
{
    const float threshold = magnitudeRise();
    int rising = 0, nonZero = 0;
    for (int k = 1; k <= m_lastBin; ++k) {
        const double previous = m_prevMag[k];
        bool rises;
        if (previous > double(zeroThreshold)) {
            rises = float(double(mag[k]) / previous) >= threshold;
        } else {
            rises = mag[k] > zeroThreshold;
        }
        if (rises) ++rising;
        if (mag[k] > zeroThreshold) ++nonZero;
    }
    Vector::convert(mag, m_prevMag, m_lastBin + 1);
    if (nonZero == 0) return 0.f;
    return float(rising) / float(nonZero);
}

double PercussiveAudioCurve::curveValueDouble(const double *mag, int)
{
    const double threshold = magnitudeRise();
    const double zero = zeroThreshold;
    int rising = 0, nonZero = 0;
    for (int k = 1; k <= m_lastBin; ++k) {
        const double previous = m_prevMag[k];
        bool rises;
        if (previous > zero) {
            rises = mag[k] * (1.0 / previous) >= threshold;
        } else {
            rises = mag[k] > zero;
        }
        if (rises) ++rising;
        if (mag[k] > zero) ++nonZero;
    }
    Vector::copy(mag, m_prevMag, m_lastBin + 1);
    if (nonZero == 0) return 0.0;
    return double(rising) / double(nonZero);
}

double PercussiveAudioCurve::curveValueFromParts(const double *re, const double *im, int)
{
    const double threshold = powerRise();
    const double zero = zeroThreshold;
    int rising = 0, nonZero = 0;
    for (int k = 1; k <= m_lastBin; ++k) {
        const double power = re[k] * re[k] + im[k] * im[k];
        if (power / m_prevMag[k] >= threshold) ++rising;
        if (power > zero) ++nonZero;
        m_prevMag[k] = power;
    }
    if (nonZero == 0) return 0.0;
    return double(rising) / double(nonZero);
}

} // namespace Vortel
