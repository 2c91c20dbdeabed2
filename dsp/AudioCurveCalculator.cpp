/*
 * Keeps the sample rate, FFT size and derived last bin that every curve shares. Split or
 * interleaved complex spectra are turned into magnitudes before they reach the double-precision
 * curve value.
 */
#include "dsp/AudioCurveCalculator.h"

#include <cmath>
#include <vector>

namespace Vortel {

AudioCurveCalculator::AudioCurveCalculator(Parameters parameters) :
    m_sampleRate(parameters.sampleRate),
    m_fftSize(parameters.fftSize),
    m_lastBin(0)
{
    // The constructor and both setters recompute the last bin, so getLastBin matches the current
    // rate and size.
    updateLastBin();
}

AudioCurveCalculator::~AudioCurveCalculator()
{
}

void AudioCurveCalculator::setSampleRate(int newRate)
{
    m_sampleRate = newRate;
    updateLastBin();
}

void AudioCurveCalculator::setFftSize(int newSize)
{
    m_fftSize = newSize;
    updateLastBin();
}

// Example: a rate of 44100 and a size of 2048 give 2048 * 16000 / 44100 = 743. At a rate of 16000
// the result would be 2048, which is above fftSize / 2 and so is cut to 1024.
int AudioCurveCalculator::lastBinFor(int sampleRate, int fftSize)
{
    if (sampleRate <= 0 || fftSize <= 0) return 0;
    // Widened so that large FFT sizes cannot overflow; the same result as
    // 32-bit arithmetic wherever that does not.
    long long bin = ((long long)fftSize * 16000) / sampleRate;
    if (bin > fftSize / 2) bin = fftSize / 2;
    return int(bin);
}

void AudioCurveCalculator::updateLastBin()
{
    m_lastBin = lastBinFor(m_sampleRate, m_fftSize);
}

double AudioCurveCalculator::curveValueFromMagnitudes(const double *mag, int increment)
{
    return curveValueDouble(mag, increment);
}

double AudioCurveCalculator::curveValueFromParts(const double *re, const double *im, int increment)
{
    const int n = m_fftSize / 2 + 1;
    // A negative FFT size can make n zero or less. The array is then empty and the loop does
    // nothing.
    std::vector<double> mag(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        mag[size_t(i)] = std::sqrt(float(re[i] * re[i] + im[i] * im[i]));
    }
    return curveValueFromMagnitudes(mag.data(), increment);
}

double AudioCurveCalculator::curveValueFromComplex(const double *complex, int increment)
{
    const int n = m_fftSize / 2 + 1;
    std::vector<double> mag(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        // The interleaved input holds re, im pairs, so fftSize + 2 values are read.
        const double re = complex[2 * i], im = complex[2 * i + 1];
        mag[size_t(i)] = std::sqrt(float(re * re + im * im));
    }
    return curveValueFromMagnitudes(mag.data(), increment);
}

} // namespace Vortel
