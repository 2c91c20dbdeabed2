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
#include <tuple>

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

// Bad input: each file is either refused with its own file error or opens
// as a reader that delivers exactly the audio that is there; never a crash
// or a reader that pretends to hold audio.
struct BadCase {
    const char *name;
    // Makes the file (or not) and returns the path to open.
    std::function<QString(const TempFolder &)> make;
    // Refused: the message starts with this and ends with the reason (which
    // may be empty). Not refused (null): the file delivers openedFrames.
    const char *refusal;
    std::string reason;
    size_t openedFrames;
};

std::ostream &operator<<(std::ostream &out, const BadCase &c) { return out << c.name; }

QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(gen() & 0xff);
    return b;
}

// A 16-bit PCM header followed by 4000 bytes of data, whatever it claims.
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

std::function<QString(const TempFolder &)> claimingWav(unsigned channels, unsigned rate, unsigned dataBytes = 4000)
{
    return [=](const TempFolder &d) {
        writeBytes(d.path("claims.wav"), wavHeaderClaiming(channels, rate, dataBytes));
        return d.path("claims.wav");
    };
}

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, EndsInItsRefusalOrInTheAudioThatIsThere)
{
    const BadCase &c = GetParam();
    TempFolder dir;
    const QString path = c.make(dir);
    ::testing::internal::CaptureStderr();
    try {
        std::unique_ptr<AudioReadStream> r(Vortel::ReadStreamFactory::createForFile(path));
        ASSERT_GT(r->getChannelCount(), 0u);
        ASSERT_GT(r->getSampleRate(), 0u);
        std::vector<float> block(2048 * r->getChannelCount());
        size_t total = 0;
        for (int i = 0; i < 10000; ++i) {
            const size_t got = r->readInterleaved(2048, block.data());
            total += got;
            if (got < 2048) break;
        }
        EXPECT_EQ(c.refusal, nullptr) << "opened, " << total << " frames";
        EXPECT_EQ(total, c.openedFrames);
    } catch (const std::exception &e) {
        ASSERT_NE(c.refusal, nullptr) << "refused: " << e.what();
        const std::string message = e.what();
        EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
        EXPECT_TRUE(endsWith(message, c.reason)) << message;
    }
    ::testing::internal::GetCapturedStderr();
}

const char *const invalidFormat = "Invalid file format for file \"";
const std::string noMovie = "\": error creating movie from fork";

