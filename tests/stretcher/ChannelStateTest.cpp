/*
 * Checks the stretcher's per-channel record. It covers what the constructor allocates and starts
 * with, and how setOutbufSize and setSizes resize buffers while keeping unread samples and
 * accumulated values. It also checks that a resize failing at any allocation leaves the record
 * exactly as it was. Each FFT size given first is prepared once, and currentFft points into
 * fftsBySize.
 */
#include "stretcher/ChannelState.h"

#include "dsp/FFT.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using namespace Vortel;
using ChannelState = MalleoStretcher::Impl::ChannelState;

namespace {

TEST(ChannelState, IsSizedForTheLargestSizeAndPreparesEveryFft)
{
    // The buffers are sized for 4096, the largest FFT size given, while the current FFT is the
    // 2048 one.
    ChannelState cs({1024, 2048, 4096}, 2048, 2048, 4096);
    EXPECT_EQ(cs.size(), 4096u);
    EXPECT_EQ(cs.inputBuffer->writeSpace(), 4096);
    EXPECT_EQ(cs.outputBuffer->writeSpace(), 4096);
    EXPECT_EQ(cs.fftsBySize.size(), 3u);
    EXPECT_EQ(cs.currentFft, cs.fftsBySize.at(2048));
    // Every per-bin array holds 2049 values: the last one is addressable.
    cs.magnitude[2048] = 1.0;
    cs.outputPhase[2048] = 1.0;
}

TEST(ChannelState, StartsWithAUnitWindowSumAndNoKnownTotal)
{
    ChannelState cs({2048}, 2048, 2048, 4096);
    EXPECT_EQ(cs.windowAccumulator[0], 1.f);
    for (unsigned i = 1; i < cs.size(); ++i) ASSERT_EQ(cs.windowAccumulator[i], 0.f);
    for (unsigned i = 0; i < cs.size(); ++i) ASSERT_EQ(cs.accumulator[i], 0.f);
    // -1 marks the total input length as not yet known.
    EXPECT_EQ(cs.totalInput, -1);
    EXPECT_TRUE(cs.frameUnchanged);
    EXPECT_FALSE(cs.draining);
    EXPECT_FALSE(cs.outputComplete);
    EXPECT_EQ(cs.resampler, nullptr);
}

TEST(ChannelState, LargerOutputSizeKeepsTheUnreadSamplesInOrder)
{
    ChannelState cs({2048}, 2048, 2048, 4096);
    RingBuffer<float> *before = cs.outputBuffer;
    // A size below the current 4096 keeps the same buffer.
    cs.setOutbufSize(4000);
    EXPECT_EQ(cs.outputBuffer, before);

    const std::vector<float> samples{1.f, 2.f, 3.f, 4.f, 5.f};
    cs.outputBuffer->write(samples.data(), 5);
    float first;
    cs.outputBuffer->read(&first, 1);
    // Growing to 10000 must carry over the four unread samples, not the one already read, into a
    // buffer of 10000.
    cs.setOutbufSize(10000);
    EXPECT_EQ(cs.outputBuffer->readSpace(), 4);
    EXPECT_EQ(cs.outputBuffer->readSpace() + cs.outputBuffer->writeSpace(), 10000);
    std::vector<float> rest(4);
    cs.outputBuffer->read(rest.data(), 4);
    EXPECT_EQ(rest, (std::vector<float>{2.f, 3.f, 4.f, 5.f}));
}

TEST(ChannelState, SizesThatFitKeepTheInputAndAccumulators)
{
    ChannelState cs({1024, 2048, 4096}, 2048, 2048, 4096);
    const std::vector<float> in(100, 0.25f);
    cs.inputBuffer->write(in.data(), 100);
    RingBuffer<float> *ring = cs.inputBuffer;
    cs.accumulator[10] = 3.f;
    cs.floatWork[5] = 7.f;
    cs.phase[3] = 1.5;

    // 1024 fits in the current size, so the input ring and accumulator are kept, while work arrays
    // such as floatWork and phase come back cleared.
    cs.setSizes(1024, 1024);
    EXPECT_EQ(cs.inputBuffer, ring);
    EXPECT_EQ(cs.inputBuffer->readSpace(), 100);
    EXPECT_EQ(cs.accumulator[10], 3.f);
    EXPECT_EQ(cs.floatWork[5], 0.f);
    EXPECT_EQ(cs.phase[3], 0.0);
    EXPECT_EQ(cs.currentFft, cs.fftsBySize.at(1024));
}

TEST(ChannelState, GrowingKeepsUnreadInputAndTheAccumulatedHead)
{
    ChannelState cs({2048}, 1024, 2048, 4096);
    ASSERT_EQ(cs.size(), 2048u);
    std::vector<float> in(300);
    for (int i = 0; i < 300; ++i) in[size_t(i)] = float(i);
    cs.inputBuffer->write(in.data(), 300);
    cs.accumulator[2047] = 9.f;

    // Asking for 4096 past the current 2048 gives buffers of 8192 that keep the 300 input samples
    // in order and the accumulator's head, with a zero tail.
    cs.setSizes(4096, 4096);
    EXPECT_EQ(cs.size(), 8192u);
    EXPECT_EQ(cs.inputBuffer->readSpace() + cs.inputBuffer->writeSpace(), 8192);
    std::vector<float> out(300);
    cs.inputBuffer->read(out.data(), 300);
    EXPECT_EQ(out, in);
    EXPECT_EQ(cs.accumulator[2047], 9.f);
    EXPECT_EQ(cs.accumulator[8191], 0.f);
    EXPECT_EQ(cs.fftsBySize.count(4096), 1u);
    EXPECT_EQ(cs.currentFft, cs.fftsBySize.at(4096));
}

TEST(ChannelState, RunningOutOfMemoryWhileGrowingLeavesTheRecordAsItWas)
{
    if (!TestSupport::HeapFailure::available()) {
        GTEST_SKIP() << "allocations cannot be made to fail under the sanitizers";
    }
    std::vector<float> in(300);
    for (int i = 0; i < 300; ++i) in[size_t(i)] = float(i);

    // Fail the first allocation of the growth, then the second, and so on,
    // until one growth gets through.
    bool grown = false;
    for (long pass = 0; pass < 1000 && !grown; ++pass) {
        // The FFT of the new size is made up front: FFTW aborts the process
        // when an allocation of its own fails.
        ChannelState cs({2048, 4096}, 1024, 2048, 4096);
        // The record starts sized for 4096, the largest prepared size.
        ASSERT_EQ(cs.size(), 4096u);
        cs.inputBuffer->write(in.data(), 300);
        cs.accumulator[4095] = 9.f;
        cs.windowAccumulator[5] = 0.5f;
        cs.magnitude[2048] = 2.0;
        cs.doubleWork[4095] = 3.0;
        FFT *fft = cs.currentFft;

        bool threw = false;
        bool fired = false;
        {
            // The failure injector fails the allocation numbered pass, and fired reports whether
            // the growth got that far.
            TestSupport::HeapFailure failure(pass);
            try {
                cs.setSizes(4096, 4096);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
            fired = failure.fired();
        }
        grown = !fired;
        // Every injected failure must surface as bad_alloc, and no bad_alloc may come without one.
        ASSERT_EQ(threw, fired) << "allocation " << pass;
        if (!threw) break;

        // After a failed growth every field keeps its old size and values: the same FFT, the
        // marked values, the zeroed arrays still allocated, and the 300 input samples in order.
        EXPECT_EQ(cs.size(), 4096u) << "allocation " << pass;
        EXPECT_EQ(cs.currentFft, fft);
        EXPECT_EQ(cs.accumulator[4095], 9.f);
        EXPECT_EQ(cs.windowAccumulator[5], 0.5f);
        EXPECT_EQ(cs.magnitude[2048], 2.0);
        EXPECT_EQ(cs.doubleWork[4095], 3.0);
        for (double *a : { cs.phase, cs.previousPhase, cs.phaseError, cs.outputPhase,
                           cs.spectralEnvelope }) {
            ASSERT_NE(a, nullptr) << "allocation " << pass;
            EXPECT_EQ(a[2048], 0.0);
        }
        for (float *a : { cs.floatWork, cs.interpolator }) {
            ASSERT_NE(a, nullptr) << "allocation " << pass;
            EXPECT_EQ(a[4095], 0.f);
        }
        std::vector<float> out(300);
        ASSERT_EQ(cs.inputBuffer->read(out.data(), 300), 300);
        EXPECT_EQ(out, in);
    }
    // Some pass within the 1000 must let the growth complete.
    EXPECT_TRUE(grown);
}

} // namespace
