#pragma once

// Base of the onset-detection curves: each turns the magnitude spectrum of
// one analysis chunk (bins 0 .. fftSize / 2), together with what it remembers
// of earlier chunks, into one value per chunk. A curve looks at bins
// 0 .. getLastBin(), which reach up to 16 kHz. Curves are not thread-safe:
// each belongs to the thread that analyses its chunks. The magnitude forms
// (curveValueFloat, curveValueDouble, curveValueFromMagnitudes) allocate
// nothing and run on the audio thread in real time.

namespace Vortel {

class AudioCurveCalculator {
public:
    struct Parameters {
        Parameters(int rate, int size) : sampleRate(rate), fftSize(size) {}
        int sampleRate; // frames per second
        int fftSize;    // FFT length in samples
    };

    explicit AudioCurveCalculator(Parameters parameters);
    virtual ~AudioCurveCalculator();

    AudioCurveCalculator(const AudioCurveCalculator &) = delete;
    AudioCurveCalculator &operator=(const AudioCurveCalculator &) = delete;

    virtual void setSampleRate(int newRate);
    virtual void setFftSize(int newSize);

    int getSampleRate() const { return m_sampleRate; }
    int getFftSize() const { return m_fftSize; }
    int getLastBin() const { return m_lastBin; }

    // The increment (the chunk's hop in samples) is accepted by every curve
    // and used by none.
    virtual double curveValueFromMagnitudes(const double *mag, int increment);
    // These two build a temporary array of magnitudes (and so allocate).
    virtual double curveValueFromParts(const double *re, const double *im, int increment);
    virtual double curveValueFromComplex(const double *complex, int increment);

    virtual float curveValueFloat(const float *mag, int increment) = 0;
    virtual double curveValueDouble(const double *mag, int increment) = 0;

    // Forgets the history.
    virtual void reset() = 0;

    virtual const char *unitText() { return ""; }

    // The highest bin below 16 kHz for a rate and FFT size, within the
    // spectrum; 0 for a rate of 0 or less.
    static int lastBinFor(int sampleRate, int fftSize);

protected:
    void updateLastBin();

    int m_sampleRate;
    int m_fftSize;
    int m_lastBin;
};

} // namespace Vortel
