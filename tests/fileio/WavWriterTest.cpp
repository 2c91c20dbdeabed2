/*
 * Checks the WAV writer byte by byte and through the readers. Its output is a 44-byte header whose
 * RIFF and data sizes are filled in at close, followed by 24-bit little-endian samples. The data
 * goes to a hidden temporary beside the target, which replaces the target only on a successful
 * close. A missing folder, a device, a full disc, the 4 GiB limit or an abandoned save each keep
 * the old file and leave no temporary. Failure paths capture stderr to check or silence the
 * writer's diagnostics.
 */
#include "FileioFixtures.h"

#include "fileio/CoreAudioWriteStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/QuickTimeReadStream.h"
#include "fileio/SimpleWavFileWriteStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <sys/stat.h>
#include <vector>


using namespace FileioFixtures;
using Vortel::SimpleWavFileWriteStream;

namespace {

unsigned le32(const QByteArray &b, int at)
{
    // Each byte passes through unsigned char before widening, so bytes of 0x80 and above do not
    // sign-extend into the higher bits.
    return unsigned((unsigned char)b[at]) | unsigned((unsigned char)b[at + 1]) << 8 |
           unsigned((unsigned char)b[at + 2]) << 16 | unsigned((unsigned char)b[at + 3]) << 24;
}

unsigned le16(const QByteArray &b, int at)
{
    return unsigned((unsigned char)b[at]) | unsigned((unsigned char)b[at + 1]) << 8;
}

TEST(WavWriter, EmptyFileIsAHeaderWithZeroData)
{
    TempFolder dir;
    const QString path = dir.path("empty.wav");
    { SimpleWavFileWriteStream w({path, 2, 44100}); }
    // The writer's scope has ended, so its destructor has finished the file before it is read.
    const QByteArray b = readBytes(path);
    ASSERT_EQ(b.size(), 44);
    EXPECT_EQ(b.left(4), "RIFF");
    // The RIFF size is the file size less 8: 44 − 8 = 36.
    EXPECT_EQ(le32(b, 4), 36u);
    EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 40), 0u);
}

TEST(WavWriter, StereoHeaderFiguresAndSizesFor1000Frames)
{
    TempFolder dir;
    const QString path = dir.path("stereo.wav");
    {
        SimpleWavFileWriteStream w({path, 2, 44100});
        const std::vector<float> frames = sineFrames(1000, 2, 44100);
        // 600 + 0 + 400 = 1000 frames; the third call starts 1200 floats in, just past the 600
        // stereo frames already written, and the zero-count call must add nothing.
        w.writeInterleaved(600, frames.data());
        w.writeInterleaved(0, frames.data());
        w.writeInterleaved(400, frames.data() + 1200);
    }
    const QByteArray b = readBytes(path);
    // Each sample takes 3 bytes, so a stereo frame is 6: 1000 × 6 = 6000 data bytes plus the
    // 44-byte header, and a RIFF size of 6044 − 8 = 6036.
    ASSERT_EQ(b.size(), 6044);
    EXPECT_EQ(le32(b, 4), 6036u);
    EXPECT_EQ(le32(b, 16), 16u);
    // PCM format 1, 2 channels, 44100 Hz, byte rate 44100 × 6, block align 6, 24 bits per sample.
    EXPECT_EQ(le16(b, 20), 1u);
    EXPECT_EQ(le16(b, 22), 2u);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 44100u * 6);
    EXPECT_EQ(le16(b, 32), 6u);
    EXPECT_EQ(le16(b, 34), 24u);
    EXPECT_EQ(b.mid(36, 4), "data");
    EXPECT_EQ(le32(b, 40), 6000u);
}

