// Steady material keeps its level through a pitch shift, live and offline,
// with and without formant preserving and the higher-quality pitch: the
// resampler may run before or after the stretch, and the formant shift has
// to follow where it runs.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vortel;

namespace {

const double rate = 44100.0;
const double f0 = 220.0;
typedef MalleoStretcher M;

// A square wave of peak 0.36 from its odd harmonics up to 4 kHz, or (flat)
// every harmonic up to 21.8 kHz at one level: a spectral envelope flat over
// the whole band, which formant preserving has nothing to move in.
std::vector<float> steadyTone(int n, bool flat)
{
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    const double top = flat ? 21800.0 : 4000.0;
    for (int h = 1; f0 * h <= top; ++h) {
        double a;
        if (flat) {
            a = 0.01;
        } else {
            if (h % 2 == 0) continue;
            a = 0.36 * 4.0 / (M_PI * h);
        }
        const double w = 2.0 * M_PI * f0 * h / rate;
        for (int i = 0; i < n; ++i) sum[size_t(i)] += a * std::sin(w * i + 0.3 * h * h);
    }
    return std::vector<float>(sum.begin(), sum.end());
}

struct PitchLevelCase {
    bool live;
    bool flat;
    bool formants;
    bool higherQuality;
    double pitch;
};

// The RMS level in dB of the last half second of the stretch against the
// input's.
double levelDb(const PitchLevelCase &c, bool formants)
{
    const int n = int(2.0 * rate);
    const std::vector<float> in = steadyTone(n, c.flat);
    M::Options options = 0;
    if (formants) options |= M::OptionFormantPreserving;
    if (c.higherQuality) options |= M::OptionPitchHigherQuality;
    std::vector<float> out;
    if (c.live) {
        TestSupport::RealtimeSettings settings;
        settings.pitch = c.pitch;
        settings.options = options;
        settings.blockFrames = 1024;
        out = TestSupport::stretchRealtime({in}, settings).output[0];
    } else {
        TestSupport::OfflineSettings settings;
        settings.pitch = c.pitch;
        settings.options = options;
        out = TestSupport::stretchOffline({in}, settings).output[0];
    }
    const int length = int(0.5 * rate);
    const int end = c.live ? int(out.size()) : int(out.size()) - int(0.2 * rate);
    EXPECT_GT(end, 2 * length);
    if (end <= 2 * length) return 0.0;
    const double got = TestSupport::rms(out.data() + end - length, length);
    const double want = TestSupport::rms(in.data() + n / 2, length);
    return 20.0 * std::log10(got / want);
}

class PitchLevel : public ::testing::TestWithParam<PitchLevelCase> {};

// Without formants, the level of the input; with them, on a tone whose
// envelope is flat, the level of the same shift without them.
TEST_P(PitchLevel, SteadyMaterialKeepsItsLevel)
{
    const PitchLevelCase c = GetParam();
    const double db = levelDb(c, c.formants);
    if (c.formants) {
        EXPECT_NEAR(db, levelDb(c, false), 1.0);
    } else {
        EXPECT_NEAR(db, 0.0, 1.0);
    }
}

// Formants moved back change a square wave's level, as its harmonics'
// envelope falls with frequency; and shifted up, the flat tone loses what
// the resampler cannot keep below the top of the band.
std::vector<PitchLevelCase> pitchLevelCases()
{
    std::vector<PitchLevelCase> cases;
    for (bool live : {false, true}) {
        for (bool hq : {false, true}) {
            for (double pitch : {0.25, 0.42, 0.75, 1.5, 2.0}) {
                cases.push_back({live, false, false, hq, pitch});
                if (pitch < 1.0) cases.push_back({live, true, false, hq, pitch});
                cases.push_back({live, true, true, hq, pitch});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, PitchLevel, ::testing::ValuesIn(pitchLevelCases()),
    [](const ::testing::TestParamInfo<PitchLevelCase> &info) {
        const PitchLevelCase &c = info.param;
        return std::string(c.live ? "Live" : "Offline") + (c.flat ? "Flat" : "Square") +
               (c.formants ? "Formants" : "") + (c.higherQuality ? "HigherQuality" : "") +
               "Pitch" + std::to_string(int(std::lrint(c.pitch * 100)));
    });

} // namespace
