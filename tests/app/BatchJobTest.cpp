/*
 * Tests BatchJob's static helpers and a real run of it. scanFolder sorts a folder's top-level
 * files into supported, DRM protected and unreadable lists, and can report after each supported
 * file and stop on request. planOutputs and planItems turn those lists into BatchItems whose
 * output names never collide. lockedTimeRatio derives the stretch from a source and a target
 * tempo. A started BatchJob then processes the items on worker threads, with a result per item,
 * progress signals and cancellation, and the tests decode the outputs to check their length and
 * pitch.
 */
#include "app/BatchJob.h"
#include "app/SourceTempoMemory.h"

#include "ToneFiles.h"
#include "fileio/FileioFixtures.h"
#include "support/QtTestApplication.h"
#include "support/Signals.h"
#include "support/TemporarySettingsFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

using namespace TAVO;
using FileioFixtures::TempFolder;

namespace {

constexpr int rate = 44100;
// The tolerance on output lengths: a decoded length may differ from the exact product by up to one
// block of frames.
constexpr int blockFrames = 2048;

void writeSine(const QString &path, double seconds, double frequency = 440.0)
{
    ToneFiles::writeTone(path, seconds, frequency, rate);
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

}

TEST(BatchScan, ListsWhatTheReadersServeAndSetsTheProtectedApart)
{
    TempFolder dir;
    writeSine(dir.path("b.wav"), 0.1);
    writeSine(dir.path("A.WAV"), 0.1);
    FileioFixtures::writeBytes(dir.path("broken.mp3"), "not audio at all");
    FileioFixtures::writeBytes(dir.path("notes.txt"), "hello");
    writeSine(dir.path(".hidden.wav"), 0.1);
    QDir(dir.root()).mkdir("sub");
    writeSine(dir.path("sub/inner.wav"), 0.1);
    ASSERT_TRUE(FileioFixtures::muxFile(dir.path("locked.m4a"), "mp4", "aac",
                                        FileioFixtures::sineFrames(rate / 2, 2, rate), 2, rate,
                                        {{"encryption_scheme", "cenc-aes-ctr"},
                                         {"encryption_key", "00112233445566778899aabbccddeeff"},
                                         {"encryption_kid", "ffeeddccbbaa99887766554433221100"}}));

    // Only regular top-level files with a supported extension are listed. The hidden file, the
    // text file and the file inside sub are not.
    const FolderScan scan = BatchJob::scanFolder(dir.root());
    QStringList names;
    for (const QString &path : scan.supported) {
        EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
        names << fileName(path);
    }
    // A broken file stays: the batch says why it failed.
    EXPECT_EQ(names, QStringList({ "A.WAV", "b.wav", "broken.mp3" }));
    ASSERT_EQ(scan.drmProtected.size(), 1);
    EXPECT_EQ(fileName(scan.drmProtected[0]), "locked.m4a");

    // A folder that does not exist, and an empty path, both give an empty list.
    EXPECT_TRUE(BatchJob::scanFolder(dir.path("missing")).supported.isEmpty());
    EXPECT_TRUE(BatchJob::scanFolder(QString()).supported.isEmpty());
}

// What cannot be opened at all is listed with the system's reason, not
// dropped; nothing but a regular file is opened, so a FIFO cannot hang it.
TEST(BatchScan, ListsFilesThatCannotBeOpenedWithTheirReason)
{
    TempFolder dir;
    writeSine(dir.path("good.wav"), 0.1);
    ASSERT_TRUE(QFile::link(dir.path("nowhere/gone.wav"), dir.path("gone.wav")));
    // A link to itself, so resolving it loops.
    ASSERT_TRUE(QFile::link(dir.path("loop.mp3"), dir.path("loop.mp3")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.wav")).constData(), 0600), 0);
    // pipe.txt does not appear in any list, so a file with an unsupported extension is skipped
    // without being opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.txt")).constData(), 0600), 0);

    const FolderScan scan = BatchJob::scanFolder(dir.root());
    EXPECT_EQ(scan.supported, QStringList({ dir.path("good.wav") }));
    QStringList unreadable;
    for (const UnreadableFile &file : scan.unreadable) unreadable << fileName(file.path) + ": " + file.reason;
    EXPECT_EQ(unreadable, QStringList({ "gone.wav: No such file or directory",
                                        "loop.mp3: Too many levels of symbolic links",
                                        "pipe.wav: It is not a regular file" }));

    TempFolder out;
    // planItems puts the supported files first, then each unreadable file with an empty output and
    // its reason as the failure.
    const std::vector<BatchItem> items = BatchJob::planItems(scan, out.root(), "wav", ExistingOutputs::KeepThem);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(fileName(items[0].output), "good.wav");
    EXPECT_TRUE(items[0].failure.isEmpty());
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(items[i].input, scan.unreadable[i - 1].path);
        EXPECT_TRUE(items[i].output.isEmpty());
        EXPECT_EQ(items[i].failure, scan.unreadable[i - 1].reason);
    }
}

TEST(BatchScan, ReportsEachFileAsItGoesAndStopsWhenAsked)
{
    TempFolder dir;
    for (const char *name : { "a.wav", "b.wav", "c.wav", "d.wav" }) writeSine(dir.path(name), 0.05);
    std::vector<int> seen;
    // The callback gets the partial scan after each supported file is added, so it sees the counts
    // 1 to 4.
    const FolderScan all = BatchJob::scanFolder(dir.root(), [&](const FolderScan &sofar) {
        seen.push_back(sofar.supported.size());
        return true;
    });
    EXPECT_EQ(seen, std::vector<int>({ 1, 2, 3, 4 }));
    EXPECT_EQ(all.supported.size(), 4);
    const FolderScan part = BatchJob::scanFolder(dir.root(), [](const FolderScan &sofar) {
        // Returns false once two files are found, which stops the scan at 2.
        return sofar.supported.size() < 2;
    });
    EXPECT_EQ(part.supported.size(), 2);
}

TEST(BatchPlan, NamesOutputsInTheOutputFolderWithoutTakingAnyNameTwice)
{
    TempFolder in;
    TempFolder out;
    FileioFixtures::writeBytes(out.path("taken.wav"), "old");
    FileioFixtures::writeBytes(out.path("taken (2).wav"), "old");
    // The inputs need not exist; only the out folder is looked at. Song.m4a differs from song only
    // in case.
    const QStringList inputs = { in.path("song.mp3"), in.path("song.wav"), in.path("take.tar.aiff"),
                                 in.path("taken.wav"), in.path("Song.m4a") };

    struct Case {
        ExistingOutputs existing;
        QString extension;
        QStringList expected;
    };
    // KeepThem with wav: song.mp3 takes song.wav and song.wav gets song (2).wav. taken.wav skips
    // the existing taken.wav and taken (2).wav and gets taken (3).wav. Song.m4a counts as a clash
    // with song and song (2), so it gets Song (3).wav, and take.tar.aiff loses only its last
    // extension. Replace reuses the existing taken.wav but still never reuses a name planned in
    // the same batch. With m4a no existing file clashes.
    const Case cases[] = {
        { ExistingOutputs::KeepThem, "wav",
          { "song.wav", "song (2).wav", "take.tar.wav", "taken (3).wav", "Song (3).wav" } },
        { ExistingOutputs::Replace, "wav",
          { "song.wav", "song (2).wav", "take.tar.wav", "taken.wav", "Song (3).wav" } },
        { ExistingOutputs::KeepThem, "m4a",
          { "song.m4a", "song (2).m4a", "take.tar.m4a", "taken.m4a", "Song (3).m4a" } },
    };
    for (const Case &c : cases) {
        const std::vector<BatchItem> items = BatchJob::planOutputs(inputs, out.root(), c.extension, c.existing);
        ASSERT_EQ(items.size(), size_t(inputs.size()));
        QStringList names;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].input, inputs[int(i)]);
            EXPECT_EQ(QFileInfo(items[i].output).absolutePath(), QDir(out.root()).absolutePath());
            names << fileName(items[i].output);
        }
        EXPECT_EQ(names, c.expected) << c.extension.toStdString() << " " << int(c.existing);
    }
    // Counts inputs whose unnumbered output name already exists: with wav only taken.wav, since
    // out has no song.wav; with m4a none.
    EXPECT_EQ(BatchJob::countExistingOutputs(inputs, out.root(), "wav"), 1);
    EXPECT_EQ(BatchJob::countExistingOutputs(inputs, out.root(), "m4a"), 0);
}

