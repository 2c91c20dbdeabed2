#include "dsp/PolyphaseResampler.h"
#include "dsp/Resampler.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Vortel::Resampler;
using Vortel::Resamplers::D_Polyphase;

namespace {

const double inputRate = 48000.0;

// Feeds `in` through in blocks of `block` frames (one channel) and returns
// what came out, checking each call against its output bound.
std::vector<float> runBlocks(Resampler &r, const std::vector<float> &in, float ratio, int block)
{
    std::vector<float> out, scratch(size_t(std::ceil(block * ratio)) + 1);
    for (int start = 0; start < int(in.size()); start += block) {
        const int count = std::min(block, int(in.size()) - start);
        const float *ip[] = {in.data() + start};
        float *op[] = {scratch.data()};
        const int got = r.resample(ip, op, count, ratio, false);
        EXPECT_LE(got, int(std::ceil(float(count) * ratio)));
        out.insert(out.end(), scratch.begin(), scratch.begin() + got);
    }
    return out;
}

// Signal to error, in dB, of `out` against the sine that the input sine
// becomes: output k stands at input time k / ratio, so the answer is known
// sample by sample, phase and all. `from` skips the outputs that still see
// the silence before the input.
double exactSnrDb(const std::vector<float> &out, int from, int to, double frequency, double ratio)
{
    double signal = 0.0, noise = 0.0;
    for (int k = from; k < to; ++k) {
        const double t = double(k) / ratio;
        const double want = 0.5 * std::sin(2.0 * M_PI * frequency * t / inputRate);
        signal += want * want;
        noise += (double(out[size_t(k)]) - want) * (double(out[size_t(k)]) - want);
    }
    return noise > 0.0 ? 10.0 * std::log10(signal / noise) : 400.0;
}

} // namespace

struct PolyphaseCase {
    double ratio;
    double frequency; // below 1: a fraction of the narrower band edge
};

void PrintTo(const PolyphaseCase &c, std::ostream *os)
{
    *os << "ratio " << c.ratio << " frequency " << c.frequency;
}

class PolyphaseSine : public ::testing::TestWithParam<PolyphaseCase> {};

TEST_P(PolyphaseSine, MeetsTheExactAnswerAt95DbAndIsNoWorseThanSpeex)
{
    const auto c = GetParam();
    const float ratio = float(c.ratio);
    const double band = 0.5 * inputRate * std::min(1.0, double(ratio));
    const double frequency = c.frequency < 1.0 ? c.frequency * band : c.frequency;
    const int n = 48000;
    const std::vector<float> in = TestSupport::sine(n, frequency, inputRate);

    Resampler fixed(1, 1, 4096, 0, Resampler::RatioFixed);
    const std::vector<float> out = runBlocks(fixed, in, ratio, 4096);

    // Nothing is lost but the filter's reach beyond the last input frame.
    const int half = D_Polyphase::tapsFor(ratio) / 2;
    EXPECT_LE(double(out.size()), n * double(ratio) + 1.0);
    EXPECT_GE(double(out.size()), (n - half - 1) * double(ratio) - 1.0);

    const int from = int(std::ceil(half * double(ratio))) + 1;
    const int to = int(out.size());
    const double snr = exactSnrDb(out, from, to, frequency, double(ratio));
    EXPECT_GE(snr, 95.0);

    // Speex, as playback runs it, fitted window by window (its delay is not
    // a whole frame, so it has no exact answer to meet): the fixed-ratio
    // path is to be no worse.
    Resampler speex(1, 1, 4096);
    const std::vector<float> s = runBlocks(speex, in, ratio, 4096);
    const double outputRate = inputRate * double(ratio);
    const int skip = int(s.size() / 10), window = 2048;
    double speexWorst = 1000.0;
    for (int start = skip; start + window <= int(s.size()) - skip; start += window) {
        speexWorst = std::min(speexWorst, TestSupport::sineSnrDb(s.data() + start, window, frequency, outputRate));
    }
    RecordProperty("polyphase_snr_db", int(snr));
    RecordProperty("speex_snr_db", int(speexWorst));
    // At a simple fraction (0.5, 2) speexdsp runs an exact polyphase
    // filter of its own and may come out cleaner still; everywhere else it
    // interpolates its table, less finely.
    const bool simpleFraction = std::fabs(c.ratio * 10.0 - std::round(c.ratio * 10.0)) < 1e-6;
    if (!simpleFraction) {
        EXPECT_GE(snr, speexWorst - 0.5) << "speex " << speexWorst;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HardRatios, PolyphaseSine,
    ::testing::ValuesIn([] {
        std::vector<PolyphaseCase> cases;
        // Pitch shifts of a few semitones (irrational ratios), the octaves,
        // and ratios far from simple fractions.
        for (double ratio : {std::pow(2.0, -3.0 / 12.0), std::pow(2.0, 3.0 / 12.0), std::pow(2.0, -1.0 / 12.0),
                             std::pow(2.0, 7.0 / 12.0), std::pow(2.0, -0.13 / 12.0), 0.5, 2.0, 0.3, 4.0}) {
            for (double frequency : {97.0, 1000.0, 6011.0, 0.8}) cases.push_back(PolyphaseCase{ratio, frequency});
        }
        return cases;
    }()));

TEST(PolyphaseResampler, OutputDoesNotDependOnHowTheInputIsCut)
{
    const float ratio = float(std::pow(2.0, -3.0 / 12.0));
    const std::vector<float> in = TestSupport::harmonicTone(30000, 220.0, 12, inputRate);
    Resampler whole(1, 1, 0, 0, Resampler::RatioFixed);
    const std::vector<float> reference = runBlocks(whole, in, ratio, 30000);
    for (int block : {1, 37, 512, 4097}) {
        Resampler cut(1, 1, 0, 0, Resampler::RatioFixed);
        const std::vector<float> out = runBlocks(cut, in, ratio, block);
        // The last call's bound may keep back a frame or two more; all else
        // is the same to the bit.
        ASSERT_GE(out.size() + 2, reference.size()) << block;
        const size_t common = std::min(out.size(), reference.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(common), reference.begin())) << block;
    }
}

