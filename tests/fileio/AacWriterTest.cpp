/*
 * Writes AAC audio through CoreAudioWriteStream, decodes it again with the readAll fixture and
 * compares channel count, rate, exact length, level, frequency and sample alignment with the
 * source. Other tests check how the target file is replaced: existing bytes stay until close
 * completes, and after success or failure the folder listing holds only the expected name.
 * Failures from refused formats, missing folders, a file size limit and an encoder refusal must
 * surface as FailedToWriteFile or FileOperationFailed with exact texts. Stderr is captured
 * throughout because the writer logs its steps.
 */
#include "FileioFixtures.h"

#include "fileio/CoreAudioWriteStream.h"
#include "fileio/FileExceptions.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <memory>


using namespace FileioFixtures;
using Vortel::CoreAudioWriteStream;

namespace {

// Returns interleaved stereo with the same sample in both channels: frames × 2 floats.
std::vector<float> stereoSine(int frames, int rate, double frequency, double amplitude)
{
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2 * M_PI * frequency * i / rate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

TEST(AacWriter, StereoSineRoundTripKeepsRateLengthLevelAndTiming)
{
    TempFolder dir;
    const QString path = dir.path("tone.m4a");
    // Two seconds plus 123 frames, so the length is no round multiple of anything the encoder
    // uses.
    const int rate = 44100, frames = 2 * rate + 123;
    const std::vector<float> source = stereoSine(frames, rate, 1000.0, 0.5);
    ::testing::internal::CaptureStderr();
    {
        CoreAudioWriteStream w({path, 2, size_t(rate)});
        // Blocks that are no multiple of the codec's frame.
        for (int pos = 0; pos < frames; pos += 3000) {
            // The last block takes only what is left: 88323 − 87000 = 1323 frames.
            w.writeInterleaved(size_t(std::min(3000, frames - pos)), source.data() + 2 * size_t(pos));
        }
        // A zero-length write with a null pointer is accepted and writes nothing.
        w.writeInterleaved(0, nullptr);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Exactly these two log lines: one when the stream opens, one when it is destroyed.
    EXPECT_EQ(err, "CoreAudioWriteStream: file is " + path.toStdString() +
                       ", channel count is 2, sample rate 44100\n"
                       "CoreAudioWriteStream::~CoreAudioWriteStream: disposing\n");
    // Only the target remains, so no temporary file is left beside it.
    EXPECT_EQ(entries(dir), QStringList {"tone.m4a"});

    const Decoded d = readAll(path);
    ASSERT_EQ(d.channels, 2);
    ASSERT_EQ(d.rate, rate);
    // The decoded length equals the source length, so encoder priming and padding have been
    // removed.
    ASSERT_EQ(d.frames.size(), source.size());
    const std::vector<std::vector<float>> ch = TestSupport::deinterleave(d.frames, 2);
    const std::vector<std::vector<float>> in = TestSupport::deinterleave(source, 2);
    // Analyses 16384 samples starting at 4096, clear of the file's start.
    const int n = 16384, from = 4096;
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(TestSupport::peakFrequency(ch[c].data() + from, n, rate, 500, 2000), 1000.0, 0.5);
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354.
        EXPECT_NEAR(TestSupport::rms(ch[c].data() + from, n), 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_GT(TestSupport::sineSnrDb(ch[c].data() + from, n, 1000.0, rate), 30.0);
        // Priming trimmed: the decoded sine lines up with the source.
        double diff = 0;
        for (int i = from; i < from + n; ++i) diff += std::pow(double(ch[c][i]) - in[c][i], 2);
        // Sample-by-sample RMS difference under 0.02, which an offset of even a few samples would
        // exceed at 1000 Hz.
        EXPECT_LT(std::sqrt(diff / n), 0.02);
    }
}

TEST(AacWriter, ReplacesAnExistingFileOnlyWhenComplete)
{
    TempFolder dir;
    const QString path = dir.path("song.m4a");
    const QByteArray old = "the user's old file";
    writeBytes(path, old);
    ::testing::internal::CaptureStderr();
    {
        CoreAudioWriteStream w({path, 1, 22050});
        const std::vector<float> frames = sineFrames(22050, 1, 22050);
        w.writeInterleaved(22050, frames.data());
        // Mid-write the target still holds the old bytes, so the audio must be going to another
        // file.
        EXPECT_EQ(readBytes(path), old);
        w.close();
        // Only close puts the new file in place of the old one.
        EXPECT_NE(readBytes(path), old);
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries(dir), QStringList {"song.m4a"});
    EXPECT_EQ(readAll(path).frames.size(), 22050u);
}

TEST(AacWriter, MissingFolderFailsToOpen)
{
    TempFolder dir;
    const QString path = dir.path("no/such/out.m4a");
    ::testing::internal::CaptureStderr();
    try {
        CoreAudioWriteStream w({path, 2, 44100});
        ADD_FAILURE() << "opened";
    } catch (const Vortel::FailedToWriteFile &e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to open file \"" + path.toStdString() + "\": No such file or directory");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searched rather than compared whole, so other log lines may come before or after this one.
    EXPECT_NE(err.find("CoreAudioWriteStream: Error looking up FS ref (directory not found?)\n"), std::string::npos);
}

// Also used for accepted formats, which leave the reason empty.
struct RefusedCase {
    size_t channels;
    size_t rate;
    const char *reason; // the encoder's, for a refused format
};

class AacRefusedFormat : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AacRefusedFormat, FailsToCreateAndKeepsTheOldFile)
{
    TempFolder dir;
    const QString path = dir.path("keep.m4a");
    const QByteArray old = "old contents";
    writeBytes(path, old);
    ::testing::internal::CaptureStderr();
    try {
        CoreAudioWriteStream w({path, GetParam().channels, GetParam().rate});
        ADD_FAILURE() << "opened";
    } catch (const Vortel::FailedToWriteFile &e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file \"" + path.toStdString() + "\": " + GetParam().reason);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CoreAudioWriteStream: Failed to create file: code 1718449215 (fmt?)\n"), std::string::npos)
        << err;
    // The refused open leaves the old bytes and no extra file behind.
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entries(dir), QStringList {"keep.m4a"});
}

INSTANTIATE_TEST_SUITE_P(Formats, AacRefusedFormat, ::testing::Values(
    RefusedCase{2, 44101, "the AAC encoder does not take a sample rate of 44101 Hz"},
    RefusedCase{2, 192000, "the AAC encoder does not take a sample rate of 192000 Hz"},
    RefusedCase{2, 768000, "the AAC encoder does not take a sample rate of 768000 Hz"},
    RefusedCase{2, 0, "the AAC encoder does not take a sample rate of 0 Hz"},
    RefusedCase{0, 44100, "the AAC encoder does not take 0 channels"},
    RefusedCase{9, 44100, "the AAC encoder does not take 9 channels"},
    RefusedCase{100000, 44100, "the AAC encoder does not take 100000 channels"}));

class AacAcceptedFormat : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AacAcceptedFormat, RoundTripsChannelsAndRate)
{
    TempFolder dir;
    const QString path = dir.path("ok.m4a");
    const int channels = int(GetParam().channels), rate = int(GetParam().rate);
    ::testing::internal::CaptureStderr();
    // A quarter second of 300 Hz in each case's channel count and rate.
    writeM4a(path, sineFrames(rate / 4, channels, rate, 300.0), channels, rate);
    ::testing::internal::GetCapturedStderr();
    const Decoded d = readAll(path);
    EXPECT_EQ(d.channels, channels);
    EXPECT_EQ(d.rate, rate);
    // The frame count comes back as samples, frames × channels.
    EXPECT_EQ(d.frames.size(), size_t(rate / 4) * size_t(channels));
}