TEST(BatchPlan, LockedRatioIsSourceOverTargetWithinTheStretchersRange)
{
    // The ratio is source over target: 120 / 240 = 0.5 and 150 / 120 = 1.25.
    EXPECT_DOUBLE_EQ(BatchJob::lockedTimeRatio(120.0, 240.0), 0.5);
    EXPECT_DOUBLE_EQ(BatchJob::lockedTimeRatio(150.0, 120.0), 1.25);
    // A zero source tempo or a NaN target gives 1.0, leaving the length unchanged.
    EXPECT_DOUBLE_EQ(BatchJob::lockedTimeRatio(0.0, 120.0), 1.0);
    EXPECT_DOUBLE_EQ(BatchJob::lockedTimeRatio(120.0, std::nan("")), 1.0);
    // Even the extreme ratio 1 / 1e9 stays above zero.
    EXPECT_GT(BatchJob::lockedTimeRatio(1.0, 1e9), 0.0);
}

// Three files in a folder, one of them broken, run through the real
// processor on two workers.
class BatchRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::qtTestApplication();
        writeSine(in.path("a.wav"), 2.0, 440.0);
        // Named .wav so that the scan lists it, but its bytes make the run fail, as result(1)
        // shows below.
        FileioFixtures::writeBytes(in.path("b.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunk", 16));
        writeSine(in.path("c.wav"), 1.0, 660.0);
        scan = BatchJob::scanFolder(in.root());
        // The broken b.wav counts, so there are three items.
        ASSERT_EQ(scan.supported.size(), 3);
    }

    // Length of a file in decoded frames.
    static int framesOf(const QString &path) { return int(FileioFixtures::readAll(path).frames.size()); }

    TestSupport::TemporarySettingsFolder settingsFolder;
    TempFolder in;
    TempFolder out;
    FolderScan scan;
};

