/*
 * Exercises the resampler front end over its Speex back end. bestFraction turns a float ratio into
 * the nearest p/q with both terms within a limit; it is checked against fixed values, an
 * exhaustive search and a sweep of ratios. Resampled sines are measured for length, pitch and
 * noise. Lines written to std::cerr are captured to show when a rate is set or a ratio refused. A
 * long run of changing ratios is compared with speexdsp driven directly. Zero counts, buffer
 * growth, heap use, reset, an unknown quality and zero channels are each checked on their own.
 */
#include "dsp/Resampler.h"
#include "dsp/SpeexResampler.h"

#include "support/AnalysisCerrCapture.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using Vortel::Resampler;
using Vortel::Resamplers::D_Speex;
using TestSupport::CerrCapture;

namespace {

// The rate the test sines are made at; each output rate is this times the ratio.
const double inputRate = 48000.0;

// Feeds `in` through the resampler in blocks, one array per channel, and
// returns what came out.
std::vector<std::vector<float>> run(Resampler &r, const std::vector<std::vector<float>> &in,
                                    float ratio, int block)
{
    const int channels = int(in.size());
    const int n = int(in[0].size());
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    // Each channel's scratch holds one call's largest output, ceil(block * ratio) + 1 frames, e.g.
    // 2049 for 4096 frames at 0.5.
    std::vector<std::vector<float>> scratch(size_t(channels),
                                            std::vector<float>(size_t(std::ceil(block * ratio)) + 1));
    for (int start = 0; start < n; start += block) {
        const int count = std::min(block, n - start);
        std::vector<const float *> ip;
        std::vector<float *> op;
        for (int c = 0; c < channels; ++c) {
            ip.push_back(in[size_t(c)].data() + start);
            op.push_back(scratch[size_t(c)].data());
        }
        // True is passed as the last argument only on the block that reaches the end of the input.
        // Every call must stay within ceil(count * ratio) frames.
        const int got = r.resample(ip.data(), op.data(), count, ratio, start + count >= n);
        EXPECT_LE(got, int(std::ceil(count * ratio)));
        for (int c = 0; c < channels; ++c) {
            // Only the first got frames of each scratch array are new output.
            out[size_t(c)].insert(out[size_t(c)].end(), scratch[size_t(c)].begin(),
                                  scratch[size_t(c)].begin() + got);
        }
    }
    return out;
}

double cents(double measured, double expected)
{
    // 1200 cents per octave, so 1001 Hz against 1000 Hz is about 1.73 cents.
    return 1200.0 * std::log2(measured / expected);
}

} // namespace

// A ratio and the numerator and denominator bestFraction should give for it under the largest
// term.
struct FractionCase {
    float x;
    uint32_t p, q;
};

class BestFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(BestFraction, FindsTheNearestFractionWithinTheLimit)
{
    const auto c = GetParam();
    uint32_t p = 0, q = 0;
    // bestFraction writes its result into p and q.
    D_Speex::bestFraction(c.x, D_Speex::largestTerm, p, q);
    EXPECT_EQ(p, c.p);
    EXPECT_EQ(q, c.q);
}

// Exact fractions come back in lowest terms. Values beyond the limit in either direction settle on
// 1 over the largest term, or the largest term over 1.
INSTANTIATE_TEST_SUITE_P(
    Values, BestFraction,
    ::testing::Values(FractionCase{1.f, 1, 1}, FractionCase{0.5f, 1, 2}, FractionCase{2.f, 2, 1},
                      FractionCase{5.f, 5, 1}, FractionCase{0.25f, 1, 4},
                      FractionCase{0.75f, 3, 4},
                      // Too small or too large to express: the extreme fractions.
                      FractionCase{1e-9f, 1, D_Speex::largestTerm},
                      FractionCase{1e9f, D_Speex::largestTerm, 1}));

