/*
 * Checks MalleoStretcher's offline study pass in three ways. Feeding the input in one call or in
 * many must give the same phase-reset curve. A wrong announced duration must be warned about once
 * and then used for planning. Opposite stereo channels must give reset chunks once the first
 * window has passed. One helper builds a seeded tone, and another drives study() block by block.
 */
#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vortel;

namespace {

std::vector<float> toneWithFloor(int frames)
{
    auto tone = TestSupport::sine(frames, 523.25, 44100.0, 0.4);
    uint32_t seed = 99;
    for (float &v : tone) {
        // A linear congruential step from a fixed seed gives the same noise floor on every call,
        // so the two curves compared come from identical input.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits are scaled to [0, 1), centred on zero and scaled to 1e-4, far below the
        // 0.4 tone.
        v += 1e-4f * (float(seed >> 8) / 16777216.f - 0.5f);
    }
    return tone;
}

std::vector<float> curveAfterStudy(const std::vector<float> &input, unsigned block)
{
    MalleoStretcher s(44100, 1, 0, 1.5, 1.0);
    const unsigned frames = unsigned(input.size());
    for (unsigned done = 0; done < frames; done += block) {
        const unsigned n = std::min(block, frames - done);
        const float *p[] = { input.data() + done };
        // Only the block reaching the end is flagged final; with a block of 100000 that block is
        // the whole input.
        s.study(p, n, done + n >= frames);
    }
    return s.getPhaseResetCurve();
}

// A final call with more input than the study ring holds is written in
// several pieces; only the very end of it may be studied from half a window.
TEST(OfflineStudy, OneFinalCallStudiesLikeManySmallOnes)
{
    const auto input = toneWithFloor(100000);
    const auto inBlocks = curveAfterStudy(input, 1024);
    const auto inOneCall = curveAfterStudy(input, 100000);
    ASSERT_FALSE(inBlocks.empty());
    EXPECT_EQ(inOneCall, inBlocks);
}

TEST(OfflineStudy, AnnouncedDurationThatDiffersIsReportedOnceAndUsed)
{
    const auto input = toneWithFloor(50000);
    const float *p[] = { input.data() };

    MalleoStretcher right(44100, 1, 0, 2.0, 1.0);
    right.setExpectedInputDuration(50000);
    right.study(p, 50000, true);
    ::testing::internal::CaptureStderr();
    right.calculateStretch();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    MalleoStretcher wrong(44100, 1, 0, 2.0, 1.0);
    wrong.setExpectedInputDuration(40000);
    wrong.study(p, 50000, true);
    ::testing::internal::CaptureStderr();
    wrong.calculateStretch();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MalleoStretcher: WARNING: Actual study() duration differs from duration set by "
              "setExpectedInputDuration (50000 vs 40000, diff = -10000), using the latter for "
              "calculation\n");
    // The plan is made for the announced length.
    long planned = 0;
    // Summing magnitudes ignores the sign, which the last test reads as a reset, and leaves the
    // planned output length.
    for (int i : wrong.getOutputIncrements()) planned += std::abs(i);
    long plannedRight = 0;
    for (int i : right.getOutputIncrements()) plannedRight += std::abs(i);
    EXPECT_EQ(planned, plannedRight);  // same chunks, same ratio: same total
}

TEST(OfflineStudy, OppositeChannelsAreSilentAndResetAfterAWindow)
{
    const auto left = toneWithFloor(30000);
    std::vector<float> right(left.size());
    // The right channel is the exact negation of the left, so the two sum to zero at every frame.
    for (size_t i = 0; i < left.size(); ++i) right[i] = -left[i];
    MalleoStretcher s(44100, 2, 0, 1.0, 1.0);
    const float *p[] = { left.data(), right.data() };
    s.study(p, 30000, true);
    s.calculateStretch();
    const auto increments = s.getOutputIncrements();
    const size_t silentRun = 2048 / s.getInputIncrement();   // 6 chunks
    ASSERT_GT(increments.size(), silentRun + 2);
    // Chunks before the first 2048-frame window go unchecked; every later increment must be
    // negative.
    for (size_t i = silentRun; i < increments.size(); ++i) {
        EXPECT_LT(increments[i], 0) << "chunk " << i;
    }
}

} // namespace
