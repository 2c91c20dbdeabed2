#include "ProcessorFixtures.h"

#include "app/AudioBlockStore.h"
#include "system/Allocators.h"
#include "fileio/FileExceptions.h"
#include "support/Signals.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <sys/stat.h>
#include <string>

using namespace ProcessorFixtures;
using TAVO::Processor;

namespace {

struct LengthCase {
    int frames;
    int blocks;
};

class ProcessorStoreLength : public ProcessorTest, public ::testing::WithParamInterface<LengthCase> {};

// Blocks of 2048 frames, the last one short; a length of whole blocks ends in
// a full block, an empty file in none, and the status turns ready either way.
TEST_P(ProcessorStoreLength, StoresTheWholeFileInBlocks)
{
    const LengthCase c = GetParam();
    const QString file = path("tone.wav");
    const std::vector<float> frames = sineFrames(c.frames, 2, 44100);
    writeWav(file, frames, 2, 44100);

    Processor processor;
    processor.open(file);
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getBlockCount(), c.blocks);
    EXPECT_EQ(processor.getTotalFrames(), c.frames);
    EXPECT_EQ(processor.getSampleRate(), 44100);
    EXPECT_EQ(processor.getChannelCount(), 2);
    EXPECT_EQ(processor.getPlayBlock(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ProcessorStoreLength,
                         ::testing::Values(LengthCase { 3000, 2 }, LengthCase { 0, 0 }, LengthCase { 1, 1 },
                                           LengthCase { 4096, 2 }, LengthCase { 2048 * 3 + 1, 4 }));

// Every frame in place, interleaved as in the file, and zeros after the end
// of a short last block: in a new processor, and in one that held a longer
// file of other samples, whose blocks the new file's reader reuses.
TEST_F(ProcessorTest, StoredSamplesAreTheFileFramesThenZeros)
{
    const QString file = path("three.wav");
    const std::vector<float> frames = sineFrames(3000, 3, 44100);
    writeWav(file, frames, 3, 44100);
    const QString longer = path("longer.wav");
    writeWav(longer, std::vector<float>(size_t(9000 * 3), 0.75f), 3, 44100);

    for (bool reused : { false, true }) {
        SCOPED_TRACE(reused ? "after a longer file" : "a new processor");
        Processor processor;
        if (reused) {
            processor.open(longer);
            ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
        }
        processor.open(file);
        ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
        ASSERT_EQ(processor.getBlockCount(), 2);
        EXPECT_EQ(processor.getChannelCount(), 3);

        std::vector<float> stored;
        for (int b = 0; b < 2; ++b) {
            ASSERT_TRUE(processor.getStore().withBlock(b, [&](const float *block, int) {
                stored.insert(stored.end(), block, block + 2048 * 3);
            }));
        }
        ASSERT_EQ(stored.size(), size_t(4096 * 3));
        double largestError = 0;
        for (size_t i = 0; i < frames.size(); ++i) largestError = std::max(largestError, double(std::fabs(stored[i] - frames[i])));
        EXPECT_LT(largestError, 1e-6); // 24-bit quantisation
        for (size_t i = frames.size(); i < stored.size(); ++i) ASSERT_EQ(stored[i], 0.f) << "sample " << i;
    }
}

TEST(AudioBlockStore, ShortLastBlockSetsTheTotalAndClearEmptiesIt)
{
    TAVO::AudioBlockStore store;
    store.channelCount = 1;
    for (int frames : { 2048, 2048, 952 }) {
        float *block = Vortel::allocateAligned<float>(2048);
        std::fill(block, block + 2048, 0.f);
        store.append(block, frames);
    }
    EXPECT_EQ(store.getBlockCount(), 3);
    EXPECT_EQ(store.getTotalFrames(), 2048 * 2 + 952);
    int seen = 0;
    EXPECT_TRUE(store.withBlock(2, [&](const float *, int frames) { seen = frames; }));
    EXPECT_EQ(seen, 952);
    EXPECT_FALSE(store.withBlock(3, [](const float *, int) {}));
    store.clear();
    EXPECT_EQ(store.getTotalFrames(), 0);
    EXPECT_EQ(store.lastBlockFrames, 2048);
}

// Cleared blocks go to the next reader of the same block size, and to no
// other: a file of another channel count gets blocks of its own size.
TEST(AudioBlockStore, ClearedBlocksAreReusedAtTheirOwnSizeOnly)
{
    TAVO::AudioBlockStore store;
    store.channelCount = 2;
    std::set<float *> held;
    for (int i = 0; i < 3; ++i) {
        float *block = store.takeBlock(2 * 2048);
        held.insert(block);
        std::fill(block, block + 2 * 2048, 0.f);
        store.append(block, 2048);
    }
    store.clear();
    std::set<float *> again;
    for (int i = 0; i < 3; ++i) again.insert(store.takeBlock(2 * 2048));
    EXPECT_EQ(again, held);
    for (float *block : again) store.append(block, 2048);

    store.clear();
    store.channelCount = 1;
    float *mono = store.takeBlock(2048);
    EXPECT_EQ(held.count(mono), 0u) << "a stereo block given for a mono one";
    store.append(mono, 2048);
}

}

namespace {

struct RefusedCase {
    const char *name;
    long rate;
    long channels;
    const char *reason;   // part of the message
};

class ProcessorRefusesHeader : public ProcessorTest, public ::testing::WithParamInterface<RefusedCase> {};

// A header the program cannot play is refused at open with a clear reason,
// before anything of the open file changes: the old file stays playable,
// under its own name, with its reader's status.
TEST_P(ProcessorRefusesHeader, BeforeTheOldFileIsTouched)
{
    const RefusedCase c = GetParam();
    const QString good = path("good.wav");
    writeWav(good, sineFrames(44100, 2, 44100), 2, 44100);
    Processor processor;
    processor.open(good);
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);

