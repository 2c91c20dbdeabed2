#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::stretchOffline;

// Two steady pure partials an octave or a fifth apart hold no onset: in the
// short window their leakage tails beat against each other from chunk to
// chunk, and read as rises, the saved copy's phase resets pulled the lower
// partial 20 cents flat over the first fifth of a second. With transient
// detection on, as the percussive crispness saves, every partial keeps its
// pitch and level throughout.
namespace {

const double rate = 44100.0;
typedef MalleoStretcher M;

struct ChordCase {
    double low;
    double high;
    double ratio;
};

void PrintTo(const ChordCase &c, std::ostream *os)
{
    *os << c.low << " + " << c.high << " Hz at ratio " << c.ratio;
}

class SteadyChord : public ::testing::TestWithParam<ChordCase> {};

TEST_P(SteadyChord, ShortWindowKeepsEveryPartial)
{
    const ChordCase c = GetParam();
    const double amplitude = 0.25;
    const int n = int(1.0 * rate);
    std::vector<float> input = TestSupport::sine(n, c.low, rate, amplitude);
    const std::vector<float> high = TestSupport::sine(n, c.high, rate, amplitude);
    for (int i = 0; i < n; ++i) input[size_t(i)] += high[size_t(i)];

    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.options = M::OptionUniformStretch | M::OptionWindowShort;
    const std::vector<float> out = stretchOffline({input}, settings).output[0];
    ASSERT_EQ(out.size(), size_t(std::lround(n * c.ratio)));

    // From 50 ms in to 0.1 s before the end, window by window.
    const int length = 8192;
    for (int from = int(0.05 * rate); from + length <= int(out.size()) - int(0.1 * rate);
         from += length) {
        for (double f : {c.low, c.high}) {
            const double found = TestSupport::peakFrequency(out.data() + from, length, rate,
                                                            f * 0.97, f * 1.03);
            EXPECT_NEAR(1200.0 * std::log2(found / f), 0.0, 0.2)
                << f << " Hz at output " << from;
            const double level = TestSupport::toneAmplitude(out.data() + from, length, f, rate);
            EXPECT_NEAR(20.0 * std::log10(level / amplitude), 0.0, 0.1)
                << f << " Hz at output " << from;
        }
    }
}

std::vector<ChordCase> chordCases()
{
    std::vector<ChordCase> cases;
    for (double ratio : {0.5, 0.8, 1.25, 2.0}) {
        cases.push_back({440.0, 880.0, ratio});
        cases.push_back({440.0, 660.0, ratio});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OctavesAndFifths, SteadyChord, ::testing::ValuesIn(chordCases()));

} // namespace