INSTANTIATE_TEST_SUITE_P(Formats, AacAcceptedFormat, ::testing::Values(
    RefusedCase{1, 8000, ""}, RefusedCase{2, 48000, ""}, RefusedCase{2, 96000, ""}, RefusedCase{6, 44100, ""}));


TEST(AacWriter, DiscFillingUpIsReportedAndKeepsTheOldFile)
{
    TempFolder dir;
    const QString path = dir.path("full.m4a");
    const QByteArray old = "old contents";
    writeBytes(path, old);
    const std::vector<float> frames = sineFrames(44100, 2, 44100);
    bool reported = false;
    ::testing::internal::CaptureStderr();
    {
        // Caps the size of any file written within this scope at 8192 bytes.
        FileSizeLimit limit(8192);
        try {
            CoreAudioWriteStream w({path, 2, 44100});
            // Ten seconds of stereo far exceeds 8192 bytes, so the failure may come from any write
            // or from close.
            for (int i = 0; i < 10; ++i) w.writeInterleaved(44100, frames.data());
            w.close();
        } catch (const Vortel::FileOperationFailed &e) {
            reported = true;
            // The system's reason: the size limit stands in for a full disc.
            EXPECT_EQ(std::string(e.what()), "File write failed for \"" + path.toStdString() + "\": File too large");
        }
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reported);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entries(dir), QStringList {"full.m4a"});
}

TEST(AacWriter, FailedTrailerIsReportedByClose)
{
    // Room for the data but not for the index written at the end.
    TempFolder dir;
    const QString path = dir.path("trailer.m4a");
    const std::vector<float> frames = sineFrames(44100, 2, 44100);
    // Learn the size of the finished file first.
    ::testing::internal::CaptureStderr();
    writeM4a(dir.path("probe.m4a"), frames, 2, 44100);
    // Size of a complete file; the limit below is 200 bytes short of it, so the audio fits but the
    // end of the file does not.
    const qint64 whole = QFileInfo(dir.path("probe.m4a")).size();
    QFile::remove(dir.path("probe.m4a"));
    bool reported = false;
    {
        FileSizeLimit limit((unsigned long long)(whole - 200));
        CoreAudioWriteStream w({path, 2, 44100});
        w.writeInterleaved(44100, frames.data());
        try {
            w.close();
        } catch (const Vortel::FileOperationFailed &e) {
            reported = true;
            EXPECT_EQ(std::string(e.what()), "File write failed for \"" + path.toStdString() + "\": File too large");
        }
        // The failure also leaves a non-empty error text on the writer.
        EXPECT_FALSE(w.errorText().isEmpty());
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reported);
    // Neither the target nor any temporary file remains.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(",").toStdString();
}

}

