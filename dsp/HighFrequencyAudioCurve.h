#pragma once

// High-frequency content of a chunk: the sum of bin index times magnitude
// over bins 0 .. last bin, kept in single precision. Holds no history. Same
// threading rules as AudioCurveCalculator.

#include "dsp/AudioCurveCalculator.h"

namespace Vortel {

class HighFrequencyAudioCurve : public AudioCurveCalculator {
public:
    explicit HighFrequencyAudioCurve(Parameters parameters);
    ~HighFrequencyAudioCurve() override;

    float curveValueFloat(const float *mag, int increment) override;
    // The same value; holding no history, it may be asked from any thread.
    float valueOf(const float *mag) const;
    double curveValueDouble(const double *mag, int increment) override;
    void reset() override;
    const char *unitText() override { return "Vbin"; }
};

} // namespace Vortel
