// When things happen in the stretched output: every click and every drum hit
// comes out once, at the ratio times its input time (after the latency the
// stretcher reports, live), saved and played alike; a reset real-time
// stretcher starts as a new one does; transients at tiny ratios do not make
// the live output longer than the ratio asks.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

using namespace Vortel;

namespace {

const double rate = 44100.0;
// 2 ms.
const int tolerance = 88;

struct TimingCase {
    double ratio;
    bool live;
    double pitch;
};

void PrintTo(const TimingCase &c, std::ostream *os)
{
    *os << (c.live ? "live" : "saved") << " ratio " << c.ratio << " pitch " << c.pitch;
}

// The stretched signal and where its time 0 lies in it.
struct Stretched {
    std::vector<float> out;
    int origin = 0;
};

Stretched stretch(const std::vector<float> &in, const TimingCase &c)
{
    Stretched s;
    if (c.live) {
        TestSupport::RealtimeSettings settings;
        settings.ratio = c.ratio;
        settings.pitch = c.pitch;
        // Silence after the input pushes its end out.
        std::vector<float> padded = in;
        padded.resize(in.size() + size_t(2 * rate), 0.f);
        const auto result = TestSupport::stretchRealtime({ padded }, settings);
        s.out = result.output[0];
        s.origin = result.latency;
    } else {
        TestSupport::OfflineSettings settings;
        settings.ratio = c.ratio;
        settings.pitch = c.pitch;
        s.out = TestSupport::stretchOffline({ in }, settings).output[0];
    }
    return s;
}

double energy(const std::vector<float> &x, int from, int to)
{
    double e = 0.0;
    for (int i = std::max(0, from); i < std::min(int(x.size()), to); ++i) e += double(x[size_t(i)]) * x[size_t(i)];
    return e;
}

class ClickTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ClickTiming, EveryClickComesOutOnceAndOnTime)
{
    const TimingCase c = GetParam();
    const int period = 22050, first = 10000;
    const int frames = first + 4 * period;
    const auto in = TestSupport::withNoiseFloor(TestSupport::clickTrain(frames, period, first, 0.8f));
    const Stretched s = stretch(in, c);

    const int search = int(0.12 * rate), near = int(0.002 * rate);
    for (int p = first; p < frames; p += period) {
        const int expected = s.origin + int(std::lrint(p * c.ratio));
        ASSERT_LT(expected + search, int(s.out.size())) << "click at input " << p;
        const int from = std::max(0, expected - search);
        int at = from;
        for (int i = from; i <= expected + search; ++i) {
            if (std::fabs(s.out[size_t(i)]) > std::fabs(s.out[size_t(at)])) at = i;
        }
        EXPECT_NEAR(at, expected, tolerance) << "click at input " << p;
        EXPECT_GT(std::fabs(s.out[size_t(at)]), 0.1f) << "click at input " << p;

        // Any second copy within 120 ms: 30 dB or more below the click.
        const double click = energy(s.out, at - near, at + near + 1);
        double copy = 0.0;
        for (int centre = from; centre <= expected + search; centre += near / 2) {
            if (std::abs(centre - at) <= 4 * near) continue;
            copy = std::max(copy, energy(s.out, centre - near, centre + near + 1));
        }
        EXPECT_LT(10.0 * std::log10(copy / click), -30.0) << "click at input " << p;
    }
}