TEST(BestFraction, NoFractionWithinTheLimitIsCloser)
{
    // Exhaustive check against every denominator for a small limit.
    const uint32_t limit = 200;
    // Ratios with no small exact fraction, plus a few simple ones, checked against all 40,000
    // fractions n/d with both terms from 1 to 200.
    const float xs[] = {0.91875f, 0.943874f, 1.0595f, 0.3f, 0.6667f, 3.14159265f,
                        1.0884f, 0.2f, 0.99f, 7.77f, 123.456f, 0.0123f};
    for (float x : xs) {
        uint32_t p = 0, q = 0;
        D_Speex::bestFraction(x, limit, p, q);
        // Both terms must be at least 1 and within the limit, so the fraction is never zero or
        // undefined.
        ASSERT_GE(p, 1u);
        ASSERT_GE(q, 1u);
        ASSERT_LE(p, limit);
        ASSERT_LE(q, limit);
        const double found = std::fabs(double(p) / q - double(x));
        for (uint32_t d = 1; d <= limit; ++d) {
            for (uint32_t n = 1; n <= limit; ++n) {
                EXPECT_GE(std::fabs(double(n) / d - double(x)), found)
                    << x << ": " << n << "/" << d << " beats " << p << "/" << q;
            }
        }
    }
    // With the real limit the float's value is met within its own precision.
    for (float x : xs) {
        uint32_t p = 0, q = 0;
        D_Speex::bestFraction(x, D_Speex::largestTerm, p, q);
        // The tolerance is one float epsilon relative to x.
        EXPECT_NEAR(double(p) / q, double(x), double(x) * std::numeric_limits<float>::epsilon()) << x;
    }
}

TEST(BestFraction, MeetsEveryRatioWithinHalfAStepOfTheLargestTerm)
{
    // Next to a simple fraction the nearest other fractions are about
    // 1 / largestTerm of it away: that bounds the relative error everywhere
    // from 1/256 to 256.
    const double bound = 1.0 / (2.0 * D_Speex::largestTerm);
    double worst = 0;
    // Steps of 0.00713 percent visit about 155,500 ratios across the sixteen octaves from 1/256 to
    // 256.
    for (double x = 1.0 / 256; x <= 256.0; x *= 1.0000713) {
        // The error is measured against the float, since that is the value a caller passes.
        const float f = float(x);
        uint32_t p = 0, q = 0;
        D_Speex::bestFraction(f, D_Speex::largestTerm, p, q);
        worst = std::max(worst, std::fabs(double(p) / q - double(f)) / double(f));
    }
    EXPECT_LE(worst, bound);
    EXPECT_GT(worst, bound / 2) << "the bound is also nearly reached";
}

struct SineCase {
    double ratio; // as a user would ask for it
    int quality;
};

void PrintTo(const SineCase &c, std::ostream *os)
{
    *os << "ratio " << c.ratio << " quality " << c.quality;
}

class ResampledSine : public ::testing::TestWithParam<SineCase> {};

TEST_P(ResampledSine, ComesOutCleanAtTheRightFrequencyAndLength)
{
    const auto c = GetParam();
    // The resampler takes the ratio as a float, while the expected length and output rate below
    // use the double the case asked for.
    const float ratio = float(c.ratio);
    const double frequency = 1000.0;
    const int n = 48000;
    const std::vector<std::vector<float>> in{TestSupport::sine(n, frequency, inputRate)};

    // Built without the later constructor arguments, and the check below expects it to write
    // nothing to std::cerr.
    Resampler r(c.quality, 1);
    std::string diagnostics;
    std::vector<float> out;
    {
        CerrCapture capture;
        out = run(r, in, ratio, 4096)[0];
        diagnostics = capture.text();
    }
    EXPECT_EQ(diagnostics, "");

    // The filter keeps back its delay at the end; nothing else is lost.
    const double expected = double(n) * c.ratio;
    EXPECT_LE(double(out.size()), expected + 1.0);
    // Up to 700 frames per unit of ratio, and at least 700, may be held back; at ratio 5 that is
    // 3500 of 240000.
    EXPECT_GE(double(out.size()), expected - 700.0 * std::max(1.0, c.ratio));

    const double outputRate = inputRate * c.ratio;
    // A tenth at each end is left out of the measurements, away from the filter's start and end.
    const int skip = int(out.size() / 10);
    const int m = int(out.size()) - 2 * skip;
    const double measured =
        TestSupport::peakFrequency(out.data() + skip, m, outputRate, frequency * 0.9, frequency * 1.1);
    EXPECT_LT(std::fabs(cents(measured, frequency)), 0.5) << measured;

    // Noise and distortion, fitted window by window: over a whole second even
    // a rate error at the float's precision would show as a phase drift.
    const int window = 2048;
    double worst = 1000.0;
    // The worst window is kept, so one noisy stretch fails the case.
    for (int start = skip; start + window <= skip + m; start += window) {
        worst = std::min(worst, TestSupport::sineSnrDb(out.data() + start, window, frequency, outputRate));
    }
    EXPECT_GE(worst, 90.0);
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, ResampledSine,
    ::testing::ValuesIn([] {
        std::vector<SineCase> cases;
        // Thirteen ratios at qualities 0 and 1 give 26 cases, from 0.2 to 5, mixing simple
        // fractions with near-semitone ratios.
        for (double ratio : {0.2, 0.3, 0.5, 0.6667, 0.8, 0.9, 0.91875, 0.943874, 0.99, 1.0595,
                             1.0884, 2.0, 5.0}) {
            for (int quality : {0, 1}) cases.push_back(SineCase{ratio, quality});
        }
        return cases;
    }()));

