#include "dsp/PolyphaseFilter.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Vortel::Resamplers::PolyphaseFilter;
using CodePath = PolyphaseFilter::CodePath;

namespace {

const double inputRate = 48000.0;

const char *nameOf(CodePath path)
{
    switch (path) {
    case CodePath::Avx512: return "avx512";
    case CodePath::Avx2: return "avx2";
    case CodePath::Plain: break;
    }
    return "plain";
}

// Every path this processor runs; the plain one always.
std::vector<CodePath> runningPaths()
{
    std::vector<CodePath> paths;
    for (CodePath p : {CodePath::Plain, CodePath::Avx2, CodePath::Avx512}) {
        if (PolyphaseFilter::runs(p)) paths.push_back(p);
    }
    return paths;
}

// A sine held whole as the history; the outputs stand from t = half on, one
// every 1 / ratio frames, as far as the history reaches on both sides.
struct SineRun {
    std::vector<float> history;
    double origin;
    double step;
    int count;
};

SineRun sineRun(const PolyphaseFilter &f, double ratio, double frequency, int frames)
{
    SineRun s{TestSupport::sine(frames, frequency, inputRate), double(f.half()), 1.0 / ratio, 0};
    s.count = int(std::floor((frames - 2 * f.half() - 1) * ratio));
    return s;
}

// The run's outputs made in calls of the given sizes, taken in turn.
std::vector<float> apply(const PolyphaseFilter &f, CodePath path, const SineRun &s, const std::vector<int> &calls)
{
    std::vector<float> out(size_t(s.count), -1.f);
    int done = 0;
    for (size_t c = 0; done < s.count; ++c) {
        const int n = std::min(calls[c % calls.size()], s.count - done);
        f.applyWith(path, PolyphaseFilter::Run{s.history.data(), 0, s.origin, s.step, done, n, out.data() + done, 1});
        done += n;
    }
    return out;
}

double exactSnrDb(const std::vector<float> &out, const SineRun &s, double frequency)
{
    double signal = 0.0, noise = 0.0;
    for (size_t k = 0; k < out.size(); ++k) {
        const double t = s.origin + double(k) * s.step;
        const double want = 0.5 * std::sin(2.0 * M_PI * frequency * t / inputRate);
        signal += want * want;
        noise += (double(out[k]) - want) * (double(out[k]) - want);
    }
    return noise > 0.0 ? 10.0 * std::log10(signal / noise) : 400.0;
}

} // namespace

struct PathCase {
    double ratio;
    double frequency; // a fraction of the narrower band edge
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << "ratio " << c.ratio << " frequency " << c.frequency;
}

class PolyphaseFilterPaths : public ::testing::TestWithParam<PathCase> {};

// The vector paths sum in another order and with fused multiply-adds, so
// they differ from the plain path in the last bits only; each must still
// meet the exact answer, and give the same bits however its runs are cut
// (the resampler's output must not depend on its callers' block sizes).
TEST_P(PolyphaseFilterPaths, EveryPathMeetsTheExactAnswerAndIsCutFree)
{
    const auto c = GetParam();
    const PolyphaseFilter f(float(c.ratio));
    const double frequency = c.frequency * 0.5 * inputRate * std::min(1.0, c.ratio);
    const SineRun s = sineRun(f, c.ratio, frequency, 24000);
    ASSERT_GT(s.count, 1000);

    std::vector<float> plain;
    for (CodePath path : runningPaths()) {
        SCOPED_TRACE(nameOf(path));
        const std::vector<float> whole = apply(f, path, s, {s.count});
        // Odd and even sizes, so that outputs fall on either side of the
        // vector paths' pairs.
        EXPECT_EQ(apply(f, path, s, {1, 2, 3, 37, 500, 4}), whole);
        const double snr = exactSnrDb(whole, s, frequency);
        EXPECT_GE(snr, 95.0);
        RecordProperty(std::string(nameOf(path)) + "_snr_db", int(snr));
        if (path == CodePath::Plain) {
            plain = whole;
            continue;
        }
        double worst = 0.0;
        for (size_t k = 0; k < whole.size(); ++k) worst = std::max(worst, double(std::fabs(whole[k] - plain[k])));
        EXPECT_LE(worst, 2e-6) << "against the plain path, for a sine of amplitude 0.5";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, PolyphaseFilterPaths,
    ::testing::ValuesIn([] {
        std::vector<PathCase> cases;
        // Pitch shifts of a few semitones, 1 (the ratio a resampler starts
        // at), an octave each way, and below 1 / 16, where the filter stops
        // widening. The tap counts cover both a whole number of sixteens
        // and an odd eight left over.
        for (double ratio : {std::pow(2.0, -3.0 / 12.0), std::pow(2.0, 3.0 / 12.0), std::pow(2.0, 7.0 / 12.0), 1.0,
                             0.5, 2.0, 0.05}) {
            for (double frequency : {0.01, 0.3, 0.8}) cases.push_back(PathCase{ratio, frequency});
        }
        return cases;
    }()));

// The vector paths step through the taps in eights and read nothing past
// them: any other count would read beyond the history they are given.
TEST(PolyphaseFilter, TapsComeInWholeEights)
{
    for (float ratio : {4.f, 2.f, 1.f, 0.8409f, 0.5f, 0.1f, 0.0625f, 0.01f}) {
        EXPECT_EQ(PolyphaseFilter::tapsFor(ratio) % 8, 0) << ratio;
        EXPECT_EQ(PolyphaseFilter(ratio).half() * 2, PolyphaseFilter::tapsFor(ratio)) << ratio;
    }
}

// Callers at one ratio share one design, also when they ask at the same
// moment from many threads, and it filters exactly as a design of one's own;
// the latest design stays for the next caller after its users have gone,
// and another ratio gets a design of its own.
TEST(PolyphaseFilter, OneRatioSharesOneDesign)
{
    const float ratio = float(std::pow(2.0, -3.0 / 12.0));
    std::vector<std::shared_ptr<const PolyphaseFilter>> taken(8);
    {
        std::vector<std::thread> threads;
        for (auto &t : taken) threads.emplace_back([&t, ratio] { t = PolyphaseFilter::shared(ratio); });
        for (std::thread &t : threads) t.join();
    }
    for (const auto &t : taken) {
        ASSERT_TRUE(t);
        EXPECT_EQ(t.get(), taken[0].get());
    }

    const PolyphaseFilter own(ratio);
    const SineRun s = sineRun(own, ratio, 1000.0, 24000);
    const CodePath path = PolyphaseFilter::chosenPath();
    EXPECT_EQ(apply(*taken[0], path, s, {s.count}), apply(own, path, s, {s.count}));

    const std::weak_ptr<const PolyphaseFilter> kept = taken[0];
    taken.clear();
    EXPECT_FALSE(kept.expired());
    const auto again = PolyphaseFilter::shared(ratio);
    EXPECT_EQ(again.get(), kept.lock().get());

    const auto other = PolyphaseFilter::shared(2.f);
    EXPECT_NE(other.get(), again.get());
    EXPECT_EQ(PolyphaseFilter::shared(ratio).get(), again.get());
    EXPECT_EQ(other->taps(), PolyphaseFilter::tapsFor(2.f));
}
