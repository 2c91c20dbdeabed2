#include "audioio/PlaybackRenderer.h"

#include "ScriptedSource.h"
#include "dsp/Resampler.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

// The device-independent half of playback: what the callback makes of a
// source, block by block, without a stream.
using AudioTest::ScriptedSource;
using AudioTest::Signal;
using AudioTest::SourceRecord;
using Vortel::PlaybackRenderer;

namespace {

constexpr int deviceRate = 44100;

// Renders `blocks` blocks of `frames` and returns them as one stereo stream.
std::vector<float> renderBlocks(PlaybackRenderer &renderer, int frames, int blocks, float gain = 1.0f)
{
    std::vector<float> out(size_t(frames) * 2 * blocks, -99.0f);
    for (int b = 0; b < blocks; ++b) renderer.render(out.data() + size_t(b) * frames * 2, frames, gain);
    return out;
}

// What one resampler makes of the first `inputFrames` frames of the source's
// stream in a single call: the reference for a playback that is continuous.
std::vector<std::vector<float>> convertedInOneGo(const ScriptedSource &source, int channels,
                                                 int rate, int inputFrames)
{
    const float ratio = float(deviceRate) / float(rate);
    std::vector<std::vector<float>> in(channels, std::vector<float>(inputFrames));
    std::vector<std::vector<float>> out(channels, std::vector<float>(size_t(inputFrames * ratio) + 16));
    std::vector<const float *> inPointers;
    std::vector<float *> outPointers;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < inputFrames; ++i) in[c][i] = source.sample(c, i);
        inPointers.push_back(in[c].data());
        outPointers.push_back(out[c].data());
    }
    Vortel::Resampler resampler(1, channels, 0, 0);
    const int produced = resampler.resample(inPointers.data(), outPointers.data(), inputFrames, ratio, false);
    for (auto &channel : out) channel.resize(produced);
    return out;
}

} // namespace

struct ConversionCase {
    int sourceRate;
    int channels;
    int blockFrames; // what the device announced
    int frames;      // what each callback asks for
};

std::ostream &operator<<(std::ostream &out, const ConversionCase &c)
{
    return out << c.sourceRate << " Hz, " << c.channels << " channels, blocks of " << c.frames
               << " announced as " << c.blockFrames;
}

class RendererConversion : public ::testing::TestWithParam<ConversionCase> {};

// Converted frames beyond a block wait for the next one, and every block is
// filled from the source until it is full: the blocks joined are the same
// stream that one conversion of everything pulled gives, with no gap, no
// repeat and no stale sample anywhere.
TEST_P(RendererConversion, BlocksJoinIntoOneContinuousConversion)
{
    const auto [rate, channels, blockFrames, frames] = GetParam();
    SourceRecord record;
    ScriptedSource source(record, rate, channels, Signal::Sine);
    PlaybackRenderer renderer(&source, deviceRate, blockFrames);

    const int blocks = std::max(4, 30000 / frames);
    const std::vector<float> out = renderBlocks(renderer, frames, blocks);
    const auto reference = convertedInOneGo(source, std::max(channels, 1), rate, int(record.framesPulled));

    const size_t played = size_t(frames) * blocks;
    ASSERT_GE(reference[0].size(), played);
    for (size_t i = 0; i < played; ++i) {
        ASSERT_NEAR(out[2 * i], reference[0][i], 1e-6) << "frame " << i;
        const float right = channels == 1 ? reference[0][i] : reference[1][i];
        ASSERT_NEAR(out[2 * i + 1], right, 1e-6) << "frame " << i;
    }
    // The source was asked for little more than was played.
    const double ratio = double(deviceRate) / rate;
    EXPECT_LT(double(record.framesPulled) * ratio, double(played) + 200.0 + 2.0 * ratio);
}

INSTANTIATE_TEST_SUITE_P(Rates, RendererConversion, ::testing::Values(
    ConversionCase{48000, 2, 512, 512},
    ConversionCase{48000, 2, 11025, 11025},
    ConversionCase{48000, 1, 44100, 441},
    ConversionCase{32000, 2, 512, 512},
    ConversionCase{22050, 2, 1024, 1000},
    ConversionCase{96000, 2, 512, 512},
    ConversionCase{8000, 1, 256, 256},
    ConversionCase{48000, 2, 256, 4096}, // more than announced: served in full
    ConversionCase{48000, 2, 64, 1}));   // one frame at a time

struct RendererLayoutCase {
    int channels;
    int leftFrom;  // source channel heard on the left, -1 for silence
    int rightFrom; // and on the right
};

std::ostream &operator<<(std::ostream &out, const RendererLayoutCase &c)
{
    return out << c.channels << " channels";
}

