#include "app/TimeRatioRange.h"
#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

using TAVO::TimeRatioRange;
using Vortel::MalleoStretcher;

namespace {

const int rate = 44100;
const unsigned blockFrames = 2048;

// A tone with a click every quarter second, so that transient handling runs
// as it does on music.
std::vector<float> toneWithClicks(int frames)
{
    auto signal = TestSupport::sine(frames, 220.0, rate, 0.3);
    const auto clicks = TestSupport::clickTrain(frames, rate / 4, 100, 0.5f);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] += clicks[i];
    return signal;
}

struct Outcome {
    double inputFrames = 0;
    double outputFrames = 0;
    // Live: the frames in and out over the second half of the run, past the
    // stretcher's start-up, whose rate is the ratio.
    double steadyIn = 0;
    double steadyOut = 0;
    bool finite = true;
    double peak = 0;

    void take(const float *samples, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            if (!std::isfinite(samples[i])) finite = false;
            peak = std::max(peak, double(std::fabs(samples[i])));
        }
    }
};

enum class Mode { Live, LiveBySetter, Offline };

// Playback as the processor drives it: a stereo stretcher built at the ratio
// (or built at 1 and moved there, as the dial does while playing), the ratio
// and pitch set before every 2048-frame block, all output taken as it comes.
Outcome runLive(double ratio, double pitch, MalleoStretcher::Options options, bool bySetter, int blocks)
{
    const auto in = toneWithClicks(blocks * int(blockFrames));
    MalleoStretcher s(rate, 2, options, bySetter ? 1.0 : ratio, bySetter ? 1.0 : pitch);
    s.setMaxProcessSize(blockFrames);
    std::vector<float> left(8192), right(8192);
    float *out[] = { left.data(), right.data() };
    Outcome o;
    for (int b = 0; b < blocks; ++b) {
        if (b == blocks / 2) {
            o.steadyIn = -o.inputFrames;
            o.steadyOut = -o.outputFrames;
        }
        s.setTimeRatio(ratio);
        s.setPitchScale(pitch);
        const float *inp[] = { in.data() + size_t(b) * blockFrames, in.data() + size_t(b) * blockFrames };
        s.process(inp, blockFrames, false);
        o.inputFrames += blockFrames;
        int available;
        while ((available = s.available()) > 0) {
            const unsigned got = s.retrieve(out, std::min(unsigned(available), 8192u));
            o.take(left.data(), got);
            o.take(right.data(), got);
            o.outputFrames += got;
            if (got == 0) break;
        }
    }
    o.steadyIn += o.inputFrames;
    o.steadyOut += o.outputFrames;
    return o;
}

Outcome runOffline(double ratio, double pitch, MalleoStretcher::Options options, int blocks)
{
    const std::vector<std::vector<float>> in(2, toneWithClicks(blocks * int(blockFrames)));
    TestSupport::OfflineSettings settings;
    settings.ratio = ratio;
    settings.pitch = pitch;
    settings.options = options;
    settings.blockFrames = blockFrames;
    const auto result = TestSupport::stretchOffline(in, settings);
    Outcome o;
    o.inputFrames = double(in[0].size());
    o.outputFrames = double(result.output[0].size());
    for (const auto &channel : result.output) o.take(channel.data(), unsigned(channel.size()));
    return o;
}

const MalleoStretcher::Options live = MalleoStretcher::OptionRealtimeMode | MalleoStretcher::OptionPhaseUnlinked;
const MalleoStretcher::Options liveShort = live | MalleoStretcher::OptionWindowShort;
const MalleoStretcher::Options liveLong = live | MalleoStretcher::OptionWindowLong;
const MalleoStretcher::Options saved = MalleoStretcher::OptionUniformStretch;
const MalleoStretcher::Options savedLong = saved | MalleoStretcher::OptionWindowLong |
    MalleoStretcher::OptionPhaseUnlinked | MalleoStretcher::OptionTransientsIgnored;
const MalleoStretcher::Options savedShort = saved | MalleoStretcher::OptionWindowShort |
    MalleoStretcher::OptionPhaseUnlinked;

// The pitch boxes reach 2 octaves, 12 semitones and 50 cents either way.
const double highestPitch = std::pow(2.0, 3.0 + 0.5 / 12.0);

struct RangeCase {
    const char *name;
    Mode mode;
    MalleoStretcher::Options options;
    double ratio;
    double pitch;
    int blocks;
    // Whether the output's length (offline) or rate (live) is held to the
    // ratio. Below a ratio of about 0.095 offline and 0.19 live the
    // stretcher gives more output than asked, and where ratio times pitch
    // passes its largest effective ratio (1365 offline, 910 live with the
    // pitch raised) it caps the ratio; both with valid audio.
    bool lengthHolds;
    // Whether the run is long enough for sound to come out. At the smallest
    // ratio and the lowest pitch the half window of latency alone is some 3
    // seconds of output, which 24 blocks at a ratio of 0.004 do not reach:
    // the output follows the ratio and stays within that latency.
    bool sounds = true;
};

std::ostream &operator<<(std::ostream &out, const RangeCase &c) { return out << c.name; }

class StretcherOverRatioRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(StretcherOverRatioRange, GivesFiniteAudioOfTheRatiosLength)
{
    const RangeCase c = GetParam();
    Outcome o;
    ASSERT_NO_THROW(o = (c.mode == Mode::Offline)
                        ? runOffline(c.ratio, c.pitch, c.options, c.blocks)
                        : runLive(c.ratio, c.pitch, c.options, c.mode == Mode::LiveBySetter, c.blocks));
    EXPECT_TRUE(o.finite);
    EXPECT_LT(o.peak, 4.0);
    if (!c.sounds) {
        EXPECT_LE(o.outputFrames, o.inputFrames * c.ratio + 1.0);
        return;
    }
    EXPECT_GT(o.outputFrames, 0.0);
    EXPECT_GT(o.peak, 0.01);
    if (!c.lengthHolds) return;
    if (c.mode == Mode::Offline) {
        EXPECT_EQ(o.outputFrames, double(std::lrint(o.inputFrames * c.ratio)));
    } else {
        EXPECT_NEAR(o.steadyOut / o.steadyIn, c.ratio, c.ratio * 0.05);
    }
}

const double lo = TimeRatioRange::minimum;
const double hi = TimeRatioRange::maximum;

INSTANTIATE_TEST_SUITE_P(WindowEnds, StretcherOverRatioRange, ::testing::Values(
    RangeCase{ "LiveAtMinimum", Mode::Live, live, lo, 1.0, 24, false },
    RangeCase{ "LiveAtLowestExactRatio", Mode::Live, live, 0.2, 1.0, 48, true },
    RangeCase{ "LiveAtMaximum", Mode::Live, live, hi, 1.0, 8, true },
    RangeCase{ "LiveBySetterToMinimum", Mode::LiveBySetter, live, lo, 1.0, 24, false },
    RangeCase{ "LiveBySetterToMaximum", Mode::LiveBySetter, live, hi, 1.0, 8, true },
    RangeCase{ "LiveShortWindowAtMinimum", Mode::Live, liveShort, lo, 1.0, 24, false },
    RangeCase{ "LiveShortWindowAtMaximum", Mode::Live, liveShort, hi, 1.0, 8, true },
    RangeCase{ "LiveLongWindowAtMinimum", Mode::Live, liveLong, lo, 1.0, 24, false },
    RangeCase{ "LiveLongWindowAtMaximum", Mode::Live, liveLong, hi, 1.0, 8, true },
    // The window this ratio is served with needs 17 blocks of input before
    // its first chunk, and one chunk a block fills the input ring only
    // after some 33 blocks, so a short run fed one block a call shows no
    // steady rate.
    RangeCase{ "LiveAtMaximumHighestPitch", Mode::Live, live, hi, highestPitch, 24, false },
    RangeCase{ "LiveAtMinimumLowestPitch", Mode::Live, live, lo, 1.0 / highestPitch, 24, false, false },
    RangeCase{ "SavedAtMinimum", Mode::Offline, saved, lo, 1.0, 24, false },
    RangeCase{ "SavedAtLowestExactRatio", Mode::Offline, saved, 0.1, 1.0, 24, true },
    RangeCase{ "SavedAtMaximum", Mode::Offline, saved, hi, 1.0, 4, true },
    RangeCase{ "SavedLongWindowAtMaximum", Mode::Offline, savedLong, hi, 1.0, 4, true },
    RangeCase{ "SavedShortWindowAtMaximum", Mode::Offline, savedShort, hi, 1.0, 4, true },
    // Effective ratios of 200 and more: the phase-inheritance limits once
    // overflowed there and read before the start of a buffer.
    RangeCase{ "SavedAtMaximumFourTimesPitch", Mode::Offline, saved, hi, 4.0, 2, true },
    RangeCase{ "SavedAtMaximumHighestPitch", Mode::Offline, saved, hi, highestPitch, 2, true },
    RangeCase{ "SavedAtMinimumLowestPitch", Mode::Offline, saved, lo, 1.0 / highestPitch, 24, false }));

TEST(TimeRatioRange, CoversWhatTheTempoBoxesAsk)
{
    // 10..600 bpm from, 10..2400 bpm to.
    EXPECT_LE(TimeRatioRange::minimum, 10.0 / 2400.0);
    EXPECT_GE(TimeRatioRange::maximum, 600.0 / 10.0);
}

struct ClampCase { double ratio, clamped; };
class TimeRatioClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(TimeRatioClamp, KeepsTheRatioInRange)
{
    EXPECT_EQ(TimeRatioRange::clamp(GetParam().ratio), GetParam().clamped);
}

INSTANTIATE_TEST_SUITE_P(Ratios, TimeRatioClamp, ::testing::Values(
    ClampCase{ 1.0, 1.0 },
    ClampCase{ 0.5, 0.5 },
    // A target duration of 0.01 s on a 28-hour file.
    ClampCase{ 1e-7, TimeRatioRange::minimum },
    ClampCase{ 0.0, TimeRatioRange::minimum },
    ClampCase{ -3.0, TimeRatioRange::minimum },
    ClampCase{ 1e6, TimeRatioRange::maximum },
    ClampCase{ std::numeric_limits<double>::infinity(), TimeRatioRange::maximum },
    ClampCase{ std::numeric_limits<double>::quiet_NaN(), 1.0 }));

} // namespace
