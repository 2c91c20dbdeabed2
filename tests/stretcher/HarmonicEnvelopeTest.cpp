// The envelope the formant shift moves is drawn through the harmonics'
// peaks: on a spectrum taken as the stretcher takes it (a Hann window the
// length of the transform), harmonics however widely spaced give an
// envelope at their own level, not at the average of peaks and valleys;
// noise between them is passed over; a spectrum scaled in frequency gives
// the same envelope scaled.

#include "stretcher/HarmonicEnvelope.h"
#include "dsp/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace Vortel;

namespace {

const int fftSize = 2048;
const int bins = fftSize / 2 + 1;
const double nepersPerDb = std::log(10.0) / 20.0;

struct Partial {
    double bin;       // frequency, in bins
    double amplitude;
};

// ln(magnitude + 0.000001) of the Hann-windowed sum of the partials and of
// noise of the given amplitude (uniform, the same for the same seed), as the
// formant shift takes it.
std::vector<double> logSpectrum(const std::vector<Partial> &partials, double noise = 0.0)
{
    std::vector<double> frame(fftSize, 0.0);
    unsigned seed = 12345;
    for (int i = 0; i < fftSize; ++i) {
        double v = 0.0;
        for (size_t k = 0; k < partials.size(); ++k) {
            v += partials[k].amplitude * std::sin(2.0 * M_PI * partials[k].bin * i / fftSize + 0.7 * double(k * k));
        }
        seed = seed * 1664525u + 1013904223u;
        v += noise * (double(seed >> 8) / 16777216.0 - 0.5);
        frame[size_t(i)] = v * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / fftSize));
    }
    FFT fft(fftSize);
    std::vector<double> magnitude(bins);
    fft.forwardMagnitude(frame.data(), magnitude.data());
    for (double &m : magnitude) m = std::log(m + 0.000001);
    return magnitude;
}

std::vector<double> envelopeOf(std::vector<double> logMagnitude)
{
    std::vector<double> scratch(2 * (bins - 1));
    joinHarmonicPeaks(logMagnitude.data(), bins, scratch.data());
    return logMagnitude;
}

// ln of a partial's peak in the unnormalised spectrum: a Hann window the
// length of the transform passes a quarter of it times the amplitude.
double peakNepers(double amplitude) { return std::log(amplitude * fftSize / 4.0); }

// Harmonics of the given spacing (in bins) up to the given bin, each at the
// amplitude the envelope gives at its frequency.
std::vector<Partial> harmonics(double spacing, double top, const std::function<double(double)> &envelope)
{
    std::vector<Partial> partials;
    for (double f = spacing; f <= top; f += spacing) partials.push_back({ f, envelope(f) });
    return partials;
}

// The largest difference, in dB, between the envelope and a reference over
// bins from .. to.
double worstDb(const std::vector<double> &envelope, int from, int to, const std::function<double(int)> &want)
{
    double worst = 0.0;
    for (int i = from; i <= to; ++i) {
        worst = std::max(worst, std::fabs(envelope[size_t(i)] - want(i)) / nepersPerDb);
    }
    return worst;
}

struct SpacingCase { double spacing; };
class HarmonicEnvelope : public ::testing::TestWithParam<SpacingCase> {};

// From the fundamental to the last harmonic the envelope of a flat harmonic
// tone stays at the harmonics' level, between them too (the average of
// peaks and valleys lies tens of dB below, and ripples at the spacing); below
// the fundamental it holds the fundamental's level. A partial between two
// bins is placed by a parabola in log, whose top lies up to 0.33 dB above
// the Hann window's.
TEST_P(HarmonicEnvelope, FlatHarmonicsGiveAFlatEnvelopeAtTheirLevel)
{
    const double spacing = GetParam().spacing;
    const auto partials = harmonics(spacing, 900.0, [](double) { return 0.01; });
    const auto envelope = envelopeOf(logSpectrum(partials));
    const double level = peakNepers(0.01);
    const int last = int(partials.back().bin);
    EXPECT_LT(worstDb(envelope, 0, last, [&](int) { return level; }), 0.4);
    for (int i = last; i < bins; ++i) EXPECT_TRUE(std::isfinite(envelope[size_t(i)]));
}

