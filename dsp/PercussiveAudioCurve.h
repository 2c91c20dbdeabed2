#pragma once

// Percussive onsets: the share of non-zero bins whose magnitude rose by at
// least 3 dB since the previous chunk. Bins more than 120 dB below the
// chunk's loudest count neither way, nor do they rise in the next chunk. Remembers the previous chunk (bins
// 0 .. fftSize / 2). Same threading rules as AudioCurveCalculator.

#include "dsp/AudioCurveCalculator.h"

namespace Vortel {

class PercussiveAudioCurve : public AudioCurveCalculator {
public:
    explicit PercussiveAudioCurve(Parameters parameters);
    ~PercussiveAudioCurve() override;

    // Clears the history; allocates only when it must grow.
    void setFftSize(int newSize) override;

    // Works on powers (re² + im²) and leaves powers in the history.
    double curveValueFromParts(const double *re, const double *im, int increment) override;

    float curveValueFloat(const float *mag, int increment) override;
    double curveValueDouble(const double *mag, int increment) override;
    void reset() override;

    // The value curveValueFloat gives for `mag` right after the chunk of
    // `previous`, from the two spectra alone: it neither reads nor changes
    // the history, so any thread may ask it for chunks whose spectra it has.
    float valueAfter(const float *previous, const float *mag) const;
    // Takes `mag` as the previous chunk, as curveValueFloat leaves it.
    void remember(const float *mag);
    const char *unitText() override { return "bin/total"; }

private:
    double *m_prevMag; // fftSize / 2 + 1 values in use
    int m_prevMagCapacity;
    // The previous chunk's cut (as magnitude or power): a bin below it then
    // was not counted, and cannot rise from there.
    double m_prevFloor;
};

} // namespace Vortel
