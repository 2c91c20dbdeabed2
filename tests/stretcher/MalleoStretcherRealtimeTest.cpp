#include "stretcher/MalleoStretcher.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Vortel;

namespace {

const double rate = 44100.0;
const MalleoStretcher::Options rt = MalleoStretcher::OptionRealtimeMode;

// Drives a real-time stretcher as the playback callback does: the source is
// fed in 2048-frame blocks (looping) whenever the output in hand is short or
// the stretcher asks for input, and exactly `count` frames are pulled.
class Player {
public:
    Player(MalleoStretcher &s, std::vector<std::vector<float>> source) :
        m_s(s), m_source(std::move(source)), m_channels(unsigned(m_source.size())),
        m_block(m_channels, std::vector<float>(blockFrames)),
        m_in(m_channels), m_out(m_channels)
    {
        for (unsigned c = 0; c < m_channels; ++c) m_in[c] = m_block[c].data();
    }

    static const unsigned blockFrames = 2048;

    // Pulls count frames into out (one vector per channel, appended to).
    // Audio thread: the vectors must have capacity for the whole pull.
    void pull(std::vector<std::vector<float>> &out, unsigned count)
    {
        unsigned done = 0;
        while (done < count) {
            int a = m_s.available();
            if (a < 0) break;
            if (unsigned(a) < count - done || m_s.getSamplesRequired() > 0) {
                const unsigned length = unsigned(m_source[0].size());
                for (unsigned c = 0; c < m_channels; ++c) {
                    for (unsigned i = 0; i < blockFrames; ++i) {
                        m_block[c][i] = m_source[c][(m_position + i) % length];
                    }
                }
                m_position += blockFrames;
                m_fed += blockFrames;
                m_s.process(m_in.data(), blockFrames, false);
            }
            a = m_s.available();
            if (a <= 0) continue;
            const unsigned m = std::min(count - done, unsigned(a));
            for (unsigned c = 0; c < m_channels; ++c) {
                const size_t at = out[c].size();
                out[c].resize(at + m);
                m_out[c] = out[c].data() + at;
            }
            const unsigned got = m_s.retrieve(m_out.data(), m);
            for (unsigned c = 0; c < m_channels; ++c) out[c].resize(out[c].size() - (m - got));
            done += got;
        }
    }

    size_t fed() const { return m_fed; }

private:
    MalleoStretcher &m_s;
    std::vector<std::vector<float>> m_source;
    unsigned m_channels;
    std::vector<std::vector<float>> m_block;
    std::vector<const float *> m_in;
    std::vector<float *> m_out;
    size_t m_position = 0;
    size_t m_fed = 0;
};

std::vector<std::vector<float>> reserved(unsigned channels, size_t frames)
{
    std::vector<std::vector<float>> out(channels);
    for (auto &c : out) c.reserve(frames);
    return out;
}

// Recordings always have a noise floor: -80 dB of white noise stands in
// for it.
using TestSupport::withNoiseFloor;

std::vector<float> tone440(int n)
{
    return withNoiseFloor(TestSupport::sine(n, 440.0, rate, 0.3));
}

// Harmonics with a slow vibrato-free spread, so that a misplaced or repeated
// sample shows as a large difference.
std::vector<float> harmonics(int n, double f0)
{
    std::vector<float> out(size_t(n), 0.f);
    for (int h = 1; h <= 5; ++h) {
        const auto p = TestSupport::sine(n, f0 * h * (1.0 + 0.0013 * h), rate, 0.25 / h, 0.3 * h);
        for (int i = 0; i < n; ++i) out[size_t(i)] += p[size_t(i)];
    }
    return withNoiseFloor(out);
}

// ---------------------------------------------------------------------------
// Sizes and latency in real time.

struct SizeCase {
    double ratio, pitch;
    MalleoStretcher::Options extra;
    unsigned increment, latency;
};
class RealtimeSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RealtimeSizes, IncrementAndLatencyFollowTheRatioAndPitch)
{
    const SizeCase c = GetParam();
    MalleoStretcher s(44100, 2, rt | c.extra, c.ratio, c.pitch);
    EXPECT_EQ(s.getInputIncrement(), c.increment);
    EXPECT_EQ(s.getLatency(), c.latency);

