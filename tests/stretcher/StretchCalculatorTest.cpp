#include "stretcher/StretchCalculator.h"

#include "support/AnalysisCerrCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <ostream>
#include <stdexcept>

using Vortel::StretchCalculator;
using TestSupport::CerrCapture;

namespace {

const size_t rate = 44100;
const size_t increment = 256;
// ceil(44100 / (20 * 256)): chunks of about 50 ms.
const int amnestyChunks = 9;

long long sumOfMagnitudes(const std::vector<int> &increments)
{
    long long sum = 0;
    for (int i : increments) sum += std::abs(i);
    return sum;
}

std::vector<float> spikes(int n, std::initializer_list<int> at, float height = 1.f)
{
    std::vector<float> df(size_t(n), 0.f);
    for (int i : at) df[size_t(i)] = height;
    return df;
}

std::vector<size_t> hardChunks(const std::vector<StretchCalculator::Peak> &peaks)
{
    std::vector<size_t> out;
    for (const auto &p : peaks) {
        if (p.hard) out.push_back(p.chunk);
    }
    return out;
}

} // namespace

TEST(StretchCalculator, RefusesAZeroIncrementOrRate)
{
    EXPECT_THROW(StretchCalculator(rate, 0, true), std::invalid_argument);
    EXPECT_THROW(StretchCalculator(0, increment, true), std::invalid_argument);
}

TEST(StretchCalculator, MeanSmoothingUsesOnlyExistingNeighbours)
{
    using V = std::vector<float>;
    EXPECT_EQ(StretchCalculator::meanSmoothCurve(V{}), V{});
    EXPECT_EQ(StretchCalculator::meanSmoothCurve(V{3.f}), V{3.f});
    EXPECT_EQ(StretchCalculator::meanSmoothCurve(V{1.f, 2.f}), (V{1.5f, 1.5f}));
    EXPECT_EQ(StretchCalculator::meanSmoothCurve(V{0.f, 3.f, 0.f, 3.f}),
              (V{1.5f, 1.f, 2.f, 1.5f}));
}

TEST(StretchCalculator, EmptyCurvesGiveNoIncrementsAndNoPeaks)
{
    StretchCalculator calc(rate, increment, true);
    EXPECT_TRUE(calc.calculate(1.5, 0, {}, {}).empty());
    EXPECT_TRUE(calc.getLastCalculatedPeaks().empty());
}

class UniformPlan : public ::testing::TestWithParam<double> {};