std::vector<TimingCase> clickCases()
{
    std::vector<TimingCase> cases;
    for (bool live : { false, true }) {
        for (double ratio : { 0.5, 0.8, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0 }) {
            cases.push_back({ ratio, live, 1.0 });
        }
        // Resampled after the stretch, and live before it.
        cases.push_back({ 2.0, live, 1.5 });
        cases.push_back({ 0.8, live, 1.5 });
        cases.push_back({ 2.0, live, 0.75 });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ratios, ClickTiming, ::testing::ValuesIn(clickCases()));

// A drum loop made of hits that start at once: a burst of decaying noise
// over a decaying low tone.
std::vector<float> drumLoop(int frames, int period, int first)
{
    std::vector<float> out(size_t(frames), 0.f);
    std::mt19937 random(4321);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    for (int p = first; p < frames; p += period) {
        for (int n = 0; n < int(0.25 * rate) && p + n < frames; ++n) {
            const double t = n / rate;
            out[size_t(p + n)] += float(0.5 * std::exp(-t / 0.02) * noise(random) +
                                        0.4 * std::exp(-t / 0.08) * std::sin(2.0 * M_PI * 70.0 * t));
        }
    }
    return TestSupport::withNoiseFloor(out);
}

// The first frame within to - from that reaches a quarter of the largest
// level there.
int onsetIn(const std::vector<float> &x, int from, int to)
{
    float largest = 0.f;
    for (int i = from; i < to; ++i) largest = std::max(largest, std::fabs(x[size_t(i)]));
    for (int i = from; i < to; ++i) {
        if (std::fabs(x[size_t(i)]) >= 0.25f * largest) return i;
    }
    return to;
}

class DrumTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(DrumTiming, EveryHitComesOutOnceAndOnTime)
{
    const TimingCase c = GetParam();
    const int period = int(0.375 * rate), first = 9000;
    const int frames = first + 6 * period;
    const auto in = drumLoop(frames, period, first);
    const Stretched s = stretch(in, c);

    for (int p = first; p < frames - period; p += period) {
        const int hit = onsetIn(in, p - period / 4, p + period / 2);
        const int expected = s.origin + int(std::lrint(hit * c.ratio));
        // From well after the previous hit's decay to the middle of this one.
        const int from = std::max(0, expected - int(0.1 * rate)), to = expected + int(0.1 * rate);
        ASSERT_LT(to, int(s.out.size()));
        const int at = onsetIn(s.out, from, to);
        EXPECT_NEAR(at, expected, tolerance) << "hit at input " << hit;
        // Nothing of the hit comes before it.
        const double before = energy(s.out, at - int(0.03 * rate), at - tolerance);
        const double after = energy(s.out, at, at + int(0.03 * rate));
        EXPECT_LT(10.0 * std::log10(before / after), -30.0) << "hit at input " << hit;
    }
}

std::vector<TimingCase> drumCases()
{
    std::vector<TimingCase> cases;
    for (bool live : { false, true }) {
        for (double ratio : { 0.5, 0.8, 1.25, 2.0, 4.0, 8.0 }) cases.push_back({ ratio, live, 1.0 });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ratios, DrumTiming, ::testing::ValuesIn(drumCases()));

// A hit whose attack rings for a while, as a beater's or a stick's does (a
// burst of 4 kHz dying away in a millisecond) over a low drum tone: the
// attack comes out once, on time, with nothing of it one frame later. A
// frame placed past the onset that still sees the rest of the attack would
// wrap it round to a copy there (10 to 25 dB down when only the first
// 1.5 ms of the attack was left out of such frames).
class RingingAttack : public ::testing::TestWithParam<TimingCase> {};

TEST_P(RingingAttack, ComesOutOnceWithoutACopyAFrameLater)
{
    const TimingCase c = GetParam();
    const int period = int(0.5 * rate), first = 11000;
    const int frames = first + 4 * period;
    std::vector<float> in(size_t(frames), 0.f);
    for (int p = first; p < frames; p += period) {
        for (int n = 0; n < int(0.4 * rate) && p + n < frames; ++n) {
            const double t = n / rate;
            in[size_t(p + n)] += float(0.8 * std::exp(-t / 0.001) * std::sin(2.0 * M_PI * 4000.0 * t) +
                                       0.4 * std::exp(-t / 0.15) * std::sin(2.0 * M_PI * 60.0 * t));
        }
    }
    const Stretched s = stretch(TestSupport::withNoiseFloor(in), c);
    // The attack's power, high-passed (second differences) so that the
    // drum's tone does not count, per millisecond.
    const int ms = int(rate / 1000.0);
    auto attack = [&](int from) {
        double e = 0.0;
        for (int i = std::max(2, from); i < std::min(int(s.out.size()), from + ms); ++i) {
            const double d = double(s.out[size_t(i)]) - 2.0 * s.out[size_t(i - 1)] + s.out[size_t(i - 2)];
            e += d * d;
        }
        return e;
    };
    for (int p = first + period; p < frames; p += period) {
        const int expected = s.origin + int(std::lrint(p * c.ratio));
        ASSERT_LT(expected + int(0.1 * rate), int(s.out.size()));
        int at = expected - tolerance;
        for (int i = at; i <= expected + tolerance; ++i) {
            if (std::fabs(s.out[size_t(i)]) > std::fabs(s.out[size_t(at)])) at = i;
        }
        EXPECT_NEAR(at, expected, tolerance) << "hit at input " << p;
        const double peak = attack(at - ms / 2);
        double worst = 0.0;
        for (int from = at + 5 * ms; from < at + 100 * ms; from += ms / 2) worst = std::max(worst, attack(from));
        EXPECT_LT(10.0 * std::log10(worst / peak), -30.0) << "hit at input " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, RingingAttack,
                         ::testing::Values(TimingCase{ 2.0, false, 1.0 }, TimingCase{ 3.0, false, 1.0 },
                                           TimingCase{ 4.0, false, 1.0 }, TimingCase{ 2.0, true, 1.0 },
                                           TimingCase{ 3.0, true, 1.0 }, TimingCase{ 4.0, true, 1.0 }));

// ---------------------------------------------------------------------------
// A reset real-time stretcher gives exactly what a new one gives, at a pitch
// other than 1 too (the resampler's filter delay came back with the reset).

class RealtimeReset : public ::testing::TestWithParam<double> {};

TEST_P(RealtimeReset, GivesWhatANewStretcherGives)
{
    const double pitch = GetParam();
    const auto in = TestSupport::withNoiseFloor(
        TestSupport::harmonicTone(44100, 220.0, 6, rate, 0.3));
    auto run = [&](MalleoStretcher &s) {
        std::vector<std::vector<float>> out(1);
        std::vector<float> buffer(4096);
        for (unsigned done = 0; done + 512 <= in.size(); done += 512) {
            const float *ins[] = { in.data() + done };
            s.process(ins, 512, false);
            TestSupport::drainStretcher(s, { buffer.data() }, out);
        }
        return out[0];
    };
    const MalleoStretcher::Options options = MalleoStretcher::OptionRealtimeMode;
    MalleoStretcher fresh(44100, 1, options, 1.25, pitch);
    fresh.setMaxProcessSize(512);
    const auto expected = run(fresh);

    MalleoStretcher reused(44100, 1, options, 1.25, pitch);
    reused.setMaxProcessSize(512);
    run(reused);
    reused.reset();
    const auto again = run(reused);

    ASSERT_EQ(again.size(), expected.size());
    double worst = 0.0;
    for (size_t i = 0; i < again.size(); ++i) {
        worst = std::max(worst, double(std::fabs(again[i] - expected[i])));
    }
    EXPECT_EQ(worst, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Pitches, RealtimeReset, ::testing::Values(1.0, 1.5, 0.75));

// ---------------------------------------------------------------------------
// Live, at the smallest ratios: a click every quarter second makes the
// output no longer than steady input does (each transient chunk used to keep
// its input length, some 20 times the asked length at 0.004).

class TinyRatio : public ::testing::TestWithParam<double> {};

TEST_P(TinyRatio, TransientsKeepTheLiveLength)
{
    const double ratio = GetParam();
    const int frames = int(20 * rate);
    TestSupport::RealtimeSettings settings;
    settings.ratio = ratio;
    const auto steady = TestSupport::stretchRealtime(
        { TestSupport::withNoiseFloor(std::vector<float>(size_t(frames), 0.f)) }, settings);
    const auto clicks = TestSupport::stretchRealtime(
        { TestSupport::withNoiseFloor(TestSupport::clickTrain(frames, 11025, 500, 0.8f)) },
        settings);
    ASSERT_GT(clicks.resetCount(), 40);
    const double asked = ratio * frames;
    const double extra = double(clicks.output[0].size()) - double(steady.output[0].size());
    EXPECT_LT(std::fabs(extra), 0.1 * asked + 2.0 * clicks.resetCount());
}

INSTANTIATE_TEST_SUITE_P(Ratios, TinyRatio, ::testing::Values(0.004, 0.01, 0.05));

} // namespace
