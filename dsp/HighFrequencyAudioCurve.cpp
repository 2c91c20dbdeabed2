#include "dsp/HighFrequencyAudioCurve.h"

namespace Vortel {

HighFrequencyAudioCurve::HighFrequencyAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters)
{
}

HighFrequencyAudioCurve::~HighFrequencyAudioCurve()
{
}

float HighFrequencyAudioCurve::curveValueFloat(const float *mag, int)
{
    return valueOf(mag);
}

float HighFrequencyAudioCurve::valueOf(const float *mag) const
{
    float result = 0.f;
    for (int k = 0; k <= m_lastBin; ++k) result += float(k) * mag[k];
    return result;
}

double HighFrequencyAudioCurve::curveValueDouble(const double *mag, int)
{
    // Added in double, rounded back to single precision after every term,
    // so that both forms give the same curve.
    float result = 0.f;
    for (int k = 0; k <= m_lastBin; ++k) result = float(double(result) + double(k) * mag[k]);
    return double(result);
}

void HighFrequencyAudioCurve::reset()
{
}

} // namespace Vortel
