// TempoEstimator on onset-strength curves made by the test.

#include "dsp/TempoEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using Vortel::TempoEstimator;

namespace {

const int rate = 44100;
const int step = 64;

double tempoOfLag(double lag) { return 60.0 / (lag * step) * rate; }

// A spike every `period` values (the period may be fractional) over a small floor.
std::vector<float> spikes(int n, double period)
{
    std::vector<float> curve(n, 0.1f);
    for (double t = 5; t < n; t += period) curve[int(std::lround(t)) % n] = 10.f;
    return curve;
}

} // namespace

class TempoOfPeriodicCurve : public ::testing::TestWithParam<double> {};

TEST_P(TempoOfPeriodicCurve, BestCandidateIsThePeriodsTempo)
{
    const double period = GetParam();
    const std::vector<float> curve = spikes(6890, period);
    TempoEstimator estimator(rate, 256, step);
    estimator.process(curve.data(), int(curve.size()));
    const std::vector<float> c = estimator.candidates();
    ASSERT_FALSE(c.empty());
    EXPECT_LE(c.size(), 10u);
    EXPECT_NEAR(c[0], tempoOfLag(period), 0.25) << "period " << period;
}

// Whole and fractional beat periods from about 165 down to about 60 bpm (near
// 180 the weighting rightly prefers half the tempo).
INSTANTIATE_TEST_SUITE_P(Periods, TempoOfPeriodicCurve,
    ::testing::Values(250.0, 300.0, 344.53, 413.44, 441.0, 551.25, 689.0));

TEST(TempoEstimator, CurvesOfFewerThanThreeValuesHaveNoCandidates)
{
    const std::vector<float> curve = { 1.f, 2.f, 3.f };
    for (int n = 0; n < 3; ++n) {
        TempoEstimator estimator(rate, 256, step);
        EXPECT_NO_THROW(estimator.process(curve.data(), n)) << n;
        EXPECT_TRUE(estimator.candidates().empty()) << n;
    }
    TempoEstimator estimator(rate, 256, step);
    EXPECT_NO_THROW(estimator.process(curve.data(), 3));
}

// Only lags 217 to 343 can peak in a curve of 690 values (m = 345): nothing
// slower than about 120.5 bpm can be found however slow the audio is.
TEST(TempoEstimator, AShortCurveCannotReachSlowTempi)
{
    const std::vector<float> curve = spikes(690, 441.0); // 93.75 bpm
    TempoEstimator estimator(rate, 256, step);
    estimator.process(curve.data(), int(curve.size()));
    for (float c : estimator.candidates()) EXPECT_GT(c, 120.0f);
}

TEST(TempoEstimator, CandidatesArePrintedBestFirst)
{
    const std::vector<float> curve = spikes(6890, 300.0);
    TempoEstimator estimator(rate, 256, step);
    estimator.process(curve.data(), int(curve.size()));
    testing::internal::CaptureStderr();
    const std::vector<float> c = estimator.candidates();
    const std::string printed = testing::internal::GetCapturedStderr();
    std::ostringstream expected;
    expected << "TempoEstimator: candidates in order of confidence are:\n";
    for (float v : c) expected << v << "\n";
    EXPECT_EQ(printed, expected.str());
}
