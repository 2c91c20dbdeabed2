#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::stretchOffline;

namespace {

const double rate = 44100.0;

double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

// Recordings always have a noise floor: -80 dB of white noise stands in
// for it.
using TestSupport::withNoiseFloor;

// Harmonics with a little inharmonic motion: a stand-in for music.
std::vector<float> musicLike(int n, double f0)
{
    std::vector<float> out(size_t(n), 0.f);
    for (int h = 1; h <= 6; ++h) {
        const auto partial = TestSupport::sine(n, f0 * h * (1.0 + 0.001 * h), rate, 0.3 / h);
        for (int i = 0; i < n; ++i) out[size_t(i)] += partial[size_t(i)];
    }
    return withNoiseFloor(out);
}

// ---------------------------------------------------------------------------
// Sizes seen through the public getters.

struct IncrementCase { double ratio; unsigned increment; };
class OfflineIncrement : public ::testing::TestWithParam<IncrementCase> {};

TEST_P(OfflineIncrement, FollowsTheSizeRules)
{
    MalleoStretcher s(44100, 1, 0, GetParam().ratio, 1.0);
    EXPECT_EQ(s.getInputIncrement(), GetParam().increment);
    EXPECT_EQ(s.getLatency(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ratios, OfflineIncrement, ::testing::Values(
    IncrementCase{1.0, 341}, IncrementCase{2.0, 170}, IncrementCase{0.5, 256},
    IncrementCase{6.0, 56}));

TEST(OfflineSizes, AnnouncedShortDurationHalvesTheIncrement)
{
    MalleoStretcher s(44100, 2, 0, 1.0, 1.0);
    s.setExpectedInputDuration(1000);
    EXPECT_EQ(s.getInputIncrement(), 170u);
}

// ---------------------------------------------------------------------------
// Lengths: the output is exactly the planned length, then the end is reported.

struct LengthCase { int frames; double ratio, pitch; unsigned channels; };
class OfflineLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(OfflineLength, OutputIsExactlyInputTimesRatio)
{
    const LengthCase c = GetParam();
    std::vector<std::vector<float>> in(c.channels, musicLike(c.frames, 220.0));
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    const auto result = stretchOffline(in, settings);
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        EXPECT_EQ(long(result.output[ch].size()), std::lrint(c.frames * c.ratio)) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(RatiosAndPitches, OfflineLength, ::testing::Values(
    LengthCase{100000, 1.5, 1.0, 1}, LengthCase{100000, 0.5, 1.0, 1},
    LengthCase{100000, 1.0, 2.0, 1}, LengthCase{100000, 2.0, 0.75, 1},
    LengthCase{100000, 1.5, 1.0, 2},
    // Short inputs: the planned length holds even when all output falls
    // into the first block after the start skip.
    LengthCase{1000, 1.5, 1.0, 1}, LengthCase{300, 2.0, 1.0, 1}, LengthCase{5000, 0.5, 1.0, 2}));

TEST(OfflineEnd, AvailableIsMinusOneThenProcessIsRefused)
{
    const auto in = musicLike(20000, 220.0);
    const float *channels[] = { in.data() };
    MalleoStretcher s(44100, 1, 0, 1.5, 1.0);
    s.study(channels, 20000, true);
    s.process(channels, 20000, true);
    std::vector<float> out(40000);
    float *outs[] = { out.data() };
    size_t total = 0;
    int avail;
    while ((avail = s.available()) != -1) {
        ASSERT_GE(avail, 0);
        total += s.retrieve(outs, std::min<unsigned>(unsigned(avail), 4096u));
        ASSERT_LE(total, 30000u);
    }
    EXPECT_EQ(total, 30000u);
    EXPECT_EQ(s.available(), -1);

    ::testing::internal::CaptureStderr();
    s.process(channels, 20000, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MalleoStretcher::Impl::process: Cannot process again after final chunk\n");
    EXPECT_EQ(s.available(), -1);
}

// ---------------------------------------------------------------------------
// Pitch.

struct PitchCase { double ratio, pitch, expected; };
class OfflinePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(OfflinePitch, SineComesOutAtTheScaledFrequencyWithinACent)
{
    const PitchCase c = GetParam();
    const int frames = 88200;
    std::vector<std::vector<float>> in{ withNoiseFloor(TestSupport::sine(frames, 440.0, rate)) };
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    const auto result = stretchOffline(in, settings);
    const auto &out = result.output[0];
    ASSERT_GT(out.size(), 50000u);
    // A second from the middle, away from the start and end.
    const size_t start = out.size() / 2 - 22050;
    const double f = TestSupport::peakFrequency(out.data() + start, 44100, rate,
                                                c.expected * 0.9, c.expected * 1.1);
    EXPECT_NEAR(cents(f, c.expected), 0.0, 1.0) << "measured " << f;
}

INSTANTIATE_TEST_SUITE_P(Shifts, OfflinePitch, ::testing::Values(
    PitchCase{1.0, 2.0, 880.0},
    PitchCase{1.0, std::pow(2.0, -7.0 / 12.0), 440.0 * std::pow(2.0, -7.0 / 12.0)},
    PitchCase{2.0, 1.0, 440.0},
    // At this ratio the phase cutoffs move past the top bin.
    PitchCase{3.0, 1.0, 440.0}, PitchCase{0.6, 1.5, 660.0}));

// ---------------------------------------------------------------------------
// Identity.

TEST(OfflineIdentity, RatioOneIsSampleAlignedWithTheInput)
{
    const int frames = 60000;
    auto in = musicLike(frames, 196.0);
    const auto clicks = TestSupport::clickTrain(frames, 11025, 5000, 0.5f);
    for (int i = 0; i < frames; ++i) in[size_t(i)] += clicks[size_t(i)];
    const auto result = stretchOffline({ in }, OfflineSettings());
    const auto &out = result.output[0];
    ASSERT_EQ(out.size(), size_t(frames));
    double worst = 0.0;
    for (int i = 4096; i < frames - 4096; ++i) {
        worst = std::max(worst, std::fabs(double(out[size_t(i)]) - in[size_t(i)]));
    }
    EXPECT_LT(worst, 1e-4);
}

// ---------------------------------------------------------------------------
// Transients.

TEST(OfflineTransients, ClicksStaySharpAtTwiceTheirPositions)
{
    const int frames = 88200;
    const int period = 11025;
    const int first = 5000;
    auto in = withNoiseFloor(TestSupport::sine(frames, 330.0, rate, 0.1));
    const auto clicks = TestSupport::clickTrain(frames, period, first, 1.0f);
    for (int i = 0; i < frames; ++i) in[size_t(i)] += clicks[size_t(i)];

    OfflineSettings settings;
    settings.ratio = 2.0;
    const auto result = stretchOffline({ in }, settings);
    const auto &out = result.output[0];
    ASSERT_EQ(out.size(), size_t(2 * frames));

    // A click is found by the first chunk whose window reaches it, and that
    // chunk's frame, with the click in it, is placed so that the click
    // lands on twice its input position (to the sample, as the timing tests
    // show; half a window is allowed here), as one sharp sample.
    const int window = 2048;
    const int increment = int(result.inputIncrement);
    int clickCount = 0;
    for (int p = first; p < frames; p += period, ++clickCount) {
        const int centre = 2 * p;
        int at = centre;
        float peak = 0.f;
        for (int i = centre - window; i < centre + window; ++i) {
            if (std::fabs(out[size_t(i)]) > peak) { peak = std::fabs(out[size_t(i)]); at = i; }
        }
        int aboveHalf = 0;
        for (int i = centre - window; i < centre + window; ++i) {
            if (std::fabs(out[size_t(i)]) > peak / 2) ++aboveHalf;
        }
        EXPECT_GT(peak, 0.8f) << "click at input " << p;
        EXPECT_NEAR(at, centre, window / 2) << "click at input " << p;
        EXPECT_LE(aboveHalf, 3) << "click at input " << p;

        int peaksForClick = 0;
        for (int chunk : result.peakChunks) {
            if (chunk * increment >= p - window && chunk * increment <= p) ++peaksForClick;
        }
        EXPECT_EQ(peaksForClick, 1) << "click at input " << p;
    }
    // Apart from the clicks only the start and the end of the plan count.
    EXPECT_LE(int(result.peakChunks.size()), clickCount + 2);
}

// ---------------------------------------------------------------------------
// Key frames whose regions need increments longer than the window: every
// piece is synthesised from the same analysis, so there are no holes.

double quietestBlockRelative(const std::vector<float> &out, size_t from, size_t to)
{
    const int block = 256;
    std::vector<double> levels;
    for (size_t i = from; i + block <= to; i += block) {
        levels.push_back(TestSupport::rms(out.data() + i, block));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    return sorted.front() / median;
}

TEST(OfflineKeyFrames, ExtremeRegionsPlayWithoutDropouts)
{
    const int frames = 88200;
    std::vector<std::vector<float>> in{ withNoiseFloor(TestSupport::sine(frames, 440.0, rate, 0.5)) };
    OfflineSettings settings;
    settings.ratio = 2.0;
    // 4410 input frames (0.1 s) spread over 66150 output frames: about 15
    // times slower, well beyond one window per chunk.
    settings.keyFrames = { {0, 0}, {22050, 22050}, {26460, 88200} };
    const auto result = stretchOffline(in, settings);
    const auto &out = result.output[0];
    ASSERT_EQ(out.size(), size_t(2 * frames));

    bool overlong = false;
    for (int incr : result.outputIncrements) overlong = overlong || std::abs(incr) > 2048;
    EXPECT_TRUE(overlong) << "the map should call for overlong increments";

    EXPECT_GT(quietestBlockRelative(out, 8192, out.size() - 8192), 0.5);
}

// ---------------------------------------------------------------------------
// Centre focus.

TEST(OfflineCentreFocus, EqualChannelsStayEqual)
{
    const auto mono = musicLike(40000, 261.6);
    OfflineSettings settings;
    settings.ratio = 1.25;
    settings.options = MalleoStretcher::OptionCenterFocus;
    const auto result = stretchOffline({ mono, mono }, settings);
    ASSERT_EQ(result.output[0].size(), size_t(50000));
    EXPECT_EQ(result.output[0], result.output[1]);
    EXPECT_GT(TestSupport::rms(result.output[0].data() + 10000, 20000), 0.1);
}

// ---------------------------------------------------------------------------
// Formant preservation at a rate low enough that the cepstral cutoff would
// otherwise fall below one coefficient.

TEST(OfflineFormants, LowRateStaysFinite)
{
    const unsigned lowRate = 600;
    std::vector<std::vector<float>> in{ TestSupport::sine(6000, 50.0, lowRate, 0.5) };
    OfflineSettings settings;
    settings.rate = lowRate;
    settings.pitch = 1.5;
    settings.options = MalleoStretcher::OptionFormantPreserving;
    const auto result = stretchOffline(in, settings);
    ASSERT_EQ(result.output[0].size(), 6000u);
    for (float v : result.output[0]) ASSERT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------------------
// Very large ratios still advance and end.

TEST(OfflineRatio, BeyondTheSizeRulesIsCappedAndEnds)
{
    std::vector<std::vector<float>> in{ TestSupport::sine(1000, 440.0, rate) };
    OfflineSettings settings;
    settings.ratio = 4000.0;
    ::testing::internal::CaptureStderr();
    const auto result = stretchOffline(in, settings);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Capping time ratio"), std::string::npos);
    EXPECT_EQ(result.inputIncrement, 1u);
    EXPECT_GT(result.output[0].size(), 1000u * 1300);
}

// The largest time ratio the program offers with the highest pitch shifts:
// the effective ratio goes beyond one input sample per chunk at the usual
// output increment, and the output must still have the asked length.
struct LargeProductCase {
    double ratio;
    double pitch;
};

class OfflineLargeProduct : public ::testing::TestWithParam<LargeProductCase> {};

TEST_P(OfflineLargeProduct, KeepsTheAskedLength)
{
    const LargeProductCase c = GetParam();
    const unsigned int frames = 1500;
    std::vector<std::vector<float>> in{ TestSupport::sine(int(frames), 440.0, rate) };
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    settings.options = MalleoStretcher::OptionUniformStretch;
    ::testing::internal::CaptureStderr();
    const auto result = stretchOffline(in, settings);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Capping time ratio"), std::string::npos) << err;
    EXPECT_EQ(result.output[0].size(), size_t(std::lrint(frames * c.ratio)));
    for (float v : result.output[0]) ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(HighPitches, OfflineLargeProduct,
                         ::testing::Values(LargeProductCase{64.0, 5.5}, LargeProductCase{64.0, 8.2},
                                           LargeProductCase{40.0, 8.0}));

// ---------------------------------------------------------------------------
// Threads: the per-channel workers give the same output as the caller's
// thread.

TEST(OfflineThreads, WorkersGiveTheSameOutput)
{
    const auto left = musicLike(50000, 220.0);
    const auto right = musicLike(50000, 330.0);
    OfflineSettings settings;
    settings.ratio = 1.3;
    settings.options = MalleoStretcher::OptionThreadsOff;
    const auto single = stretchOffline({ left, right }, settings);
    settings.options = MalleoStretcher::OptionThreadsOn;
    const auto threaded = stretchOffline({ left, right }, settings);
    EXPECT_EQ(single.output, threaded.output);
}

// ---------------------------------------------------------------------------
// Chunk processing allocates nothing once the stretcher is running.

TEST(OfflineAllocation, ProcessingAfterTheFirstBlockAllocatesNothing)
{
    const int frames = 30000;
    const auto in = musicLike(frames, 220.0);
    MalleoStretcher s(44100, 1, 0, 1.5, 1.0);
    const float *inp[] = { in.data() };
    s.study(inp, frames, true);
    std::vector<float> out(8192);
    float *outp[] = { out.data() };
    const unsigned block = 512;
    s.process(inp, block, false);
    while (s.available() > 0) s.retrieve(outp, 8192);
    long calls = 0;
    for (unsigned done = block; done + block < unsigned(frames); done += block) {
        const float *p[] = { in.data() + done };
        TestSupport::HeapCounter counter;
        s.process(p, block, false);
        while (s.available() > 0) s.retrieve(outp, 8192);
        calls += counter.count();
    }
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------
// Bad construction parameters.

TEST(OfflineBadInput, NonPositiveRatioWarnsOnceAndWorksAtOne)
{
    ::testing::internal::CaptureStderr();
    MalleoStretcher s(44100, 1, 0, 0.0, 1.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "MalleoStretcher: WARNING: Time ratio must be greater than zero!\n"
                   "Resetting it from 0 to the default of 1.0: no time stretch will occur\n");
    EXPECT_EQ(s.getTimeRatio(), 1.0);
    EXPECT_EQ(s.getInputIncrement(), 341u);
}

TEST(OfflineBadInput, NaNPitchBecomesOne)
{
    ::testing::internal::CaptureStderr();
    MalleoStretcher s(44100, 1, 0, 1.0, std::numeric_limits<double>::quiet_NaN());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Pitch scale must be greater than zero!"), std::string::npos);
    EXPECT_EQ(s.getPitchScale(), 1.0);
}

struct Construction {
    unsigned rate, channels;
    MalleoStretcher::Options options;
};
void PrintTo(const Construction &c, std::ostream *os)
{
    *os << c.rate << " Hz, " << c.channels << " channels, options " << c.options;
}
class Unusable : public ::testing::TestWithParam<Construction> {};

// Parameters the stretcher cannot serve give one line on standard error and
// a stretcher that takes nothing and has finished: never an exception.
TEST_P(Unusable, GivesAnInertStretcher)
{
    const Construction c = GetParam();
    const auto tone = TestSupport::sine(4096, 100.0, 44100.0, 0.3);
    std::vector<const float *> in(std::min(c.channels, 4u), tone.data());
    std::vector<float> out(4096);
    std::vector<float *> outp(std::min(c.channels, 4u), out.data());

    ::testing::internal::CaptureStderr();
    std::unique_ptr<MalleoStretcher> s;
    ASSERT_NO_THROW(s = std::make_unique<MalleoStretcher>(c.rate, c.channels, c.options));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("the stretcher will do nothing"), std::string::npos) << err;

    ::testing::internal::CaptureStderr();
    s->setTimeRatio(2.0);
    s->setPitchScale(1.5);
    s->setMaxProcessSize(8192);
    s->setExpectedInputDuration(4096);
    if (c.channels > 0 && c.channels <= 4) {
        s->study(in.data(), 4096, true);
        s->process(in.data(), 4096, true);
    }
    EXPECT_EQ(s->getSamplesRequired(), 0u);
    EXPECT_EQ(s->available(), -1);
    if (c.channels > 0 && c.channels <= 4) EXPECT_EQ(s->retrieve(outp.data(), 4096), 0u);
    EXPECT_TRUE(s->getPeakChunks().empty());
    EXPECT_TRUE(s->getOutputIncrements().empty());
    s->reset();
    EXPECT_EQ(s->available(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, Unusable, ::testing::Values(
    Construction{0, 1, 0}, Construction{46, 1, 0}, Construction{117, 1, 0},
    Construction{70, 1, MalleoStretcher::OptionWindowLong},
    Construction{210, 1, MalleoStretcher::OptionWindowShort},
    Construction{117, 2, MalleoStretcher::OptionRealtimeMode},
    Construction{44100, 0, 0}, Construction{44100, 257, 0},
    Construction{44100, 100000, MalleoStretcher::OptionRealtimeMode}));

class LowestRates : public ::testing::TestWithParam<Construction> {};

// The lowest rates whose window sizes can still advance are served: the
// whole input comes out, sound, at a ratio the small windows can give.
TEST_P(LowestRates, AreServed)
{
    const Construction c = GetParam();
    const int frames = int(c.rate) * 4;
    const auto tone = withNoiseFloor(TestSupport::sine(frames, c.rate / 10.0, c.rate, 0.3));
    OfflineSettings settings;
    settings.rate = c.rate;
    settings.options = c.options;
    settings.blockFrames = 64;
    ::testing::internal::CaptureStderr();
    const auto result = stretchOffline({ tone }, settings);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(result.output[0].size(), size_t(frames));
    for (float v : result.output[0]) ASSERT_TRUE(std::isfinite(v));
    const int skip = frames / 4;
    EXPECT_GT(TestSupport::rms(result.output[0].data() + skip, frames / 2), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rates, LowestRates, ::testing::Values(
    Construction{118, 1, 0}, Construction{150, 1, 0},
    Construction{211, 1, MalleoStretcher::OptionWindowShort},
    Construction{71, 1, MalleoStretcher::OptionWindowLong}));

} // namespace

namespace {

// Stopping workers that are waiting for input: reset and destruction join
// them (they notice within their wait) instead of hanging.
TEST(OfflineThreads, ResetAndDestructionStopWaitingWorkers)
{
    const auto tone = TestSupport::sine(20000, 440.0, 44100.0, 0.3);
    const float *in[] = { tone.data(), tone.data() };
    std::vector<float> l(8192), r(8192);
    float *out[] = { l.data(), r.data() };
    {
        MalleoStretcher s(44100, 2, MalleoStretcher::OptionThreadsOn, 1.5, 1.0);
        s.study(in, 20000, true);
        s.process(in, 4096, false);
        s.reset();
        // Usable again after the reset: the workers come back with the next
        // process call.
        s.process(in, 20000, true);
        size_t got = 0;
        // The workers may still be rendering when nothing is available:
        // wait for them rather than spin.
        for (int guard = 0; guard < 200000; ++guard) {
            const int avail = s.available();
            if (avail < 0) break;
            if (avail > 0) got += s.retrieve(out, std::min(unsigned(avail), 8192u));
            else std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_EQ(s.available(), -1);
        EXPECT_EQ(got, 30000u);
    }
    {
        MalleoStretcher s(44100, 2, MalleoStretcher::OptionThreadsOn, 1.5, 1.0);
        s.study(in, 20000, true);
        s.process(in, 4096, false);
        // Destroyed with both workers waiting for more input.
    }
}

} // namespace

namespace {

// The end of the input may be announced by a final call without frames.
TEST(OfflineEnd, FinalCallWithoutFramesEndsTheStretch)
{
    const auto tone = musicLike(30000, 220.0);
    const float *in[] = { tone.data() };
    MalleoStretcher s(44100, 1, 0, 1.25, 1.0);
    s.study(in, 30000, false);
    s.study(nullptr, 0, true);
    s.process(in, 30000, false);
    s.process(nullptr, 0, true);
    std::vector<float> out(8192);
    float *outp[] = { out.data() };
    size_t got = 0;
    for (int avail; (avail = s.available()) >= 0;) {
        got += s.retrieve(outp, std::min(unsigned(avail), 8192u));
    }
    EXPECT_EQ(got, 37500u);
}

TEST(OfflineDebug, LevelOneDescribesTheSetUp)
{
    MalleoStretcher::setDefaultDebugLevel(1);
    ::testing::internal::CaptureStderr();
    {
        MalleoStretcher s(44100, 1, 0, 2.0, 1.0);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    MalleoStretcher::setDefaultDebugLevel(0);
    EXPECT_NE(err.find("MalleoStretcher::Impl::Impl: rate = 44100, options = 0\n"), std::string::npos);
    EXPECT_NE(err.find("configure: effective ratio = 2\n"), std::string::npos);
    EXPECT_NE(err.find("configure: analysis window size = 2048, synthesis window size = 2048, "
                       "fft size = 2048, increment = 170 (approx output increment = 340)\n"),
              std::string::npos);
    EXPECT_NE(err.find("configure: outbuf size = 8192\n"), std::string::npos);
    EXPECT_NE(err.find("Window area: 0.5; synthesis window area: 0.5\n"), std::string::npos);

    ::testing::internal::CaptureStderr();
    { MalleoStretcher quiet(44100, 1, 0, 2.0, 1.0); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace

namespace {

// Key frames survive the rebuild that announcing the duration causes.
TEST(OfflineKeyFrames, AreKeptWhenTheDurationIsAnnouncedAfterThem)
{
    const auto tone = musicLike(44100, 220.0);
    const float *in[] = { tone.data() };
    const std::map<unsigned, unsigned> keyFrames{ {0, 0}, {11025, 33075}, {33075, 55125} };

    auto plan = [&](bool keyFramesFirst) {
        MalleoStretcher s(44100, 1, 0, 1.5, 1.0);
        if (keyFramesFirst) s.setKeyFrameMap(keyFrames);
        s.setExpectedInputDuration(44100);
        if (!keyFramesFirst) s.setKeyFrameMap(keyFrames);
        s.study(in, 44100, true);
        s.calculateStretch();
        return s.getOutputIncrements();
    };
    const auto first = plan(true);
    const auto last = plan(false);
    EXPECT_EQ(first, last);

    // And they do move the plan: the first quarter of the input fills the
    // first half of the output's 66150 frames.
    long upToKey = 0;
    MalleoStretcher plain(44100, 1, 0, 1.5, 1.0);
    plain.setExpectedInputDuration(44100);
    plain.study(in, 44100, true);
    plain.calculateStretch();
    const unsigned chunkOfKey = 11025 / plain.getInputIncrement();
    for (unsigned c = 0; c < chunkOfKey && c < first.size(); ++c) upToKey += std::abs(first[c]);
    EXPECT_NEAR(double(upToKey), 33075.0, 2.0 * plain.getInputIncrement());
}

// A block whose output does not fit the output ring grows the ring and
// loses nothing: the result is that of small blocks.
TEST(OfflineOutput, OneLargeBlockGivesTheSameOutputAsSmallOnes)
{
    const auto tone = musicLike(40000, 220.0);
    OfflineSettings settings;
    settings.ratio = 2.0;
    settings.options = MalleoStretcher::OptionThreadsOff;
    const auto small = stretchOffline({ tone, tone }, settings);
    settings.blockFrames = 40000;
    ::testing::internal::CaptureStderr();
    const auto large = stretchOffline({ tone, tone }, settings);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(large.output[0].size(), 80000u);
    EXPECT_EQ(large.output, small.output);
}

} // namespace

namespace {

TEST(OfflineEnd, EmptyInputGivesNoOutput)
{
    for (unsigned channels : { 1u, 2u }) {
        MalleoStretcher s(44100, channels, MalleoStretcher::OptionThreadsOff, 1.5, 1.0);
        s.study(nullptr, 0, true);
        s.process(nullptr, 0, true);
        std::vector<float> l(4096), r(4096);
        float *out[] = { l.data(), r.data() };
        size_t got = 0;
        for (int avail; (avail = s.available()) >= 0;) {
            got += s.retrieve(out, std::min(unsigned(avail), 4096u));
        }
        EXPECT_EQ(got, 0u) << channels << " channels";
    }
}

} // namespace

namespace {

// Setters that would rebuild the channels, called between process calls.

struct MidwayCase {
    const char *name;
    MalleoStretcher::Options options;
    std::function<void(MalleoStretcher &)> call;
};
void PrintTo(const MidwayCase &c, std::ostream *os) { *os << c.name; }
class SetterWhileProcessing : public ::testing::TestWithParam<MidwayCase> {};

TEST_P(SetterWhileProcessing, LosesNothing)
{
    const unsigned frames = 40000;
    const auto left = musicLike(int(frames), 220.0);
    const auto right = musicLike(int(frames), 330.0);
    auto run = [&](bool callSetter) {
        MalleoStretcher s(44100, 2, GetParam().options, 1.5, 1.0);
        const float *in[] = { left.data(), right.data() };
        s.study(in, frames, true);
        std::vector<std::vector<float>> out(2);
        std::vector<float> l(8192), r(8192);
        float *outp[] = { l.data(), r.data() };
        auto drain = [&]() {
            for (int avail; (avail = s.available()) > 0;) {
                const unsigned got = s.retrieve(outp, std::min(unsigned(avail), 8192u));
                out[0].insert(out[0].end(), l.begin(), l.begin() + got);
                out[1].insert(out[1].end(), r.begin(), r.begin() + got);
            }
        };
        s.process(in, frames / 2, false);
        drain();
        if (callSetter) GetParam().call(s);
        const float *rest[] = { left.data() + frames / 2, right.data() + frames / 2 };
        s.process(rest, frames / 2, true);
        for (int guard = 0; guard < 200000 && s.available() != -1; ++guard) {
            drain();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return out;
    };
    const auto plain = run(false);
    const auto withSetter = run(true);
    ASSERT_EQ(plain[0].size(), size_t(60000));
    EXPECT_EQ(withSetter, plain);
}

INSTANTIATE_TEST_SUITE_P(Setters, SetterWhileProcessing, ::testing::Values(
    MidwayCase{"MaxProcessSizeUnthreaded", MalleoStretcher::OptionThreadsOff,
               [](MalleoStretcher &s) { s.setMaxProcessSize(100000); }},
    MidwayCase{"MaxProcessSizeThreaded", MalleoStretcher::OptionThreadsOn,
               [](MalleoStretcher &s) { s.setMaxProcessSize(100000); }},
    MidwayCase{"ExpectedDurationUnthreaded", MalleoStretcher::OptionThreadsOff,
               [](MalleoStretcher &s) { s.setExpectedInputDuration(1000); }},
    MidwayCase{"ExpectedDurationThreaded", MalleoStretcher::OptionThreadsOn,
               [](MalleoStretcher &s) { s.setExpectedInputDuration(1000); }}),
    [](const ::testing::TestParamInfo<MidwayCase> &info) { return std::string(info.param.name); });

// A finished stretcher accepts a new ratio, which the next reset puts into
// effect by rebuilding the channels; its workers may still be finishing the
// input and must not be left on the old records.
TEST(OfflineThreads, NewRatioRightAfterTheFinalBlockStopsTheWorkersFirst)
{
    const auto tone = musicLike(60000, 220.0);
    const float *in[] = { tone.data(), tone.data() };
    for (int round = 0; round < 3; ++round) {
        MalleoStretcher s(44100, 2, MalleoStretcher::OptionThreadsOn, 1.5, 1.0);
        s.study(in, 60000, true);
        s.process(in, 60000, true);
        s.setTimeRatio(2.0);
        EXPECT_EQ(s.getTimeRatio(), 2.0);
        s.setMaxProcessSize(50000);
        s.reset();
    }
}

} // namespace
