#include "stretcher/MalleoStretcher.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Vortel;

namespace {

// The real-time path as the playback callback drives it: ask how much input
// is needed, give it, take what is available.
struct RealtimeRun {
    size_t produced = 0;
    long heapCalls = 0;
    std::vector<float> output;
};

RealtimeRun runRealtime(double ratio, double pitch, int frames, int warmUpBlocks)
{
    const auto in = TestSupport::sine(frames, 440.0, 44100.0, 0.3);
    MalleoStretcher s(44100, 2, MalleoStretcher::OptionRealtimeMode, ratio, pitch);
    s.setMaxProcessSize(4096);
    std::vector<float> outL(8192), outR(8192);
    float *out[] = { outL.data(), outR.data() };
    RealtimeRun run;
    // Room for all output up front, so that only the stretcher's own
    // allocations are counted.
    run.output.reserve(size_t(frames * ratio * 2) + 16384);
    int done = 0, blocks = 0;
    while (done < frames) {
        const unsigned want = std::max(1u, std::min(s.getSamplesRequired(), 4096u));
        const unsigned n = std::min<unsigned>(want, unsigned(frames - done));
        const float *inp[] = { in.data() + done, in.data() + done };
        {
            TestSupport::HeapCounter counter;
            s.process(inp, n, false);
            int avail;
            while ((avail = s.available()) > 0) {
                const unsigned got = s.retrieve(out, std::min(unsigned(avail), 8192u));
                run.produced += got;
                if (blocks >= warmUpBlocks) run.output.insert(run.output.end(), outL.data(), outL.data() + got);
                if (got == 0) break;
            }
            if (blocks >= warmUpBlocks) run.heapCalls += counter.count();
        }
        done += int(n);
        ++blocks;
    }
    return run;
}

struct RealtimeCase { double ratio, pitch; };
class RealtimeSmoke : public ::testing::TestWithParam<RealtimeCase> {};

TEST_P(RealtimeSmoke, ProducesAboutRatioTimesTheInputWithoutAllocating)
{
    const RealtimeCase c = GetParam();
    const int frames = 44100;
    const RealtimeRun run = runRealtime(c.ratio, c.pitch, frames, 8);
    // The latency is held back, so a little less than the full length.
    EXPECT_GT(double(run.produced), frames * c.ratio * 0.8);
    EXPECT_LT(double(run.produced), frames * c.ratio * 1.05);
    EXPECT_EQ(run.heapCalls, 0);
    for (float v : run.output) ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Ratios, RealtimeSmoke, ::testing::Values(
    RealtimeCase{1.0, 1.0}, RealtimeCase{1.5, 1.0}, RealtimeCase{0.7, 1.0}));

TEST(RealtimeLatency, IsHalfTheWindowOverThePitchPlusOne)
{
    MalleoStretcher s(44100, 1, MalleoStretcher::OptionRealtimeMode, 1.0, 2.0);
    // Pitch 2 at ratio 1 in real time resamples before stretching and works
    // on a 1024 window.
    EXPECT_EQ(s.getLatency(), unsigned(512 / 2.0 + 1.0));
    MalleoStretcher t(44100, 1, MalleoStretcher::OptionRealtimeMode, 1.0, 1.0);
    EXPECT_EQ(t.getLatency(), 1025u);
}

} // namespace