    const QString bad = writeScripted(path(QString("%1.scripted").arg(c.name)), c.rate, c.channels, 5000);
    try {
        processor.open(bad);
        FAIL() << "opened";
    } catch (const Vortel::InvalidFileFormat &e) {
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(processor.getFileName(), good);
    EXPECT_EQ(processor.getStatus(), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), 44100);
    EXPECT_EQ(processor.getSampleRate(), 44100);
    EXPECT_EQ(processor.getChannelCount(), 2);

    processor.play();
    const auto out = pull(processor, 8192, 2);
    EXPECT_GT(TestSupport::rms(out[0].data() + 4096, 4096), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Headers, ProcessorRefusesHeader, ::testing::Values(
    RefusedCase { "nochannels", 44100, 0, "unknown audio format" },
    RefusedCase { "rate0", 0, 2, "sample rate 0" },
    RefusedCase { "rate10", 10, 2, "sample rate 10 " },
    RefusedCase { "rateHuge", 2000000000L, 2, "sample rate 2000000000" },
    RefusedCase { "channelsHuge", 44100, 70000, "channel count 70000" }),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// The same through the real reader, with a WAV header written by hand: it is
// refused by the reader or by the processor, never sized from.
TEST_F(ProcessorTest, HandWrittenAbsurdWavHeaderIsRefused)
{
    for (auto [channels, rate] : { std::pair<quint16, quint32> { 2, 0 }, { 2, 4000000000u }, { 0, 44100 }, { 2, 3 } }) {
        QFile file(path("absurd.wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pcm16WavHeader(channels, rate, 4000) + QByteArray(4000, '\0'));
        file.close();
        Processor processor;
        EXPECT_THROW(processor.open(file.fileName()), std::exception) << channels << " channels, " << rate << " Hz";
        EXPECT_EQ(processor.getChannelCount(), 0);
        EXPECT_EQ(processor.getSampleRate(), 0);
    }
}

TEST_F(ProcessorTest, OpenFailuresPassTheFileErrorsOn)
{
    Processor processor;
    EXPECT_THROW(processor.open(path("missing.wav")), std::exception);
    writeWav(path("tone.wav"), {}, 1, 44100);
    QFile::copy(path("tone.wav"), path("tone.xyz"));
    EXPECT_THROW(processor.open(path("tone.xyz")), Vortel::UnknownFileType);
    EXPECT_EQ(processor.getStatus(), Processor::StatusNoReader);
}

// A reader failing in the middle of the file ends the reading in order: what
// was read stays, the status is ready and the reason is kept for the window.
TEST_F(ProcessorTest, ReaderFailureMidFileKeepsWhatWasRead)
{
    Processor processor;
    processor.open(writeScripted(path("fails.scripted"), 44100, 2, 100000, 30000));
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), 14 * 2048);
    EXPECT_NE(processor.getReadFailure().indexOf("fails.scripted"), -1) << processor.getReadFailure().toStdString();

    processor.play();
    const auto out = pull(processor, 8192, 2);
    EXPECT_GT(TestSupport::rms(out[0].data() + 4096, 4096), 0.3);
}

TEST_F(ProcessorTest, FileUrlOpensTheFileItNames)
{
    const QString file = path("url tone.wav");
    writeWav(file, sineFrames(3000, 1, 44100), 1, 44100);
    Processor processor;
    processor.open(QUrl::fromLocalFile(file).toString());
    EXPECT_EQ(processor.getFileName(), file);
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), 3000);
}

// Opening a second file while the first still loads stops the first reader:
// none of its blocks end up among the second file's.
TEST_F(ProcessorTest, SecondOpenStopsTheFirstReader)
{
    Processor processor;
    processor.open(writeScripted(path("long.scripted"), 44100, 2, 44100L * 600));
    EXPECT_EQ(processor.getStatus(), Processor::StatusReading);
    const QString second = path("short.wav");
    writeWav(second, sineFrames(3000, 6, 48000), 6, 48000);
    processor.open(second);
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), 3000);
    EXPECT_EQ(processor.getChannelCount(), 6);
    EXPECT_EQ(processor.getSampleRate(), 48000);
}

