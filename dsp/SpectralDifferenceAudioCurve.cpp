/*
 * Measures spectral change between consecutive chunks. Each call squares the new magnitudes into
 * m_tmp, and finish() sums the square roots of their absolute differences from the squares kept in
 * m_mag. The new squares then become the history. The history starts at zeros, so the first chunk
 * scores the sum of its absolute magnitudes.
 */
#include "dsp/SpectralDifferenceAudioCurve.h"

#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <cmath>

namespace Vortel {

SpectralDifferenceAudioCurve::SpectralDifferenceAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters),
    m_mag(nullptr),
    m_tmp(nullptr)
{
    reallocate();
}

SpectralDifferenceAudioCurve::~SpectralDifferenceAudioCurve()
{
    freeAligned(m_mag);
    freeAligned(m_tmp);
}

void SpectralDifferenceAudioCurve::reallocate()
{
    const int n = m_lastBin + 1;
    double *mag = allocateAligned<double>(n);
    double *tmp = nullptr;
    // Both new arrays are obtained before either old one is freed, so a failed allocation leaves
    // the object as it was.
    try {
        tmp = allocateAligned<double>(n);
    } catch (...) {
        freeAligned(mag);
        throw;
    }
    freeAligned(m_mag);
    freeAligned(m_tmp);
    m_mag = mag;
    m_tmp = tmp;
    // The next chunk is compared against silence, as after reset().
    Vector::zero(m_mag, n);
}

void SpectralDifferenceAudioCurve::setSampleRate(int newRate)
{
    AudioCurveCalculator::setSampleRate(newRate);
    reallocate();
}

void SpectralDifferenceAudioCurve::setFftSize(int newSize)
{
    AudioCurveCalculator::setFftSize(newSize);
    reallocate();
}

void SpectralDifferenceAudioCurve::reset()
{
    Vector::zero(m_mag, m_lastBin + 1);
}

double SpectralDifferenceAudioCurve::finish()
{
    // m_tmp holds this chunk's squared magnitudes.
    const int n = m_lastBin + 1;
    // The difference lands in m_mag, while m_tmp stays intact so that it can become the new
    // history below.
    Vector::subtract(m_tmp, m_mag, n);
    Vector::abs(m_mag, n);
    Vector::sqrt(m_mag, n);
    double result = 0.0;
    for (int k = 0; k < n; ++k) result += m_mag[k];
    Vector::copy(m_tmp, m_mag, n);
    return result;
}

float SpectralDifferenceAudioCurve::curveValueFloat(const float *mag, int)
{
    Vector::convert(mag, m_tmp, m_lastBin + 1);
    Vector::square(m_tmp, m_lastBin + 1);
    return float(finish());
}

float SpectralDifferenceAudioCurve::valueAfter(const float *previous, const float *mag) const
{
    // finish()'s steps bin by bin, the sum in the same order.
    double result = 0.0;
    for (int k = 0; k <= m_lastBin; ++k) {
        double before = double(previous[k]);
        before = before * before;
        double now = double(mag[k]);
        now = now * now;
        // Taking fabs before sqrt keeps a falling bin from giving NaN; for example, before 3 and
        // now 1 give sqrt(|9 - 1|), about 2.83.
        result += std::sqrt(std::fabs(before - now));
    }
    return float(result);
}

void SpectralDifferenceAudioCurve::remember(const float *mag)
{
    Vector::convert(mag, m_mag, m_lastBin + 1);
    Vector::square(m_mag, m_lastBin + 1);
}

double SpectralDifferenceAudioCurve::curveValueDouble(const double *mag, int)
{
    Vector::copy(mag, m_tmp, m_lastBin + 1);
    Vector::square(m_tmp, m_lastBin + 1);
    return finish();
}

} // namespace Vortel