class RendererLayout : public ::testing::TestWithParam<RendererLayoutCase> {};

// Without conversion the source's frames reach the output untouched but for
// the gain: mono on both sides, the first two of many, and the peaks after
// the gain.
TEST_P(RendererLayout, PlaysTheFirstTwoChannelsWithGain)
{
    const auto [channels, leftFrom, rightFrom] = GetParam();
    for (const int rate : {0, deviceRate}) {
        SourceRecord record;
        ScriptedSource source(record, rate, channels, Signal::Ramp);
        PlaybackRenderer renderer(&source, deviceRate, 512);
        const float gain = 0.5f;
        const std::vector<float> out = renderBlocks(renderer, 512, 3, gain);

        float leftPeak = 0.0f, rightPeak = 0.0f;
        for (int i = 0; i < 3 * 512; ++i) {
            const float left = leftFrom < 0 ? 0.0f : gain * AudioTest::rampSample(leftFrom, i);
            const float right = rightFrom < 0 ? 0.0f : gain * AudioTest::rampSample(rightFrom, i);
            ASSERT_EQ(out[2 * i], left) << "rate " << rate << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], right) << "rate " << rate << " frame " << i;
            if (i >= 2 * 512) {
                leftPeak = std::max(leftPeak, left);
                rightPeak = std::max(rightPeak, right);
            }
        }
        EXPECT_EQ(record.fills, 3);
        EXPECT_EQ(record.framesPulled, 3 * 512);
        EXPECT_EQ(record.largestBufferCount, channels);
        EXPECT_EQ(record.levelsReported, 3);
        EXPECT_EQ(record.leftPeak, leftPeak);
        EXPECT_EQ(record.rightPeak, rightPeak);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, RendererLayout, ::testing::Values(
    RendererLayoutCase{1, 0, 0}, RendererLayoutCase{2, 0, 1}, RendererLayoutCase{6, 0, 1}));

// No channels (nothing loaded yet) or no source at all: silence, and the
// source is not asked for frames or told levels.
TEST(Renderer, NothingToPlayGivesSilenceWithoutAPull)
{
    SourceRecord record;
    ScriptedSource source(record, 48000, 0, Signal::Constant);
    for (ScriptedSource *src : {&source, static_cast<ScriptedSource *>(nullptr)}) {
        PlaybackRenderer renderer(src, deviceRate, 512);
        const std::vector<float> out = renderBlocks(renderer, 512, 2);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(record.fills, 0);
    EXPECT_EQ(record.levelsReported, 0);
}

// A new file may bring another channel count while playing, even between the
// target's query and its pull. The source is told how many arrays there are,
// and each layout plays as it should from the block that sees it.
TEST(Renderer, ChannelCountChangingWhilePlaying)
{
    SourceRecord record;
    ScriptedSource source(record, deviceRate, 2, Signal::Constant);
    PlaybackRenderer renderer(&source, deviceRate, 256);

    std::vector<float> block(2 * 256);
    struct Step { int channels; float left, right; };
    for (const Step step : {Step{2, 0.1f, 0.2f}, Step{1, 0.1f, 0.1f}, Step{6, 0.1f, 0.2f}, Step{2, 0.1f, 0.2f}}) {
        source.setChannels(step.channels);
        for (int b = 0; b < 3; ++b) {
            renderer.render(block.data(), 256, 1.0f);
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(block[2 * i], step.left) << step.channels << " channels";
                ASSERT_EQ(block[2 * i + 1], step.right) << step.channels << " channels";
            }
        }
    }

    // The count grows behind the target's back, between its query and its
    // pull: the source writes only into the one array it was given (the
    // sanitizer build checks the bounds), and the next block plays the new
    // layout.
    source.setChannels(1);
    renderer.render(block.data(), 256, 1.0f);
    source.switchChannelsAtFill(record.fills + 1, 6);
    renderer.render(block.data(), 256, 1.0f);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(block[2 * i], 0.1f);
        ASSERT_EQ(block[2 * i + 1], 0.1f);
    }
    renderer.render(block.data(), 256, 1.0f);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(block[2 * i], 0.1f);
        ASSERT_EQ(block[2 * i + 1], 0.2f);
    }
    EXPECT_EQ(record.shortBufferTables, 0);
}

