// Phase resets where there are onsets and nowhere else: pure synthetic tones
// and held tones over noise floors keep their pitch and level, offline and
// in real time, while clicks and drum hits still reset at every hit.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::RealtimeSettings;

namespace {

const double rate = 44100.0;

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

std::vector<float> stretch(const std::vector<float> &input, bool realtime, double ratio,
                           double pitch, std::vector<int> *increments = nullptr,
                           unsigned *inputIncrement = nullptr)
{
    if (realtime) {
        RealtimeSettings settings;
        settings.ratio = ratio;
        settings.pitch = pitch;
        auto result = TestSupport::stretchRealtime({ input }, settings);
        if (increments) *increments = result.increments;
        if (inputIncrement) *inputIncrement = result.inputIncrement;
        return result.output[0];
    }
    OfflineSettings settings;
    settings.ratio = ratio;
    settings.pitch = pitch;
    auto result = TestSupport::stretchOffline({ input }, settings);
    if (increments) *increments = result.outputIncrements;
    if (inputIncrement) *inputIncrement = result.inputIncrement;
    return result.output[0];
}

// The chunks whose increment marks a phase reset.
std::vector<int> resetChunks(const std::vector<int> &increments)
{
    std::vector<int> chunks;
    for (size_t k = 0; k < increments.size(); ++k) {
        if (increments[k] < 0) chunks.push_back(int(k));
    }
    return chunks;
}

// ---------------------------------------------------------------------------
// Pure tones in float samples, without any noise floor.

struct PureCase {
    bool realtime;
    double ratio;
    int semitones;
    int harmonics;
};

void PrintTo(const PureCase &c, std::ostream *os)
{
    *os << (c.realtime ? "real time" : "offline") << ", ratio " << c.ratio << ", "
        << c.semitones << " semitones, " << c.harmonics << " harmonics";
}

class PureTone : public ::testing::TestWithParam<PureCase> {};

TEST_P(PureTone, KeepsItsPitchAndLevel)
{
    const PureCase c = GetParam();
    const double pitch = std::pow(2.0, c.semitones / 12.0);
    const double f0 = c.harmonics == 1 ? 440.0 : 220.0;
    const double amplitude = 0.3;
    const int measured = 32768;
    const int frames = int((measured + 16384) / c.ratio) + 16384;
    const auto out = stretch(TestSupport::harmonicTone(frames, f0, c.harmonics, rate, amplitude),
                             c.realtime, c.ratio, pitch);
    ASSERT_GT(out.size(), size_t(measured + 12288));
    const float *middle = out.data() + 8192;

    const double f = TestSupport::peakFrequency(middle, measured, rate, f0 * pitch * 0.97,
                                                f0 * pitch * 1.03);
    EXPECT_NEAR(cents(f, f0 * pitch), 0.0, 0.2) << "measured " << f;
    for (int h = 1; h <= c.harmonics; ++h) {
        const double level = TestSupport::toneAmplitude(middle, measured, f0 * pitch * h, rate);
        EXPECT_NEAR(20.0 * std::log10(level / (amplitude / h)), 0.0, 0.1) << "harmonic " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Offline, PureTone, ::testing::Values(
    PureCase{false, 1.0, -3, 1}, PureCase{false, 1.0, -7, 1}, PureCase{false, 1.0, 12, 1},
    PureCase{false, 1.25, 3, 1}, PureCase{false, 0.5, 7, 1}, PureCase{false, 2.0, -12, 1},
    PureCase{false, 0.8, -3, 4}, PureCase{false, 1.0, 7, 4}));

INSTANTIATE_TEST_SUITE_P(RealTime, PureTone, ::testing::Values(
    PureCase{true, 1.0, -3, 1}, PureCase{true, 1.25, 3, 1}, PureCase{true, 0.5, -7, 1},
    PureCase{true, 2.0, 12, 1}, PureCase{true, 0.8, 7, 4}, PureCase{true, 1.0, -12, 4}));

// A sine that starts after digital silence resets its phases once, where it
// starts, and then holds its pitch.
class ToneAfterSilence : public ::testing::TestWithParam<bool> {};

TEST_P(ToneAfterSilence, ResetsOnceAtItsStart)
{
    const bool realtime = GetParam();
    const int silence = 22050, measured = 32768;
    std::vector<float> input(size_t(silence), 0.f);
    const auto tone = TestSupport::sine(measured + 16384, 440.0, rate, 0.3);
    input.insert(input.end(), tone.begin(), tone.end());

    std::vector<int> increments;
    unsigned increment = 0;
    const auto out = stretch(input, realtime, 1.25, 1.0, &increments, &increment);
    // Offline a chunk's window is centred on k * increment (the input is
    // preceded by half a window of zeros), in real time it starts there.
    // Offline, silent chunks reset too, and so do the last ones, whose
    // windows run past the end of the file: only chunks whose window lies
    // within the file and reaches the tone count here.
    const int window = 2048;
    const int lead = realtime ? 0 : window / 2;
    std::vector<int> reaching;
    for (int k : resetChunks(increments)) {
        const int start = k * int(increment) - lead;
        if (start + window > silence && start + window <= int(input.size())) reaching.push_back(k);
    }
    ASSERT_EQ(reaching.size(), 1u);
    EXPECT_LE(reaching[0] * int(increment) - lead, silence) << "the first chunk that reaches it";

    const size_t start = size_t((silence + 8192) * 1.25);
    ASSERT_GT(out.size(), start + measured);
    const double f = TestSupport::peakFrequency(out.data() + start, measured, rate, 430.0, 450.0);
    EXPECT_NEAR(cents(f, 440.0), 0.0, 0.2) << "measured " << f;
}

INSTANTIATE_TEST_SUITE_P(Modes, ToneAfterSilence, ::testing::Values(false, true));

// ---------------------------------------------------------------------------
// Held tones in real time, pure and over noise floors: at most the tone's
// own start resets, and the pitch holds over every 2 s of output.

struct HeldCase {
    double ratio;
    double floorDb; // 0: no floor
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << "ratio " << c.ratio << ", floor " << c.floorDb << " dB";
}

class RealtimeHeldTone : public ::testing::TestWithParam<HeldCase> {};

TEST_P(RealtimeHeldTone, ResetsAtMostTwiceAndHoldsItsPitch)
{
    const HeldCase c = GetParam();
    const int frames = int(rate * 6.0);
    auto input = TestSupport::sine(frames, 440.0, rate, 0.3);
    if (c.floorDb < 0) {
        input = TestSupport::withNoiseFloor(input, float(std::pow(10.0, c.floorDb / 20.0)));
    }
    std::vector<int> increments;
    const auto out = stretch(input, true, c.ratio, 1.0, &increments);
    EXPECT_LE(resetChunks(increments).size(), 2u);

    const int span = int(rate * 2.0);
    int spans = 0;
    for (size_t at = 8192; at + size_t(span) <= out.size(); at += size_t(span), ++spans) {
        const double f = TestSupport::peakFrequency(out.data() + at, span, rate, 430.0, 450.0);
        EXPECT_NEAR(cents(f, 440.0), 0.0, 0.5) << "span from output sample " << at;
    }
    EXPECT_GE(spans, 1);
}

std::vector<HeldCase> heldCases()
{
    std::vector<HeldCase> cases;
    for (double ratio : {0.5, 0.8, 1.25, 2.0}) {
        for (double floorDb : {0.0, -40.0, -70.0, -100.0}) cases.push_back({ratio, floorDb});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatiosAndFloors, RealtimeHeldTone, ::testing::ValuesIn(heldCases()));

// ---------------------------------------------------------------------------
// Onsets in real time: every click and every drum hit still resets, once,
// in the first chunk whose window reaches it.

// For each onset position, one reset chunk whose window (in real time chunk
// k's window starts at input k * increment less half a window, the silence
// put before the input) starts less than a window before it and not after
// it.
void expectOneResetPerOnset(const std::vector<int> &increments, unsigned increment,
                            const std::vector<int> &onsets, int window)
{
    const std::vector<int> resets = resetChunks(increments);
    for (int p : onsets) {
        int found = 0;
        for (int k : resets) {
            const int start = k * int(increment) - window / 2;
            if (start > p - window && start <= p) ++found;
        }
        EXPECT_EQ(found, 1) << "onset at input " << p;
    }
    // The stream's first chunk is the start of its sound, and resets too.
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets[0], 0);
    EXPECT_EQ(resets.size(), onsets.size() + 1);
}

TEST(RealtimeOnsets, EveryClickResetsOnce)
{
    const int period = 11025, first = 6000, count = 12;
    const int frames = first + count * period;
    const auto input = TestSupport::withNoiseFloor(TestSupport::clickTrain(frames, period, first, 0.8f));
    std::vector<int> onsets;
    for (int p = first; p < frames; p += period) onsets.push_back(p);
    for (double ratio : {0.8, 1.25, 2.0}) {
        SCOPED_TRACE(ratio);
        std::vector<int> increments;
        unsigned increment = 0;
        stretch(input, true, ratio, 1.0, &increments, &increment);
        expectOneResetPerOnset(increments, increment, onsets, 2048);
    }
}

// Kick, snare and hi-hat, two bars of eighth notes at 120 beats a minute.
std::vector<float> drumPattern(int frames, std::vector<int> &hits)
{
    std::vector<double> out(static_cast<size_t>(frames), 0.0);
    uint32_t seed = 777;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / 16777216.0 - 0.5;
    };
    const int eighth = int(rate * 0.25);
    for (int n = 0; n * eighth + 8000 < frames; ++n) {
        const int at = 8000 + n * eighth;
        hits.push_back(at);
        const int kind = n % 4; // kick, hat, snare, hat
        double previous = 0.0;
        for (int i = 0; i < eighth && at + i < frames; ++i) {
            const double t = i / rate;
            double v;
            if (kind == 0) {
                v = 0.8 * std::exp(-t / 0.12) * std::sin(2.0 * M_PI * (50.0 * t + 40.0 * (1.0 - std::exp(-t / 0.03))));
            } else if (kind == 2) {
                v = std::exp(-t / 0.08) * (0.4 * noise() + 0.3 * std::sin(2.0 * M_PI * 190.0 * t));
            } else {
                const double n0 = noise();
                v = 0.5 * std::exp(-t / 0.03) * (n0 - previous);
                previous = n0;
            }
            out[size_t(at + i)] += v;
        }
    }
    return TestSupport::withNoiseFloor(std::vector<float>(out.begin(), out.end()));
}

TEST(RealtimeOnsets, EveryDrumHitResetsOnce)
{
    std::vector<int> hits;
    const auto input = drumPattern(int(rate * 4.0), hits);
    for (double ratio : {0.8, 1.25}) {
        SCOPED_TRACE(ratio);
        std::vector<int> increments;
        unsigned increment = 0;
        stretch(input, true, ratio, 1.0, &increments, &increment);
        expectOneResetPerOnset(increments, increment, hits, 2048);
    }
}

// The history an onset must stand out from belongs to the stretcher and is
// forgotten at a reset: after noise that grows by 20 dB a chunk (every bin
// rises on every chunk), a reset stretcher finds the onsets of new material,
// its start included, as a new one does.
TEST(RealtimeOnsets, ResetForgetsTheRecentPast)
{
    const int frames = 3 * 11025;
    const auto clicks = TestSupport::withNoiseFloor(TestSupport::clickTrain(frames, 11025, 6000, 0.8f));
    auto run = [&](MalleoStretcher &s, const std::vector<float> &input) {
        std::vector<int> increments;
        std::vector<float> out(8192);
        float *outs[] = { out.data() };
        for (size_t done = 0; done + 512 <= input.size(); done += 512) {
            const float *in[] = { input.data() + done };
            s.process(in, 512, false);
            const auto more = s.getOutputIncrements();
            increments.insert(increments.end(), more.begin(), more.end());
            while (s.available() > 0) s.retrieve(outs, std::min(8192u, unsigned(s.available())));
        }
        return resetChunks(increments);
    };
    MalleoStretcher fresh(44100, 1, MalleoStretcher::OptionRealtimeMode);
    const std::vector<int> expected = run(fresh, clicks);
    ASSERT_EQ(expected.size(), 4u);

    MalleoStretcher reused(44100, 1, MalleoStretcher::OptionRealtimeMode);
    // Three chunks of steady noise at the end leave the previous curve value
    // low, but not the median.
    const int rampFrames = 12 * 512, steadyFrames = 3 * 512;
    std::vector<float> ramp =
        TestSupport::withNoiseFloor(std::vector<float>(rampFrames + steadyFrames, 0.f), 1.f);
    for (int i = 0; i < rampFrames + steadyFrames; ++i) {
        ramp[size_t(i)] *= float(std::pow(10.0, -12.0 + std::min(i, rampFrames) / 512.0));
    }
    run(reused, ramp);
    reused.reset();
    EXPECT_EQ(run(reused, clicks), expected);
}

} // namespace