namespace {

TEST(AacWriter, NonFiniteSamplesAreSavedAsSilenceOrFullScale)
{
    // One bad value in a long save must not cost the whole file: NaN is
    // saved as 0, an infinity as full scale.
    TempFolder dir;
    const QString path = dir.path("nan.m4a");
    const int rate = 44100, frames = rate;
    std::vector<float> source(size_t(frames) * 2, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < frames; ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / rate));
        // Left: a sine holed by NaNs. Right: silence with a burst of
        // infinities of both signs in the middle.
        source[2 * size_t(i)] = (i % 1000 == 7) ? nan : v;
        // Frames 20000 to 20049 are +∞ and frames 20050 to 20099 are −∞ on the right channel.
        if (i >= 20000 && i < 20100) source[2 * size_t(i) + 1] = (i < 20050) ? inf : -inf;
    }
    ::testing::internal::CaptureStderr();
    writeM4a(path, source, 2, rate);
    ::testing::internal::GetCapturedStderr();
    const Decoded d = readAll(path);
    ASSERT_EQ(d.frames.size(), source.size());
    const std::vector<std::vector<float>> ch = TestSupport::deinterleave(d.frames, 2);
    // Every decoded value must be finite.
    for (float v : d.frames) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(TestSupport::peakFrequency(ch[0].data() + 4096, 16384, rate, 500, 2000), 1000.0, 0.5);
    EXPECT_NEAR(TestSupport::rms(ch[0].data() + 4096, 16384), 0.5 / std::sqrt(2.0), 0.02);
    // The burst is near full scale, not clipped beyond it or lost.
    float burst = 0;
    // Scans from 100 frames before to 200 after the burst, to take in the encoder's spreading of
    // it in time.
    for (int i = 19900; i < 20300; ++i) burst = std::max(burst, std::fabs(ch[1][size_t(i)]));
    EXPECT_GT(burst, 0.5f);
    EXPECT_LT(burst, 2.0f);
    // Away from the burst the right channel stays silent.
    EXPECT_LT(TestSupport::rms(ch[1].data() + 30000, 10000), 0.01);
}

TEST(AacWriter, ARefusedBlockLeavesTheWriterAliveWithItsErrorText)
{
    // FFmpeg's AAC encoder refuses a frame whose spectrum is out of any
    // sane range, as a huge finite sample makes it.
    TempFolder dir;
    const QString path = dir.path("huge.m4a");
    std::vector<float> frames = sineFrames(4096, 2, 44100);
    // Index 1000 is the left sample of frame 500.
    frames[1000] = 1.0e30f;
    ::testing::internal::CaptureStderr();
    {
        CoreAudioWriteStream w({path, 2, 44100});
        try {
            w.writeInterleaved(4096, frames.data());
            ADD_FAILURE() << "accepted";
        } catch (const Vortel::FileOperationFailed &e) {
            // In the encoder's own words, whatever they are in this FFmpeg.
            const std::string refused =
                "File encode failed for \"" + path.toStdString() + "\": the AAC encoder refused the audio: ";
            // rfind from position 0 returns 0 only when the message begins with the expected
            // prefix.
            EXPECT_EQ(std::string(e.what()).rfind(refused, 0), 0u) << e.what();
            // The encoder's own reason must follow the prefix.
            EXPECT_GT(std::string(e.what()).size(), refused.size()) << e.what();
        }
        EXPECT_TRUE(w.errorText().startsWith("CoreAudioWriteStream: Error in encoder: code "))
            << w.errorText().toStdString();
        w.writeInterleaved(0, frames.data()); // never fails
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The writer survives the failure and is still disposed of normally.
    EXPECT_NE(err.find("CoreAudioWriteStream::~CoreAudioWriteStream: disposing\n"), std::string::npos);
    // Incomplete data never takes the name.
    EXPECT_TRUE(entries(dir).isEmpty());
}

}

namespace {

TEST(AacWriter, ANameNearTheLengthLimitStillSaves)
{
    // The temporary name beside the target must fit wherever the target's
    // name fits, also when the name is long and not ASCII.
    TempFolder dir;
    // 250 letters plus ".m4a" make 254 bytes; 83 characters of three bytes each in UTF-8 make 249,
    // and 253 with the suffix.
    const QString names[] = {QString(250, 'a') + ".m4a", QString(83, QChar(0x97f3)) + ".m4a"};
    for (const QString &name : names) {
        ASSERT_LE(QFile::encodeName(name).size(), 255);
        const QString path = dir.path(name);
        ::testing::internal::CaptureStderr();
        writeM4a(path, sineFrames(4410, 2, 44100), 2, 44100);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(readAll(path).frames.size(), 2u * 4410u);
        // Only the target stays; it is removed before the next name is tried.
        EXPECT_EQ(entries(dir), QStringList {name});
        QFile::remove(path);
    }
}

}
