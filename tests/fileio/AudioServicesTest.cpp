/*
 * Tests the movie service's version check, opening an empty WAV made by the project's own writer,
 * and the prefixing of FFmpeg log lines printed to stderr while files are decoded.
 */
#include "FileioFixtures.h"

#include "fileio/QuickTimeReadStream.h"
#include "fileio/SimpleWavFileWriteStream.h"
#include "platform/MovieService.h"

#include <gtest/gtest.h>

#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace FileioFixtures;

namespace {

// The check accepts the major version the build was compiled against with any minor or micro part.
// It rejects the major below, even at a high minor such as 99.100, and the major above.
TEST(MovieServiceVersion, OnlyTheLibraryMajorVersionWeWereBuiltForIsSuitable)
{
    std::int32_t version = 0;
    ASSERT_EQ(Vortel::Platform::movieServiceVersion(&version), 0);
    EXPECT_TRUE(Vortel::Platform::isSuitableMovieServiceVersion(version));
    const int major = LIBAVFORMAT_VERSION_MAJOR;
    EXPECT_TRUE(Vortel::Platform::isSuitableMovieServiceVersion(AV_VERSION_INT(major, 0, 0)));
    EXPECT_FALSE(Vortel::Platform::isSuitableMovieServiceVersion(AV_VERSION_INT(major - 1, 99, 100)));
    EXPECT_FALSE(Vortel::Platform::isSuitableMovieServiceVersion(AV_VERSION_INT(major + 1, 0, 100)));
    // A zero version is also refused.
    EXPECT_FALSE(Vortel::Platform::isSuitableMovieServiceVersion(0));
}

TEST(MovieService, AnEmptyWavOfOurOwnOpensWithItsFormatAndNoFrames)
{
    TempFolder dir;
    const QString path = dir.path("empty.wav");
    { Vortel::SimpleWavFileWriteStream w({path, 2, 48000}); }
    const Decoded d = readAll(path);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_TRUE(d.frames.empty());
}

TEST(MovieService, FFmpegsOwnLinesArePrefixedAndOnlyErrorsShow)
{
    TempFolder dir;
    // A damaged PCM packet at the end: FFmpeg complains at error level.
    writeWav(dir.path("whole.wav"), sineFrames(1000, 2, 44100), 2, 44100);
    // Only a prefix of whole.wav's bytes is kept, so the data ends partway through.
    writeBytes(dir.path("cut.wav"), readBytes(dir.path("whole.wav")).left(44 + 6 * 500 + 1));
    writeBytes(dir.path("junk.mp3"), QByteArray(5000, '\xff'));
    ::testing::internal::CaptureStderr();
    for (const char *name : {"cut.wav", "junk.mp3", "whole.wav"}) {
        try {
            readAll(dir.path(name));
        } catch (const std::exception &) {
        }
    }
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(err.contains("FFmpeg: ")) << err.toStdString();
    // Every non-empty stderr line must carry one of the two prefixes. This covers the clean read
    // of whole.wav as well.
    for (const QString &line : err.split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith("FFmpeg: ") || line.startsWith("QuickTimeReadStream: "))
            << line.toStdString();
    }
}

}
