/*
 * Flags silence per chunk: 1 when no magnitude from bin 0 through m_lastBin exceeds 1e-6, else 0,
 * with the same test on the float and double paths.
 */
#include "dsp/SilentAudioCurve.h"

namespace Vortel {

SilentAudioCurve::SilentAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters)
{
}

SilentAudioCurve::~SilentAudioCurve()
{
}

float SilentAudioCurve::curveValueFloat(const float *mag, int)
{
    const float threshold = 1e-6f;
    for (int k = 0; k <= m_lastBin; ++k) {
        if (mag[k] > threshold) return 0.f;
    }
    return 1.f;
}

double SilentAudioCurve::curveValueDouble(const double *mag, int)
{
    const double threshold = 1e-6;
    for (int k = 0; k <= m_lastBin; ++k) {
        if (mag[k] > threshold) return 0.0;
    }
    return 1.0;
}

// There is nothing to clear, since each value depends on the current chunk alone.
void SilentAudioCurve::reset()
{
}

} // namespace Vortel
