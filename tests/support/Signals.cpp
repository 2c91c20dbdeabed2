/*
 * Builds test signals (sines, click trains, harmonic tones, a seeded note sequence with clicks and
 * noise) and measures them (peak frequency, tone amplitude, sine-fit SNR, largest step, RMS).
 * Generators return vectors sized max(n, 0). Measurements take raw pointers and return 0 for empty
 * input. Noise comes from a fixed 32-bit linear congruential generator, so the same seed always
 * gives the same samples.
 */
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace TestSupport {

std::vector<float> sine(int n, double frequency, double rate, double amplitude, double phase)
{
    std::vector<float> out(std::max(n, 0));
    for (int i = 0; i < n; ++i) {
        // phase is in radians. For example, frequency 1000 at rate 48000 repeats every 48 samples.
        out[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * i / rate + phase));
    }
    return out;
}

std::vector<float> clickTrain(int n, int period, int first, float height)
{
    std::vector<float> out(std::max(n, 0), 0.0f);
    // first may be negative, in which case only ticks at or after sample 0 are written. A period
    // of zero or less gives silence.
    for (int i = first; i < n && period > 0; i += period) {
        if (i >= 0) out[i] = height;
    }
    return out;
}

std::vector<float> harmonicTone(int n, double f0, int count, double rate, double amplitude)
{
    std::vector<double> sum(static_cast<size_t>(std::max(n, 0)), 0.0);
    for (int h = 1; h <= count; ++h) {
        const double w = 2.0 * M_PI * f0 * h / rate;
        // Harmonic h has amplitude/h, so count 3 with amplitude 1 gives 1, 0.5 and 0.333. The sum
        // is kept in double until the end.
        for (int i = 0; i < n; ++i) sum[size_t(i)] += amplitude / h * std::sin(w * i);
    }
    return std::vector<float>(sum.begin(), sum.end());
}

std::vector<float> onsetSong(int frames, double f0, int rate, unsigned seed)
{
    std::vector<float> out(size_t(std::max(frames, 0)), 0.f);
    // Each note lasts rate frames and alternates between root f0 and 1.25·f0. Each note has four
    // harmonics of 0.2/h, and the last note is cut to the frames left.
    for (int start = 0, note = 0; start < frames; start += rate, ++note) {
        const int n = std::min(rate, frames - start);
        const double root = f0 * (note % 2 ? 1.25 : 1.0);
        for (int h = 1; h <= 4; ++h) {
            const auto p = sine(n, root * h, double(rate), 0.2 / h);
            for (int i = 0; i < n; ++i) out[size_t(start + i)] += p[size_t(i)];
        }
    }
    uint32_t state = seed;
    for (int i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 lie in [0, 1), so the noise spans ±0.5e-3.
        out[size_t(i)] += 1e-3f * (float(state >> 8) / 16777216.f - 0.5f);
        // Every rate/4 frames, a 40-sample ramp falls from 0.5 toward 0. At rate 48000 the ramps
        // start at frames 0, 12000, 24000 and so on.
        if (i % (rate / 4) < 40) out[size_t(i)] += 0.5f * float(1.0 - (i % (rate / 4)) / 40.0);
    }
    return out;
}

std::vector<float> withNoiseFloor(std::vector<float> signal, float level, unsigned seed)
{
    uint32_t state = seed;
    for (float &v : signal) {
        state = state * 1664525u + 1013904223u;
        // Uses the same generator as onsetSong, giving uniform noise within ±level/2.
        v += level * (float(state >> 8) / 16777216.f - 0.5f);
    }
    return signal;
}

std::vector<float> interleave(const std::vector<std::vector<float>> &channels)
{
    if (channels.empty()) return {};
    // The frame count comes from the first channel, so every channel must hold at least that many
    // samples.
    const size_t frames = channels[0].size();
    std::vector<float> out(frames * channels.size());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels.size(); ++c) {
            out[i * channels.size() + c] = channels[c][i];
        }
    }
    return out;
}

std::vector<std::vector<float>> deinterleave(const std::vector<float> &frames, int channels)
{
    std::vector<std::vector<float>> out(channels);
    if (channels <= 0) return out;
    // A trailing partial frame is dropped: 7 samples in 2 channels give 3 frames.
    const size_t n = frames.size() / channels;
    for (int c = 0; c < channels; ++c) {
        out[c].resize(n);
        for (size_t i = 0; i < n; ++i) out[c][i] = frames[i * channels + c];
    }
    return out;
}

