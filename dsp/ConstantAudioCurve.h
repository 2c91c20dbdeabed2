#pragma once

// The stretch-profile curve of a uniform stretch: every chunk counts the same
// (1.0). Same threading rules as AudioCurveCalculator.

#include "dsp/AudioCurveCalculator.h"

namespace Vortel {

class ConstantAudioCurve : public AudioCurveCalculator {
public:
    explicit ConstantAudioCurve(Parameters parameters);
    ~ConstantAudioCurve() override;

    float curveValueFloat(const float *mag, int increment) override;
    double curveValueDouble(const double *mag, int increment) override;
    void reset() override;
};

} // namespace Vortel