TEST_F(BatchRun, MakesEveryGoodFileAndListsTheBrokenOneWithItsReason)
{
    BatchSettings settings;
    // A ratio of 1.5 makes a.wav 2.0 * 44100 * 1.5 = 132300 frames. 2^(3/12) raises 440 Hz by
    // three semitones to about 523.3 Hz.
    settings.timeRatio = 1.5;
    settings.pitchScale = std::pow(2.0, 3.0 / 12.0);
    BatchJob job(BatchJob::planOutputs(scan.supported, out.root(), "wav", ExistingOutputs::KeepThem), settings, 2);
    int finishedSignals = 0;
    QObject::connect(&job, &BatchJob::finished, [&] { ++finishedSignals; });
    job.start();
    ASSERT_TRUE(job.wait(120000));
    EXPECT_TRUE(job.isFinished());
    EXPECT_EQ(job.workerCount(), 2);
    EXPECT_EQ(finishedSignals, 1);
    // Progress is at its full scale of 1000 even though one file failed.
    EXPECT_EQ(job.progress(), 1000);

    EXPECT_EQ(job.result(0).state, BatchJob::State::Done) << job.result(0).reason.toStdString();
    EXPECT_EQ(job.result(1).state, BatchJob::State::Failed);
    EXPECT_FALSE(job.result(1).reason.isEmpty());
    EXPECT_EQ(job.result(2).state, BatchJob::State::Done) << job.result(2).reason.toStdString();

    const struct { int index; double seconds; double frequency; } made[] = { { 0, 2.0, 440.0 }, { 2, 1.0, 660.0 } };
    for (const auto &m : made) {
        const FileioFixtures::Decoded decoded = FileioFixtures::readAll(job.item(m.index).output);
        ASSERT_EQ(decoded.channels, 1);
        const double expected = m.seconds * rate * settings.timeRatio;
        EXPECT_NEAR(double(decoded.frames.size()), expected, blockFrames) << m.index;
        // A second from the middle: the pitch within a cent.
        const int start = int(decoded.frames.size() / 2) - rate / 2;
        const double expectedPitch = m.frequency * settings.pitchScale;
        // The peak is searched for within ±20% of the expected pitch.
        const double found = TestSupport::peakFrequency(decoded.frames.data() + start, rate, rate,
                                                        expectedPitch * 0.8, expectedPitch * 1.2);
        // The difference in cents is 1200 * log2(found / expected), which must be within one cent
        // of zero.
        EXPECT_NEAR(1200.0 * std::log2(found / expectedPitch), 0.0, 1.0) << m.index;
    }
    // The failed file leaves no output.
    EXPECT_FALSE(QFileInfo::exists(job.item(1).output));
}

