/*
 * Checks the size planner against worked values: computeStretcherSizes takes a StretcherSizeInput
 * of ratio, pitch, option bits and limits, and returns FFT, window, increment, output buffer and
 * process sizes, writing warnings and debug lines to the stream it is given. Each test builds its
 * input with input44k, changes one or two fields, then compares fields of the result and the
 * captured text. Two further tests cover the base FFT size chosen for a sample rate and whether
 * resampling comes before the stretch.
 */
#include "stretcher/StretcherWindowSizes.h"
#include "stretcher/MalleoStretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Vortel;

namespace {

// Defaults shared by every test: base FFT and process size 2048, no expected duration, not
// threaded, debug off, and a rate factor of 44100 × 2.0833333e-5, about 0.919. The realtime flag
// and the realtime option bit are both set from the one argument.
StretcherSizeInput input44k(bool realtime, double ratio, double pitch = 1.0)
{
    StretcherSizeInput in;
    in.timeRatio = ratio;
    in.pitchScale = pitch;
    in.options = realtime ? uint32_t(MalleoStretcher::OptionRealtimeMode) : 0u;
    in.realtime = realtime;
    in.threaded = false;
    in.baseFftSize = 2048;
    in.rateFactor = 44100 * 2.0833333e-5f;
    in.expectedInputDuration = 0;
    in.maxProcessSize = 2048;
    in.debugLevel = 0;
    return in;
}

// One row of the worked table. No row asks for doubled windows, so both windows are expected to
// equal fft.
struct SizeCase {
    bool realtime;
    double ratio;
    double pitch;
    unsigned fft;
    unsigned increment;
    unsigned outbuf;
    unsigned maxProcess;
};

class WorkedSizes : public ::testing::TestWithParam<SizeCase> {};

// An empty diagnostic stream shows that none of these rows produced a warning or a debug line.
TEST_P(WorkedSizes, MatchTheWorkedTable)
{
    const SizeCase c = GetParam();
    std::ostringstream diag;
    const StretcherSizes s = computeStretcherSizes(input44k(c.realtime, c.ratio, c.pitch), diag);
    EXPECT_EQ(s.fftSize, c.fft);
    EXPECT_EQ(s.aWindowSize, c.fft);
    EXPECT_EQ(s.sWindowSize, c.fft);
    EXPECT_EQ(s.increment, c.increment);
    EXPECT_EQ(s.outbufSize, c.outbuf);
    EXPECT_EQ(s.maxProcessSize, c.maxProcess);
    EXPECT_EQ(diag.str(), "");
}

INSTANTIATE_TEST_SUITE_P(At44100, WorkedSizes, ::testing::Values(
    SizeCase{false, 1.0, 1.0, 2048, 341, 4096, 2048},
    SizeCase{false, 2.0, 1.0, 2048, 170, 8192, 2048},
    SizeCase{false, 0.5, 1.0, 2048, 256, 4096, 2048},
    SizeCase{false, 6.0, 1.0, 8192, 56, 98304, 8192},
    SizeCase{true, 1.0, 1.0, 2048, 512, 65536, 2048},
    SizeCase{true, 1.5, 1.0, 2048, 170, 98304, 2048},
    SizeCase{true, 0.5, 1.0, 2048, 341, 65536, 2048},
    SizeCase{true, 0.1, 1.0, 4096, 680, 131072, 4096},
    SizeCase{true, 0.5, 2.0, 1024, 256, 65536, 2048}));

// The largest ratio the program offers times its highest pitch shifts: served
// without capping, with one input sample per chunk; live, within the windows
// built in advance (up to twice the base).
struct LargeProductCase {
    bool realtime;
    uint32_t extraOptions;
    double ratio;
    double pitch;
    unsigned largestFft;
};

class LargeProducts : public ::testing::TestWithParam<LargeProductCase> {};

// The ratio must come back exactly as given, the increment must be one sample, and the FFT must
// stay within the row's limit, all with no warning.
TEST_P(LargeProducts, AreServedUncapped)
{
    const LargeProductCase c = GetParam();
    StretcherSizeInput in = input44k(c.realtime, c.ratio, c.pitch);
    in.options |= c.extraOptions;
    std::ostringstream diag;
    const StretcherSizes s = computeStretcherSizes(in, diag);
    EXPECT_EQ(diag.str(), "");
    EXPECT_DOUBLE_EQ(s.timeRatio, c.ratio);
    EXPECT_EQ(s.increment, 1u);
    EXPECT_LE(s.fftSize, c.largestFft);
}

INSTANTIATE_TEST_SUITE_P(At44100, LargeProducts, ::testing::Values(
    LargeProductCase{false, 0, 64.0, 5.5, 8192},
    LargeProductCase{false, 0, 64.0, 8.2, 8192},
    LargeProductCase{false, 0, 64.0, 21.0, 8192},
    // Live with the pitch raised resamples first: up to 910.
    LargeProductCase{true, 0, 64.0, 8.2, 4096},
    LargeProductCase{true, 0, 64.0, 14.0, 4096},
    // Live, stretching first: up to 512.
    LargeProductCase{true, MalleoStretcher::OptionPitchHigherQuality, 64.0, 8.0, 4096},
    LargeProductCase{true, 0, 400.0, 1.0, 4096}));

// Worked: at ratio 1 the increment is 341. A duration of 1000 is below 4 × 341 = 1364, so the
// increment halves to 170, and 4 × 170 = 680 fits.
TEST(StretcherSizes, ExpectedDurationHalvesTheIncrementUntilFourFit)
{
    std::ostringstream diag;
    StretcherSizeInput in = input44k(false, 1.0);
    in.expectedInputDuration = 1000;
    EXPECT_EQ(computeStretcherSizes(in, diag).increment, 170u);
    in.expectedInputDuration = 1364;   // exactly 4 x 341: no halving
    EXPECT_EQ(computeStretcherSizes(in, diag).increment, 341u);
    in.expectedInputDuration = 3;      // halving stops at 1
    EXPECT_EQ(computeStretcherSizes(in, diag).increment, 1u);
}

// With doubled windows the FFT stays at 2048, while both windows, the process size and the output
// buffer double.
TEST(StretcherSizes, DoubledWindowsAreTwiceTheFft)
{
    std::ostringstream diag;
    StretcherSizeInput in = input44k(false, 1.0);
    in.options |= MalleoStretcher::OptionDoubledWindows;
    const StretcherSizes s = computeStretcherSizes(in, diag);
    EXPECT_EQ(s.fftSize, 2048u);
    EXPECT_EQ(s.aWindowSize, 4096u);
    EXPECT_EQ(s.sWindowSize, 4096u);
    EXPECT_EQ(s.maxProcessSize, 4096u);
    EXPECT_EQ(s.outbufSize, 8192u);
}

// A larger caller process size lifts the output buffer above its default, and turning threading on
// multiplies that buffer by 16.
TEST(StretcherSizes, LargerProcessSizeRaisesTheOutputBuffer)
{
    std::ostringstream diag;
    StretcherSizeInput in = input44k(false, 1.5, 0.5);
    in.maxProcessSize = 10000;
    const StretcherSizes s = computeStretcherSizes(in, diag);
    EXPECT_EQ(s.maxProcessSize, 10000u);
    EXPECT_EQ(s.outbufSize, 30000u);  // max(1.5 x 20000, 10000 / 0.5)
    in.threaded = true;
    EXPECT_EQ(computeStretcherSizes(in, diag).outbufSize, 30000u * 16);
}

// With an 8 kHz rate factor, a base FFT of 256, live mode and pitch 1.5, the FFT stays at the base
// and the increment comes out at 37.
TEST(StretcherSizes, LowRateShortWindowResampledPitchKeepsTheSizes)
{
    std::ostringstream diag;
    StretcherSizeInput in = input44k(true, 1.0, 1.5);
    in.baseFftSize = 256;
    in.rateFactor = 8000 * 2.0833333e-5f;
    const StretcherSizes s = computeStretcherSizes(in, diag);
    EXPECT_EQ(s.fftSize, 256u);
    EXPECT_EQ(s.increment, 37u);
}

struct BadValueCase { double ratio, pitch; const char *text; };
class BadValues : public ::testing::TestWithParam<BadValueCase> {};

// A ratio or pitch that is not above zero, NaN included, is reset to 1.0 with its own warning. The
// increment then matches the plain ratio-1 case of 341.
TEST_P(BadValues, BecomeOneWithTheWarning)
{
    const BadValueCase c = GetParam();
    std::ostringstream diag;
    const StretcherSizes s = computeStretcherSizes(input44k(false, c.ratio, c.pitch), diag);
    EXPECT_EQ(s.timeRatio, c.ratio > 0 ? c.ratio : 1.0);
    EXPECT_EQ(s.pitchScale, c.pitch > 0 ? c.pitch : 1.0);
    EXPECT_EQ(diag.str(), c.text);
    EXPECT_EQ(s.increment, 341u);
}

INSTANTIATE_TEST_SUITE_P(NotPositive, BadValues, ::testing::Values(
    BadValueCase{0.0, 1.0,
        "MalleoStretcher: WARNING: Time ratio must be greater than zero!\nResetting it from 0"
        " to the default of 1.0: no time stretch will occur\n"},
    BadValueCase{-2.0, 1.0,
        "MalleoStretcher: WARNING: Time ratio must be greater than zero!\nResetting it from -2"
        " to the default of 1.0: no time stretch will occur\n"},
    BadValueCase{1.0, std::numeric_limits<double>::quiet_NaN(),
        "MalleoStretcher: WARNING: Pitch scale must be greater than zero!\nResetting it from nan"
        " to the default of 1.0: no pitch change will occur\n"}));

// Offline, a ratio of 4000 is capped at 1365 with a warning while the increment stays at 1. Live,
// the test only checks that ratio times increment is no larger than the FFT size.
TEST(StretcherSizes, HugeRatioKeepsAnIncrementAndCapsTheRatio)
{
    std::ostringstream diag;
    const StretcherSizes s = computeStretcherSizes(input44k(false, 4000.0), diag);
    EXPECT_EQ(s.increment, 1u);
    EXPECT_DOUBLE_EQ(s.timeRatio, 1365.0);
    EXPECT_NE(diag.str().find("WARNING"), std::string::npos);

    // The capped ratio itself is accepted without a further warning.
    std::ostringstream again;
    const StretcherSizes t = computeStretcherSizes(input44k(false, s.timeRatio), again);
    EXPECT_EQ(t.increment, 1u);
    EXPECT_EQ(again.str(), "");

    std::ostringstream rt;
    const StretcherSizes u = computeStretcherSizes(input44k(true, 1000.0), rt);
    EXPECT_GE(u.increment, 1u);
    EXPECT_LE(u.timeRatio * u.increment, double(u.fftSize));
}

// The approximate output increment in the second line is the ratio times the increment: 2 × 170 =
// 340.
TEST(StretcherSizes, DebugLinesAtLevelOne)
{
    std::ostringstream diag;
    StretcherSizeInput in = input44k(false, 2.0);
    in.debugLevel = 1;
    computeStretcherSizes(in, diag);
    EXPECT_EQ(diag.str(),
              "configure: effective ratio = 2\n"
              "configure: analysis window size = 2048, synthesis window size = 2048, "
              "fft size = 2048, increment = 170 (approx output increment = 340)\n"
              "configure: outbuf size = 8192\n");
}

struct RateCase { unsigned rate, base; };
class BaseFft : public ::testing::TestWithParam<RateCase> {};
// The base FFT rises in steps with the rate, from 512 at 8000 to 8192 at 192000. A rate of 0 gives
// 0.
TEST_P(BaseFft, FollowsTheSampleRate)
{
    EXPECT_EQ(stretcherBaseFftSize(GetParam().rate), GetParam().base);
}
INSTANTIATE_TEST_SUITE_P(Rates, BaseFft, ::testing::Values(
    RateCase{8000, 512}, RateCase{11025, 512}, RateCase{16000, 1024}, RateCase{22050, 1024},
    RateCase{32000, 2048}, RateCase{44100, 2048}, RateCase{48000, 2048}, RateCase{88200, 4096},
    RateCase{96000, 4096}, RateCase{192000, 8192}, RateCase{0, 0}));

// Offline with pitch 2, resampling does not come first. Live, it comes first when the pitch rises
// but not when it falls. The higher-quality option reverses both cases, and the stretch-first
// option keeps resampling out of first place for a raised pitch.
TEST(StretcherSizes, ResamplingSide)
{
    using S = MalleoStretcher;
    EXPECT_FALSE(stretcherResamplesBeforeStretch(false, 0, 2.0));
    EXPECT_TRUE(stretcherResamplesBeforeStretch(true, 0, 2.0));
    EXPECT_FALSE(stretcherResamplesBeforeStretch(true, 0, 0.5));
    EXPECT_TRUE(stretcherResamplesBeforeStretch(true, S::OptionPitchHigherQuality, 0.5));
    EXPECT_FALSE(stretcherResamplesBeforeStretch(true, S::OptionPitchHigherQuality, 2.0));
    EXPECT_FALSE(stretcherResamplesBeforeStretch(true, S::OptionPitchStretchFirst, 2.0));
}

} // namespace
