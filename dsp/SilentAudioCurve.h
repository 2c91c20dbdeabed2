#pragma once

// Flags a silent chunk: 1 when every magnitude up to the last bin is at or
// below 1e-6, else 0. Holds no history. Same threading rules as
// AudioCurveCalculator.

#include "dsp/AudioCurveCalculator.h"

namespace Vortel {

class SilentAudioCurve : public AudioCurveCalculator {
public:
    explicit SilentAudioCurve(Parameters parameters);
    ~SilentAudioCurve() override;

    float curveValueFloat(const float *mag, int increment) override;
    double curveValueDouble(const double *mag, int increment) override;
    void reset() override;
    const char *unitText() override { return "bool"; }
};

} // namespace Vortel