TEST_F(BatchRun, WithTheTempoLockEachFileGoesFromItsOwnRememberedTempo)
{
    SourceTempoMemory::setLastSourceTempo(scan.supported[0], 100.f);
    SourceTempoMemory::setLastSourceTempo(scan.supported[2], 150.f);
    BatchSettings settings;
    // The lock replaces this ratio with each file's own remembered tempo over the target.
    settings.timeRatio = 3.0; // not used with the lock on
    settings.tempoLocked = true;
    settings.targetTempo = 120.0;
    BatchJob job(BatchJob::planOutputs(scan.supported, out.root(), "wav", ExistingOutputs::KeepThem), settings);
    job.start();
    ASSERT_TRUE(job.wait(120000));
    ASSERT_EQ(job.result(0).state, BatchJob::State::Done);
    ASSERT_EQ(job.result(2).state, BatchJob::State::Done);
    // a.wav: 100 / 120 of 88200 frames is 73500; c.wav: 150 / 120 of 44100 frames is 55125.
    EXPECT_NEAR(framesOf(job.item(0).output), 2.0 * rate * 100.0 / 120.0, blockFrames);
    EXPECT_NEAR(framesOf(job.item(2).output), 1.0 * rate * 150.0 / 120.0, blockFrames);
}

// Cancels the job from its own worker as the file at `index` passes
// `percent` of its save: the save sees it at its very next report, so what is
// cancelled does not depend on timing.
void cancelAt(BatchJob &job, int index, int percent)
{
    // DirectConnection runs the lambda on the worker that emits, so the cancel is set before that
    // worker goes on with the save. The job is the context, so the connection dies with the job
    // that the lambda captures by reference.
    QObject::connect(&job, &BatchJob::itemProgressed, &job, [&job, index, percent](int i, int p) {
        if (i == index && p >= percent) job.cancel();
    }, Qt::DirectConnection);
}

TEST_F(BatchRun, CancelStopsTheFilesInHandAndStartsNoMore)
{
    // One worker, so that cancelling during the first file leaves the others
    // unstarted.
    BatchSettings settings;
    settings.timeRatio = 2.0;
    BatchJob job(BatchJob::planOutputs(scan.supported, out.root(), "wav", ExistingOutputs::KeepThem), settings, 1);
    // Cancels as the first file passes 40%; the other two are not yet started with one worker.
    cancelAt(job, 0, 40);
    job.start();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_TRUE(job.isCancelled());
    EXPECT_EQ(job.result(0).state, BatchJob::State::Cancelled);
    EXPECT_EQ(job.result(1).state, BatchJob::State::Cancelled);
    EXPECT_EQ(job.result(2).state, BatchJob::State::Cancelled);
    // Nothing of the file in hand is kept, nor any temporary file.
    EXPECT_EQ(QDir(out.root()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// A batch cancelled mid-file, whatever was answered about taken names: the
// file finished before stays, the earlier file of the name in hand stays byte
// for byte, no partial or numbered file is left, and nothing hidden.
class BatchCancelWithTakenNames : public BatchRun, public ::testing::WithParamInterface<ExistingOutputs> {};

TEST_P(BatchCancelWithTakenNames, KeepsWhatWasThereAndNoPartialFile)
{
    // out/c.wav is given the bytes of a real audio file, so it can be checked byte for byte after
    // the run.
    const QByteArray earlier = FileioFixtures::readBytes(scan.supported[0]); // any bytes of a real file
    FileioFixtures::writeBytes(out.path("c.wav"), earlier);
    // a.wav first, then c.wav; the broken b.wav is left out.
    const QStringList inputs = { scan.supported[0], scan.supported[2] };
    BatchJob job(BatchJob::planOutputs(inputs, out.root(), "wav", GetParam()), BatchSettings(), 1);
    // Replace plans c.wav over the earlier file; KeepThem numbers it c (2).wav.
    ASSERT_EQ(fileName(job.item(1).output), GetParam() == ExistingOutputs::Replace ? "c.wav" : "c (2).wav");
    // Cancelled halfway through c.wav's save.
    cancelAt(job, 1, 50);
    job.start();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_EQ(job.result(0).state, BatchJob::State::Done);
    EXPECT_EQ(job.result(1).state, BatchJob::State::Cancelled);
    // a.wav finished before the cancel and is kept at its full 2 s length, since the default
    // settings leave the duration unchanged.
    EXPECT_NEAR(framesOf(out.path("a.wav")), 2.0 * rate, blockFrames);
    // Even under Replace, the earlier c.wav is left exactly as it was.
    EXPECT_EQ(FileioFixtures::readBytes(out.path("c.wav")), earlier);
    EXPECT_EQ(QDir(out.root()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({ "a.wav", "c.wav" }));
}

// Runs the test once per answer, naming each instance Replace or KeepBoth.
INSTANTIATE_TEST_SUITE_P(Answers, BatchCancelWithTakenNames,
                         ::testing::Values(ExistingOutputs::Replace, ExistingOutputs::KeepThem),
                         [](const ::testing::TestParamInfo<ExistingOutputs> &info) {
                             return info.param == ExistingOutputs::Replace ? "Replace" : "KeepBoth";
                         });
