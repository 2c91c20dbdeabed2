#include "dsp/CompoundAudioCurve.h"

#include <algorithm>
#include <cmath>

namespace Vortel {

CompoundAudioCurve::CompoundAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters),
    m_percussive(parameters),
    m_hf(parameters),
    m_hfFilter(19, 85.f),
    m_hfDerivFilter(19, 90.f),
    m_type(CompoundDetector),
    m_lastHf(0.0),
    m_lastRise(0.0),
    m_risingCount(0),
    m_lastPercussive(0.0),
    m_lastHfValue(0.0),
    m_lastSoftOnset(false)
{
}

CompoundAudioCurve::~CompoundAudioCurve()
{
}

void CompoundAudioCurve::setSampleRate(int newRate)
{
    m_percussive.setSampleRate(newRate);
    m_hf.setSampleRate(newRate);
    AudioCurveCalculator::setSampleRate(newRate);
}

void CompoundAudioCurve::setFftSize(int newSize)
{
    m_percussive.setFftSize(newSize);
    m_hf.setFftSize(newSize);
    AudioCurveCalculator::setFftSize(newSize);
    m_lastHf = 0.0;
    m_lastRise = 0.0;
}

void CompoundAudioCurve::reset()
{
    m_percussive.reset();
    m_hf.reset();
    m_hfFilter.reset();
    m_hfDerivFilter.reset();
    m_lastHf = 0.0;
    m_lastRise = 0.0;
    m_lastPercussive = 0.0;
    m_lastHfValue = 0.0;
    m_lastSoftOnset = false;
}

float CompoundAudioCurve::curveValueFloat(const float *mag, int increment)
{
    // A float widened to double and narrowed back is unchanged, so the
    // percussive-only type still returns the member curve's value exactly.
    return float(curveValue(
        [&] { return double(m_percussive.curveValueFloat(mag, increment)); },
        [&] { return double(m_hf.curveValueFloat(mag, increment)); }));
}

float CompoundAudioCurve::valueFromMembers(float percussive, float highFrequency)
{
    return float(curveValue([&] { return double(percussive); }, [&] { return double(highFrequency); }));
}

void CompoundAudioCurve::remember(const float *mag)
{
    // The soft type never looks at the percussive curve, whose history then
    // stays as curveValueFloat leaves it.
    if (usesPercussive()) m_percussive.remember(mag);
}

double CompoundAudioCurve::curveValueDouble(const double *mag, int increment)
{
    return curveValue([&] { return m_percussive.curveValueDouble(mag, increment); },
                      [&] { return m_hf.curveValueDouble(mag, increment); });
}

template <typename Percussive, typename HighFrequency>
double CompoundAudioCurve::curveValue(Percussive percussiveValue, HighFrequency hfValue)
{
    double percussive = 0.0, hf = 0.0;
    switch (m_type) {
    case PercussiveDetector:
        m_lastPercussive = percussiveValue();
        m_lastHfValue = 0.0;
        m_lastSoftOnset = false;
        return m_lastPercussive;
    case CompoundDetector:
        percussive = percussiveValue();
        hf = hfValue();
        break;
    case SoftDetector:
        hf = hfValue();
        break;
    default:
        break;
    }
    m_lastPercussive = percussive;
    return combine(percussive, hf);
}

double CompoundAudioCurve::combine(double percussive, double hf)
{
    // A spectrum holding NaN or infinity (audio files can) would otherwise
    // stay in the remembered value and spoil the next chunks too.
    if (!std::isfinite(hf)) hf = 0.0;
    m_lastHfValue = hf;

    const double rise = hf - m_lastHf;

    m_hfFilter.push(hf);
    m_hfDerivFilter.push(rise);
    const double hfPercentile = m_hfFilter.get();
    const double risePercentile = m_hfDerivFilter.get();

    m_lastHf = hf;

    // A rise counts only while the content is above its usual level, and
    // only by how much it beats the usual rise.
    const double excess = (hf - hfPercentile > 0.0) ? rise - risePercentile : 0.0;

    double result = 0.0;
    m_lastSoftOnset = false;
    if (excess >= m_lastRise) {
        ++m_risingCount;
    } else {
        // The end of a run of rises marks a soft onset.
        if (m_risingCount > 3 && m_lastRise > 0.0) {
            result = 0.5;
            m_lastSoftOnset = true;
        }
        m_risingCount = 0;
    }

    if (m_type == CompoundDetector && percussive > 0.35) {
        result = std::max(percussive, result);
    }

    m_lastRise = excess;
    return result;
}

} // namespace Vortel
