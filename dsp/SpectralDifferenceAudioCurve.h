#pragma once

// How much a chunk's spectrum changed: the sum over bins of
// sqrt(|m² - p²|) for the current and previous chunk's magnitudes. Used as
// the stretch profile offline. Same threading rules as AudioCurveCalculator.

#include "dsp/AudioCurveCalculator.h"

namespace Vortel {

class SpectralDifferenceAudioCurve : public AudioCurveCalculator {
public:
    explicit SpectralDifferenceAudioCurve(Parameters parameters);
    ~SpectralDifferenceAudioCurve() override;

    // Both re-size the two arrays to the new last bin (and so allocate),
    // forgetting the previous chunk.
    void setSampleRate(int newRate) override;
    void setFftSize(int newSize) override;

    float curveValueFloat(const float *mag, int increment) override;
    // The value curveValueFloat gives for `mag` right after the chunk of
    // `previous`, from the two spectra alone, without the history: any
    // thread may ask it for chunks whose spectra it has.
    float valueAfter(const float *previous, const float *mag) const;
    // Takes `mag` as the previous chunk, as curveValueFloat leaves it.
    void remember(const float *mag);
    double curveValueDouble(const double *mag, int increment) override;
    void reset() override;
    const char *unitText() override { return "V"; }

private:
    void reallocate();
    double finish();

    double *m_mag;  // previous chunk's squared magnitudes, last bin + 1 values
    double *m_tmp;  // work array of the same length
};

} // namespace Vortel