TEST(Resampler, RatioChangesInMidStreamAreAccepted)
{
    // A pitch change while playing: the new fraction must be accepted with
    // the filter running, at every quality and in either direction.
    const float ratios[] = {0.943874f, 1.0595f, 0.91875f, 1.0884f, 0.5f, 2.f, 0.6667f, 1.f,
                            0.2f, 5.f, 0.99f, 1.0001f};
    for (int quality : {0, 1, 2}) {
        Resampler r(quality, 1);
        const std::vector<float> in = TestSupport::sine(4800, 1000.0, inputRate);
        // Room for 4800 frames at the largest ratio, 5, plus one.
        std::vector<float> out(4800 * 5 + 1);
        const float *ip[] = {in.data()};
        float *op[] = {out.data()};
        CerrCapture capture;
        // Three passes through the list, so the first ratio is also reached from the last one
        // rather than only from a fresh start.
        for (int round = 0; round < 3; ++round) {
            for (float ratio : ratios) {
                const int got = r.resample(ip, op, 4800, ratio, false);
                // Each call gets the same 4800 frames. Its output must come within 700 frames per
                // unit of ratio (at least 700) of 4800 times the ratio.
                EXPECT_NEAR(got, 4800 * ratio, 700 * std::max(1.f, ratio))
                    << "quality " << quality << " ratio " << ratio;
            }
        }
        EXPECT_EQ(capture.text(), "") << "quality " << quality;
    }
}

TEST(Resampler, SetsTheRateOnlyWhenTheRatioChanges)
{
    CerrCapture capture;
    // The fourth argument at 2 makes the resampler report on std::cerr, which these checks read.
    // Quality 1 appears there as Speex q = 4.
    Resampler r(1, 1, 0, 2);
    std::vector<float> in(1000, 0.25f), out(3000);
    const float *ip[] = {in.data()};
    float *op[] = {out.data()};

    // Two calls at 1.0 add no line after the constructor's.
    r.resample(ip, op, 1000, 1.f, false);
    r.resample(ip, op, 1000, 1.f, false);
    EXPECT_EQ(capture.text(), "Resampler::Resampler: using Speex implementation with q = 4\n")
        << "a stream at 1.0 never sets a rate";

    // The repeated 0.5 adds nothing. Each change, including the return to 0.5, adds one requesting
    // line and one got line.
    r.resample(ip, op, 1000, 0.5f, false);
    r.resample(ip, op, 1000, 0.5f, false);
    r.resample(ip, op, 1000, 2.f, false);
    r.resample(ip, op, 1000, 0.5f, false);
    EXPECT_EQ(capture.text(),
              "Resampler::Resampler: using Speex implementation with q = 4\n"
              "D_Speex: Desired ratio 0.5, requesting ratio 1/2 = 0.5\n"
              "D_Speex: Desired ratio 0.5, got ratio 1/2 = 0.5\n"
              "D_Speex: Desired ratio 2, requesting ratio 2/1 = 2\n"
              "D_Speex: Desired ratio 2, got ratio 2/1 = 2\n"
              "D_Speex: Desired ratio 0.5, requesting ratio 1/2 = 0.5\n"
              "D_Speex: Desired ratio 0.5, got ratio 1/2 = 0.5\n");
}

