// Steady material keeps its level through a pitch shift, live and offline,
// with and without formant preserving and the higher-quality pitch: the
// resampler may run before or after the stretch, and the formant shift has
// to follow where it runs. With formants, a harmonic tone whose envelope is
// flat keeps every partial of the plain shift, however widely its harmonics
// are spaced, and a square wave comes out live as it is saved.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace Vortel;

namespace {

const double rate = 44100.0;
const double squareF0 = 220.0;
const double squareTop = 4000.0;
typedef MalleoStretcher M;

// A square wave of peak 0.36 at 220 Hz from its odd harmonics up to 4 kHz,
// or (flat) every harmonic of f0 up to 21.8 kHz at 0.01: a spectral envelope
// flat over the whole band, which formant preserving has nothing to move in.
// Each harmonic is turned by a rotation, in double.
std::vector<float> steadyTone(int n, bool flat, double f0)
{
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    const double top = flat ? 21800.0 : squareTop;
    for (int h = 1; f0 * h <= top; ++h) {
        double a;
        if (flat) {
            a = 0.01;
        } else {
            if (h % 2 == 0) continue;
            a = 0.36 * 4.0 / (M_PI * h);
        }
        const double w = 2.0 * M_PI * f0 * h / rate, phase = 0.3 * h * h;
        const double stepC = std::cos(w), stepS = std::sin(w);
        double c = std::cos(phase), s = std::sin(phase);
        for (int i = 0; i < n; ++i) {
            sum[size_t(i)] += a * s;
            const double nc = c * stepC - s * stepS;
            s = s * stepC + c * stepS;
            c = nc;
        }
    }
    return std::vector<float>(sum.begin(), sum.end());
}

struct PitchLevelCase {
    bool live;
    bool flat;
    bool formants;
    bool higherQuality;
    double pitch;
    double f0;
};

void PrintTo(const PitchLevelCase &c, std::ostream *os)
{
    *os << (c.live ? "live" : "saved") << (c.flat ? " flat" : " square") << " at " << c.f0 << " Hz"
        << (c.formants ? ", formants" : "") << (c.higherQuality ? ", higher quality" : "")
        << ", pitch " << c.pitch;
}

// The last half second of a steady stretch (offline, before the last 0.2 s,
// where the input's end is heard), with the input's level in dB.
struct Steady {
    std::vector<float> in;
    std::vector<float> out;
    double levelDb = 0.0;
};

const int steadyFrames = int(0.5 * rate);

Steady stretchSteady(const std::vector<float> &in, bool live, bool higherQuality, bool formants,
                     double pitch)
{
    M::Options options = 0;
    if (formants) options |= M::OptionFormantPreserving;
    if (higherQuality) options |= M::OptionPitchHigherQuality;
    std::vector<float> out;
    if (live) {
        TestSupport::RealtimeSettings settings;
        settings.pitch = pitch;
        settings.options = options;
        settings.blockFrames = 1024;
        out = TestSupport::stretchRealtime({in}, settings).output[0];
    } else {
        TestSupport::OfflineSettings settings;
        settings.pitch = pitch;
        settings.options = options;
        out = TestSupport::stretchOffline({in}, settings).output[0];
    }
    Steady steady;
    const int length = steadyFrames;
    const int end = live ? int(out.size()) : int(out.size()) - int(0.2 * rate);
    EXPECT_GT(end, 2 * length);
    if (end <= 2 * length) return steady;
    steady.out.assign(out.begin() + (end - length), out.begin() + end);
    const double want = TestSupport::rms(in.data() + in.size() / 2, length);
    steady.levelDb = 20.0 * std::log10(TestSupport::rms(steady.out.data(), length) / want);
    return steady;
}

Steady stretchSteady(const PitchLevelCase &c, bool formants)
{
    const std::vector<float> in = steadyTone(int(2.0 * rate), c.flat, c.f0);
    Steady steady = stretchSteady(in, c.live, c.higherQuality, formants, c.pitch);
    steady.in = in;
    return steady;
}

double partialDb(const std::vector<float> &out, double frequency, double amplitude)
{
    return 20.0 * std::log10(TestSupport::toneAmplitude(out.data(), int(out.size()), frequency, rate) / amplitude);
}

class PitchLevel : public ::testing::TestWithParam<PitchLevelCase> {};

// Without formants, the level of the input; with them, on a tone whose
// envelope is flat, the level of the same shift without them, and every
// partial the plain shift keeps (within 3 dB of the input's; near the top
// of the band the resamplers take some) at the plain shift's level.
TEST_P(PitchLevel, SteadyMaterialKeepsItsLevel)
{
    const PitchLevelCase c = GetParam();
    const Steady steady = stretchSteady(c, c.formants);
    if (!c.formants) {
        EXPECT_NEAR(steady.levelDb, 0.0, 1.0);
        return;
    }
    const Steady plain = stretchSteady(c, false);
    EXPECT_NEAR(steady.levelDb, plain.levelDb, 1.0);
    if (steady.out.empty() || plain.out.empty()) return;
    int kept = 0;
    for (int h = 1; c.f0 * h <= 21800.0 && c.f0 * h * c.pitch < 21000.0; ++h) {
        const double f = c.f0 * h * c.pitch;
        const double plainDb = partialDb(plain.out, f, 0.01);
        if (plainDb < -3.0) continue;
        ++kept;
        EXPECT_NEAR(partialDb(steady.out, f, 0.01), plainDb, 1.5) << "partial " << h << " at " << f << " Hz";
    }
    EXPECT_GT(kept, 0);
}

// Formants moved back change a square wave's level, as its harmonics'
// envelope falls with frequency; and shifted up, the flat tone loses what
// the resampler cannot keep below the top of the band. With formants, the
// flat tone's fundamental from 100 Hz (harmonics 4.6 bins apart in the
// stretcher's frame) to 1.5 kHz (70 bins apart, where an envelope through
// the average of peaks and valleys was 11 dB off).
std::vector<PitchLevelCase> pitchLevelCases()
{
    std::vector<PitchLevelCase> cases;
    for (bool live : {false, true}) {
        for (bool hq : {false, true}) {
            for (double pitch : {0.25, 0.42, 0.5, 0.75, 1.5, 2.0}) {
                cases.push_back({live, false, false, hq, pitch, squareF0});
                if (pitch < 1.0) cases.push_back({live, true, false, hq, pitch, 220.0});
                for (double f0 : {100.0, 220.0, 600.0, 1500.0}) {
                    cases.push_back({live, true, true, hq, pitch, f0});
                }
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
               "Pitch" + std::to_string(int(std::lrint(c.pitch * 100))) +
               (c.formants ? "F" + std::to_string(int(c.f0)) : "");
    });

// ---------------------------------------------------------------------------
// What the user hears live is what gets saved: a square wave with formants
// preserved comes out at the level it is saved at, and so does each of its
// harmonics. Live, with the higher-quality pitch shifting down or the
// standard one shifting up, the resampler runs before the stretch, so the
// frame holds the harmonics closer together or further apart than a saved
// one does (at pitch 2 the live level was 9.1 dB down where the save was
// 3.1). Held: the harmonics that land below the highest one, where the
// envelope falls to nothing.

struct LiveAndSavedCase {
    bool higherQuality;
    double pitch;
};

void PrintTo(const LiveAndSavedCase &c, std::ostream *os)
{
    *os << "pitch " << c.pitch << (c.higherQuality ? ", higher quality" : "");
}

class FormantsLiveAndSaved : public ::testing::TestWithParam<LiveAndSavedCase> {};

TEST_P(FormantsLiveAndSaved, SquareWaveComesOutAtTheLevelItIsSaved)
{
    const LiveAndSavedCase c = GetParam();
    const std::vector<float> in = steadyTone(int(2.0 * rate), false, squareF0);
    const Steady live = stretchSteady(in, true, c.higherQuality, true, c.pitch);
    const Steady saved = stretchSteady(in, false, c.higherQuality, true, c.pitch);
    EXPECT_NEAR(live.levelDb, saved.levelDb, 1.0);
    if (live.out.empty() || saved.out.empty()) return;
    const double highest = squareF0 * (2 * int((squareTop / squareF0 - 1) / 2) + 1);
    for (int h = 1; squareF0 * h < highest && squareF0 * h * c.pitch < highest; h += 2) {
        const double f = squareF0 * h * c.pitch;
        EXPECT_NEAR(partialDb(live.out, f, 1.0), partialDb(saved.out, f, 1.0), 1.0)
            << "harmonic " << h << " at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, FormantsLiveAndSaved, ::testing::Values(
    LiveAndSavedCase{false, 0.25}, LiveAndSavedCase{false, 0.5}, LiveAndSavedCase{false, 0.75},
    LiveAndSavedCase{false, 1.5}, LiveAndSavedCase{false, 2.0},
    LiveAndSavedCase{true, 0.25}, LiveAndSavedCase{true, 0.5}, LiveAndSavedCase{true, 0.75},
    LiveAndSavedCase{true, 1.5}, LiveAndSavedCase{true, 2.0}));

} // namespace
