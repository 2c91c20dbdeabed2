/*
 * Returns 1 for every chunk in both precisions and ignores the spectrum. reset has nothing to
 * forget, since no history is kept.
 */
#include "dsp/ConstantAudioCurve.h"

namespace Vortel {

ConstantAudioCurve::ConstantAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters)
{
}

ConstantAudioCurve::~ConstantAudioCurve()
{
}

float ConstantAudioCurve::curveValueFloat(const float *, int)
{
    return 1.f;
}

double ConstantAudioCurve::curveValueDouble(const double *, int)
{
    return 1.0;
}

void ConstantAudioCurve::reset()
{
}

} // namespace Vortel