// Run with zero, negative zero, -1, NaN and both infinities.
class BadRatio : public ::testing::TestWithParam<float> {};

TEST_P(BadRatio, IsRefusedAndTheCurrentRatioStays)
{
    const float bad = GetParam();
    CerrCapture capture;
    Resampler r(1, 2, 0, 2);
    std::vector<float> left(500, 0.1f), right(500, -0.1f);
    std::vector<float> outLeft(2000), outRight(2000);
    const float *ip[] = {left.data(), right.data()};
    float *op[] = {outLeft.data(), outRight.data()};

    // A good ratio is set first, so there is a current ratio to keep.
    r.resample(ip, op, 500, 0.75f, false);
    EXPECT_EQ(r.resample(ip, op, 500, bad, false), 0);
    // The interleaved call at the same bad ratio also returns 0. By the expected text, it logs no
    // second refusal.
    EXPECT_EQ(r.resampleInterleavedFrames(left.data(), outLeft.data(), 250, bad, false), 0);
    // Still at 0.75: no new rate is set.
    EXPECT_GT(r.resample(ip, op, 500, 0.75f, false), 0);
    // After a good change the same bad ratio is reported again, once.
    EXPECT_GT(r.resample(ip, op, 500, 1.25f, false), 0);
    EXPECT_EQ(r.resample(ip, op, 500, bad, false), 0);
    EXPECT_EQ(r.resample(ip, op, 500, bad, false), 0);

    std::ostringstream expected;
    // The bad ratio is written through the same stream formatting as the refusal line, so NaN and
    // the infinities match however the stream prints them.
    expected << "Resampler::Resampler: using Speex implementation with q = 4\n"
             << "D_Speex: Desired ratio 0.75, requesting ratio 3/4 = 0.75\n"
             << "D_Speex: Desired ratio 0.75, got ratio 3/4 = 0.75\n"
             << "D_Speex: refusing ratio " << bad << ", keeping ratio 0.75\n"
             << "D_Speex: Desired ratio 1.25, requesting ratio 5/4 = 1.25\n"
             << "D_Speex: Desired ratio 1.25, got ratio 5/4 = 1.25\n"
             << "D_Speex: refusing ratio " << bad << ", keeping ratio 1.25\n";
    EXPECT_EQ(capture.text(), expected.str()) << "one line, however often it is repeated";
}

INSTANTIATE_TEST_SUITE_P(Values, BadRatio,
                         ::testing::Values(0.f, -1.f, -0.f, std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()));

class RatioChanges : public ::testing::TestWithParam<int> {};