    // The same sizes when the stretcher gets there by setters from ratio 1.
    MalleoStretcher t(44100, 2, rt | c.extra, 1.0, 1.0);
    t.setTimeRatio(c.ratio);
    t.setPitchScale(c.pitch);
    EXPECT_EQ(t.getInputIncrement(), c.increment);
    EXPECT_EQ(t.getLatency(), c.latency);
}

INSTANTIATE_TEST_SUITE_P(At44100, RealtimeSizes, ::testing::Values(
    SizeCase{1.0, 1.0, 0, 512, 1025},
    SizeCase{1.5, 1.0, 0, 170, 1025},
    SizeCase{0.5, 1.0, 0, 341, 1025},
    SizeCase{0.1, 1.0, 0, 680, 2049},
    SizeCase{0.5, 2.0, 0, 256, 257},
    // Higher quality keeps the resampler after the stretch at pitch 2, and
    // with it the full 2048 window.
    SizeCase{1.0, 2.0, MalleoStretcher::OptionPitchHigherQuality, 128, 513}));

TEST(RealtimeSizes, AFreshStretcherAsksForHalfAWindow)
{
    // The other half is the silence put before the input, which centres
    // the first chunk on the first input frame.
    MalleoStretcher s(44100, 2, rt, 1.0, 1.0);
    EXPECT_EQ(s.getSamplesRequired(), 1024u);
    EXPECT_EQ(s.available(), 0);
}

// ---------------------------------------------------------------------------
// Ratio 1, pitch 1 gives the input back.

TEST(RealtimeIdentity, OutputIsTheInputHalfAWindowLater)
{
    const int frames = 44100;
    const auto in = harmonics(frames, 220.0);
    MalleoStretcher s(44100, 1, rt, 1.0, 1.0);
    s.setMaxProcessSize(Player::blockFrames);
    Player player(s, { in });
    auto out = reserved(1, size_t(frames));
    while (out[0].size() < size_t(frames) - 4096) player.pull(out, 512);

    // Output frame k + 1024 is input frame k: half the window, at every
    // ratio, which is the latency reported (less the frame it rounds up).
    // Find the best alignment to show that no other offset fits better.
    const int span = 8192, from = 8192;
    const int half = int(s.getLatency()) - 1;
    EXPECT_EQ(half, 1024);
    int best = -1;
    double bestError = 1e30;
    for (int offset = 0; offset <= 2048; ++offset) {
        double e = 0.0;
        for (int i = from; i < from + span; ++i) {
            const double d = out[0][size_t(i)] - in[size_t(i - offset)];
            e += d * d;
        }
        if (e < bestError) { bestError = e; best = offset; }
    }
    EXPECT_EQ(best, half);
    double worst = 0.0;
    for (size_t i = 4096; i < out[0].size(); ++i) {
        worst = std::max(worst, double(std::fabs(out[0][i] - in[i - size_t(half)])));
    }
    EXPECT_LT(worst, 1e-3);
}

// ---------------------------------------------------------------------------
// A ratio change while playing.