const BadCase badCases[] = {
    {"MissingFile", [](const TempFolder &d) { return d.path("nothing.wav"); }, "File \"", "\" not found", 0},
    {"Folder",
     [](const TempFolder &d) {
         QDir(d.root()).mkdir("folder.wav");
         return d.path("folder.wav");
     },
     "File read failed for \"", "", 0},
    {"EmptyFile",
     [](const TempFolder &d) {
         writeBytes(d.path("empty.mp3"), QByteArray());
         return d.path("empty.mp3");
     },
     invalidFormat, noMovie, 0},
    {"TextFile",
     [](const TempFolder &d) {
         writeBytes(d.path("notes.wav"), "These are not the samples you are looking for.\n");
         return d.path("notes.wav");
     },
     invalidFormat, noMovie, 0},
    {"PlaylistNamedMp3",
     [](const TempFolder &d) {
         writeBytes(d.path("other.wav"), QByteArray());
         writeBytes(d.path("list.mp3"), "#EXTM3U\n#EXTINF:10,\nother.wav\nhttp://127.0.0.1:9/x.mp3\n");
         return d.path("list.mp3");
     },
     invalidFormat, noMovie, 0},
    {"RandomBytes",
     [](const TempFolder &d) {
         writeBytes(d.path("noise.m4a"), randomBytes(65536, 1));
         return d.path("noise.m4a");
     },
     invalidFormat, noMovie, 0},
    {"RandomBytesAsMp3",
     [](const TempFolder &d) {
         writeBytes(d.path("noise.mp3"), randomBytes(65536, 2));
         return d.path("noise.mp3");
     },
     invalidFormat, noMovie, 0},
    {"TruncatedM4a",
     [](const TempFolder &d) {
         // The index comes last: without it there is no movie.
         writeM4a(d.path("whole.m4a"), sineFrames(44100, 2, 44100), 2, 44100);
         const QByteArray b = readBytes(d.path("whole.m4a"));
         writeBytes(d.path("cut.m4a"), b.left(b.size() / 2));
         return d.path("cut.m4a");
     },
     invalidFormat, noMovie, 0},
    {"TruncatedWav",
     [](const TempFolder &d) {
         writeWav(d.path("whole.wav"), sineFrames(44100, 2, 44100), 2, 44100);
         const QByteArray b = readBytes(d.path("whole.wav"));
         writeBytes(d.path("cut.wav"), b.left(b.size() / 3 + 1));
         return d.path("cut.wav");
     },
     nullptr, "", ((44 + 264600) / 3 + 1 - 44) / 6},
    {"WavHeaderOnlyCut",
     [](const TempFolder &d) {
         writeWav(d.path("whole.wav"), sineFrames(100, 2, 44100), 2, 44100);
         writeBytes(d.path("cut.wav"), readBytes(d.path("whole.wav")).left(30));
         return d.path("cut.wav");
     },
     invalidFormat, noMovie, 0},
    // Claims more data than the file holds: what is there is read.
    {"WavClaimingHugeData", claimingWav(2, 44100, 0xfffffff0u), nullptr, "", 1000},
    {"WavClaimingZeroChannels", claimingWav(0, 44100), "File initialise QuickTime decoder failed for \"", "", 0},
    {"WavClaimingZeroRate", claimingWav(2, 0), invalidFormat, noMovie, 0},
    {"WavWithTheMostChannels", claimingWav(64, 44100), nullptr, "", 4000 / 128},
    {"WavClaiming65Channels", claimingWav(65, 44100), invalidFormat,
     "\": 65 channels, more than the 64 that can be decoded", 0},
    {"WavClaiming512Channels", claimingWav(512, 44100), invalidFormat,
     "\": 512 channels, more than the 64 that can be decoded", 0},
    {"WavClaimingAbsurdChannels", claimingWav(65535, 44100), invalidFormat,
     "\": 65535 channels, more than the 64 that can be decoded", 0},
    {"WavWithTheHighestRate", claimingWav(1, 768000), nullptr, "", 2000},
    {"WavClaimingARateTooHigh", claimingWav(1, 768001), invalidFormat,
     "\": sample rate of 768001 Hz is outside 1 to 768000 Hz", 0},
    {"WavClaimingAbsurdRate", claimingWav(1, 2000000000u), invalidFormat,
     "\": sample rate of 2000000000 Hz is outside 1 to 768000 Hz", 0},
    {"UnknownExtension",
     [](const TempFolder &d) {
         writeWav(d.path("notes.ogg"), sineFrames(100, 1, 8000), 1, 8000);
         return d.path("notes.ogg");
     },
     "Unknown file type for file \"", "notes.ogg\"", 0},
    {"NoExtension",
     [](const TempFolder &d) {
         QDir(d.root()).mkdir("music.d");
         writeWav(d.path("music.d/track"), sineFrames(100, 1, 8000), 1, 8000);
         return d.path("music.d/track");
     },
     "Unknown file type for file \"", "track\"", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(badCases),
                         [](const ::testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

TEST(CoreAudioReader, RefusesTheShapesTheOtherReaderRefuses)
{
    TempFolder dir;
    for (const auto &[channels, rate, reason] :
         {std::make_tuple(100u, 44100u, std::string("100 channels, more than the 64 that can be decoded")),
          std::make_tuple(1u, 2000000000u, std::string("sample rate of 2000000000 Hz is outside 1 to 768000 Hz"))}) {
        const QString path = claimingWav(channels, rate)(dir);
        ::testing::internal::CaptureStderr();
        try {
            Vortel::CoreAudioReadStream r(path);
            ADD_FAILURE() << "opened " << reason;
        } catch (const Vortel::InvalidFileFormat &e) {
            EXPECT_EQ(std::string(e.what()), "Invalid file format for file \"" + path.toStdString() + "\": " + reason);
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("CoreAudioReadStream: Refusing file: " + reason + "\n"), std::string::npos) << err;
    }
}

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