// speexdsp stops where the output limit is reached, and after a change of
// ratio (samples its filter kept come out first) it does so with input still
// unconsumed. That input must come out of a later call. Over a stream of small
// uneven blocks at changing ratios, the output is as long as what speexdsp
// itself makes of the same stream given unlimited room, to within the few
// frames still held back or taken at the next block's ratio.
TEST_P(RatioChanges, LoseNoInput)
{
    const int channels = GetParam();
    // Nine ratios, matching the % 9 that picks among them below.
    const float ratios[] = {0.84f, 0.94f, 1.f / 0.84f, 1.f / 0.94f, 1.f, 0.9438743f, 1.0594631f,
                            0.8f, 0.5f};
    const std::vector<float> tone = TestSupport::sine(4096, 440.0, inputRate, 0.4);
    const std::vector<float> frames = TestSupport::interleave(
        std::vector<std::vector<float>>(size_t(channels), tone));
    // Every channel reads the same tone from its start on each call, so input never runs out; only
    // frame counts are compared.
    std::vector<const float *> ip(size_t(channels), tone.data());
    std::vector<std::vector<float>> scratch(size_t(channels), std::vector<float>(8192));
    std::vector<float *> op;
    for (auto &s : scratch) op.push_back(s.data());

    // What speexdsp makes of each stretch at one ratio, given room for all.
    int err = 0;
    // Quality 4 is what Resampler quality 1 reports using. Both rates stay 48000, and each
    // stretch's fraction is set on top of them.
    SpeexResamplerState *reference = speex_resampler_init_frac(
        spx_uint32_t(channels), 1, 1, 48000, 48000, 4, &err);
    ASSERT_EQ(err, 0);
    bool skipped = false;
    std::vector<float> referenceOut(size_t(channels) * 200000);
    auto referenceRun = [&](float ratio, long frameCount) {
        uint32_t den = 1, num = 1;
        // bestFraction gives p/q near output over input, written here into den and num. speexdsp
        // takes its fraction as input over output, so p becomes its denominator and q its
        // numerator.
        D_Speex::bestFraction(ratio, D_Speex::largestTerm, den, num);
        speex_resampler_set_rate_frac(reference, num, den, 48000, 48000);
        // The zeros the filter puts out first are skipped once, on the first ratio other than 1.
        if (!skipped && ratio != 1.f) {
            speex_resampler_skip_zeros(reference);
            skipped = true;
        }
        long made = 0;
        while (frameCount > 0) {
            spx_uint32_t inLength = spx_uint32_t(std::min(frameCount, 4096L));
            // Room for 200000 frames per channel is far more than 4096 input frames make at these
            // ratios, so each call must take all its input.
            spx_uint32_t outLength = spx_uint32_t(referenceOut.size() / size_t(channels));
            speex_resampler_process_interleaved_float(reference, frames.data(), &inLength,
                                                      referenceOut.data(), &outLength);
            EXPECT_EQ(inLength, spx_uint32_t(std::min(frameCount, 4096L)));
            frameCount -= long(inLength);
            made += long(outLength);
        }
        return made;
    };

    Resampler r(1, channels);
    unsigned seed = 7;
    long produced = 0, expected = 0;
    for (int stretch = 0; stretch < 40; ++stretch) {
        // The C library's well-known linear congruential step, seeded with 7, so every run picks
        // the same ratios and block sizes.
        seed = seed * 1103515245u + 12345u;
        const float ratio = ratios[(seed >> 20) % 9];
        long given = 0;
        for (int call = 0; call < 500; ++call) {
            seed = seed * 1103515245u + 12345u;
            // Blocks of 1 to 97 frames, 500 per stretch.
            const int count = 1 + int((seed >> 16) % 97);
            const int got = r.resample(ip.data(), op.data(), count, ratio, false);
            // Each call stays within its output bound, even while input held back after a ratio
            // change is still waiting.
            ASSERT_LE(got, int(std::ceil(float(count) * ratio)));
            produced += got;
            given += count;
        }
        // The reference gets the stretch's whole input count at the same ratio, in calls of up to
        // 4096 frames.
        expected += referenceRun(ratio, given);
    }
    speex_resampler_destroy(reference);
    EXPECT_NEAR(double(produced), double(expected), 24.0);
}

INSTANTIATE_TEST_SUITE_P(Channels, RatioChanges, ::testing::Values(1, 2));

TEST(Resampler, CountOfZeroWritesNothing)
{
    for (int channels : {1, 2}) {
        // With a count of 0 neither call may write anything, even with the final flag set on the
        // interleaved one.
        Resampler r(0, channels);
        std::vector<float> in(16, 1.f), out(64, 7.f);
        const float *ip[] = {in.data(), in.data()};
        float *op[] = {out.data(), out.data() + 32};
        EXPECT_EQ(r.resample(ip, op, 0, 1.5f, false), 0);
        EXPECT_EQ(r.resampleInterleavedFrames(in.data(), out.data(), 0, 1.5f, true), 0);
        // 7 is the fill value, so any other value means something was written.
        for (float v : out) EXPECT_EQ(v, 7.f);
        EXPECT_EQ(r.getChannelCount(), channels);
    }
}