TEST(RealtimeRatioChange, FromOneToTwoHasNoGapAndConverges)
{
    const auto tone = tone440(44100);
    MalleoStretcher s(44100, 2, rt, 1.0, 1.0);
    s.setMaxProcessSize(Player::blockFrames);
    Player player(s, { tone, tone });
    const size_t pulls = size_t(6 * rate / 512);
    auto out = reserved(2, pulls * 512 + 4096);

    ::testing::internal::CaptureStderr();
    size_t fedAtChange = 0, outAtChange = 0, fedLater = 0, outLater = 0;
    for (size_t p = 0; p < pulls; ++p) {
        if (p == pulls / 4) {
            s.setTimeRatio(2.0);
            fedAtChange = player.fed();
            outAtChange = out[0].size();
        }
        if (p == pulls / 2) {
            fedLater = player.fed();
            outLater = out[0].size();
        }
        player.pull(out, 512);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(s.getTimeRatio(), 2.0);
    ASSERT_EQ(out[0].size(), pulls * 512);
    ASSERT_GT(outAtChange, 0u);

    // No gap: every stretch of 256 frames after the first output keeps the
    // tone (rms of a 0.3 sine is 0.21; a phase reset at a detected onset
    // may dip it briefly to about a quarter, a dropout would be silence).
    size_t first = 0;
    while (first < out[0].size() && std::fabs(out[0][first]) < 1e-4f) ++first;
    for (size_t i = first + 2048; i + 256 <= out[0].size(); i += 256) {
        ASSERT_GT(TestSupport::rms(out[0].data() + i, 256), 0.03) << "at frame " << i << ", change at " << outAtChange;
    }

    // Frames out per frame in, well after the change.
    const double lateRatio = double(out[0].size() - outLater) / double(player.fed() - fedLater);
    EXPECT_NEAR(lateRatio, 2.0, 0.02);
    EXPECT_GT(fedLater, fedAtChange);
    // The tone stays where it was (within a few cents: the phase resets at
    // onsets the real-time detector finds in the noise floor nudge it).
    const size_t tail = out[0].size() - 44100;
    EXPECT_NEAR(TestSupport::peakFrequency(out[0].data() + tail, 44100, rate, 400, 480), 440.0,
                440.0 * 0.003);
}

// ---------------------------------------------------------------------------
// Pitch.

struct PitchCase { double pitch; MalleoStretcher::Options options; };
class RealtimePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(RealtimePitch, MovesTheToneByThePitchScale)
{
    const PitchCase c = GetParam();
    const auto tone = tone440(44100);
    MalleoStretcher s(44100, 1, rt | c.options, 1.0, c.pitch);
    s.setMaxProcessSize(Player::blockFrames);
    Player player(s, { tone });
    auto out = reserved(1, 3 * 44100 + 4096);
    while (out[0].size() < 3 * 44100) player.pull(out, 512);
    const double expected = 440.0 * c.pitch;
    const double f = TestSupport::peakFrequency(out[0].data() + 44100, 44100, rate,
                                                expected * 0.9, expected * 1.1);
    // Within a cent.
    EXPECT_NEAR(1200.0 * std::log2(f / expected), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, RealtimePitch, ::testing::Values(
    PitchCase{2.0, 0},
    PitchCase{1.4983071, MalleoStretcher::OptionFormantPreserving}));

// A stretcher shifted from pitch 1 before it plays gives what one built at
// that pitch gives: the resampler's start, without its filter's initial
// zeros, is not undone by the shift.
class RealtimePitchFromOne : public ::testing::TestWithParam<double> {};

TEST_P(RealtimePitchFromOne, MatchesAStretcherBuiltAtThatPitch)
{
    const double pitch = GetParam();
    const auto in = harmonics(44100, 220.0);
    std::vector<std::vector<float>> outs;
    for (bool shifted : { false, true }) {
        MalleoStretcher s(44100, 1, rt, 1.0, shifted ? 1.0 : pitch);
        s.setMaxProcessSize(Player::blockFrames);
        if (shifted) s.setPitchScale(pitch);
        Player player(s, { in });
        auto out = reserved(1, 30000);
        while (out[0].size() < 20000) player.pull(out, 512);
        out[0].resize(20000);
        outs.push_back(out[0]);
    }
    // The same output, frame for frame: at the same offset in particular.
    double worst = 0.0;
    for (size_t i = 0; i < outs[0].size(); ++i) {
        worst = std::max(worst, double(std::fabs(outs[0][i] - outs[1][i])));
    }
    EXPECT_LT(worst, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Scales, RealtimePitchFromOne, ::testing::Values(1.5, 2.0, 0.75));

// ---------------------------------------------------------------------------
// The audio path allocates nothing in steady state.

struct WordCase { MalleoStretcher::Options options; unsigned channels; };
class RealtimeAllocation : public ::testing::TestWithParam<WordCase> {};

long heapCallsOverPulls(Player &player, unsigned channels, int pulls)
{
    auto out = reserved(channels, size_t(pulls) * 512 + 4096);
    long calls = 0;
    for (int p = 0; p < pulls; ++p) {
        TestSupport::HeapCounter counter;
        player.pull(out, 512);
        calls += counter.count();
    }
    EXPECT_EQ(out[0].size(), size_t(pulls) * 512);
    return calls;
}

TEST_P(RealtimeAllocation, SteadyPullsAllocateNothing)
{
    const WordCase c = GetParam();
    const auto left = harmonics(44100, 220.0);
    const auto right = harmonics(44100, 330.0);
    std::vector<std::vector<float>> source{ left, right };
    source.resize(c.channels);

    struct Setting { double ratio, pitch; };
    for (Setting setting : { Setting{1.0, 1.0}, Setting{1.3, 1.0}, Setting{0.8, 1.189207},
                             Setting{2.0, 0.749154} }) {
        MalleoStretcher s(44100, c.channels, c.options, setting.ratio, setting.pitch);
        s.setMaxProcessSize(Player::blockFrames);
        Player player(s, source);
        // Three seconds of 512-frame pulls, from the very first one.
        EXPECT_EQ(heapCallsOverPulls(player, c.channels, int(3 * rate / 512)), 0)
            << "ratio " << setting.ratio << ", pitch " << setting.pitch;
    }
}

// The last two preserve formants, with the higher-quality pitch (whose
// resampler runs first on the shift down) and without it (first on the
// shift up).
INSTANTIATE_TEST_SUITE_P(ApplicationWords, RealtimeAllocation, ::testing::Values(
    WordCase{0x1, 2}, WordCase{0x2001, 2}, WordCase{0x102001, 2}, WordCase{0x202001, 2},
    WordCase{0x10000001, 2}, WordCase{0x10002001, 2}, WordCase{0x10102001, 2},
    WordCase{0x10202001, 2}, WordCase{0x2001, 1}, WordCase{0x03000001, 2},
    WordCase{0x01002001, 2}));

// The largest ratios the program offers, with the pitch raised so far that the
// input is resampled down before the stretch: the resampler's buffer is sized
// for a whole input block when the stretcher is built, not grown in a pull.
struct LargeRatioCase { double ratio, pitch; MalleoStretcher::Options options; };
class RealtimeLargeRatioAllocation : public ::testing::TestWithParam<LargeRatioCase> {};

TEST_P(RealtimeLargeRatioAllocation, SteadyPullsAllocateNothing)
{
    const LargeRatioCase c = GetParam();
    std::vector<std::vector<float>> source{ harmonics(8192, 220.0), harmonics(8192, 330.0) };
    MalleoStretcher s(44100, 2, c.options, c.ratio, c.pitch);
    s.setMaxProcessSize(Player::blockFrames);
    Player player(s, source);
    EXPECT_EQ(heapCallsOverPulls(player, 2, int(rate / 512)), 0);
}

INSTANTIATE_TEST_SUITE_P(ApplicationWords, RealtimeLargeRatioAllocation, ::testing::Values(
    LargeRatioCase{64.0, 3.9, 0x2001}, LargeRatioCase{64.0, 8.2, 0x2001},
    LargeRatioCase{5.0, 2.0, 0x2001}, LargeRatioCase{64.0, 3.9, 0x10002001},
    LargeRatioCase{16.0, 4.0, 0x102001}));

// Ratio and pitch changes whose windows stay within the sizes built up front
// allocate nothing either, once a first round has grown the output rings to
// the largest ratio and the channel records to the largest window used.
TEST(RealtimeAllocation, InRangeChangesAllocateNothing)
{
    const auto left = harmonics(44100, 220.0);
    const auto right = harmonics(44100, 330.0);
    MalleoStretcher s(44100, 2, 0x2001, 1.0, 1.0);
    s.setMaxProcessSize(Player::blockFrames);
    Player player(s, { left, right });
    auto out = reserved(2, 600 * 512);

    struct Setting { double ratio, pitch; };
    // Windows of 2048, then 4096 at ratio 0.1 and 1024 at pitch 2.
    const Setting settings[] = { {1.0, 1.0}, {1.5, 1.0}, {0.5, 1.0}, {0.1, 1.0}, {1.0, 2.0},
                                 {0.7, 0.5}, {2.0, 1.122462}, {1.25, 0.890899}, {1.0, 1.0} };
    // A first round grows the output rings for the largest ratio.
    for (const Setting &setting : settings) {
        s.setTimeRatio(setting.ratio);
        s.setPitchScale(setting.pitch);
        for (int p = 0; p < 20; ++p) player.pull(out, 512);
    }
    ::testing::internal::CaptureStderr();
    long calls = 0;
    for (const Setting &setting : settings) {
        TestSupport::HeapCounter counter;
        s.setTimeRatio(setting.ratio);
        s.setPitchScale(setting.pitch);
        for (int p = 0; p < 20; ++p) player.pull(out, 512);
        calls += counter.count();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(calls, 0);
}

// Reserved once, when built, for the whole range the window offers (ratios
// 0.004 to 64, pitches of three octaves and a half-semitone either way),
// the stretcher allocates nothing at the first pulls after any change of
// ratio or pitch within it, up or down, from the very first change on.
class RealtimeReservedRange : public ::testing::TestWithParam<MalleoStretcher::Options> {};

TEST_P(RealtimeReservedRange, ChangesAllocateNothingFromTheFirst)
{
    MalleoStretcher s(44100, 2, GetParam(), 1.0, 1.0);
    s.setMaxProcessSize(Player::blockFrames);
    ::testing::internal::CaptureStderr();
    s.reserveRealtimeRange(0.004, 64.0, 0.12, 8.25);
    Player player(s, { harmonics(44100, 220.0), harmonics(44100, 330.0) });
    struct Setting { double ratio, pitch; };
    const Setting settings[] = { {1.0, 1.5}, {8.0, 2.0}, {1.0, 1.0}, {0.004, 1.0}, {64.0, 8.2},
                                 {0.25, 0.5}, {4.0, 0.1216}, {1.0, 8.2}, {0.01, 2.0},
                                 {0.5, 1.189207}, {2.0, 0.749154}, {1.0, 1.0} };
    const int pullsPerSetting = 3;
    auto out = reserved(2, size_t(pullsPerSetting) * 512 * (std::size(settings) + 1) + 4096);
    for (int p = 0; p < pullsPerSetting; ++p) player.pull(out, 512);
    for (const Setting &setting : settings) {
        long calls = 0;
        for (int p = 0; p < pullsPerSetting; ++p) {
            TestSupport::HeapCounter counter;
            if (p == 0) {
                s.setTimeRatio(setting.ratio);
                s.setPitchScale(setting.pitch);
            }
            player.pull(out, 512);
            calls += counter.count();
        }
        EXPECT_EQ(calls, 0) << "ratio " << setting.ratio << ", pitch " << setting.pitch;
    }
    // A ratio beyond what the short window serves is still capped, and says
    // so; nothing is built on the way.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("reconfigure"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ApplicationWords, RealtimeReservedRange, ::testing::Values(
    MalleoStretcher::Options(0x2001), MalleoStretcher::Options(0x102001),
    MalleoStretcher::Options(0x202001), MalleoStretcher::Options(0x10002001)));

} // namespace

namespace {

// ---------------------------------------------------------------------------
// The real-time option setters act from the next chunk on.

// Two equal stretchers fed in lockstep, about one chunk per step (after the
// first window, each 512-frame block at ratio 1 and pitch 1 is exactly one).
struct Lockstep {
    Lockstep(MalleoStretcher::Options options, double pitch) :
        a(44100, 1, rt | options, 1.0, pitch), b(44100, 1, rt | options, 1.0, pitch),
        source(harmonics(60000, 180.0))
    {
        for (size_t i = 7000; i < source.size(); i += 9000) source[i] += 0.9f;
    }

    // Feeds the next block to both; returns whether their new output is
    // identical (and that both produced the same amount).
    bool step()
    {
        const unsigned n = first ? 2048u : 512u;
        first = false;
        const float *in[] = { source.data() + position };
        position += n;
        a.process(in, n, false);
        b.process(in, n, false);
        std::vector<float> oa(8192), ob(8192);
        float *pa[] = { oa.data() }, *pb[] = { ob.data() };
        const unsigned ga = a.retrieve(pa, 8192), gb = b.retrieve(pb, 8192);
        curveA = a.getPhaseResetCurve();
        curveB = b.getPhaseResetCurve();
        incrementsA = a.getOutputIncrements();
        incrementsB = b.getOutputIncrements();
        oa.resize(ga);
        ob.resize(gb);
        return oa == ob;
    }

    MalleoStretcher a, b;
    std::vector<float> source;
    size_t position = 0;
    bool first = true;
    std::vector<float> curveA, curveB;
    std::vector<int> incrementsA, incrementsB;
};

struct SetterCase {
    const char *name;
    MalleoStretcher::Options initial;
    double pitch;
    void (MalleoStretcher::*setter)(MalleoStretcher::Options);
    MalleoStretcher::Options value;
};
class RealtimeSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(RealtimeSetters, ChangeTheVeryNextChunk)
{
    const SetterCase c = GetParam();
    Lockstep run(c.initial, c.pitch);
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(run.step()) << c.name << " before, step " << k;
    (run.b.*c.setter)(c.value);
    const bool same = run.step();
    // Either the output or what the chunk's onset detection saw must show
    // the change at once.
    EXPECT_FALSE(same && run.curveA == run.curveB) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Options, RealtimeSetters, ::testing::Values(
    // At ratio 1 and pitch 1 chunks pass unchanged and no phase is advanced.
    SetterCase{"phase", 0, 1.25, &MalleoStretcher::setPhaseOption,
               MalleoStretcher::OptionPhaseUnlinked},
    SetterCase{"formant", 0, 1.5, &MalleoStretcher::setFormantOption,
               MalleoStretcher::OptionFormantPreserving},
    SetterCase{"pitch", 0, 1.5, &MalleoStretcher::setPitchOption,
               MalleoStretcher::OptionPitchHigherQuality},
    SetterCase{"detector", 0, 1.0, &MalleoStretcher::setDetectorOption,
               MalleoStretcher::OptionDetectorType0}));

// Ignoring transients takes effect at the very chunk that holds the next
// click: found in a first run, then the option is set just before it.
TEST(RealtimeSetters, TransientsIgnoredFromTheNextChunk)
{
    int transientStep = -1;
    {
        Lockstep dry(0, 1.0);
        for (int k = 0; k < 80 && transientStep < 0; ++k) {
            dry.step();
            if (k > 4 && !dry.incrementsA.empty() && dry.incrementsA.back() < 0) transientStep = k;
        }
    }
    ASSERT_GT(transientStep, 5);
    Lockstep run(0, 1.0);
    for (int k = 0; k < transientStep; ++k) run.step();
    run.b.setTransientsOption(MalleoStretcher::OptionTransientsIgnored);
    run.step();
    ASSERT_FALSE(run.incrementsA.empty());
    ASSERT_FALSE(run.incrementsB.empty());
    EXPECT_LT(run.incrementsA.back(), 0);
    EXPECT_GT(run.incrementsB.back(), 0);
}

} // namespace

namespace {

// Turning the speed dial sends many small increases of the ratio; the output
// rings that a larger ratio needs grow in a few large steps, not at each one.
TEST(RealtimeAllocation, ARatioSweepGrowsTheOutputRingsAFewTimes)
{
    const auto left = harmonics(44100, 220.0);
    MalleoStretcher s(44100, 2, 0x2001, 1.0, 1.0);
    s.setMaxProcessSize(Player::blockFrames);
    Player player(s, { left, left });
    auto out = reserved(2, 60 * 512);
    long calls = 0;
    for (int step = 1; step <= 40; ++step) {
        {
            TestSupport::HeapCounter counter;
            s.setTimeRatio(1.0 + 0.1 * step);
            calls += counter.count();
        }
        player.pull(out, 512);
    }
    EXPECT_EQ(s.getTimeRatio(), 5.0);
    // Twofold growth: a handful of reallocations for the two channels, where
    // growing to each step's size would take several per step.
    EXPECT_LE(calls, 20);
    EXPECT_EQ(out[0].size(), 40u * 512);
}

} // namespace