TEST_P(UniformPlan, SharesTheDurationEvenlyWithoutPeaksOrWarnings)
{
    const double ratio = GetParam();
    const int chunks = 1000;
    StretchCalculator calc(rate, increment, true);
    const std::vector<float> flat(chunks, 0.05f);

    std::vector<int> increments;
    std::string diagnostics;
    {
        CerrCapture capture;
        increments = calc.calculate(ratio, chunks * increment, flat, flat);
        diagnostics = capture.text();
    }
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(calc.getLastCalculatedPeaks().empty());
    ASSERT_EQ(increments.size(), size_t(chunks));

    const long long expected = std::lrint(ratio * chunks * double(increment));
    EXPECT_EQ(std::accumulate(increments.begin(), increments.end(), 0LL), expected);
    for (size_t i = 0; i + 1 < increments.size(); ++i) {
        EXPECT_NEAR(increments[i], ratio * increment, 1.0) << "chunk " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, UniformPlan, ::testing::Values(0.5, 0.8, 1.0, 1.1, 1.5, 2.0, 3.7));

TEST(StretchCalculator, PlanSummaryLinesAtDebugLevelOneGiveWholeSampleCounts)
{
    // Long enough that every count passes a million samples.
    const int chunks = 4000;
    StretchCalculator calc(rate, increment, true);
    calc.setDebugLevel(1);
    const std::vector<float> flat(chunks, 0.05f);
    CerrCapture capture;
    calc.calculate(1.5, chunks * increment, flat, flat);
    EXPECT_EQ(capture.text(),
              "StretchCalculator::calculate(): inputDuration 1024000, ratio 1.5, outputDuration "
              "1536000 (rounded up to 1536000), df size 4000, increment 256\n"
              "total input increment = 1024000 (= 4000 chunks), output = 1536000, ratio = 1.5, "
              "ideal output 1536000\n"
              "(region total = 1536000)\n");
}

TEST(StretchCalculator, RegionStartingAtAHardPeakResetsPhaseThere)
{
    const int chunks = 400;
    StretchCalculator calc(rate, increment, true);
    // The smoothed spike first qualifies one chunk early; the raw curve's
    // jump pushes it onto the spike itself.
    const std::vector<float> df = spikes(chunks, {200});
    const std::vector<int> increments = calc.calculate(2.0, chunks * increment, df, df);

    EXPECT_EQ(hardChunks(calc.getLastCalculatedPeaks()), std::vector<size_t>{200});
    ASSERT_EQ(increments.size(), size_t(chunks));
    for (int i = 0; i < chunks; ++i) {
        if (i == 200) {
            EXPECT_EQ(increments[i], -int(increment)) << "keeps its input length";
        } else {
            EXPECT_GT(increments[i], 0) << "chunk " << i;
        }
    }
    // The peak lands where the plan put it, and the whole plan has the
    // planned duration.
    long long before = 0;
    for (int i = 0; i < 200; ++i) before += increments[i];
    EXPECT_EQ(before, std::lrint(200.0 * 2.0 * chunks * increment / chunks));
    EXPECT_EQ(sumOfMagnitudes(increments), std::lrint(2.0 * chunks * increment));
}

TEST(StretchCalculator, OneChunkRegionAtAHardPeakTakesTheWholeRegion)
{
    const int chunks = 100;
    StretchCalculator calc(rate, increment, true);
    const std::vector<float> df = spikes(chunks, {chunks - 1});
    const std::vector<int> increments = calc.calculate(1.5, chunks * increment, df, df);

    EXPECT_EQ(hardChunks(calc.getLastCalculatedPeaks()), std::vector<size_t>{size_t(chunks - 1)});
    const long long total = std::lrint(1.5 * chunks * increment);
    const long long peakTarget = std::lrint(double(chunks - 1) * total / chunks);
    ASSERT_EQ(increments.size(), size_t(chunks));
    EXPECT_EQ(increments.back(), -(total - peakTarget));
    EXPECT_EQ(sumOfMagnitudes(increments), total);

    // Directly, with more than twice the ideal increment: no adjustment can
    // help a single chunk, which still takes the whole duration.
    CerrCapture capture;
    EXPECT_EQ(calc.distributeRegion({0.3f}, 1234, 1.5f, true), std::vector<int>{1234});
    EXPECT_EQ(capture.text(), "WARNING: No acceptable displacement adjustment found, using defaults:\n"
                              "this region could sound bad\n");
}

// At a fast ratio a hard peak near the end can leave its region less
// output than one input increment: the region is shared out as a plain one
// (no reset, no chunk forced to a whole increment), so that its increments
// still add up and none goes negative.
TEST(StretchCalculator, HardPeakRegionShorterThanAnIncrementIsPlain)
{
    const int chunks = 200;
    StretchCalculator calc(rate, increment, true);
    const std::vector<float> df = spikes(chunks, {chunks - 4});
    CerrCapture capture;
    const std::vector<int> increments = calc.calculate(0.2, chunks * increment, df, df);

    EXPECT_EQ(hardChunks(calc.getLastCalculatedPeaks()), std::vector<size_t>{size_t(chunks - 4)});
    ASSERT_EQ(increments.size(), size_t(chunks));
    long long last = 0;
    for (int i = chunks - 4; i < chunks; ++i) {
        EXPECT_GE(increments[size_t(i)], 0) << "chunk " << i;
        last += increments[size_t(i)];
    }
    const long long total = std::lrint(0.2 * chunks * increment);
    EXPECT_EQ(last, total - std::lrint(double(chunks - 4) * total / chunks));
    EXPECT_LT(last, long(increment));
    EXPECT_EQ(sumOfMagnitudes(increments), total);
    EXPECT_EQ(capture.text().find("ERROR"), std::string::npos) << capture.text();
}

struct HardPeakCase {
    const char *name;
    std::vector<int> spikesAt;
    std::vector<size_t> expectedHard;
};

void PrintTo(const HardPeakCase &c, std::ostream *os) { *os << c.name; }

class HardPeaks : public ::testing::TestWithParam<HardPeakCase> {};

TEST_P(HardPeaks, FoundOncePerAmnesty)
{
    const auto &c = GetParam();
    StretchCalculator calc(rate, increment, true);
    const auto peaks = calc.findPeakList(spikes(300, std::initializer_list<int>{}));
    EXPECT_TRUE(peaks.empty());

    std::vector<float> df(300, 0.f);
    for (int i : c.spikesAt) df[size_t(i)] = 1.f;
    EXPECT_EQ(hardChunks(calc.findPeakList(df)), c.expectedHard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardPeaks,
    ::testing::Values(HardPeakCase{"single", {100}, {100}},
                      HardPeakCase{"withinAmnesty", {100, 100 + amnestyChunks - 2}, {100}},
                      HardPeakCase{"pastAmnesty", {100, 100 + amnestyChunks + 2}, {100, 111}},
                      HardPeakCase{"firstChunkNeverHard", {0}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StretchCalculator, APositionFoundHardAndSoftIsOneHardPeak)
{
    // A broad bump: the hard test fires on its rising edge and the soft
    // test on its top; both land on the same chunk once pushed forward.
    StretchCalculator calc(rate, increment, true);
    std::vector<float> df(300, 0.f);
    df[150] = 0.3f;
    df[151] = 1.0f;
    df[152] = 0.3f;
    const auto peaks = calc.findPeakList(df);
    size_t at151 = 0;
    for (const auto &p : peaks) {
        if (p.chunk == 151) {
            ++at151;
            EXPECT_TRUE(p.hard);
        }
        // Any soft peak sits more than 3 chunks after the hard one.
        if (!p.hard) {
            EXPECT_TRUE(p.chunk < 151 || p.chunk > 154) << p.chunk;
        }
    }
    EXPECT_EQ(at151, 1u);
}

TEST(StretchCalculator, IgnoringTransientsPlansOnlyBetweenSoftPeaks)
{
    const int chunks = 400;
    StretchCalculator calc(rate, increment, false);
    // Bumps that stay strict maxima after smoothing.
    std::vector<float> df(chunks, 0.f);
    for (int at : {100, 250}) {
        df[at - 1] = df[at + 1] = 0.5f;
        df[at] = 1.f;
    }
    const std::vector<int> increments = calc.calculate(1.5, chunks * increment, df, df);
    EXPECT_TRUE(hardChunks(calc.getLastCalculatedPeaks()).empty());
    EXPECT_FALSE(calc.getLastCalculatedPeaks().empty()) << "the spikes are still soft peaks";
    for (int i : increments) EXPECT_GE(i, 0);
    EXPECT_EQ(sumOfMagnitudes(increments), std::lrint(1.5 * chunks * increment));

    for (int i = 0; i < 50; ++i) {
        EXPECT_GT(calc.calculateSingle(1.5, (i % 10 == 0) ? 5.f : 0.f), 0);
    }
}

struct SoftPeakCase {
    const char *name;
    size_t rate, increment;
    size_t length;
    std::vector<size_t> bumps;
};

void PrintTo(const SoftPeakCase &c, std::ostream *os) { *os << c.name; }

class SoftPeaks : public ::testing::TestWithParam<SoftPeakCase> {};

TEST_P(SoftPeaks, SitOnTheBumpsWhateverTheWindowAndCurveLength)
{
    // The percentile window is about a second of chunks, odd or even in
    // length; bumps near the start (within half a window), one on the chunk
    // half a window plus one in, and bumps in curves shorter than the window
    // are all reported on their own chunk.
    const auto &c = GetParam();
    StretchCalculator calc(c.rate, c.increment, false);
    std::vector<float> df(c.length, 0.f);
    for (size_t at : c.bumps) {
        df[at - 1] = df[at + 1] = 0.5f;
        df[at] = 1.f;
    }
    std::vector<size_t> found;
    for (const auto &p : calc.findPeakList(df)) {
        EXPECT_FALSE(p.hard);
        found.push_back(p.chunk);
    }
    EXPECT_EQ(found, c.bumps);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SoftPeaks,
    ::testing::Values(SoftPeakCase{"odd173", 44100, 256, 400, {40, 87, 250}},
                      SoftPeakCase{"even192", 48000, 250, 400, {40, 87, 250}},
                      SoftPeakCase{"odd173ShortCurve", 44100, 256, 60, {20, 40}},
                      SoftPeakCase{"even192ShortCurve", 48000, 250, 60, {20, 40}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StretchCalculator, KeyFramesFixOutputPositionsAndBadOnesAreSkipped)
{
    const int chunks = 400;
    StretchCalculator calc(rate, increment, true);
    // 100 -> 40000 and 300 -> 60000 are honoured; 500 lies beyond the curve.
    calc.setKeyFrameMap({{100 * increment, 40000},
                         {300 * increment, 60000},
                         {500 * increment, 70000}});
    const std::vector<float> df = spikes(chunks, {300});

    std::vector<int> increments;
    std::string diagnostics;
    {
        CerrCapture capture;
        increments = calc.calculate(1.0, chunks * increment, df, df);
        diagnostics = capture.text();
    }
    // Only the skipped entry is noted; the squeezed region may warn after it.
    const std::string note =
        "NOTE: ignoring mapping from chunk 500 to sample 70000\n"
        "(source or target chunk exceeds total count, or end is not later than start)\n";
    EXPECT_EQ(diagnostics.substr(0, note.size()), note);
    EXPECT_EQ(diagnostics.find("NOTE", 1), std::string::npos);
    ASSERT_EQ(increments.size(), size_t(chunks));

    long long position = 0;
    for (int i = 0; i < chunks; ++i) {
        if (i == 100) {
            EXPECT_EQ(position, 40000);
        }
        if (i == 300) {
            EXPECT_EQ(position, 60000);
            EXPECT_LT(increments[i], 0) << "a key frame at a detected peak is hard";
        }
        position += std::abs(increments[i]);
    }
    EXPECT_EQ(position, chunks * (long long)increment);
}

TEST(StretchCalculator, KeyFramesThatDoNotAdvanceAreSkipped)
{
    StretchCalculator calc(rate, increment, true);
    calc.setKeyFrameMap({{100 * increment, 50000}, {200 * increment, 40000}});
    const std::vector<float> df(300, 0.f);
    std::string diagnostics;
    std::vector<int> increments;
    {
        CerrCapture capture;
        increments = calc.calculate(1.0, 300 * increment, df, df);
        diagnostics = capture.text();
    }
    const std::string note =
        "NOTE: ignoring mapping from chunk 100 to sample 50000\n"
        "(source or target chunk exceeds total count, or end is not later than start)\n";
    EXPECT_EQ(diagnostics.substr(0, note.size()), note);
    EXPECT_EQ(diagnostics.find("NOTE", 1), std::string::npos);
    EXPECT_EQ(sumOfMagnitudes(increments), 300 * (long long)increment);

    // An empty map clears the key frames again.
    calc.setKeyFrameMap({});
    CerrCapture capture;
    calc.calculate(1.0, 300 * increment, df, df);
    EXPECT_EQ(capture.text(), "");
}

TEST(StretchCalculator, RegionIncrementsSumToTheDurationOfSteadyAndChangingCurves)
{
    StretchCalculator calc(rate, increment, true);
    struct Case { std::vector<float> df; int duration; float ratio; };
    std::vector<float> ramp(60), noisy(60);
    for (size_t i = 0; i < 60; ++i) {
        ramp[i] = float(i) / 60.f;
        noisy[i] = float((i * 7919) % 13) / 13.f;
    }
    const Case cases[] = {{ramp, 60 * 512, 2.f}, {noisy, 60 * 512, 2.f},
                          {ramp, 60 * 100, 0.4f}, {noisy, 60 * 300, 1.2f},
                          {noisy, 60 * 128, 0.5f}};
    for (const Case &c : cases) {
        CerrCapture capture;
        const auto increments = calc.distributeRegion(c.df, c.duration, c.ratio, false);
        EXPECT_EQ(std::accumulate(increments.begin(), increments.end(), 0), c.duration);
        for (int i : increments) EXPECT_GE(i, 0);
    }
}

TEST(StretchCalculator, SteadyChunksTakeMoreOfTheStretch)
{
    StretchCalculator calc(rate, increment, true);
    std::vector<float> df(60, 0.1f);
    for (size_t i = 20; i < 30; ++i) df[i] = 0.9f;
    const auto increments = calc.distributeRegion(df, 60 * 512, 2.f, false);
    EXPECT_LT(increments[25], increments[10]);
    EXPECT_LT(increments[25], increments[40]);
}

class RealTime : public ::testing::TestWithParam<double> {};

TEST_P(RealTime, TransientKeepsItsLengthThenTheDriftIsWorkedOff)
{
    const double ratio = GetParam();
    const double ideal = ratio * increment;
    const long long lower = std::lrint(0.5 * ideal), upper = std::lrint(2.0 * ideal);
    StretchCalculator calc(rate, increment, true);

    long long produced = 0, chunks = 0;
    auto step = [&](float df) {
        const int inc = calc.calculateSingle(ratio, df);
        produced += std::abs(inc);
        ++chunks;
        return inc;
    };

    for (int i = 0; i < 20; ++i) {
        const int inc = step(0.05f);
        EXPECT_GE(inc, lower);
        EXPECT_LE(inc, upper);
    }
    // The transient keeps its input length, or takes its ideal one where
    // the ratio asks for less.
    const int transient = ratio < 1.0 ? -int(std::lrint(ideal)) : -int(increment);
    EXPECT_EQ(step(1.0f), transient);

    // Rising curve values within the next 50 ms are no transients.
    float df = 1.0f;
    for (int i = 0; i < amnestyChunks; ++i) {
        df *= 2.f;
        const int inc = step(df);
        EXPECT_GE(inc, lower) << "chunk " << i << " after the transient";
        EXPECT_LE(inc, upper) << "chunk " << i << " after the transient";
    }
    df *= 2.f;
    EXPECT_EQ(step(df), transient) << "the amnesty is over";

    for (int i = 0; i < 80; ++i) {
        const int inc = step(0.05f);
        EXPECT_GE(inc, lower);
        EXPECT_LE(inc, upper);
    }
    // About 100 ms later the output is back on the ideal within one chunk.
    EXPECT_NEAR(double(produced), ideal * double(chunks), ideal);
}

INSTANTIATE_TEST_SUITE_P(Ratios, RealTime, ::testing::Values(0.5, 0.9, 1.1, 1.5, 2.0));

// Ideal increments with a fraction that rounding cannot follow: after a
// transient the divergence returns to 0 or near it, and from there each
// chunk's rounding error must still be worked off, or the output runs ahead
// or falls behind for good. (A ratio that single precision holds exactly is
// the case to watch: nothing else then renews the pull.)
struct RoundingCase {
    double ratio;
    size_t increment;
};

class RealTimeRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RealTimeRounding, SteadyOutputStaysOnTheIdealAfterATransient)
{
    const RoundingCase c = GetParam();
    const double ideal = c.ratio * double(c.increment);
    StretchCalculator calc(rate, c.increment, true);
    long long produced = 0;
    long long chunks = 0;
    auto step = [&](float df) {
        produced += std::abs(calc.calculateSingle(c.ratio, df, c.increment));
        ++chunks;
    };
    for (int i = 0; i < 10; ++i) step(0.05f);
    step(1.0f);
    // Ten seconds of steady input; at small ratios the clamp on each chunk
    // makes working the transient off take longer than the usual 100 ms.
    for (int i = 0; i < int(10 * rate / c.increment); ++i) {
        step(0.05f);
        if (i > int(2 * rate / c.increment)) {
            ASSERT_NEAR(double(produced), ideal * double(chunks), ideal) << "chunk " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, RealTimeRounding,
                         ::testing::Values(RoundingCase{0.5, 341}, RoundingCase{1.5, 341},
                                           RoundingCase{0.25, 342}, RoundingCase{2.5, 85},
                                           RoundingCase{0.25, 455}, RoundingCase{0.75, 455},
                                           RoundingCase{0.05, 1361}));

// An onset the caller has not confirmed is no transient, and starts no
// amnesty; it is still the value the next chunk must rise above.
TEST(StretchCalculator, RealTimeUnconfirmedOnsetIsNoTransient)
{
    StretchCalculator calc(rate, increment, true);
    EXPECT_GT(calc.calculateSingle(1.0, 0.9f, 0, false), 0);
    EXPECT_GT(calc.calculateSingle(1.0, 0.95f, 0, true), 0) << "not 1.1 times the previous value";
    EXPECT_EQ(calc.calculateSingle(1.0, 0.1f, 0, true), int(increment));
    EXPECT_EQ(calc.calculateSingle(1.0, 0.9f, 0, true), -int(increment));
}

TEST(StretchCalculator, RealTimeIncrementArgumentOverridesTheDefault)
{
    StretchCalculator calc(rate, increment, true);
    EXPECT_EQ(calc.calculateSingle(2.0, 0.f, 100), 200);
    EXPECT_EQ(calc.calculateSingle(2.0, 0.f, 0), 512);
    EXPECT_EQ(calc.calculateSingle(2.0, 1.f, 100), -100);
}

TEST(StretchCalculator, AChunkRaisedFromANegativeIncrementGivesItsShareBack)
{
    // Squeezed into 691 samples, the steadiest chunk's share would be -1.
    StretchCalculator calc(rate, increment, true);
    const std::vector<float> df{0.25f, 9.3f, 0.74f, 8.f, 0.02f, 7.9f};
    std::vector<int> increments;
    std::string diagnostics;
    {
        CerrCapture capture;
        increments = calc.distributeRegion(df, 691, 1.74f, false);
        diagnostics = capture.text();
    }
    EXPECT_NE(diagnostics.find("*** WARNING: increment -1 <= 0, rounding to zero\n"), std::string::npos);
    EXPECT_EQ(diagnostics.find("calculated output duration"), std::string::npos);
    ASSERT_EQ(increments.size(), df.size());
    EXPECT_EQ(std::accumulate(increments.begin(), increments.end(), 0), 691);
    for (int i : increments) EXPECT_GE(i, 0);
}

TEST(StretchCalculator, NonFiniteCurveValuesCountAsSteady)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int chunks = 300;
    std::vector<float> df(chunks, 0.05f), dirty(df);
    for (int i = 10; i < chunks; i += 37) dirty[size_t(i)] = (i % 2) ? nan : inf;

    StretchCalculator clean(rate, increment, true), calc(rate, increment, true);
    std::vector<float> zeroed(dirty);
    for (float &v : zeroed) {
        if (!std::isfinite(v)) v = 0.f;
    }
    EXPECT_EQ(calc.calculate(1.5, chunks * increment, dirty, dirty),
              clean.calculate(1.5, chunks * increment, zeroed, zeroed));

    for (float v : {nan, inf, -inf}) {
        const int inc = calc.calculateSingle(1.5, v);
        EXPECT_EQ(inc, 384) << v;
    }
}

TEST(StretchCalculator, KeyFramesBehindTheLastAcceptedOneAreSkipped)
{
    // 150 -> 70000 is skipped because the next entry goes back; that entry
    // (200 -> 30000) is then behind 100 -> 50000 and is skipped too.
    StretchCalculator calc(rate, increment, true);
    calc.setKeyFrameMap({{100 * increment, 50000}, {150 * increment, 70000}, {200 * increment, 30000}});
    const int chunks = 400;
    const std::vector<float> df(chunks, 0.f);
    std::vector<int> increments;
    std::string diagnostics;
    {
        CerrCapture capture;
        increments = calc.calculate(1.0, chunks * increment, df, df);
        diagnostics = capture.text();
    }
    EXPECT_NE(diagnostics.find("NOTE: ignoring mapping from chunk 150 to sample 70000\n"), std::string::npos);
    EXPECT_NE(diagnostics.find("NOTE: ignoring mapping from chunk 200 to sample 30000\n"), std::string::npos);
    EXPECT_EQ(diagnostics.find("ERROR"), std::string::npos);
    ASSERT_EQ(increments.size(), size_t(chunks));
    long long before = 0;
    for (int i = 0; i < 100; ++i) before += increments[i];
    EXPECT_EQ(before, 50000);
    for (int i : increments) EXPECT_GE(i, 0);
    EXPECT_EQ(sumOfMagnitudes(increments), chunks * (long long)increment);
}

// Live, after a transient: the chunks keep their input length until the
// onset reaches their windows' centre, then stretch; from the first chunk
// whose frame could no longer put the onset inside itself until the attack
// has left the window, the caller is told to analyse it without the attack,
// at the onset's place in that chunk's window. A window folded into a
// shorter frame holds the onset throughout above a ratio of 2 instead.
struct FollowCase {
    double ratio;
    size_t window, fft, increment;
};

void PrintTo(const FollowCase &c, std::ostream *os)
{
    *os << "ratio " << c.ratio << ", window " << c.window << ", fft " << c.fft << ", increment "
        << c.increment;
}

class RealTimeOnset : public ::testing::TestWithParam<FollowCase> {};

TEST_P(RealTimeOnset, IsHeldToTheCentreThenItsAttackLeftOutOfFramesThatCannotPlaceIt)
{
    const FollowCase c = GetParam();
    StretchCalculator calc(rate, c.increment, true);
    calc.setRealtimeWindow(c.window, c.fft);
    const long long lead = (long long)calc.attackLead(), longest = (long long)calc.longestAttack();
    const bool folded = c.fft < c.window;
    const size_t hold = folded && c.ratio > 2.0 ? c.window / c.increment : c.window / c.increment / 2;
    EXPECT_EQ(StretchCalculator::transientHoldChunks(c.ratio, c.window, c.fft, c.increment), hold);

    for (int i = 0; i < 20; ++i) calc.calculateSingle(c.ratio, 0.05f);
    int onset = 0;
    EXPECT_FALSE(calc.realtimeAttackToTakeOut(onset)) << "no transient yet";
    const int own = calc.calculateSingle(c.ratio, 1.0f);
    ASSERT_EQ(own, -int(c.increment));
    // Seen by the first window that reaches it, near the window's end.
    const long long offset = (long long)c.window / 2 - (long long)c.increment / 2;
    calc.placeTransient(c.ratio, double(offset));

    // Where the onset is, and where it ought to come out, for the next chunk.
    long long at = offset - (long long)c.increment, out = offset + own;
    int takenOut = 0;
    bool gone = false;
    for (size_t k = 1; k <= 3 * c.window / c.increment; ++k) {
        const long long index = (long long)c.window / 2 + at;
        const bool inWindow = index + longest + lead > 0 && index - 2 * lead < (long long)c.window;
        gone = gone || !inWindow;
        const bool expected = !folded && !gone && out - lead < -(long long)c.fft / 2 && out < at;
        int reported = 0;
        ASSERT_EQ(calc.realtimeAttackToTakeOut(reported), expected) << "chunk " << k;
        if (expected) {
            EXPECT_EQ(reported, index) << "chunk " << k;
            ++takenOut;
        }
        const int inc = calc.calculateSingle(c.ratio, 0.05f);
        if (k <= hold) {
            EXPECT_EQ(inc, int(c.increment)) << "chunk " << k << " is held";
        }
        at -= (long long)c.increment;
        out -= inc;
    }
    EXPECT_TRUE(gone);
    if (folded) {
        EXPECT_EQ(takenOut, 0);
    } else if (c.ratio >= 3.0) {
        EXPECT_GT(takenOut, 0);
    }

    // The stream's first chunk, or a reset: nothing followed any more.
    calc.calculateSingle(c.ratio, 2.0f);
    calc.placeTransient(c.ratio, double(offset));
    calc.endTransientHold();
    EXPECT_FALSE(calc.realtimeAttackToTakeOut(onset));
}

INSTANTIATE_TEST_SUITE_P(Windows, RealTimeOnset,
                         ::testing::Values(FollowCase{1.5, 2048, 2048, 170}, FollowCase{3.0, 2048, 2048, 85},
                                           FollowCase{4.0, 2048, 2048, 64}, FollowCase{8.0, 2048, 2048, 32},
                                           FollowCase{3.0, 4096, 2048, 85}));

// The attack's place, from the window's centre and the frame's: left out
// only while some of it may be in the window and the frame, having moved it
// further than the window has it, would put the onset before its start;
// never from a window folded into a shorter frame.
TEST(StretchCalculator, AnAttackIsLeftOutOnlyWhereTheFrameCannotPlaceIt)
{
    const size_t window = 2048, lead = 11, longest = 220;
    int index = 0;
    auto takesOut = [&](long long at, long long out, size_t size) {
        return StretchCalculator::attackToTakeOut(at, out, size, window, lead, longest, index);
    };
    EXPECT_FALSE(takesOut(-100, -1000, window)) << "inside the frame";
    EXPECT_FALSE(takesOut(-1030, -1030, window)) << "not moved further than the window has it";
    EXPECT_TRUE(takesOut(-100, -1100, window));
    EXPECT_EQ(index, 924);
    EXPECT_TRUE(takesOut(-1200, -3000, window)) << "the onset has left, but not all of its attack";
    EXPECT_EQ(index, -176);
    EXPECT_FALSE(takesOut(-1300, -3000, window)) << "gone from the window";
    EXPECT_FALSE(takesOut(-100, -1100, 2 * window)) << "folded";
}