TEST(Resampler, GrowingMultiChannelBuffersMatchAPreallocatedRun)
{
    const int n = 30000;
    const std::vector<std::vector<float>> in{TestSupport::sine(n, 440.0, inputRate),
                                             TestSupport::sine(n, 660.0, inputRate, 0.3)};
    // The two differ only in the third argument, 256 against 8192, and their outputs must match to
    // the bit.
    Resampler small(1, 2, 256);
    Resampler large(1, 2, 8192);
    const auto grown = run(small, in, 0.7f, 5000);
    const auto preallocated = run(large, in, 0.7f, 5000);
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_EQ(grown, preallocated);
    // A loose check that most of the 21000 expected frames came out, allowing up to 1000 held
    // back.
    EXPECT_GT(grown[0].size(), size_t(n * 0.7 - 1000));

    // Interleaved frames give the same result as separate channels.
    Resampler interleaved(1, 2);
    const std::vector<float> frames = TestSupport::interleave(in);
    std::vector<float> outFrames;
    // Two channels times 3501 frames: the most one 5000-frame call at 0.7 may give, plus one.
    std::vector<float> scratch(2 * 3501);
    for (int start = 0; start < n; start += 5000) {
        const int count = std::min(5000, n - start);
        const int got = interleaved.resampleInterleavedFrames(frames.data() + 2 * start,
                                                              scratch.data(), count, 0.7f, false);
        outFrames.insert(outFrames.end(), scratch.begin(), scratch.begin() + 2 * got);
    }
    EXPECT_EQ(TestSupport::deinterleave(outFrames, 2), preallocated);
}

TEST(Resampler, SteadyRatioCallsDoNotAllocate)
{
    const int block = 512;
    std::vector<float> a(block, 0.5f), b(block, -0.5f), oa(2 * block), ob(2 * block);
    const float *ip[] = {a.data(), b.data()};
    float *op[] = {oa.data(), ob.data()};
    Resampler mono(1, 1);
    Resampler stereo(1, 2, block);
    // These first calls set ratio 1.5 and may allocate; only the twenty calls after them are
    // counted.
    mono.resample(ip, op, block, 1.5f, false);
    stereo.resample(ip, op, block, 1.5f, false);

    TestSupport::HeapCounter counter;
    for (int i = 0; i < 20; ++i) {
        mono.resample(ip, op, block, 1.5f, false);
        stereo.resample(ip, op, block, 1.5f, false);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(Resampler, ResetClearsTheHistoryButKeepsTheRatio)
{
    CerrCapture capture;
    // Reporting is on, so any rate line written after the reset would show in the capture.
    Resampler r(1, 1, 0, 2);
    std::vector<float> ones(2000, 1.f), zeros(2000, 0.f), out(4000);
    const float *loud[] = {ones.data()};
    const float *quiet[] = {zeros.data()};
    float *op[] = {out.data()};

    // Ones at 1.25 fill the filter with non-zero history before the reset.
    r.resample(loud, op, 2000, 1.25f, false);
    r.reset();
    const std::string before = capture.text();
    const int got = r.resample(quiet, op, 2000, 1.25f, false);
    EXPECT_EQ(capture.text(), before) << "the ratio was kept";
    ASSERT_GT(got, 0);
    // Every output after the reset is exactly zero, so none of the ones survived.
    for (int i = 0; i < got; ++i) ASSERT_EQ(out[size_t(i)], 0.f) << i;

    // Without the reset the filter's tail of the loud block comes out.
    Resampler tail(1, 1);
    tail.resample(loud, op, 2000, 1.25f, false);
    const int tailGot = tail.resample(quiet, op, 2000, 1.25f, false);
    // The same sequence without a reset; here the quiet block's output carries energy from the
    // loud one.
    EXPECT_GT(TestSupport::rms(out.data(), tailGot), 0.0);
}

TEST(ResamplerDeathTest, UnknownQualityAborts)
{
    // Qualities 3 and -1 have no back end. The process aborts with a message giving all three
    // constructor arguments.
    EXPECT_DEATH(Resampler(3, 2, 100), "Resampler::Resampler\\(3, 2, 100\\): No implementation available!");
    EXPECT_DEATH(Resampler(-1, 1, 0), "Resampler::Resampler\\(-1, 1, 0\\): No implementation available!");
}

TEST(Resampler, NoChannelsThrowsTheException)
{
    CerrCapture capture;
    // With zero channels, Resampler::Exception is thrown and the Speex failure line is written,
    // even with reporting left at its default.
    EXPECT_THROW(Resampler(1, 0), Resampler::Exception);
    EXPECT_EQ(capture.text(), "Resampler::Resampler: failed to create Speex resampler\n");
}
