// FixedTempoEstimator driven directly with spectra: when it reports, what it
// reports, its refusals, and runs too short to estimate.

#include "dsp/FixedTempoEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using Vortel::FixedTempoEstimator;
using FeatureSet = Vamp::Plugin::FeatureSet;

namespace {

const int rate = 44100;
const int step = 64;
const int block = 256;

// The tempo whose beat lasts `lag` curve values at 44100 Hz in steps of 64.
double tempoOfLag(int lag) { return 60.0 / (double(lag) * step) * rate; }

Vamp::RealTime timeOfBlock(int j)
{
    return Vamp::RealTime::frame2RealTime(long(j) * step + block / 2, rate);
}

// Feeds spectra in which every bin switches on (power 1) for one block in each
// `period`, and off again: the curve then has a pair of equal peaks per period.
class Feeder {
public:
    explicit Feeder(FixedTempoEstimator &plugin, int period = 300, int firstBlock = 0) :
        m_plugin(plugin), m_period(period), m_next(firstBlock),
        m_on(block + 2, 1.f), m_off(block + 2, 0.f)
    {
    }

    // Feeds n blocks; returns the non-empty feature sets with their block index.
    std::vector<std::pair<int, FeatureSet>> feed(int n)
    {
        std::vector<std::pair<int, FeatureSet>> reported;
        for (int i = 0; i < n; ++i, ++m_next) {
            const float *channel = (m_next % m_period == 0) ? m_on.data() : m_off.data();
            FeatureSet fs = m_plugin.process(&channel, timeOfBlock(m_next));
            if (!fs.empty()) reported.emplace_back(m_next, fs);
        }
        return reported;
    }

private:
    FixedTempoEstimator &m_plugin;
    int m_period;
    int m_next;
    std::vector<float> m_on, m_off;
};

float estimateOf(const FeatureSet &fs) { return fs.at(0).at(0).values.at(0); }

} // namespace

TEST(FixedTempoEstimator, DescribesItselfAsAFrequencyDomainTempoPlugin)
{
    FixedTempoEstimator plugin(rate);
    EXPECT_EQ(plugin.getIdentifier(), "tempo");
    EXPECT_EQ(plugin.getInputDomain(), Vamp::Plugin::FrequencyDomain);
    EXPECT_EQ(plugin.getPreferredBlockSize(), 256u);
    EXPECT_EQ(plugin.getPreferredStepSize(), 64u);

    const Vamp::Plugin::OutputList outputs = plugin.getOutputDescriptors();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].identifier, "tempo");
    EXPECT_TRUE(outputs[0].hasFixedBinCount);
    EXPECT_EQ(outputs[0].binCount, 1u);
    EXPECT_EQ(outputs[1].identifier, "candidates");
    EXPECT_FALSE(outputs[1].hasFixedBinCount);
    for (const auto &o : outputs) {
        EXPECT_EQ(o.sampleType, Vamp::Plugin::OutputDescriptor::VariableSampleRate);
        EXPECT_EQ(o.sampleRate, float(rate));
        EXPECT_TRUE(o.hasDuration);
    }

    const Vamp::Plugin::ParameterList params = plugin.getParameterDescriptors();
    ASSERT_EQ(params.size(), 3u);
    for (const auto &p : params) {
        EXPECT_EQ(plugin.getParameter(p.identifier), p.defaultValue) << p.identifier;
    }
    EXPECT_EQ(plugin.getParameter("nonesuch"), 0.f);
}

struct ReportCase {
    int blocks;
    bool reported;
};

class EstimatorThreshold : public ::testing::TestWithParam<ReportCase> {};

