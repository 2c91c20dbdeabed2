// Formant preservation: a pitch-shifted harmonic tone keeps the spectral
// envelope of the input, offline and in real time; without the option the
// envelope moves with the pitch.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace Vortel;

namespace {

const double rate = 44100.0;

// Two broad formants, at 700 and 2000 Hz, over a floor 40 dB down.
double envelope(double f)
{
    const double a = (f - 700.0) / 500.0, b = (f - 2000.0) / 700.0;
    return 0.01 + std::exp(-a * a) + 0.6 * std::exp(-b * b);
}

std::vector<float> formantTone(int n, double f0)
{
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    for (int h = 1; f0 * h < 10000.0; ++h) {
        const double w = 2.0 * M_PI * f0 * h / rate, a = 0.05 * envelope(f0 * h);
        for (int i = 0; i < n; ++i) sum[size_t(i)] += a * std::sin(w * i + 0.7 * h);
    }
    return TestSupport::withNoiseFloor(std::vector<float>(sum.begin(), sum.end()));
}

// RMS in dB, over the output's harmonics up to 4 kHz, of their level against
// the given envelope (the mean difference, a gain, taken out).
double envelopeError(const float *out, int n, double f0, double pitch, double (*target)(double, double))
{
    std::vector<double> errors;
    for (int h = 1; f0 * pitch * h <= 4000.0; ++h) {
        const double f = f0 * pitch * h;
        const double level = TestSupport::toneAmplitude(out, n, f, rate);
        errors.push_back(20.0 * std::log10(level / (0.05 * target(f, pitch))));
    }
    double mean = 0.0;
    for (double e : errors) mean += e / double(errors.size());
    double sum = 0.0;
    for (double e : errors) sum += (e - mean) * (e - mean);
    return std::sqrt(sum / double(errors.size()));
}

double inputEnvelope(double f, double) { return envelope(f); }
double shiftedEnvelope(double f, double pitch) { return envelope(f / pitch); }

struct FormantCase {
    int semitones;
    bool realtime;
    // The envelope is smoothed over about 700 Hz: the largest shifts
    // misjudge the lowest harmonics most (7 semitones down measures 3.6 dB
    // at 150 Hz, 3.9 at 400; drawn through the average of peaks and valleys,
    // an octave up measured 3.4 dB at 150 Hz, and at 400 Hz every case over
    // 3.9 dB, 7 semitones up live 12.7).
    double limitDb;
    double f0 = 150.0;
};

void PrintTo(const FormantCase &c, std::ostream *os)
{
    *os << c.semitones << " semitones" << (c.realtime ? " real time" : " offline") << " at " << c.f0 << " Hz";
}

class Formants : public ::testing::TestWithParam<FormantCase> {};

TEST_P(Formants, EnvelopeStaysWhereItWasWithTheOptionAndMovesWithoutIt)
{
    const FormantCase c = GetParam();
    const double pitch = std::pow(2.0, c.semitones / 12.0);
    const int frames = 32768;
    const std::vector<std::vector<float>> in{ formantTone(frames, c.f0) };
    const int measured = 8192;

    for (bool preserve : {true, false}) {
        SCOPED_TRACE(preserve ? "preserving" : "not preserving");
        const MalleoStretcher::Options options = preserve ? MalleoStretcher::Options(MalleoStretcher::OptionFormantPreserving) : 0u;
        std::vector<float> out;
        if (c.realtime) {
            TestSupport::RealtimeSettings settings;
            settings.pitch = pitch;
            settings.options = options;
            out = TestSupport::stretchRealtime(in, settings).output[0];
        } else {
            TestSupport::OfflineSettings settings;
            settings.pitch = pitch;
            settings.options = options;
            out = TestSupport::stretchOffline(in, settings).output[0];
        }
        ASSERT_GT(out.size(), size_t(3 * measured));
        const float *middle = out.data() + out.size() / 2 - measured / 2;
        if (preserve) {
            const double error = envelopeError(middle, measured, c.f0, pitch, inputEnvelope);
            EXPECT_LT(error, c.limitDb);
        } else {
            EXPECT_LT(envelopeError(middle, measured, c.f0, pitch, shiftedEnvelope), 1.0);
            EXPECT_GT(envelopeError(middle, measured, c.f0, pitch, inputEnvelope), 5.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, Formants, ::testing::Values(
    FormantCase{-7, false, 4.5}, FormantCase{-5, false, 4.5}, FormantCase{5, false, 4.5},
    FormantCase{7, false, 4.5}, FormantCase{12, false, 4.75},
    FormantCase{-5, true, 4.5}, FormantCase{7, true, 4.5},
    // Harmonics 400 Hz apart, with valleys down to the floor between them,
    // whose average with the peaks the envelope used to follow.
    FormantCase{-7, false, 4.5, 400.0}, FormantCase{7, false, 4.5, 400.0},
    FormantCase{12, false, 4.5, 400.0}, FormantCase{-5, true, 4.5, 400.0},
    FormantCase{7, true, 4.5, 400.0}));

} // namespace

// ---------------------------------------------------------------------------
// Level: a harmonic tone with a flat envelope (every harmonic at the same
// level, up to the top of the band) comes out at the level of the same shift
// without formants, in every combination of formants, the higher-quality
// pitch, pitch up and down, saved and live; and without formants at the
// level it went in. (Live with the higher-quality option a downward shift
// resamples first: the envelope of the empty band above the resampler's pass
// band was lifted to that of the band below, up to 16 dB louder.)

namespace {

struct LevelCase {
    double pitch;
    bool live;
    bool higherQuality;
};

void PrintTo(const LevelCase &c, std::ostream *os)
{
    *os << (c.live ? "live" : "saved") << (c.higherQuality ? " higher quality" : "")
        << " pitch " << c.pitch;
}

class FormantLevel : public ::testing::TestWithParam<LevelCase> {};

double levelDb(const std::vector<float> &in, const LevelCase &c, bool formants)
{
    MalleoStretcher::Options options = 0;
    if (formants) options |= MalleoStretcher::OptionFormantPreserving;
    if (c.higherQuality) options |= MalleoStretcher::OptionPitchHigherQuality;
    std::vector<float> out;
    if (c.live) {
        TestSupport::RealtimeSettings settings;
        settings.pitch = c.pitch;
        settings.options = options;
        out = TestSupport::stretchRealtime({ in }, settings).output[0];
    } else {
        TestSupport::OfflineSettings settings;
        settings.pitch = c.pitch;
        settings.options = options;
        out = TestSupport::stretchOffline({ in }, settings).output[0];
    }
    const int from = int(rate), length = int(rate);
    if (int(out.size()) < from + length) {
        ADD_FAILURE() << "output of " << out.size() << " frames";
        return 0.0;
    }
    return 20.0 * std::log10(TestSupport::rms(out.data() + from, length) /
                             TestSupport::rms(in.data() + from, length));
}

TEST_P(FormantLevel, FlatEnvelopeKeepsTheLevelOfThePlainShift)
{
    const LevelCase c = GetParam();
    const int n = int(3 * rate);
    std::vector<float> in(size_t(n), 0.f);
    // Up to the top of the band (shifted up, the harmonics that pass it are
    // lost with or without formants, so only the plain shift's level is the
    // measure then).
    for (int h = 1; 220.0 * h < 21000.0; ++h) {
        const double w = 2.0 * M_PI * 220.0 * h / rate;
        for (int i = 0; i < n; ++i) in[size_t(i)] += float(0.03 * std::sin(w * i + 0.7 * h * h));
    }
    const double plain = levelDb(in, c, false);
    const double formants = levelDb(in, c, true);
    if (c.pitch < 1.0) {
        EXPECT_NEAR(plain, 0.0, 1.0);
    }
    EXPECT_NEAR(formants, plain, 1.0);
}

std::vector<LevelCase> levelCases()
{
    std::vector<LevelCase> cases;
    for (double pitch : { 0.42, 0.7, 1.5, 2.0 }) {
        cases.push_back({ pitch, false, false });
        cases.push_back({ pitch, true, false });
        cases.push_back({ pitch, true, true });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shifts, FormantLevel, ::testing::ValuesIn(levelCases()));

} // namespace
