#include "FileioFixtures.h"

#include "fileio/CoreAudioReadStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/QuickTimeReadStream.h"
#include "fileio/ReadStreamFactory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>
#include <random>

using namespace FileioFixtures;
using Vortel::AudioReadStream;

namespace {

// Our own AAC file with its sample entry renamed to a protected one.
QString protectedBySampleEntry(const TempFolder &dir, const char *entry)
{
    const QString path = dir.path(QString("locked-%1.m4p").arg(entry));
    writeM4a(path, sineFrames(4410, 2, 44100), 2, 44100);
    QByteArray bytes = readBytes(path);
    const int at = bytes.indexOf("mp4a");
    if (at < 0) return QString();
    bytes.replace(at, 4, entry);
    writeBytes(path, bytes);
    return path;
}

// CENC-encrypted AAC from FFmpeg's MPEG-4 muxer.
QString protectedByEncryption(const TempFolder &dir)
{
    const QString path = dir.path("cenc.m4a");
    const bool made = muxFile(path, "mp4", "aac", sineFrames(4410, 2, 44100), 2, 44100,
                              {{"encryption_scheme", "cenc-aes-ctr"},
                               {"encryption_key", "00112233445566778899aabbccddeeff"},
                               {"encryption_kid", "ffeeddccbbaa99887766554433221100"}});
    return made ? path : QString();
}

class ProtectedFile : public ::testing::TestWithParam<const char *> {};

TEST_P(ProtectedFile, IsRefusedAsDrmProtected)
{
    TempFolder dir;
    const std::string kind = GetParam();
    const QString path = kind == "cenc" ? protectedByEncryption(dir)
                                        : protectedBySampleEntry(dir, GetParam());
    ASSERT_FALSE(path.isEmpty());
    ::testing::internal::CaptureStderr();
    try {
        std::unique_ptr<AudioReadStream> r(Vortel::ReadStreamFactory::createForFile(path));
        ADD_FAILURE() << "a protected file opened";
    } catch (const AudioReadStream::FileDRMProtected &e) {
        EXPECT_EQ(std::string(e.what()), "File \"" + path.toStdString() + "\" is protected by DRM");
    } catch (const std::exception &e) {
        ADD_FAILURE() << "refused otherwise: " << e.what();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: File is DRM protected: " + path.toStdString()), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProtectedFile, ::testing::Values("drms", "drmi", "cenc"));

// Bad input: each ends in a file error, never a crash or a reader that
// pretends to hold audio.
struct BadCase {
    const char *name;
    // Makes the file (or not) and returns the path to open.
    std::function<QString(const TempFolder &)> make;
    // Empty: any std::exception will do.
    std::string messageStart;
};

std::ostream &operator<<(std::ostream &out, const BadCase &c) { return out << c.name; }

QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(gen() & 0xff);
    return b;
}

QByteArray wavHeaderClaiming(unsigned channels, unsigned rate, unsigned dataBytes)
{
    auto le = [](unsigned v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 0xff);
        return b;
    };
    QByteArray h = "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                   le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) + le(16, 2) + "data" +
                   le(dataBytes, 4);
    return h + QByteArray(4000, '\x10');
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, EndsInAFileError)
{
    TempFolder dir;
    const QString path = GetParam().make(dir);
    try {
        std::unique_ptr<AudioReadStream> r(Vortel::ReadStreamFactory::createForFile(path));
        // A reader that opened must deliver audio, not pretend to.
        ASSERT_GT(r->getChannelCount(), 0u);
        ASSERT_GT(r->getSampleRate(), 0u);
        std::vector<float> block(2048 * r->getChannelCount());
        size_t total = 0;
        for (int i = 0; i < 10000; ++i) {
            const size_t got = r->readInterleaved(2048, block.data());
            total += got;
            if (got < 2048) break;
        }
        EXPECT_TRUE(GetParam().messageStart.empty()) << "opened, " << total << " frames";
    } catch (const std::exception &e) {
        if (!GetParam().messageStart.empty()) {
            EXPECT_EQ(std::string(e.what()).rfind(GetParam().messageStart, 0), 0u) << e.what();
        }
    }
}

const BadCase badCases[] = {
    {"MissingFile", [](const TempFolder &d) { return d.path("nothing.wav"); }, "File \""},
    {"Folder",
     [](const TempFolder &d) {
         QDir(d.root()).mkdir("folder.wav");
         return d.path("folder.wav");
     },
     "File read failed for"},
    {"EmptyFile",
     [](const TempFolder &d) {
         writeBytes(d.path("empty.mp3"), QByteArray());
         return d.path("empty.mp3");
     },
     "Invalid file format for file"},
    {"TextFile",
     [](const TempFolder &d) {
         writeBytes(d.path("notes.wav"), "These are not the samples you are looking for.\n");
         return d.path("notes.wav");
     },
     "Invalid file format for file"},
    {"PlaylistNamedMp3",
     [](const TempFolder &d) {
         writeBytes(d.path("other.wav"), QByteArray());
         writeBytes(d.path("list.mp3"), "#EXTM3U\n#EXTINF:10,\nother.wav\nhttp://127.0.0.1:9/x.mp3\n");
         return d.path("list.mp3");
     },
     "Invalid file format for file"},
    {"RandomBytes",
     [](const TempFolder &d) {
         writeBytes(d.path("noise.m4a"), randomBytes(65536, 1));
         return d.path("noise.m4a");
     },
     ""},
    {"RandomBytesAsMp3",
     [](const TempFolder &d) {
         writeBytes(d.path("noise.mp3"), randomBytes(65536, 2));
         return d.path("noise.mp3");
     },
     ""},
    {"TruncatedM4a",
     [](const TempFolder &d) {
         writeM4a(d.path("whole.m4a"), sineFrames(44100, 2, 44100), 2, 44100);
         const QByteArray b = readBytes(d.path("whole.m4a"));
         writeBytes(d.path("cut.m4a"), b.left(b.size() / 2));
         return d.path("cut.m4a");
     },
     ""},
    {"TruncatedWav",
     [](const TempFolder &d) {
         writeWav(d.path("whole.wav"), sineFrames(44100, 2, 44100), 2, 44100);
         const QByteArray b = readBytes(d.path("whole.wav"));
         writeBytes(d.path("cut.wav"), b.left(b.size() / 3 + 1));
         return d.path("cut.wav");
     },
     ""},
    {"WavHeaderOnlyCut",
     [](const TempFolder &d) {
         writeWav(d.path("whole.wav"), sineFrames(100, 2, 44100), 2, 44100);
         writeBytes(d.path("cut.wav"), readBytes(d.path("whole.wav")).left(30));
         return d.path("cut.wav");
     },
     "Invalid file format for file"},
    {"WavClaimingHugeData",
     [](const TempFolder &d) {
         writeBytes(d.path("claims.wav"), wavHeaderClaiming(2, 44100, 0xfffffff0u));
         return d.path("claims.wav");
     },
     ""},
    {"WavClaimingZeroChannels",
     [](const TempFolder &d) {
         writeBytes(d.path("zero.wav"), wavHeaderClaiming(0, 44100, 4000));
         return d.path("zero.wav");
     },
     ""},
    {"WavClaimingZeroRate",
     [](const TempFolder &d) {
         writeBytes(d.path("zero.wav"), wavHeaderClaiming(2, 0, 4000));
         return d.path("zero.wav");
     },
     ""},
    {"WavClaimingAbsurdChannels",
     [](const TempFolder &d) {
         writeBytes(d.path("wide.wav"), wavHeaderClaiming(65535, 44100, 4000));
         return d.path("wide.wav");
     },
     ""},
    {"UnknownExtension",
     [](const TempFolder &d) {
         writeWav(d.path("notes.ogg"), sineFrames(100, 1, 8000), 1, 8000);
         return d.path("notes.ogg");
     },
     "Unknown file type for file \""},
    {"NoExtension",
     [](const TempFolder &d) {
         QDir(d.root()).mkdir("music.d");
         writeWav(d.path("music.d/track"), sineFrames(100, 1, 8000), 1, 8000);
         return d.path("music.d/track");
     },
     "Unknown file type for file \""},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(badCases),
                         [](const ::testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

TEST(BadInput, AudioFileWithoutSoundFailsTheProtectionCheckWithCode1)
{
    // A movie with no sound track: our own MPEG-4 file with its track's
    // handler and sample entry renamed to kinds that are not sound.
    TempFolder dir;
    const QString path = dir.path("silent.mp4");
    writeM4a(path, sineFrames(4410, 1, 44100), 1, 44100);
    QByteArray b = readBytes(path);
    const int at = b.indexOf("soun");
    ASSERT_GE(at, 0);
    b.replace(at, 4, "text");
    const int entry = b.indexOf("mp4a");
    ASSERT_GE(entry, 0);
    b.replace(entry, 4, "zzzz");
    writeBytes(path, b);
    ::testing::internal::CaptureStderr();
    try {
        Vortel::QuickTimeReadStream r(path);
        ADD_FAILURE() << "opened";
    } catch (const Vortel::FileOperationFailed &e) {
        EXPECT_EQ(std::string(e.what()), "File retrieve DRM status failed for \"" + path.toStdString() + "\"");
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QuickTimeReadStream: Error checking for DRM in QuickTime decoder: code 1\n"),
              std::string::npos) << err;
}

TEST(Reader, NamesWithHashSpacesAndColonsOpen)
{
    TempFolder dir;
    for (const QString &name : {QString("a #1.wav"), QString("b:c?.wav"), QString::fromUtf8("caf\xc3\xa9 \xe9\x9f\xb3.wav"),
                               QString("%20x.wav")}) {
        const QString path = dir.path(name);
        writeWav(path, sineFrames(3000, 2, 44100), 2, 44100);
        const Decoded d = readAll(path);
        EXPECT_EQ(d.frames.size(), 6000u) << name.toStdString();
    }
}

TEST(Reader, RelativePathOpens)
{
    TempFolder dir;
    writeWav(dir.path("rel.wav"), sineFrames(300, 1, 8000), 1, 8000);
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.root());
    const Decoded d = readAll("rel.wav");
    QDir::setCurrent(old);
    EXPECT_EQ(d.frames.size(), 300u);
}

TEST(Reader, CountZeroReturnsZeroAndLeavesTheArray)
{
    TempFolder dir;
    writeWav(dir.path("z.wav"), sineFrames(300, 1, 8000), 1, 8000);
    for (bool coreAudio : {false, true}) {
        std::unique_ptr<AudioReadStream> r;
        if (coreAudio) r.reset(new Vortel::CoreAudioReadStream(dir.path("z.wav")));
        else r.reset(new Vortel::QuickTimeReadStream(dir.path("z.wav")));
        float sentinel = 7.0f;
        EXPECT_EQ(r->readFrames(0, &sentinel), 0u);
        EXPECT_EQ(r->readInterleaved(0, &sentinel), 0u);
        EXPECT_EQ(sentinel, 7.0f);
        std::vector<float> all(400);
        EXPECT_EQ(r->readFrames(400, all.data()), 300u);
        EXPECT_EQ(r->readFrames(400, all.data()), 0u);
    }
}

TEST(CoreAudioReader, PrintsChannelsAndRateOnceAndReadsLikeTheOther)
{
    TempFolder dir;
    const QString path = dir.path("two.m4a");
    const std::vector<float> source = sineFrames(20000, 2, 44100);
    writeM4a(path, source, 2, 44100);
    ::testing::internal::CaptureStderr();
    const Decoded viaCoreAudio = readAll(path, 1000, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CoreAudioReadStream: 2 channels, 44100 Hz\n");
    const Decoded viaMovie = readAll(path, 2048, false);
    EXPECT_EQ(viaCoreAudio.frames, viaMovie.frames);
    EXPECT_EQ(viaCoreAudio.frames.size(), source.size());
}

TEST(CoreAudioReader, FailuresUseItsOwnTexts)
{
    TempFolder dir;
    EXPECT_THROW(Vortel::CoreAudioReadStream(dir.path("missing.wav")), Vortel::FileNotFound);
    writeBytes(dir.path("text.wav"), "plain text");
    ::testing::internal::CaptureStderr();
    try {
        Vortel::CoreAudioReadStream r(dir.path("text.wav"));
        ADD_FAILURE() << "opened";
    } catch (const Vortel::InvalidFileFormat &e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid file format for file \"" + dir.path("text.wav").toStdString() + "\": failed to open audio file");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("CoreAudioReadStream: Error opening file: code ", 0), 0u) << err;
}

}