TEST(PolyphaseResampler, InterleavedAndPerChannelAgreeAndChannelsStayApart)
{
    const float ratio = 1.5f;
    const int n = 6000;
    const std::vector<std::vector<float>> channels{TestSupport::sine(n, 440.0, inputRate),
                                                   TestSupport::sine(n, 3000.0, inputRate, 0.25)};
    const std::vector<float> frames = TestSupport::interleave(channels);

    Resampler perChannel(0, 2, 1024, 0, Resampler::RatioFixed);
    Resampler interleaved(0, 2, 1024, 0, Resampler::RatioFixed);
    Resampler mono(0, 1, 1024, 0, Resampler::RatioFixed);
    std::vector<std::vector<float>> a(2);
    std::vector<float> b, m;
    std::vector<float> s0(1600), s1(1600), si(3200), sm(1600);
    for (int start = 0; start < n; start += 1000) {
        const float *ip[] = {channels[0].data() + start, channels[1].data() + start};
        float *op[] = {s0.data(), s1.data()};
        const int got = perChannel.resample(ip, op, 1000, ratio);
        a[0].insert(a[0].end(), s0.begin(), s0.begin() + got);
        a[1].insert(a[1].end(), s1.begin(), s1.begin() + got);
        const int gotI = interleaved.resampleInterleavedFrames(frames.data() + 2 * start, si.data(), 1000, ratio);
        b.insert(b.end(), si.begin(), si.begin() + 2 * gotI);
        const float *mp[] = {channels[1].data() + start};
        float *mo[] = {sm.data()};
        const int gotM = mono.resample(mp, mo, 1000, ratio);
        m.insert(m.end(), sm.begin(), sm.begin() + gotM);
    }
    EXPECT_EQ(TestSupport::interleave(a), b);
    EXPECT_EQ(a[1], m) << "the second channel comes out as it would alone";
}

TEST(PolyphaseResampler, RatioChangeKeepsTimeAndResetStartsFromSilence)
{
    Resampler r(1, 1, 0, 0, Resampler::RatioFixed);
    const std::vector<float> in = TestSupport::sine(20000, 1000.0, inputRate);
    // 10000 frames at 0.5 then 10000 at 2: about 5000 + 20000 out, less the
    // filter's reach at the end.
    std::vector<float> first(in.begin(), in.begin() + 10000), second(in.begin() + 10000, in.end());
    const size_t a = runBlocks(r, first, 0.5f, 1000).size();
    const size_t b = runBlocks(r, second, 2.0f, 1000).size();
    EXPECT_NEAR(double(a + b), 25000.0, 2.0 * D_Polyphase::tapsFor(0.5f));

    r.reset();
    std::vector<float> impulse(2000, 0.f);
    impulse[0] = 1.f;
    const std::vector<float> out = runBlocks(r, impulse, 2.0f, 2000);
    ASSERT_GT(out.size(), 10u);
    // Output 0 stands on the impulse, with nothing left of the sine before.
    EXPECT_NEAR(out[0], 0.94f, 0.01f);
    // Beyond the filter's reach the output is silent: no history survived.
    const size_t reach = size_t(D_Polyphase::tapsFor(2.0f)) + 2;
    ASSERT_GT(out.size(), reach + 100);
    for (size_t k = reach; k < out.size(); ++k) ASSERT_EQ(out[k], 0.f) << k;
}
