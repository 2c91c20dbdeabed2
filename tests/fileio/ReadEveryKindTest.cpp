#include "FileioFixtures.h"

#include "fileio/CoreAudioReadStream.h"
#include "fileio/QuickTimeReadStream.h"
#include "fileio/ReadStreamFactory.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace FileioFixtures;

namespace {

constexpr int fixtureFrames = 44100 + 777; // not a multiple of any codec frame

// How a fixture of one kind is made in the test's folder from a stereo sine.
struct KindCase {
    const char *name;
    const char *extension;
    int rate;
    int channels;
    // Lossy codecs may not keep the exact length; 0 means exact.
    int lengthTolerance;
    // How far the length the file states may lie from what it decodes to.
    int statedLengthTolerance;
    std::function<bool(const TempFolder &, const QString &, const std::vector<float> &, int, int)> make;
};

bool viaWav(const TempFolder &, const QString &path, const std::vector<float> &frames, int channels, int rate)
{
    writeWav(path, frames, channels, rate);
    return true;
}

bool viaSox(const TempFolder &dir, const QString &path, const std::vector<float> &frames, int channels, int rate)
{
    const QString wav = dir.path("source.wav");
    writeWav(wav, frames, channels, rate);
    return soxConvert(wav, path, {"-b", "16"});
}

bool viaOurAac(const TempFolder &, const QString &path, const std::vector<float> &frames, int channels, int rate)
{
    writeM4a(path, frames, channels, rate);
    return true;
}

std::ostream &operator<<(std::ostream &out, const KindCase &c) { return out << c.name; }

class ReadEveryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ReadEveryKind, DecodesChannelsRateAndLengthInWholeBlocks)
{
    const KindCase &c = GetParam();
    TempFolder dir;
    const QString path = dir.path(QString("fixture.") + c.extension);
    const std::vector<float> source = sineFrames(fixtureFrames, c.channels, c.rate);
    ASSERT_TRUE(c.make(dir, path, source, c.channels, c.rate)) << "could not make " << c.name;

    std::unique_ptr<Vortel::AudioReadStream> r(Vortel::ReadStreamFactory::createForFile(path));
    ASSERT_TRUE(dynamic_cast<Vortel::QuickTimeReadStream *>(r.get()));
    EXPECT_EQ(r->getChannelCount(), size_t(c.channels));
    EXPECT_EQ(r->getSampleRate(), size_t(c.rate));

    const Decoded d = readAll(path, 2048);
    const int frames = int(d.frames.size() / size_t(d.channels));
    EXPECT_NEAR(frames, fixtureFrames, c.lengthTolerance);
    // The length is known from the open, before anything is decoded, and
    // both readers give the same.
    EXPECT_NEAR(double(r->getFrameCount()), double(frames), c.statedLengthTolerance);
    Vortel::CoreAudioReadStream other(path);
    EXPECT_EQ(other.getFrameCount(), r->getFrameCount());
    // Full blocks, then the remainder, then nothing.
    ASSERT_GE(d.blockSizes.size(), 2u);
    for (size_t i = 0; i + 2 < d.blockSizes.size(); ++i) EXPECT_EQ(d.blockSizes[i], 2048u) << i;
    EXPECT_EQ(d.blockSizes[d.blockSizes.size() - 2], size_t(frames % 2048));
    EXPECT_EQ(d.blockSizes.back(), 0u);

    // The sound is the sine we wrote, at its pitch and level.
    const std::vector<std::vector<float>> channels = TestSupport::deinterleave(d.frames, d.channels);
    const int n = std::min(frames, 32768);
    const float *first = channels[0].data() + (frames - n) / 2;
    EXPECT_NEAR(TestSupport::peakFrequency(first, n, c.rate, 200, 2000), 440.0, 1.0);
    EXPECT_NEAR(TestSupport::rms(first, n), 0.5 / std::sqrt(2.0), 0.02);
}

const KindCase kinds[] = {
    {"wav", "wav", 44100, 2, 0, 0, viaWav},
    {"wav_mono_22050", "wav", 22050, 1, 0, 0, viaWav},
    {"aiff", "aiff", 44100, 2, 0, 0, viaSox},
    {"aif", "aif", 48000, 1, 0, 0, viaSox},
    {"au", "au", 44100, 2, 0, 0, viaSox},
    {"m4a", "m4a", 44100, 2, 0, 0, viaOurAac},
    {"m4b", "m4b", 44100, 2, 0, 0, viaOurAac},
    {"m4p", "m4p", 48000, 2, 0, 0, viaOurAac},
    {"m4v", "m4v", 44100, 1, 0, 0, viaOurAac},
    // FFmpeg's default MPEG-4 muxer states the length in milliseconds.
    {"mp4", "mp4", 44100, 2, 45, 45,
     [](const TempFolder &, const QString &p, const std::vector<float> &f, int ch, int r) {
         return muxFile(p, "mp4", "aac", f, ch, r);
     }},
    {"mov", "mov", 44100, 2, 0, 0,
     [](const TempFolder &, const QString &p, const std::vector<float> &f, int ch, int r) {
         return muxFile(p, "mov", "pcm_s16le", f, ch, r);
     }},
    // AVI states no length: its size at the stream's bit rate, headers and
    // index included, stands for it.
    {"avi", "avi", 44100, 2, 0, 2000,
     [](const TempFolder &, const QString &p, const std::vector<float> &f, int ch, int r) {
         return muxFile(p, "avi", "pcm_s16le", f, ch, r);
     }},
    // MP3's stated length may be an estimate from its bit rate.
    {"mp3", "mp3", 44100, 2, 0, 2000,
     [](const TempFolder &, const QString &p, const std::vector<float> &f, int ch, int r) {
         return muxFile(p, "mp3", "libmp3lame", f, ch, r);
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ReadEveryKind, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<KindCase> &i) { return std::string(i.param.name); });

// A movie with two sound tracks: the reader takes the first one that is
// enabled and not a commentary. Mono marks the track to skip, stereo the
// one to take.
struct TrackCase {
    const char *name;
    int firstDisposition;
    bool disableFirst; // clear the first track's enabled flag in its header
};

std::ostream &operator<<(std::ostream &out, const TrackCase &c) { return out << c.name; }

class SoundTrackChoice : public ::testing::TestWithParam<TrackCase> {};

TEST_P(SoundTrackChoice, IsTheFirstEnabledAudioTrack)
{
    TempFolder dir;
    const QString path = dir.path("tracks.m4a");
    ASSERT_TRUE(muxStreams(path, "mp4",
                           {{"aac", sineFrames(4410, 1, 44100), 1, 44100, GetParam().firstDisposition},
                            {"aac", sineFrames(8820, 2, 44100), 2, 44100, AV_DISPOSITION_DEFAULT}}));
    if (GetParam().disableFirst) {
        // The flags are the last three bytes of the track header's first word.
        QByteArray b = readBytes(path);
        const int at = b.indexOf("tkhd");
        ASSERT_GE(at, 0);
        b[at + 7] = char(b[at + 7] & ~1);
        writeBytes(path, b);
    }
    ::testing::internal::CaptureStderr();
    const Decoded d = readAll(path);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.frames.size(), 8820u * 2);
}

INSTANTIATE_TEST_SUITE_P(Tracks, SoundTrackChoice, ::testing::Values(
    TrackCase{"Disabled", 0, true},
    TrackCase{"Commentary", AV_DISPOSITION_COMMENT | AV_DISPOSITION_DEFAULT, false}),
    [](const ::testing::TestParamInfo<TrackCase> &i) { return std::string(i.param.name); });

}