TEST(WavWriter, WhileWritingTheTargetIsUntouchedAndTheSizesArePlaceholders)
{
    TempFolder dir;
    const QString path = dir.path("open.wav");
    writeBytes(path, "the user's old file");
    SimpleWavFileWriteStream w({path, 1, 8000});
    // Until close the target keeps its old contents, and the writer works in a second file beside
    // it.
    EXPECT_EQ(readBytes(path), "the user's old file");
    const QStringList names = entries(dir);
    ASSERT_EQ(names.size(), 2) << names.join(",").toStdString();
    const QString temporary = names[0] == "open.wav" ? names[1] : names[0];
    // The temporary's name starts with a dot followed by the target's name.
    EXPECT_TRUE(temporary.startsWith(".open.wav.")) << temporary.toStdString();
    const QByteArray b = readBytes(dir.path(temporary));
    ASSERT_EQ(b.size(), 44);
    // Both size fields hold the ASCII text 0000 until close writes the real values.
    EXPECT_EQ(b.mid(4, 4), "0000");
    EXPECT_EQ(b.mid(40, 4), "0000");
    w.close();
    // After close the target holds the finished header and the temporary is gone.
    EXPECT_EQ(le32(readBytes(path), 4), 36u);
    EXPECT_EQ(entries(dir), QStringList {"open.wav"});
    w.close(); // a second close does nothing
}

struct CodeCase {
    float sample;
    unsigned char b0, b1, b2;
};

class WavSampleCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(WavSampleCode, IsTheUpperThreeBytesOfTheScaledSample)
{
    TempFolder dir;
    const QString path = dir.path("code.wav");
    { SimpleWavFileWriteStream w({path, 1, 44100}); w.writeInterleaved(1, &GetParam().sample); }
    const QByteArray b = readBytes(path);
    ASSERT_EQ(b.size(), 47);
    EXPECT_EQ((unsigned char)b[44], GetParam().b0);
    EXPECT_EQ((unsigned char)b[45], GetParam().b1);
    EXPECT_EQ((unsigned char)b[46], GetParam().b2);

    // Among others, at every place of a block (samples go four at a time).
    const QString many = dir.path("codes.wav");
    // The tested value moves through each of nine positions, two full blocks and one left over,
    // while every other sample stays 0.25.
    for (size_t at = 0; at < 9; ++at) {
        std::vector<float> samples(9, 0.25f);
        samples[at] = GetParam().sample;
        { SimpleWavFileWriteStream w({many, 1, 44100}); w.writeInterleaved(samples.size(), samples.data()); }
        const QByteArray m = readBytes(many);
        // Nine mono samples at 3 bytes each: 44 + 27.
        ASSERT_EQ(m.size(), 44 + 27);
        for (size_t i = 0; i < 9; ++i) {
            const unsigned char *code = reinterpret_cast<const unsigned char *>(m.constData()) + 44 + 3 * i;
            // 0.25 encodes as FF FF 1F, the same rule as the listed cases.
            const CodeCase expected = i == at ? GetParam() : CodeCase{ 0.25f, 0xFF, 0xFF, 0x1F };
            EXPECT_EQ(code[0], expected.b0) << at << ", " << i;
            EXPECT_EQ(code[1], expected.b1) << at << ", " << i;
            EXPECT_EQ(code[2], expected.b2) << at << ", " << i;
        }
    }
}

const float twoToMinus23 = std::ldexp(1.0f, -23);