namespace {

double windowedMagnitude(const double *windowed, int n, double rate, double frequency)
{
    // Goertzel recurrence over the already windowed signal.
    const double w = 2.0 * M_PI * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        // Works at any real frequency, not only DFT bins. The return value is the magnitude of the
        // windowed signal's transform at that frequency.
        const double s0 = windowed[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2));
}

} // namespace

double peakFrequency(const float *samples, int n, double rate, double fmin, double fmax)
{
    if (n <= 0 || fmax <= fmin) return 0.0;
    std::vector<double> windowed(n);
    for (int i = 0; i < n; ++i) {
        windowed[i] = samples[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    }
    auto magnitude = [&](double f) { return windowedMagnitude(windowed.data(), n, rate, f); };
    // Coarse grid of half a bin (the Hann main lobe is four bins wide), then
    // golden-section refinement within the best cell.
    const double step = std::max(rate / n / 2.0, 1e-3);
    double best = fmin, bestMag = -1.0;
    for (double f = fmin; f <= fmax; f += step) {
        const double m = magnitude(f);
        if (m > bestMag) { bestMag = m; best = f; }
    }
    double a = std::max(fmin, best - step), b = std::min(fmax, best + step);
    // g ≈ 0.618. Each iteration keeps one inner point and shrinks the interval by g, so it needs
    // only one new magnitude.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double mc = magnitude(c), md = magnitude(d);
    for (int it = 0; it < 60 && b - a > 1e-6; ++it) {
        if (mc > md) {
            b = d; d = c; md = mc;
            c = b - g * (b - a); mc = magnitude(c);
        } else {
            a = c; c = d; mc = md;
            d = a + g * (b - a); md = magnitude(d);
        }
    }
    return (a + b) / 2.0;
}

double toneAmplitude(const float *samples, int n, double frequency, double rate)
{
    if (n <= 0) return 0.0;
    std::vector<double> windowed(static_cast<size_t>(n));
    double gain = 0.0;
    for (int i = 0; i < n; ++i) {
        // Samples the window at mid-sample positions. Dividing the Goertzel magnitude of a sine of
        // amplitude A by the window sum gives A/2, hence the factor 2.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n);
        windowed[size_t(i)] = samples[i] * w;
        gain += w;
    }
    return 2.0 * windowedMagnitude(windowed.data(), n, rate, frequency) / gain;
}

double sineSnrDb(const float *samples, int n, double frequency, double rate)
{
    if (n <= 0) return 0.0;
    // Least squares on [sin, cos, 1].
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, ys = 0, yc = 0, y1 = 0;
    const double w = 2.0 * M_PI * frequency / rate;
    for (int i = 0; i < n; ++i) {
        const double s = std::sin(w * i), c = std::cos(w * i), y = samples[i];
        ss += s * s; sc += s * c; s1 += s; cc += c * c; c1 += c;
        ys += y * s; yc += y * c; y1 += y;
    }
    // Solve the 3x3 normal equations by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, double(n)}};
    const double r[3] = {ys, yc, y1};
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
             - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
             + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = (j == k) ? r[i] : m[i][j];
        coef[k] = det3(t) / d;
    }
    double signal = 0, noise = 0;
    for (int i = 0; i < n; ++i) {
        const double fit = coef[0] * std::sin(w * i) + coef[1] * std::cos(w * i) + coef[2];
        signal += fit * fit;
        noise += (samples[i] - fit) * (samples[i] - fit);
    }
    // A perfect fit returns a cap of 400 dB instead of dividing by zero.
    if (noise <= 0.0) return 400.0;
    return 10.0 * std::log10(signal / noise);
}

double largestStep(const float *samples, int n)
{
    double m = 0.0;
    // Gives 0 for fewer than two samples.
    for (int i = 1; i < n; ++i) m = std::max(m, double(std::fabs(samples[i] - samples[i - 1])));
    return m;
}

double rms(const float *samples, int n)
{
    if (n <= 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / n);
}

} // namespace TestSupport
