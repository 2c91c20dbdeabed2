#include "fileio/AudioReadStream.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Vortel::AudioReadStream;

namespace {

// A reader of a synthetic stereo sine that records what it is asked for.
class SineReader : public AudioReadStream
{
public:
    SineReader(size_t rate, size_t frames) : m_total(frames)
    {
        m_channelCount = 2;
        m_sampleRate = rate;
    }
    size_t readFrames(size_t count, float *interleaved) override
    {
        asked.push_back(count);
        if (count == 0) return 0;
        const size_t n = std::min(count, m_total - m_position);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(m_position + i) / double(m_sampleRate);
            interleaved[2 * i] = float(0.5 * std::sin(2 * M_PI * 440.0 * t));
            interleaved[2 * i + 1] = float(0.25 * std::sin(2 * M_PI * 660.0 * t));
        }
        m_position += n;
        return n;
    }
    bool converting() const { return m_resampler != nullptr || m_buffer != nullptr; }
    std::vector<size_t> asked;
private:
    size_t m_total;
    size_t m_position = 0;
};

TEST(ReadStreamConversion, WithoutOutputRateReadsStraightThrough)
{
    for (size_t outputRate : {size_t(0), size_t(44100)}) {
        SineReader r(44100, 5000);
        r.setOutputSampleRate(outputRate);
        std::vector<float> block(2 * 2048);
        EXPECT_EQ(r.readInterleaved(2048, block.data()), 2048u);
        EXPECT_EQ(r.readInterleaved(2048, block.data()), 2048u);
        EXPECT_EQ(r.readInterleaved(2048, block.data()), 904u);
        EXPECT_EQ(r.asked, (std::vector<size_t> {2048, 2048, 2048}));
        EXPECT_FALSE(r.converting());
    }
}

TEST(ReadStreamConversion, DoubleRateReadsHalfAndDeliversFullBlocksThenTheRest)
{
    SineReader r(22050, 22050);
    r.setOutputSampleRate(44100);
    std::vector<float> out;
    std::vector<float> block(2 * 2048);
    std::vector<size_t> delivered;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) {
        std::fill(block.begin(), block.end(), 9.0f);
        const size_t got = r.readInterleaved(2048, block.data());
        delivered.push_back(got);
        out.insert(out.end(), block.begin(), block.begin() + 2 * got);
        if (got < 2048) {
            // The rest of the array is zero-filled, not left as it was.
            for (size_t k = 2 * got; k < block.size(); ++k) ASSERT_EQ(block[k], 0.0f) << k;
            break;
        }
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.asked.empty());
    EXPECT_EQ(r.asked[0], 1024u);
    for (size_t i = 0; i + 1 < delivered.size(); ++i) EXPECT_EQ(delivered[i], 2048u);
    EXPECT_LT(delivered.back(), 2048u);
    // The converter is not flushed at the end, so the last part of its
    // filter length (256 frames at the best quality) stays behind.
    const double frames = double(out.size() / 2);
    EXPECT_NEAR(frames, 44100.0 - 256.0, 64.0);
    // One warning from the ring buffer at the short read.
    size_t warnings = 0;
    for (size_t at = err.find("WARNING: RingBuffer::read: "); at != std::string::npos;
         at = err.find("WARNING: RingBuffer::read: ", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << err;

    // Still the same tones, now at the output rate.
    const std::vector<std::vector<float>> ch = TestSupport::deinterleave(out, 2);
    EXPECT_NEAR(TestSupport::peakFrequency(ch[0].data() + 4096, 32768, 44100, 200, 2000), 440.0, 0.5);
    EXPECT_NEAR(TestSupport::peakFrequency(ch[1].data() + 4096, 32768, 44100, 200, 2000), 660.0, 0.5);
}

TEST(ReadStreamConversion, ALargerLaterCountGrowsTheBufferWithoutLosingSamples)
{
    // Read a converted stream in blocks that grow; the result must equal
    // the same stream read in equal blocks.
    auto readWith = [](const std::vector<size_t> &counts) {
        SineReader r(32000, 40000);
        r.setOutputSampleRate(44100);
        std::vector<float> out;
        for (size_t i = 0;; ++i) {
            const size_t count = counts[std::min(i, counts.size() - 1)];
            std::vector<float> block(2 * count);
            const size_t got = r.readInterleaved(count, block.data());
            out.insert(out.end(), block.begin(), block.begin() + 2 * got);
            if (got < count) break;
        }
        return out;
    };
    ::testing::internal::CaptureStderr();
    const std::vector<float> growing = readWith({100, 100, 5000, 20000, 7});
    const std::vector<float> steady = readWith({512});
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(growing.size(), steady.size());
    EXPECT_EQ(growing, steady);
}

}

namespace {

// A mono reader of silence at whatever rate its file claims.
class ClaimedRateReader : public AudioReadStream
{
public:
    explicit ClaimedRateReader(size_t rate) { m_channelCount = 1; m_sampleRate = rate; }
    size_t readFrames(size_t count, float *interleaved) override
    {
        const size_t n = std::min(count, size_t(8) << 20);
        std::fill(interleaved, interleaved + n, 0.0f);
        return n;
    }
};

TEST(ReadStreamConversion, AFileRateFarAboveTheOutputRateIsRefusedNotOverrun)
{
    // 1025 output frames at 1 Hz from 2^22 Hz want 1025 * 2^22 input frames,
    // which is 2^32 + 2^22: more than an int can count.
    ClaimedRateReader r(size_t(1) << 22);
    r.setOutputSampleRate(1);
    std::vector<float> block(1025);
    EXPECT_THROW(r.readInterleaved(1025, block.data()), std::bad_alloc);
}

}