// The expected bytes fit the sample times 2^31 − 1 with the fraction dropped, then the low byte
// dropped, written little-endian. For example, 0.5 gives 0x3FFFFFFF, kept as 3FFFFF and written FF
// FF 3F; −0.5 gives 0xC0000001, written 00 00 C0. Values beyond ±1 and infinity clamp to the ends,
// NaN gives the most negative code, and magnitudes up to 2^−23 give 00 00 00, or FF FF FF below
// zero.
INSTANTIATE_TEST_SUITE_P(Codes, WavSampleCode, ::testing::Values(
    CodeCase{1.0f, 0xFF, 0xFF, 0x7F},
    CodeCase{-1.0f, 0x00, 0x00, 0x80},
    CodeCase{0.0f, 0x00, 0x00, 0x00},
    CodeCase{0.5f, 0xFF, 0xFF, 0x3F},
    CodeCase{-0.5f, 0x00, 0x00, 0xC0},
    CodeCase{2.0f, 0xFF, 0xFF, 0x7F},
    CodeCase{-3.0f, 0x00, 0x00, 0x80},
    CodeCase{std::numeric_limits<float>::quiet_NaN(), 0x00, 0x00, 0x80},
    CodeCase{std::numeric_limits<float>::infinity(), 0xFF, 0xFF, 0x7F},
    CodeCase{1.0e-9f, 0x00, 0x00, 0x00},
    CodeCase{twoToMinus23, 0x00, 0x00, 0x00},
    CodeCase{-1.0e-9f, 0xFF, 0xFF, 0xFF},
    CodeCase{-twoToMinus23, 0xFF, 0xFF, 0xFF}),
    [](const ::testing::TestParamInfo<CodeCase> &i) {
        char name[32];
        // Each name is built from the index and the expected bytes, so it stays alphanumeric
        // whatever the float is.
        std::snprintf(name, sizeof(name), "Case%zu_%02X%02X%02X", i.index, i.param.b0, i.param.b1, i.param.b2);
        return std::string(name);
    });

TEST(WavWriter, MonoOddFrameCountHasNoPadByte)
{
    TempFolder dir;
    const QString path = dir.path("odd.wav");
    const std::vector<float> frames = sineFrames(7, 1, 44100);
    { SimpleWavFileWriteStream w({path, 1, 44100}); w.writeInterleaved(7, frames.data()); }
    const QByteArray b = readBytes(path);
    // 7 mono frames give 21 data bytes, an odd count, and the file ends right after them with no
    // pad byte.
    ASSERT_EQ(b.size(), 44 + 21);
    EXPECT_EQ(le32(b, 4), unsigned(b.size() - 8));
    EXPECT_EQ(le32(b, 40), 21u);
}