// Under a ninth of the capacity (765) the run needs a second of curve (689.06
// values at 44100 Hz in steps of 64).
TEST_P(EstimatorThreshold, ReportsOnlyWithAtLeastOneSecondOfCurve)
{
    FixedTempoEstimator plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    Feeder feeder(plugin);
    EXPECT_TRUE(feeder.feed(GetParam().blocks).empty());
    const FeatureSet fs = plugin.getRemainingFeatures();
    EXPECT_EQ(!fs.empty(), GetParam().reported);
    if (GetParam().reported) {
        EXPECT_NEAR(estimateOf(fs), tempoOfLag(300), 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, EstimatorThreshold,
    ::testing::Values(ReportCase{0, false}, ReportCase{689, false}, ReportCase{690, true},
                      ReportCase{1000, true}));

TEST(FixedTempoEstimator, ReportsOnTheBlockAfterAFullCurveAndThenNeverAgain)
{
    FixedTempoEstimator plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    Feeder feeder(plugin);

    EXPECT_TRUE(feeder.feed(6890).empty()); // capacity: 10 s * 44100 / 64
    const auto reported = feeder.feed(10);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, 6890);

    const FeatureSet &fs = reported[0].second;
    const Vamp::Plugin::Feature &tempo = fs.at(0).at(0);
    EXPECT_NEAR(tempo.values.at(0), tempoOfLag(300), 0.05);
    EXPECT_EQ(tempo.label, "137.8 bpm");
    EXPECT_EQ(tempo.timestamp, timeOfBlock(0));
    EXPECT_EQ(tempo.duration, timeOfBlock(6890) - timeOfBlock(0));

    const Vamp::Plugin::Feature &candidates = fs.at(1).at(0);
    ASSERT_FALSE(candidates.values.empty());
    EXPECT_LE(candidates.values.size(), 10u);
    EXPECT_EQ(candidates.values[0], tempo.values[0]);
    EXPECT_EQ(candidates.label, "");
    EXPECT_EQ(candidates.timestamp, tempo.timestamp);
    EXPECT_EQ(candidates.duration, tempo.duration);

    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(FixedTempoEstimator, ExactlyAFullCurveReportsOnceFromRemainingFeatures)
{
    FixedTempoEstimator plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    Feeder feeder(plugin);
    EXPECT_TRUE(feeder.feed(6890).empty());
    const FeatureSet fs = plugin.getRemainingFeatures();
    ASSERT_FALSE(fs.empty());
    EXPECT_EQ(fs.at(0).at(0).duration, timeOfBlock(6889) - timeOfBlock(0));
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(FixedTempoEstimator, ARunEndedShortReportsTheSameResultAgain)
{
    FixedTempoEstimator plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    Feeder feeder(plugin);
    feeder.feed(1000);
    const FeatureSet first = plugin.getRemainingFeatures();
    const FeatureSet second = plugin.getRemainingFeatures();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.at(1).at(0).values, second.at(1).at(0).values);
}

TEST(FixedTempoEstimator, ResetForgetsTheRunButKeepsTheParameters)
{
    FixedTempoEstimator plugin(rate);
    plugin.setParameter("maxlen", 5);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    {
        Feeder feeder(plugin, 300);
        const auto reported = feeder.feed(4000);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].first, 3445); // 5 s * 44100 / 64 = 3445.3
        EXPECT_NEAR(estimateOf(reported[0].second), tempoOfLag(300), 0.05);
    }
    plugin.reset();
    {
        Feeder feeder(plugin, 250, 4000);
        const auto reported = feeder.feed(4000);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].first, 4000 + 3445);
        EXPECT_NEAR(estimateOf(reported[0].second), tempoOfLag(250), 0.05);
        // The new run starts its own clock.
        EXPECT_EQ(reported[0].second.at(0).at(0).timestamp, timeOfBlock(4000));
    }
    EXPECT_EQ(plugin.getParameter("maxlen"), 5.f);
}

TEST(FixedTempoEstimator, CurveLengthParameterStaysInItsRange)
{
    FixedTempoEstimator plugin(rate);
    plugin.setParameter("maxlen", 1e30f);
    EXPECT_EQ(plugin.getParameter("maxlen"), 40.f);
    plugin.setParameter("maxlen", -3);
    EXPECT_EQ(plugin.getParameter("maxlen"), 2.f);
    plugin.setParameter("maxlen", std::nanf(""));
    EXPECT_EQ(plugin.getParameter("maxlen"), 2.f);
    plugin.setParameter("min", 60);
    plugin.setParameter("nonesuch", 7);
    EXPECT_EQ(plugin.getParameter("min"), 60.f);
    EXPECT_EQ(plugin.getParameter("nonesuch"), 0.f);
}

struct InitialiseCase {
    size_t channels, step, block;
    const char *message;
};

class EstimatorRefusal : public ::testing::TestWithParam<InitialiseCase> {};

TEST_P(EstimatorRefusal, RefusesAndStaysUninitialised)
{
    const InitialiseCase c = GetParam();
    FixedTempoEstimator plugin(rate);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plugin.initialise(c.channels, c.step, c.block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // Still usable: a proper initialise afterwards succeeds.
    EXPECT_TRUE(plugin.initialise(1, step, block));
}

INSTANTIATE_TEST_SUITE_P(Arguments, EstimatorRefusal,
    ::testing::Values(
        InitialiseCase{0, 64, 256, ""},
        InitialiseCase{2, 64, 256, ""},
        InitialiseCase{1, 0, 256, "ERROR: FixedTempoEstimator::initialise: step size 0 not supported\n"}));

TEST(FixedTempoEstimator, SecondInitialiseStartsAfreshWithItsOwnSizes)
{
    // Halfway through a run at step 64, initialised again at step 128: the
    // curve (10 s in steps of 128: 3445 values) starts from nothing, and the
    // result is what a plug-in initialised only at step 128 reports.
    FixedTempoEstimator fresh(rate);
    ASSERT_TRUE(fresh.initialise(1, 128, block));
    const auto expected = Feeder(fresh).feed(3446);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0].first, 3445);

    FixedTempoEstimator plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    EXPECT_TRUE(Feeder(plugin, 300, 150).feed(3000).empty());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(plugin.initialise(1, 128, block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto reported = Feeder(plugin).feed(3446);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, 3445);
    EXPECT_EQ(reported[0].second.at(0).at(0).values, expected[0].second.at(0).at(0).values);
    EXPECT_EQ(reported[0].second.at(1).at(0).values, expected[0].second.at(1).at(0).values);
    EXPECT_EQ(reported[0].second.at(0).at(0).timestamp, expected[0].second.at(0).at(0).timestamp);
}