// A formant over a floor 30 dB down: at every harmonic the envelope is the
// harmonic's own level, and between two harmonics it lies between theirs.
TEST_P(HarmonicEnvelope, PassesThroughEveryHarmonicOfAFormant)
{
    const double spacing = GetParam().spacing;
    auto formant = [](double f) {
        const double x = (f - 300.0) / 120.0;
        return 0.0005 + 0.016 * std::exp(-x * x);
    };
    const auto partials = harmonics(spacing, 900.0, formant);
    const auto envelope = envelopeOf(logSpectrum(partials));
    for (size_t k = 0; k < partials.size(); ++k) {
        const double at = partials[k].bin;
        const double want = peakNepers(partials[k].amplitude);
        EXPECT_NEAR(envelope[size_t(std::lrint(at))], want, 0.5 * nepersPerDb) << "harmonic at bin " << at;
        if (k + 1 == partials.size()) break;
        const double next = peakNepers(partials[k + 1].amplitude);
        const int middle = int(std::lrint(at + spacing / 2));
        EXPECT_LE(envelope[size_t(middle)], std::max(want, next) + 0.5 * nepersPerDb);
        EXPECT_GE(envelope[size_t(middle)], std::min(want, next) - 0.5 * nepersPerDb);
    }
}

// Noise 50 dB below widely spaced harmonics (uniform of width 0.002: 0.016
// per bin against 5.12 at a harmonic's peak) fills the gaps between them
// with peaks of its own; the envelope passes over them.
TEST_P(HarmonicEnvelope, PassesOverNoiseBetweenTheHarmonics)
{
    const double spacing = GetParam().spacing;
    const auto partials = harmonics(spacing, 900.0, [](double) { return 0.01; });
    const auto envelope = envelopeOf(logSpectrum(partials, 0.002));
    const double level = peakNepers(0.01);
    EXPECT_LT(worstDb(envelope, 0, int(partials.back().bin), [&](int) { return level; }), 0.4);
}

// Resampled before the stretch, a frame holds the spectrum scaled in
// frequency: the same harmonics twice as far apart give the same envelope,
// twice as wide.
TEST_P(HarmonicEnvelope, ASpectrumTwiceAsWideGivesTheEnvelopeTwiceAsWide)
{
    const double spacing = GetParam().spacing;
    auto slope = [](double f) { return 0.02 * std::exp(-f / 150.0); };
    const std::vector<Partial> partials = harmonics(spacing, 450.0, slope);
    const auto narrow = envelopeOf(logSpectrum(partials));
    std::vector<Partial> wide = partials;
    for (Partial &p : wide) p.bin *= 2.0;
    const auto widened = envelopeOf(logSpectrum(wide));
    std::vector<double> halved(bins);
    for (int i = 0; 2 * i < bins; ++i) halved[size_t(i)] = widened[size_t(2 * i)];
    EXPECT_LT(worstDb(halved, 0, int(partials.back().bin), [&](int i) { return narrow[size_t(i)]; }), 0.4);
}

// From 100 Hz to 1.5 kHz at 44.1 kHz, in bins of a 2048-point transform:
// at the widest, 70 bins lie between two harmonics.
INSTANTIATE_TEST_SUITE_P(Spacings, HarmonicEnvelope, ::testing::Values(
    SpacingCase{ 4.64 }, SpacingCase{ 10.2 }, SpacingCase{ 27.9 }, SpacingCase{ 69.7 }));

// Two equal bins at the top of a peak (a partial right between them, or a
// spectrum of exact values) are one peak whose parabola has its top between
// them; a line drawn from one to the other had no length and gave NaN.
TEST(HarmonicEnvelopePlateaus, EqualNeighboursAndSilenceGiveAFiniteEnvelope)
{
    std::vector<double> plateau(bins, std::log(0.000001));
    for (int i = 100; i < bins; i += 100) {
        plateau[size_t(i)] = plateau[size_t(i + 1)] = 2.0;
        plateau[size_t(i - 1)] = plateau[size_t(i + 2)] = 1.0;
    }
    const auto envelope = envelopeOf(plateau);
    for (int i = 0; i < bins; ++i) ASSERT_TRUE(std::isfinite(envelope[size_t(i)])) << "bin " << i;
    // The parabola through 1, 2, 2 has its top half a bin on, at 2.125.
    EXPECT_DOUBLE_EQ(envelope[150], 2.125);

    const auto silent = envelopeOf(std::vector<double>(bins, std::log(0.000001)));
    for (int i = 0; i < bins; ++i) ASSERT_DOUBLE_EQ(silent[size_t(i)], std::log(0.000001)) << "bin " << i;
}

} // namespace
