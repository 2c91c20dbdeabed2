// Held notes through the offline stretcher: every partial of a steady tone
// keeps its level at every ratio, slowed-down tones keep their level, and
// clicks stay single.

#include "stretcher/MalleoStretcher.h"
#include "support/AnalysisCerrCapture.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::stretchOffline;

namespace {

const double rate = 44100.0;
const double amplitude = 0.2;

double db(double ratio) { return 20.0 * std::log10(ratio); }

// The largest deviation in dB of any harmonic's level from its level in the
// input, over every block (50 ms unless given, one after the other unless a
// step is given) of out[from, to).
double worstHarmonicDeviation(const std::vector<float> &out, size_t from, size_t to, double f0,
                              int count, double blockSeconds = 0.05, double stepSeconds = 0.0)
{
    const int block = int(rate * blockSeconds);
    const size_t step = stepSeconds > 0.0 ? size_t(rate * stepSeconds) : size_t(block);
    double worst = 0.0;
    for (size_t at = from; at + size_t(block) <= to; at += step) {
        for (int h = 1; h <= count; ++h) {
            const double level = TestSupport::toneAmplitude(out.data() + at, block, f0 * h, rate);
            worst = std::max(worst, std::fabs(db(level / (amplitude / h))));
        }
    }
    return worst;
}

struct HarmonicCase {
    double f0;
    int count;
    double ratio;
    MalleoStretcher::Options options;
    std::string name;
};

void PrintTo(const HarmonicCase &c, std::ostream *os) { *os << c.name; }

class HeldHarmonics : public ::testing::TestWithParam<HarmonicCase> {};

// The offline words of crispness 3, 4 and 5 (the save's default) link the
// phases of neighbouring bins.
TEST_P(HeldHarmonics, EveryHarmonicKeepsItsLevelOverEvery50Milliseconds)
{
    const HarmonicCase c = GetParam();
    const int frames = 30000;
    const std::vector<std::vector<float>> in{ TestSupport::withNoiseFloor(
        TestSupport::harmonicTone(frames, c.f0, c.count, rate, amplitude)) };
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.options = c.options;
    const auto result = stretchOffline(in, settings);
    const auto &out = result.output[0];
    ASSERT_EQ(out.size(), size_t(std::lrint(frames * c.ratio)));
    // Away from the start and the end, where the tone begins and stops.
    const size_t margin = 4096;
    const double worst = worstHarmonicDeviation(out, margin, out.size() - margin, c.f0, c.count);
    EXPECT_LT(worst, 1.0);
}

std::vector<HarmonicCase> harmonicCases()
{
    std::vector<HarmonicCase> cases;
    const struct { MalleoStretcher::Options options; const char *name; } words[] = {
        {0, "Standard"},
        {MalleoStretcher::OptionTransientsMidExcluded, "TwoSources"},
        {MalleoStretcher::OptionTransientsIgnored, "Multitimbral"},
    };
    for (const auto &w : words) {
        for (double ratio : {0.5, 0.8, 1.25, 2.0}) {
            for (int tone = 0; tone < 2; ++tone) {
                const double f0 = tone == 0 ? 220.0 : 150.0;
                const int count = tone == 0 ? 12 : 25;
                cases.push_back({f0, count, ratio, w.options,
                                 std::string(w.name) + "_" + std::to_string(int(f0)) + "Hz_x" +
                                     std::to_string(int(ratio * 100))});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SaveWords, HeldHarmonics, ::testing::ValuesIn(harmonicCases()),
                         [](const ::testing::TestParamInfo<HarmonicCase> &info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Slow ratios: the level of a steady tone, from the start of the file and
// from a tone that starts after silence.

struct SlowCase {
    double ratio;
    bool delayed;
    int harmonics; // 1: a sine
};

void PrintTo(const SlowCase &c, std::ostream *os)
{
    *os << "ratio " << c.ratio << (c.delayed ? " delayed" : "") << " harmonics " << c.harmonics;
}

class SlowRatio : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowRatio, SteadyToneKeepsItsLevel)
{
    const SlowCase c = GetParam();
    // Above a ratio of 5 the window grows to 8192: the tone must outlast
    // a window at each end of the part measured.
    const int window = c.ratio > 5.0 ? 8192 : 2048;
    const int toneFrames = std::max(11025, 3 * window);
    const int silence = c.delayed ? int(rate * 1.5) : 0;
    const double f0 = c.harmonics == 1 ? 440.0 : 220.0;
    std::vector<float> signal(size_t(silence), 0.f);
    const auto tone = TestSupport::harmonicTone(toneFrames, f0, c.harmonics, rate, amplitude);
    signal.insert(signal.end(), tone.begin(), tone.end());
    const std::vector<std::vector<float>> in{ TestSupport::withNoiseFloor(signal) };

    OfflineSettings settings;
    settings.ratio = c.ratio;
    const auto result = stretchOffline(in, settings);
    const auto &out = result.output[0];
    ASSERT_EQ(out.size(), size_t(std::lrint(signal.size() * c.ratio)));

    // The stretched tone, a window from either end.
    const size_t start = size_t((silence + window) * c.ratio);
    const int length = int((toneFrames - 2 * window) * c.ratio);
    double worst = 0.0;
    for (int h = 1; h <= c.harmonics; ++h) {
        const double level = TestSupport::toneAmplitude(out.data() + start, length, f0 * h, rate);
        worst = std::max(worst, std::fabs(db(level / (amplitude / h))));
    }
    EXPECT_LT(worst, 0.3);
}

std::vector<SlowCase> slowCases()
{
    std::vector<SlowCase> cases;
    for (double ratio : {2.0, 3.0, 4.0, 5.0, 6.0, 8.0}) {
        for (bool delayed : {false, true}) {
            for (int harmonics : {1, 6}) cases.push_back({ratio, delayed, harmonics});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ratios, SlowRatio, ::testing::ValuesIn(slowCases()));

// A tone that starts after silence in the middle of the file, with unlinked
// phases (the live words and the softer saved ones), at ratios below 1:
// every partial at its level, saved and played.
struct UnlinkedCase {
    double ratio;
    bool live;
    int harmonics;
};

void PrintTo(const UnlinkedCase &c, std::ostream *os)
{
    *os << (c.live ? "live" : "saved") << " ratio " << c.ratio << " harmonics " << c.harmonics;
}

class UnlinkedToneAfterSilence : public ::testing::TestWithParam<UnlinkedCase> {};

TEST_P(UnlinkedToneAfterSilence, KeepsItsLevel)
{
    const UnlinkedCase c = GetParam();
    const int silence = int(rate * 1.13), toneFrames = int(rate * 2);
    const double f0 = c.harmonics == 1 ? 440.0 : 220.0;
    std::vector<float> signal(size_t(silence), 0.f);
    const auto tone = TestSupport::harmonicTone(toneFrames, f0, c.harmonics, rate, amplitude);
    signal.insert(signal.end(), tone.begin(), tone.end());
    signal = TestSupport::withNoiseFloor(signal);

    std::vector<float> out;
    int latency = 0;
    if (c.live) {
        TestSupport::RealtimeSettings settings;
        settings.ratio = c.ratio;
        settings.options = MalleoStretcher::OptionPhaseUnlinked;
        const auto result = TestSupport::stretchRealtime({ signal }, settings);
        out = result.output[0];
        latency = result.latency;
    } else {
        OfflineSettings settings;
        settings.ratio = c.ratio;
        settings.options = MalleoStretcher::OptionPhaseUnlinked;
        out = stretchOffline({ signal }, settings).output[0];
    }
    // From a window after the tone's start, for a second of input.
    const size_t start = size_t(latency) + size_t((silence + 4096) * c.ratio);
    const int length = int(rate * c.ratio);
    ASSERT_LE(start + size_t(length), out.size());
    for (int h = 1; h <= c.harmonics; ++h) {
        const double level = TestSupport::toneAmplitude(out.data() + start, length, f0 * h, rate);
        EXPECT_NEAR(db(level / (amplitude / h)), 0.0, 0.3) << "harmonic " << h;
    }
}

std::vector<UnlinkedCase> unlinkedCases()
{
    std::vector<UnlinkedCase> cases;
    for (bool live : { false, true }) {
        for (double ratio : { 0.5, 0.8 }) {
            for (int harmonics : { 1, 6 }) cases.push_back({ ratio, live, harmonics });
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ratios, UnlinkedToneAfterSilence, ::testing::ValuesIn(unlinkedCases()));

// ---------------------------------------------------------------------------
// Clicks over a quiet floor: each comes out once, with nothing of it left
// in the 5 to 40 ms around it.

class SingleClicks : public ::testing::TestWithParam<double> {};

TEST_P(SingleClicks, EveryClickComesOutOnceWithoutACopy)
{
    const double ratio = GetParam();
    const int period = 11025, first = 4000;
    const int frames = first + 4 * period;
    const std::vector<std::vector<float>> in{ TestSupport::withNoiseFloor(
        TestSupport::clickTrain(frames, period, first, 0.8f)) };
    OfflineSettings settings;
    settings.ratio = ratio;
    const auto result = stretchOffline(in, settings);
    const auto &out = result.output[0];

    const int near = int(rate * 0.005), far = int(rate * 0.040);
    double worst = -200.0;
    for (int p = first; p < frames; p += period) {
        // The click lands at ratio times its input position; the search
        // allows for up to (ratio - 1) windows early.
        const int centre = int(p * ratio);
        const int reach = int(std::max(ratio, 1.0) * 2048);
        int at = centre;
        for (int i = std::max(0, centre - reach); i < std::min(int(out.size()), centre + 2048); ++i) {
            if (std::fabs(out[size_t(i)]) > std::fabs(out[size_t(at)])) at = i;
        }
        double click = 0.0, around = 0.0;
        for (int i = at - near; i <= at + near; ++i) click += double(out[size_t(i)]) * out[size_t(i)];
        for (int i = std::max(0, at - far); i < std::min(int(out.size()), at + far); ++i) {
            if (std::abs(i - at) > near) around += double(out[size_t(i)]) * out[size_t(i)];
        }
        const double relative = 10.0 * std::log10(around / click);
        EXPECT_LT(relative, -30.0) << "click at input " << p;
        worst = std::max(worst, relative);
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, SingleClicks, ::testing::Values(0.8, 1.25, 2.0, 3.0, 4.0));

// ---------------------------------------------------------------------------
// A tone held under clicks, saved and played at the ratios where the frames
// after a click are analysed without its attack: from each click on, every
// harmonic keeps its level within 2 dB over any 20 ms. What is left out must
// be the attack, not the tone under it: those chunks' analyses moving round
// it cost up to 1.6 dB at ratio 4, and chunks analysed without everything
// before the onset cost up to 3.6 dB.

struct UnderClicksCase {
    double ratio;
    bool live;
};

void PrintTo(const UnderClicksCase &c, std::ostream *os)
{
    *os << (c.live ? "live" : "saved") << " at " << c.ratio;
}

class HeldToneUnderClicks : public ::testing::TestWithParam<UnderClicksCase> {};

TEST_P(HeldToneUnderClicks, KeepsEveryHarmonicsLevelAfterEachClick)
{
    const UnderClicksCase c = GetParam();
    const int frames = int(3.0 * rate), period = int(0.5 * rate), first = 11000;
    const double f0 = 220.0;
    const int harmonics = 4;
    std::vector<float> tone = TestSupport::harmonicTone(frames, f0, harmonics, rate, amplitude);
    const std::vector<float> clicks = TestSupport::clickTrain(frames, period, first, 0.8f);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] += clicks[i];
    const std::vector<std::vector<float>> in{ TestSupport::withNoiseFloor(tone) };

    std::vector<float> out;
    size_t origin = 0;
    if (c.live) {
        TestSupport::RealtimeSettings settings;
        settings.ratio = c.ratio;
        const auto result = TestSupport::stretchRealtime(in, settings);
        out = result.output[0];
        origin = size_t(result.latency);
    } else {
        OfflineSettings settings;
        settings.ratio = c.ratio;
        settings.options = MalleoStretcher::OptionUniformStretch;
        out = stretchOffline(in, settings).output[0];
    }
    // The second to the fourth click, each with the 0.3 s of tone after it.
    for (int k = 1; k <= 3; ++k) {
        const size_t from = origin + size_t(std::lrint((first + k * period) * c.ratio));
        const size_t to = from + size_t(0.3 * rate * c.ratio);
        ASSERT_GE(out.size(), to);
        EXPECT_LT(worstHarmonicDeviation(out, from, to, f0, harmonics, 0.02, 0.002), 2.0)
            << "click " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, HeldToneUnderClicks,
                         ::testing::Values(UnderClicksCase{ 2.0, false }, UnderClicksCase{ 3.0, false },
                                           UnderClicksCase{ 4.0, false }, UnderClicksCase{ 2.0, true },
                                           UnderClicksCase{ 3.0, true }, UnderClicksCase{ 4.0, true }));

// ---------------------------------------------------------------------------
// A tone that simply stops at the end of the file, rendered fast: its last
// chunks' windows run into the padding and look like a transient, with less
// than one input increment of output left for them.

class AbruptEnd : public ::testing::TestWithParam<double> {};

TEST_P(AbruptEnd, LastThirtyMillisecondsKeepTheirLevel)
{
    const double ratio = GetParam();
    const int frames = 44100;
    const std::vector<std::vector<float>> in{ TestSupport::withNoiseFloor(
        TestSupport::sine(frames, 440.0, rate, 0.5)) };
    OfflineSettings settings;
    settings.ratio = ratio;
    std::string diagnostics;
    TestSupport::OfflineStretch result;
    {
        TestSupport::CerrCapture capture;
        result = stretchOffline(in, settings);
        diagnostics = capture.text();
    }
    const auto &out = result.output[0];
    ASSERT_EQ(out.size(), size_t(std::lrint(frames * ratio)));
    EXPECT_EQ(diagnostics.find("distributeRegion returned wrong duration"), std::string::npos)
        << diagnostics;
    EXPECT_EQ(diagnostics.find("shiftIncrement == 0"), std::string::npos) << diagnostics;

    // 5 ms blocks over the last 30 ms, against the level of the middle.
    const double steady = TestSupport::rms(out.data() + out.size() / 2, 2048);
    const int block = int(rate * 0.005);
    for (int b = 1; b <= 6; ++b) {
        const size_t at = out.size() - size_t(b * block);
        EXPECT_NEAR(db(TestSupport::rms(out.data() + at, block) / steady), 0.0, 2.0)
            << "block ending " << (b - 1) * 5 << " ms before the end";
    }
}

INSTANTIATE_TEST_SUITE_P(FastRatios, AbruptEnd, ::testing::Values(0.2, 0.5));

} // namespace