TEST(FixedTempoEstimator, ProcessBeforeInitialiseIsRefused)
{
    FixedTempoEstimator plugin(rate);
    const float *channel = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(plugin.process(&channel, Vamp::RealTime::zeroTime).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: FixedTempoEstimator::process: not initialised\n");
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
    plugin.reset(); // harmless
}

struct ShortCase {
    float rate;
    int blocks;
};

class EstimatorShortCurve : public ::testing::TestWithParam<ShortCase> {};

// At 100 Hz a second of curve is 1.6 values and a ninth of the capacity 1, so
// a curve of one or two values reaches the estimation; at 3 Hz the curve has
// no room at all (10 s * 3 / 64 < 1). None of them can hold a tempo.
TEST_P(EstimatorShortCurve, ReportsNothingAndDoesNotThrow)
{
    const ShortCase c = GetParam();
    FixedTempoEstimator plugin(c.rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    std::vector<float> spectrum(block + 2, 1.f);
    const float *channel = spectrum.data();
    for (int j = 0; j < c.blocks; ++j) {
        FeatureSet fs;
        EXPECT_NO_THROW(fs = plugin.process(&channel, timeOfBlock(j)));
        EXPECT_TRUE(fs.empty());
    }
    FeatureSet fs;
    EXPECT_NO_THROW(fs = plugin.getRemainingFeatures());
    EXPECT_TRUE(fs.empty());
}

INSTANTIATE_TEST_SUITE_P(Curves, EstimatorShortCurve,
    ::testing::Values(ShortCase{3.f, 0}, ShortCase{3.f, 3}, ShortCase{100.f, 1},
                      ShortCase{100.f, 2}));

struct RateCase {
    float rate;
    const char *printed;
};

class EstimatorRate : public ::testing::TestWithParam<RateCase> {};

// A reader that reports no rate must not get as far as the host SDK's
// timestamp conversions, which divide by it.
TEST_P(EstimatorRate, RefusesARateBelowOneFramePerSecond)
{
    FixedTempoEstimator plugin(GetParam().rate);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plugin.initialise(1, step, block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("ERROR: FixedTempoEstimator::initialise: sample rate ") +
                  GetParam().printed + " not supported\n");
    FeatureSet fs;
    EXPECT_NO_THROW(fs = plugin.getRemainingFeatures());
    EXPECT_TRUE(fs.empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, EstimatorRate,
    ::testing::Values(RateCase{0.f, "0"}, RateCase{0.5f, "0.5"}, RateCase{-44100.f, "-44100"},
                      RateCase{std::nanf(""), "nan"}));

class EstimatorCandidateOutput : public ::testing::TestWithParam<int> {};

// Output 1 carries the candidates the estimator printed, best first: all of
// them when there are fewer than ten (a short run has few peaks), else the
// first ten; output 0 the first of them.
TEST_P(EstimatorCandidateOutput, CarriesThePrintedCandidatesUpToTen)
{
    FixedTempoEstimator plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, step, block));
    Feeder feeder(plugin);
    testing::internal::CaptureStderr();
    feeder.feed(GetParam());
    const FeatureSet fs = plugin.getRemainingFeatures();
    const std::string printed = testing::internal::GetCapturedStderr();

    const std::string heading = "TempoEstimator: candidates in order of confidence are:\n";
    ASSERT_EQ(printed.compare(0, heading.size(), heading), 0) << printed;
    std::vector<float> listed;
    std::istringstream lines(printed.substr(heading.size()));
    for (float v; lines >> v;) listed.push_back(v);
    ASSERT_FALSE(listed.empty());

    const std::vector<float> &values = fs.at(1).at(0).values;
    ASSERT_EQ(values.size(), std::min<size_t>(listed.size(), 10));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_NEAR(values[i], listed[i], 1e-4 * listed[i]) << i;
    }
    EXPECT_EQ(fs.at(0).at(0).values, std::vector<float>{values[0]});
}

// 690 blocks: one peak in reach; a full curve: more peaks than ten.
INSTANTIATE_TEST_SUITE_P(Blocks, EstimatorCandidateOutput, ::testing::Values(690, 6890));