struct FailedOpenCase {
    const char *name;
    // Makes the thing to open in the folder; returns its path.
    std::function<QString(const QString &folder)> make;
};

class ProcessorFailedOpen : public ProcessorTest, public ::testing::WithParamInterface<FailedOpenCase> {};

// The new file's reader is opened before the old one is let go: a failed
// open while the first file still loads and plays leaves it loading to its
// end, playing, under its own name.
TEST_P(ProcessorFailedOpen, LeavesTheFileInHandLoadingAndPlaying)
{
    const long frames = 44100L * 20;
    const QString first = writeScripted(path("first.scripted"), 44100, 2, frames, -1, 44100L * 4);
    Processor processor;
    HeldReading held;
    processor.open(first);
    ASSERT_TRUE(held.waitUntilHeld());
    processor.play();
    const auto before = pull(processor, 8192, 2);
    ASSERT_GT(TestSupport::rms(before[0].data() + 4096, 4096), 0.3);
    const int playBlock = processor.getPlayBlock();

    const QString bad = GetParam().make(m_folder.path());
    EXPECT_THROW(processor.open(bad), std::exception);

    EXPECT_EQ(processor.getFileName(), first);
    EXPECT_EQ(processor.getStatus(), Processor::StatusReading);
    EXPECT_TRUE(processor.isPlaying());
    EXPECT_EQ(processor.getPlayBlock(), playBlock);
    EXPECT_EQ(processor.getChannelCount(), 2);
    const auto after = pull(processor, 8192, 2);
    EXPECT_GT(TestSupport::rms(after[0].data(), 8192), 0.3);

    held.release();
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), frames);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProcessorFailedOpen, ::testing::Values(
    FailedOpenCase { "Missing", [](const QString &folder) { return folder + "/missing.wav"; } },
    FailedOpenCase { "Unreadable", [](const QString &folder) {
        const QString file = folder + "/locked.wav";
        writeWav(file, sineFrames(4410, 1, 44100), 1, 44100);
        QFile::setPermissions(file, QFileDevice::Permissions());
        // As root nothing is unreadable: then a folder takes its place.
        if (QFile(file).open(QIODevice::ReadOnly)) {
            QFile::remove(file);
            QDir(folder).mkdir("locked.wav");
        }
        return file;
    } },
    FailedOpenCase { "UnknownExtension", [](const QString &folder) {
        const QString file = folder + "/notes.txt";
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write("not audio");
        return file;
    } },
    FailedOpenCase { "NotAudioInside", [](const QString &folder) {
        const QString file = folder + "/noise.wav";
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(5000, 'x'));
        return file;
    } }),
    [](const ::testing::TestParamInfo<FailedOpenCase> &info) { return std::string(info.param.name); });

