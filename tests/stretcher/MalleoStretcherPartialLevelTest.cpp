#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::RealtimeSettings;
using TestSupport::stretchOffline;
using TestSupport::stretchRealtime;

// A steady harmonic tone keeps every partial at its level and shifted
// frequency, in the unlinked phase modes too, where each bin's phase runs on
// its own from the first chunks for as long as the tone lasts.
namespace {

const double rate = 44100.0;
const double f0 = 220.0;
const int harmonics = 8;
typedef MalleoStretcher M;

struct PartialCase {
    const char *name;
    M::Options options;
    double ratio;
    double pitch;
};

class LivePartials : public ::testing::TestWithParam<PartialCase> {};

// Every partial of the tone in the last 0.4 s of out, at its shifted
// frequency (within a cent) and level (within 1 dB).
void expectEveryPartial(const std::vector<float> &out, double pitch)
{
    const int length = int(0.4 * rate);
    ASSERT_GT(int(out.size()), length + int(0.3 * rate));
    const float *steady = out.data() + out.size() - size_t(length);
    for (int h = 1; h <= harmonics; ++h) {
        const double expected = f0 * h * pitch;
        const double found = TestSupport::peakFrequency(steady, length, rate, expected * 0.98,
                                                        expected * 1.02);
        EXPECT_NEAR(1200.0 * std::log2(found / expected), 0.0, 1.0) << "partial " << h;
        const double level = TestSupport::toneAmplitude(steady, length, expected, rate);
        EXPECT_NEAR(20.0 * std::log10(level / (0.5 / h)), 0.0, 1.0) << "partial " << h;
    }
}

TEST_P(LivePartials, EveryPartialKeepsItsLevelAndFrequency)
{
    const PartialCase c = GetParam();
    const int n = int((c.ratio < 1.0 ? 2.5 : 1.5) * rate);
    const std::vector<float> tone = TestSupport::harmonicTone(n, f0, harmonics, rate, 0.5);

    RealtimeSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    settings.options = c.options;
    settings.blockFrames = 2048;
    expectEveryPartial(stretchRealtime({tone}, settings).output[0], c.pitch);
}

const M::Options live = M::OptionRealtimeMode | M::OptionPhaseUnlinked;

// The words the live player uses for the unlinked crispness levels: long,
// standard and short windows.
INSTANTIATE_TEST_SUITE_P(
    UnlinkedWords, LivePartials,
    ::testing::Values(
        PartialCase{"LongHalf", live | M::OptionWindowLong | M::OptionTransientsIgnored, 0.5, 1.0},
        PartialCase{"LongOctaveDown", live | M::OptionWindowLong | M::OptionTransientsIgnored, 1.0, 0.5},
        PartialCase{"StandardHalf", live | M::OptionTransientsIgnored, 0.5, 1.0},
        PartialCase{"StandardFifthUp", live | M::OptionTransientsIgnored, 1.25, 1.4983070768766815},
        PartialCase{"ShortHalf", live | M::OptionWindowShort, 0.5, 1.0},
        PartialCase{"ShortDouble", live | M::OptionWindowShort, 2.0, 1.0}),
    [](const ::testing::TestParamInfo<PartialCase> &info) { return std::string(info.param.name); });

class OfflinePartials : public ::testing::TestWithParam<PartialCase> {};

TEST_P(OfflinePartials, EveryPartialKeepsItsLevelAndFrequency)
{
    const PartialCase c = GetParam();
    const int n = int(std::max(0.8, 1.0 / c.ratio) * rate);
    const std::vector<float> tone = TestSupport::harmonicTone(n, f0, harmonics, rate, 0.5);
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    settings.options = c.options;
    expectEveryPartial(stretchOffline({tone}, settings).output[0], c.pitch);
}

// The words a save uses for the unlinked crispness levels (0, 1, 2 and 6).
const M::Options save = M::OptionUniformStretch | M::OptionPhaseUnlinked;

INSTANTIATE_TEST_SUITE_P(
    UnlinkedWords, OfflinePartials,
    ::testing::Values(
        PartialCase{"LongDouble", save | M::OptionWindowLong | M::OptionTransientsIgnored, 2.0, 1.0},
        PartialCase{"LongDetectorOctaveUp", save | M::OptionWindowLong | M::OptionDetectorType2, 1.0, 2.0},
        PartialCase{"StandardTriple", save | M::OptionTransientsIgnored, 3.0, 1.0},
        PartialCase{"StandardFifthUp", save | M::OptionTransientsIgnored, 1.5, 1.4983070768766815},
        PartialCase{"ShortDouble", save | M::OptionWindowShort, 2.0, 1.0},
        PartialCase{"ShortHalf", save | M::OptionWindowShort, 0.5, 1.0}),
    [](const ::testing::TestParamInfo<PartialCase> &info) { return std::string(info.param.name); });

} // namespace
