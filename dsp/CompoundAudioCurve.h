#pragma once

// The phase-reset curve: percussive onsets combined with sharp rises of the
// high-frequency content (against moving percentiles of both). Detector
// types: 0 percussive only, 1 compound (the default), 2 soft (high-frequency
// rises only). Same threading rules as AudioCurveCalculator.

#include "dsp/AudioCurveCalculator.h"
#include "dsp/HighFrequencyAudioCurve.h"
#include "dsp/MovingMedian.h"
#include "dsp/PercussiveAudioCurve.h"

namespace Vortel {

class CompoundAudioCurve : public AudioCurveCalculator {
public:
    enum Type { PercussiveDetector = 0, CompoundDetector = 1, SoftDetector = 2 };

    explicit CompoundAudioCurve(Parameters parameters);
    ~CompoundAudioCurve() override;

    // Stored as given; values other than 0, 1 and 2 make the curve look at
    // nothing.
    virtual void setDetectorType(int type) { m_type = type; }
    int getDetectorType() const { return m_type; }

    // Also reaches both member curves, so that they look at the same bins.
    void setSampleRate(int newRate) override;
    void setFftSize(int newSize) override;

    float curveValueFloat(const float *mag, int increment) override;
    // curveValueFloat for a chunk whose member curves' values were found
    // elsewhere (percussiveCurve().valueAfter, highFrequencyCurve().valueOf).
    // The percussive history is left alone: after a run of such chunks,
    // remember() gives it the last one's spectrum.
    float valueFromMembers(float percussive, float highFrequency);
    void remember(const float *mag);
    // Whether the detector type looks at either member curve.
    bool usesPercussive() const { return m_type == PercussiveDetector || m_type == CompoundDetector; }
    bool usesHighFrequency() const { return m_type == CompoundDetector || m_type == SoftDetector; }
    const PercussiveAudioCurve &percussiveCurve() const { return m_percussive; }
    const HighFrequencyAudioCurve &highFrequencyCurve() const { return m_hf; }
    double curveValueDouble(const double *mag, int increment) override;
    void reset() override;

    // What the last chunk's value was made of: the percussive value before
    // it was combined (0 for the soft type), the high-frequency value (0 for
    // the percussive type), and whether the soft-onset branch fired.
    double getLastPercussive() const { return m_lastPercussive; }
    double getLastHighFrequency() const { return m_lastHfValue; }
    bool lastWasSoftOnset() const { return m_lastSoftOnset; }

private:
    // Both precisions: the member curves' values (percussive first), then
    // the combination the detector type asks for.
    template <typename Percussive, typename HighFrequency>
    double curveValue(Percussive percussiveValue, HighFrequency hfValue);
    double combine(double percussive, double highFrequency);

    PercussiveAudioCurve m_percussive;
    HighFrequencyAudioCurve m_hf;
    MovingMedian<double> m_hfFilter;
    MovingMedian<double> m_hfDerivFilter;
    int m_type;
    double m_lastHf;
    double m_lastRise;
    int m_risingCount;
    double m_lastPercussive;
    double m_lastHfValue;
    bool m_lastSoftOnset;
};

} // namespace Vortel