class ProcessorOddName : public ProcessorTest, public ::testing::WithParamInterface<const char *> {};

// A name is the file system's bytes: one that is not valid UTF-8, or holds a
// line break, opens and saves under exactly those bytes.
TEST_P(ProcessorOddName, OpensAndSavesUnderItsOwnBytes)
{
    const QByteArray folder = QFile::encodeName(m_folder.path());
    const QByteArray source = folder + "/" + GetParam() + ".wav";
    const QByteArray target = folder + "/" + GetParam() + " out.wav";
    writeWav(QFile::decodeName(source), sineFrames(5000, 1, 44100), 1, 44100);
    struct stat st;
    ASSERT_EQ(::stat(source.constData(), &st), 0);

    Processor processor;
    processor.open(QFile::decodeName(source));
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), 5000);
    EXPECT_EQ(QFile::encodeName(processor.getFileName()), source);

    processor.save(QFile::decodeName(target), nullptr);
    ASSERT_EQ(::stat(target.constData(), &st), 0);
    EXPECT_NEAR(readAll(QFile::decodeName(target)).frameCount(), 5000, 2);

    // And as a file URL with the bytes escaped, as a drop brings it.
    Processor byUrl;
    byUrl.open(QString::fromLatin1("file://" + source.toPercentEncoding("/")));
    ASSERT_EQ(waitUntilRead(byUrl), Processor::StatusReady);
    EXPECT_EQ(QFile::encodeName(byUrl.getFileName()), source);
}

INSTANTIATE_TEST_SUITE_P(Names, ProcessorOddName, ::testing::Values("caf\xe9", "\xff\xfe take", "first\nsecond"));

TEST_F(ProcessorTest, LoopingIsRememberedForTheNextRun)
{
    {
        Processor processor;
        EXPECT_FALSE(processor.isLooping());
        processor.toggleLoop();
    }
    Processor next;
    EXPECT_TRUE(next.isLooping());
}

}

// A batch worker's processor only renders: its save is the window's to the
// sample, it plays silence, and the user's remembered playback settings are
// neither read nor written by it.
TEST_F(ProcessorTest, RenderingOnlyProcessorSavesAsThePlayingOneAndLeavesSettingsAlone)
{
    const int rate = 44100;
    const QString source = path("tone.wav");
    writeWav(source, sineFrames(3 * rate, 2, rate), 2, rate);
    {
        Processor remembered;
        remembered.toggleLoop();
    }

    std::vector<float> saved[2];
    const Processor::Purpose purposes[2] = { Processor::Purpose::Playback, Processor::Purpose::RenderingOnly };
    for (int i = 0; i < 2; ++i) {
        Processor processor(purposes[i]);
        processor.setTimeRatio(1.25);
        processor.setPitchScale(1.189207);
        processor.open(source);
        ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
        const QString target = path(QString("saved%1.wav").arg(i));
        processor.save(target, nullptr);
        saved[i] = readAll(target).frames;
        if (purposes[i] == Processor::Purpose::RenderingOnly) {
            EXPECT_FALSE(processor.isLooping());
            processor.play();
            for (const std::vector<float> &channel : pull(processor, 4096, 2)) {
                EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.f; }));
            }
        }
    }
    ASSERT_GT(saved[0].size(), size_t(2 * 3 * rate));
    EXPECT_EQ(saved[0], saved[1]);

    Processor next;
    EXPECT_TRUE(next.isLooping());
}