TEST(WavWriter, ReplacesAnExistingFileKeepingItsPermissionsAndLink)
{
    TempFolder dir;
    const QString path = dir.path("old.wav"), link = dir.path("link.wav");
    writeBytes(path, QByteArray(100000, 'x'));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(QFile::link(path, link));
    { SimpleWavFileWriteStream w({path, 2, 44100}); }
    EXPECT_EQ(readBytes(path).size(), 44);
    // The mask 0x7077 keeps Qt's owner, group and other bits and drops the
    // ReadUser/WriteUser/ExeUser bits, which depend on who runs the test.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Saved through the link: the file it names is replaced, the link stays.
    {
        SimpleWavFileWriteStream w({link, 1, 8000});
        w.close();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The 8000 Hz rate at offset 24 shows that the file behind the link holds the second save.
    EXPECT_EQ(le32(readBytes(path), 24), 8000u);
    EXPECT_EQ(entries(dir), (QStringList {"link.wav", "old.wav"}));
}

TEST(WavWriter, ACancelledSaveStillReplacesTheFile)
{
    // A save that stops early closes a shorter, complete file.
    TempFolder dir;
    const QString path = dir.path("short.wav");
    writeWav(path, sineFrames(5000, 2, 44100), 2, 44100);
    {
        SimpleWavFileWriteStream w({path, 2, 44100});
        w.writeInterleaved(100, sineFrames(100, 2, 44100).data());
        w.close();
    }
    // 100 stereo frames read back as 200 interleaved values, not the 10000 of the old file.
    EXPECT_EQ(readAll(path).frames.size(), 200u);
    EXPECT_EQ(entries(dir), QStringList {"short.wav"});
}

TEST(Writers, AnAbandonedSaveKeepsTheOldFileAndLeavesNothingBehind)
{
    // A save that fails outside the writer (the stretcher, memory) gives the
    // file up: the earlier file of that name must survive untouched.
    TempFolder dir;
    const std::vector<float> frames = sineFrames(4096, 2, 44100);
    for (const QString &name : { QString("old.wav"), QString("old.m4a") }) {
        const QString path = dir.path(name);
        writeBytes(path, QByteArray(5000, 'k'));
        ::testing::internal::CaptureStderr();
        {
            std::unique_ptr<Vortel::AudioWriteStream> w;
            if (name.endsWith(".wav")) w.reset(new SimpleWavFileWriteStream({path, 2, 44100}));
            else w.reset(new Vortel::CoreAudioWriteStream({path, 2, 44100}));
            // Calling abandon before close makes close throw the written data away, for both
            // writers.
            w->writeInterleaved(4096, frames.data());
            w->abandon();
            w->close();
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(readBytes(path), QByteArray(5000, 'k')) << name.toStdString();
    }
    EXPECT_EQ(entries(dir), (QStringList {"old.m4a", "old.wav"}));
}

TEST(WavWriter, ReadsBackWithin24BitResolution)
{
    TempFolder dir;
    const QString path = dir.path("back.wav");
    std::vector<float> frames = sineFrames(5000, 2, 48000);
    frames[0] = 1.0f;
    frames[1] = -1.0f;
    frames[2] = 0.999999f;
    writeWav(path, frames, 2, 48000);
    const Decoded d = readAll(path);
    ASSERT_EQ(d.channels, 2);
    ASSERT_EQ(d.rate, 48000);
    ASSERT_EQ(d.frames.size(), frames.size());
    double worst = 0;
    for (size_t i = 0; i < frames.size(); ++i) worst = std::max(worst, std::fabs(double(d.frames[i]) - frames[i]));
    // A 24-bit code is a step of 2^−23 of full scale, so each value read back must lie within one
    // step; the first three values probe the ends of the range.
    EXPECT_LE(worst, std::ldexp(1.0, -23));
}

TEST(WavWriter, MissingFolderFailsToOpenWithItsLine)
{
    TempFolder dir;
    const QString path = dir.path("no/such/folder/x.wav");
    ::testing::internal::CaptureStderr();
    try {
        SimpleWavFileWriteStream w({path, 2, 44100});
        ADD_FAILURE() << "opened";
    } catch (const Vortel::FailedToWriteFile &e) {
        // The message carries the path and the system's error text.
        EXPECT_EQ(std::string(e.what()),
                  "Failed to open file \"" + path.toStdString() + "\": No such file or directory");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "SimpleWavFileWriteStream: Failed to open output file for writing\n");
}

TEST(Writers, ADeviceTargetIsRefusedAtOnceAndStaysADevice)
{
    // Writing into a device would wait on it or lose the data, and
    // replacing by renaming would put a regular file where the device was.
    for (const char *device : {"/dev/null", "/dev/full"}) {
        // A device missing on this system is skipped.
        if (!QFile::exists(device)) continue;
        for (int writer = 0; writer < 2; ++writer) {
            ::testing::internal::CaptureStderr();
            try {
                // Writer 0 is the WAV writer and writer 1 the CoreAudio one; each must refuse at
                // construction.
                if (writer == 0) SimpleWavFileWriteStream w({device, 2, 44100});
                else Vortel::CoreAudioWriteStream w({device, 2, 44100});
                ADD_FAILURE() << device << " opened";
            } catch (const Vortel::FailedToWriteFile &e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("Failed to open file \"") + device + "\": it is a device, not a regular file");
            }
            ::testing::internal::GetCapturedStderr();
        }
        struct stat st;
        ASSERT_EQ(::stat(device, &st), 0);
        // The device must still be a character device afterwards, not a regular file renamed into
        // its place.
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // No temporary named after either device may be left in /dev.
    EXPECT_TRUE(QDir("/dev").entryList({".null.*", ".full.*"}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty());
}

// How a failed save ends: closed by the caller, or only deleted.
class WavFailedSave : public ::testing::TestWithParam<bool> {};

TEST_P(WavFailedSave, DiscFillingUpMidwayFailsTheWriteAndKeepsTheOldFile)
{
    // true closes the writer before it is destroyed, false only destroys it; both must keep the
    // old file.
    const bool closes = GetParam();
    TempFolder dir;
    const QString path = dir.path("partial.wav");
    const QByteArray old = "the user's old file";
    writeBytes(path, old);
    const std::vector<float> frames = sineFrames(8192, 2, 44100);
    ::testing::internal::CaptureStderr();
    {
        std::unique_ptr<SimpleWavFileWriteStream> w(new SimpleWavFileWriteStream({path, 2, 44100}));
        FileSizeLimit limit(20000);
        // 1000 frames are 6000 bytes plus the header, under the 20000-byte limit, while the 8192
        // frames that follow (49152 bytes) pass it.
        w->writeInterleaved(1000, frames.data());
        // The system's reason: the size limit stands in for a full disc.
        const std::string failed = "File write failed for \"" + path.toStdString() + "\": File too large";
        // After the first failure even a 10-frame write must fail with the same message, so the
        // failed state sticks.
        for (size_t count : {8192, 10}) {
            try {
                w->writeInterleaved(count, frames.data());
                ADD_FAILURE() << "written";
            } catch (const Vortel::FileOperationFailed &e) {
                EXPECT_EQ(std::string(e.what()), failed);
            }
        }
        if (closes) {
            // Closing a failed save throws instead of putting the partial file in the target's
            // place.
            EXPECT_THROW(w->close(), Vortel::FileOperationFailed);
        }
        EXPECT_FALSE(w->errorText().isEmpty());
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entries(dir), QStringList {"partial.wav"});
}

TEST_P(WavFailedSave, RefusesDataThatWouldPassFourGibibytesAndKeepsTheOldFile)
{
    const bool closes = GetParam();
    TempFolder dir;
    const QString path = dir.path("huge.wav");
    const QByteArray old = "the user's old file";
    writeBytes(path, old);
    const std::vector<float> frames = sineFrames(100, 2, 44100);
    ::testing::internal::CaptureStderr();
    {
        SimpleWavFileWriteStream w({path, 2, 44100});
        w.writeInterleaved(100, frames.data());
        // The refusal comes before any sample is read, so a short array is safe.
        const size_t tooMany = (size_t(0xffffffffu) - 44 - 600) / 6 + 1;
        // After 100 frames the file holds 44 + 600 bytes, and tooMany is the smallest frame count,
        // at 6 bytes each, that takes it past 0xffffffff bytes.
        EXPECT_THROW(w.writeInterleaved(tooMany, frames.data()), Vortel::FileOperationFailed);
        // 2^62 frames times 6 bytes does not fit in 64 bits, so this count must be refused, not
        // wrapped to a small size.
        EXPECT_THROW(w.writeInterleaved(size_t(1) << 62, frames.data()), Vortel::FileOperationFailed);
        // The save has failed: nothing more goes in, and nothing takes the name.
        EXPECT_THROW(w.writeInterleaved(100, frames.data()), Vortel::FileOperationFailed);
        if (closes) {
            EXPECT_THROW(w.close(), Vortel::FileOperationFailed);
        }
        EXPECT_EQ(w.errorText(), "SimpleWavFileWriteStream: WAV file would exceed 4 GiB, refusing further data");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The line is searched for, not matched whole, because stderr may hold other lines.
    EXPECT_NE(err.find("SimpleWavFileWriteStream: WAV file would exceed 4 GiB, refusing further data\n"),
              std::string::npos) << err;
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entries(dir), QStringList {"huge.wav"});
}

INSTANTIATE_TEST_SUITE_P(Endings, WavFailedSave, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Closed" : "Deleted");
                         });

}