// The same with conversion, where the resampler and the leftovers belong to
// one channel layout: the output settles on the new layout's values.
TEST(Renderer, ChannelCountChangingWhileConverting)
{
    SourceRecord record;
    ScriptedSource source(record, 48000, 2, Signal::Constant);
    PlaybackRenderer renderer(&source, deviceRate, 512);
    std::vector<float> block(2 * 512);
    struct Step { int channels; float left, right; };
    for (const Step step : {Step{2, 0.1f, 0.2f}, Step{1, 0.1f, 0.1f}, Step{6, 0.1f, 0.2f}, Step{1, 0.1f, 0.1f}}) {
        source.setChannels(step.channels);
        for (int b = 0; b < 6; ++b) renderer.render(block.data(), 512, 1.0f);
        // The last block is well past the converter's start-up.
        for (int i = 0; i < 512; ++i) {
            ASSERT_NEAR(block[2 * i], step.left, 1e-3) << step.channels << " channels";
            ASSERT_NEAR(block[2 * i + 1], step.right, 1e-3) << step.channels << " channels";
        }
    }
    source.switchChannelsAtFill(record.fills + 1, 6);
    source.setChannels(1);
    renderer.render(block.data(), 512, 1.0f);
    EXPECT_EQ(record.shortBufferTables, 0);
}

// The source's rate may change under a running stream (a file at another rate
// opened): frames converted at the old rate still play, then the new rate's.
TEST(Renderer, RateChangeKeepsTheStreamWhole)
{
    SourceRecord record;
    ScriptedSource source(record, 48000, 1, Signal::Ramp);
    PlaybackRenderer renderer(&source, deviceRate, 512);
    std::vector<float> block(2 * 512);
    for (int b = 0; b < 4; ++b) renderer.render(block.data(), 512, 1.0f);

    const long firstDirect = record.framesPulled;
    source.setRate(deviceRate);
    renderer.render(block.data(), 512, 1.0f);
    // The block opens with what was left over from the conversion (close to
    // the ramp's values there) and goes on with the source's frames as they
    // are, in order, to its end.
    int start = 0;
    while (start < 512 && block[2 * start] != AudioTest::rampSample(0, firstDirect)) ++start;
    ASSERT_LT(start, 16);
    for (int i = 0; i < start; ++i) {
        EXPECT_NEAR(block[2 * i], AudioTest::rampSample(0, firstDirect - start + i), 0.01);
    }
    for (int i = start; i < 512; ++i) {
        ASSERT_EQ(block[2 * i], AudioTest::rampSample(0, firstDirect + i - start));
        ASSERT_EQ(block[2 * i + 1], block[2 * i]);
    }
}

// Rates no file has: a negative one plays as it is, ones too far from the
// device's are silent without a pull, and the extremes that are converted stay
// within the buffers and play something finite.
TEST(Renderer, UnusualSourceRatesStayInBounds)
{
    struct RateCase { int rate; bool sounds; };
    for (const RateCase c : {RateCase{-44100, true}, RateCase{1, false}, RateCase{1000, false},
                             RateCase{1400, true}, RateCase{1411200, true}, RateCase{1500000, false},
                             RateCase{2147483647, false}}) {
        SourceRecord record;
        ScriptedSource source(record, c.rate, 2, Signal::Constant);
        PlaybackRenderer renderer(&source, deviceRate, 512);
        const std::vector<float> out = renderBlocks(renderer, 512, 4);
        bool silent = true;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v)) << "rate " << c.rate;
            silent = silent && v == 0.0f;
        }
        EXPECT_EQ(!silent, c.sounds) << "rate " << c.rate;
        EXPECT_EQ(record.fills > 0, c.sounds) << "rate " << c.rate;
    }
}

struct SteadyCase {
    int sourceRate;
    int channels;
    int frames;
};

std::ostream &operator<<(std::ostream &out, const SteadyCase &c)
{
    return out << c.sourceRate << " Hz, " << c.channels << " channels, blocks of " << c.frames;
}

class RendererSteadyState : public ::testing::TestWithParam<SteadyCase> {};

// Once the first blocks have set up the buffers and the converter, rendering
// touches the heap no more.
TEST_P(RendererSteadyState, AllocatesNothing)
{
    const auto [rate, channels, frames] = GetParam();
    SourceRecord record;
    ScriptedSource source(record, rate, channels, Signal::Sine);
    PlaybackRenderer renderer(&source, deviceRate, frames);
    std::vector<float> block(size_t(frames) * 2);
    for (int b = 0; b < 3; ++b) renderer.render(block.data(), frames, 1.0f);

    TestSupport::HeapCounter counter;
    for (int b = 0; b < 40; ++b) renderer.render(block.data(), frames, 1.0f);
    EXPECT_EQ(counter.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererSteadyState, ::testing::Values(
    SteadyCase{deviceRate, 2, 512}, SteadyCase{0, 1, 11025}, SteadyCase{48000, 2, 512},
    SteadyCase{48000, 6, 11025}, SteadyCase{32000, 1, 512}));
