// The tempo estimator as the application runs it: through our frequency-domain
// adapter and the host SDK's buffering and channel adapters, fed interleaved
// blocks of 2048 frames.

#include "support/Signals.h"
#include "support/TempoChain.h"

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::TempoChain;

namespace {

const int rate = 44100;

// A click train at the given tempo, the same in every channel.
std::vector<float> clickTrack(double bpm, double seconds, int channels)
{
    const int n = int(seconds * rate);
    const int period = int(std::lround(60.0 * rate / bpm));
    const std::vector<float> clicks = TestSupport::clickTrain(n, period, 1000, 0.8f);
    return TestSupport::interleave(std::vector<std::vector<float>>(size_t(channels), clicks));
}

} // namespace

TEST(TempoChain, EstimatorRunsInSixtyFourSampleStepsOfTwoHundredFiftySixSampleBlocks)
{
    TempoChain chain(rate, 2);
    ASSERT_TRUE(chain.initialise());
    auto *buffering = chain.plugin().getWrapper<Vamp::HostExt::PluginBufferingAdapter>();
    ASSERT_NE(buffering, nullptr);
    size_t step = 0, block = 0;
    buffering->getActualStepAndBlockSizes(step, block);
    EXPECT_EQ(step, 64u);
    EXPECT_EQ(block, 256u);
}

// 10 s at 44100 Hz in steps of 64 is a curve of 6890 values. The estimate comes
// with the inner block after the last curve value: block 6890, frames 440960 to
// 441215, which the host's block 215 (frames 440320 to 442367) completes and
// block 214 (ending at 440319) does not.
TEST(TempoChain, FirstEstimateComesWhenTheCurveIsFullAndOnlyOnce)
{
    TempoChain chain(rate, 2);
    ASSERT_TRUE(chain.initialise());
    const TempoChain::Result result = chain.run(clickTrack(120, 12, 2));

    EXPECT_EQ(result.reportingBlock, 215);
    ASSERT_TRUE(result.hasEstimate());
    ASSERT_EQ(result.features.at(0).size(), 1u);
    ASSERT_EQ(result.features.at(1).size(), 1u);

    // The estimator's timestamps are those of block centres: the first block's
    // centre is frame 128, the last one's 6890 steps later.
    const Vamp::Plugin::Feature &tempo = result.features.at(0)[0];
    const Vamp::RealTime first = Vamp::RealTime::frame2RealTime(128, rate);
    const Vamp::RealTime last = Vamp::RealTime::frame2RealTime(6890 * 64 + 128, rate);
    EXPECT_TRUE(tempo.hasTimestamp);
    EXPECT_EQ(tempo.timestamp, first);
    EXPECT_TRUE(tempo.hasDuration);
    EXPECT_EQ(tempo.duration, last - first);

    EXPECT_TRUE(chain.plugin().getRemainingFeatures().empty());
    EXPECT_TRUE(chain.plugin().getRemainingFeatures().empty());
}

struct ClickCase {
    double bpm;
    double seconds;
    int channels;
    bool fromRemainingFeatures; // shorter than the curve: the result comes at the end
};

class TempoChainClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(TempoChainClicks, FindsTheClickTempoWithinHalfABeatPerMinute)
{
    const ClickCase c = GetParam();
    TempoChain chain(rate, c.channels);
    ASSERT_TRUE(chain.initialise());
    const TempoChain::Result result = chain.run(clickTrack(c.bpm, c.seconds, c.channels));

    EXPECT_EQ(result.reportingBlock < 0, c.fromRemainingFeatures);
    ASSERT_TRUE(result.hasEstimate());
    EXPECT_NEAR(result.estimate(), c.bpm, 0.5);
    const std::vector<float> candidates = result.candidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_LE(candidates.size(), 10u);
    EXPECT_EQ(candidates[0], result.estimate());
}

INSTANTIATE_TEST_SUITE_P(Tracks, TempoChainClicks,
    ::testing::Values(ClickCase{100, 10, 2, false},
                      ClickCase{120, 10, 2, false},
                      ClickCase{80, 10, 2, false},
                      ClickCase{95.5, 10, 2, false},
                      ClickCase{137, 10, 2, false},
                      ClickCase{150, 10, 2, false},
                      ClickCase{100, 12, 1, false},
                      ClickCase{120, 6, 2, true}));

TEST(TempoChain, ResetRunsAfreshWithNewAudio)
{
    TempoChain chain(rate, 2);
    ASSERT_TRUE(chain.initialise());

    const TempoChain::Result first = chain.run(clickTrack(100, 10, 2));
    ASSERT_TRUE(first.hasEstimate());
    EXPECT_NEAR(first.estimate(), 100, 0.5);

    chain.reset();
    const TempoChain::Result second = chain.run(clickTrack(120, 10, 2));
    ASSERT_TRUE(second.hasEstimate());
    EXPECT_NEAR(second.estimate(), 120, 0.5);
    EXPECT_EQ(second.reportingBlock, 215);
}

TEST(TempoChain, TooLittleAudioReportsNothing)
{
    TempoChain chain(rate, 2);
    ASSERT_TRUE(chain.initialise());
    const TempoChain::Result result = chain.run(clickTrack(120, 0.5, 2));
    EXPECT_TRUE(result.features.empty());
}

TEST(TempoChain, NoSampleRateFailsAtInitialiseInsteadOfCrashingLater)
{
    TempoChain chain(0.f, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(chain.initialise());
    testing::internal::GetCapturedStderr();
}
