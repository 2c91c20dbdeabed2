#include "ProcessorFixtures.h"

#include "app/ProgressReporter.h"
#include "fileio/FileExceptions.h"
#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>

using namespace ProcessorFixtures;
using TAVO::Processor;

namespace {

const int rate = 44100;

// Records every report; asks to stop after the report numbered cancelAfter.
class RecordingReporter : public TAVO::ProgressReporter
{
public:
    explicit RecordingReporter(int cancelAfter = 0) : m_cancelAfter(cancelAfter) {}
    void setProgress(int value, int maximum) override
    {
        values.push_back(value);
        EXPECT_EQ(maximum, 100);
        if (int(values.size()) == m_cancelAfter) m_cancelled = true;
    }
    void cancel() override { m_cancelled = true; }
    bool isCancelled() override { return m_cancelled; }
    std::vector<int> values;

private:
    int m_cancelAfter;
    bool m_cancelled = false;
};

class ProcessorSave : public ProcessorTest
{
protected:
    void openTone(Processor &processor, int frames, int channels)
    {
        const QString file = path("source.wav");
        writeWav(file, sineFrames(frames, channels, rate), channels, rate);
        processor.open(file);
        ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    }

    // Each channel of the saved file holds its own tone, shifted by `pitch`.
    static void expectTones(const Decoded &saved, double pitch)
    {
        for (int c = 0; c < saved.channels; ++c) {
            const std::vector<float> samples = saved.channel(c);
            const int from = int(samples.size()) / 4;
            const int n = std::min(16384, int(samples.size()) / 2);
            const double expected = 440.0 * (c + 1) * pitch;
            EXPECT_NEAR(TestSupport::peakFrequency(samples.data() + from, n, rate, expected * 0.8, expected * 1.2),
                        expected, expected * 0.002) << "channel " << c;
            // The stretcher's level at strong compression is within a dB or two.
            EXPECT_NEAR(20 * std::log10(TestSupport::rms(samples.data() + from, n) * std::sqrt(2.0) / 0.5), 0.0, 2.0)
                << "channel " << c;
        }
    }
};

// Three blocks of 2048, 2048 and 904 frames: a quarter of the way over the
// study pass, the rest over the processing pass, rounded half up.
TEST_F(ProcessorSave, ReportsProgressOverBothPasses)
{
    Processor processor;
    openTone(processor, 5000, 2);
    RecordingReporter reporter;
    processor.save(path("out.wav"), &reporter);
    EXPECT_EQ(reporter.values, (std::vector<int> { 8, 17, 25, 50, 75, 100 }));
    const Decoded saved = readAll(path("out.wav"));
    EXPECT_EQ(saved.channels, 2);
    EXPECT_EQ(saved.rate, rate);
    EXPECT_NEAR(saved.frameCount(), 5000, 2);
}

// A cancel ends the save after the block in hand and completes the shorter
// file: no audio from the study pass, what was processed from the other.
TEST_F(ProcessorSave, CancelCompletesTheShorterFile)
{
    Processor processor;
    openTone(processor, rate * 2, 2);    // 44 blocks
    {
        RecordingReporter reporter(1);
        processor.save(path("studying.wav"), &reporter);
        EXPECT_EQ(reporter.values, std::vector<int> { 1 });
        const Decoded saved = readAll(path("studying.wav"));
        EXPECT_EQ(saved.channels, 2);
        EXPECT_EQ(saved.frameCount(), 0);
    }
    {
        RecordingReporter reporter(44 + 22);
        processor.save(path("processing.wav"), &reporter);
        EXPECT_EQ(reporter.values.size(), size_t(66));
        const Decoded saved = readAll(path("processing.wav"));
        EXPECT_GT(saved.frameCount(), rate / 2);
        EXPECT_LT(saved.frameCount(), rate * 3 / 2);
    }
}

struct CancelCase {
    const char *name;
    int cancelAfter;   // reports before the cancel: 1 in the study pass, 66 of 88 in the processing
};

class ProcessorSaveCancel : public ProcessorSave, public ::testing::WithParamInterface<std::tuple<const char *, CancelCase>> {};

// A cancel never replaces a file that was there: the earlier file stays
// byte for byte, and nothing of the save is left in the folder.
TEST_P(ProcessorSaveCancel, KeepsAnEarlierFileByteForByte)
{
    const QString name = std::get<0>(GetParam());
    const CancelCase c = std::get<1>(GetParam());
    Processor processor;
    openTone(processor, rate * 2, 2);    // 44 blocks
    const QString target = path("song." + name);
    const QByteArray earlier = QByteArray("an earlier song ") + QByteArray(60000, 's');
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    RecordingReporter reporter(c.cancelAfter);
    processor.save(target, &reporter);
    EXPECT_EQ(reporter.values.size(), size_t(c.cancelAfter));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == earlier);
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({ "song." + name, "source.wav" }));
}

// Asked for by a batch: a cancel keeps no partial file under a new name.
TEST_P(ProcessorSaveCancel, CanKeepNoPartialFileUnderANewName)
{
    const QString name = std::get<0>(GetParam());
    const CancelCase c = std::get<1>(GetParam());
    Processor processor;
    openTone(processor, rate * 2, 2);
    RecordingReporter reporter(c.cancelAfter);
    processor.save(path("new." + name), &reporter, 0.0, 0, Processor::CancelKeepsNoFile);
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({ "source.wav" }));
}

INSTANTIATE_TEST_SUITE_P(Passes, ProcessorSaveCancel, ::testing::Combine(
    ::testing::Values("wav", "m4a"),
    ::testing::Values(CancelCase { "Studying", 1 }, CancelCase { "Processing", 66 })),
    [](const ::testing::TestParamInfo<std::tuple<const char *, CancelCase>> &info) {
        return std::string(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

struct RenderCase {
    int channels;
    double ratio;
    double pitch;
};

class ProcessorSaveRender : public ProcessorSave,
                            public ::testing::WithParamInterface<std::tuple<int, RenderCase>> {};

// Every channel of the file is rendered (unlike playback's two), to the
// length the ratio asks for, each tone at the pitch asked for, at every
// crispness.
TEST_P(ProcessorSaveRender, RendersEveryChannelAtTheSettings)
{
    const RenderCase c = std::get<1>(GetParam());
    Processor processor;
    processor.setCrispness(std::get<0>(GetParam()));
    processor.setTimeRatio(c.ratio);
    processor.setPitchScale(c.pitch);
    openTone(processor, rate * 2, c.channels);
    processor.save(path("out.wav"), nullptr);
    const Decoded saved = readAll(path("out.wav"));
    ASSERT_EQ(saved.channels, c.channels);
    EXPECT_NEAR(saved.frameCount(), rate * 2 * c.ratio, rate * 2 * c.ratio * 0.01);
    expectTones(saved, c.pitch);
}

INSTANTIATE_TEST_SUITE_P(Settings, ProcessorSaveRender, ::testing::Combine(::testing::Range(0, 7), ::testing::Values(
    RenderCase { 2, 1.0, 1.0 }, RenderCase { 6, 1.0, 1.0 }, RenderCase { 2, 2.0, 1.0 },
    RenderCase { 2, 0.5, 1.0 }, RenderCase { 1, 1.0, 2.0 }, RenderCase { 2, 1.5, 0.75 })));

// Saving onto the file that is still being decoded waits for the decoding
// first: the writer would otherwise cut the file off under the reader.
TEST_F(ProcessorSave, SaveOntoTheFileStillLoadingWaitsForTheWholeFile)
{
    const QString file = path("same.wav");
    const int frames = rate * 10;
    writeWav(file, sineFrames(frames, 2, rate), 2, rate);
    Processor processor;
    processor.open(file);
    processor.save(file, nullptr);
    EXPECT_EQ(processor.getStatus(), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), frames);
    const Decoded saved = readAll(file);
    EXPECT_NEAR(saved.frameCount(), frames, 2);
}

// Hands the wait for the reading to a test: each call is recorded and
// answered by `onWait`.
class WaitingReporter : public RecordingReporter
{
public:
    explicit WaitingReporter(std::function<void(WaitingReporter &)> onWait) : m_onWait(std::move(onWait)) {}
    void waitForInput(double secondsRead, int waitMilliseconds) override
    {
        waits.push_back(secondsRead);
        EXPECT_GT(waitMilliseconds, 0);
        m_onWait(*this);
    }
    std::vector<double> waits;

private:
    std::function<void(WaitingReporter &)> m_onWait;
};

// Save while the file is still read: the save waits through its reporter,
// which hears how much is in, and a cancel then ends it with nothing
// written, the earlier file untouched and the reading going on.
TEST_F(ProcessorSave, CancelWhileTheFileIsStillReadWritesNothing)
{
    const QString file = writeScripted(path("long.scripted"), rate, 2, rate * 10L, -1, rate * 2L);
    Processor processor;
    HeldReading held;
    processor.open(file);
    ASSERT_TRUE(held.waitUntilHeld());
    const QString target = path("song.wav");
    {
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("an earlier song");
    }
    WaitingReporter reporter([](WaitingReporter &r) {
        if (r.waits.size() == 3) r.cancel();
    });
    processor.save(target, &reporter);
    ASSERT_EQ(reporter.waits.size(), 3u);
    EXPECT_NEAR(reporter.waits[0], 2048.0 * (rate * 2 / 2048) / rate, 1e-9);
    EXPECT_TRUE(reporter.values.empty());
    EXPECT_EQ(processor.getStatus(), Processor::StatusReading);
    QFile in(target);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("an earlier song"));
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), QStringList({ "long.scripted", "song.wav" }));

    held.release();
    EXPECT_EQ(waitUntilRead(processor), Processor::StatusReady);
    EXPECT_EQ(processor.getTotalFrames(), rate * 10L);
}

// Once the reading ends the save goes on over the whole file.
TEST_F(ProcessorSave, SaveWhileTheFileIsStillReadRendersTheWholeFile)
{
    const QString file = writeScripted(path("long.scripted"), rate, 2, rate * 6L, -1, rate * 2L);
    Processor processor;
    HeldReading held;
    processor.open(file);
    ASSERT_TRUE(held.waitUntilHeld());
    WaitingReporter reporter([&](WaitingReporter &) { held.release(); });
    processor.save(path("out.wav"), &reporter);
    EXPECT_GE(reporter.waits.size(), 1u);
    EXPECT_EQ(reporter.values.back(), 100);
    EXPECT_NEAR(readAll(path("out.wav")).frameCount(), rate * 6L, 2);
}

// The extension picks the writer: ".m4a" gives AAC, read back at the pitch
// and about the length it was rendered with.
TEST_F(ProcessorSave, M4aNameSavesAac)
{
    Processor processor;
    processor.setTimeRatio(2.0);
    openTone(processor, rate * 2, 2);
    processor.save(path("out.m4a"), nullptr);
    const Decoded saved = readAll(path("out.m4a"));
    ASSERT_EQ(saved.channels, 2);
    EXPECT_NEAR(saved.frameCount(), rate * 4, rate * 0.05);
    expectTones(saved, 1.0);
}

TEST_F(ProcessorSave, EmptyFileSavesAsAFileWithoutAudio)
{
    Processor processor;
    openTone(processor, 0, 2);
    RecordingReporter reporter;
    processor.save(path("empty.wav"), &reporter);
    EXPECT_TRUE(reporter.values.empty());
    const Decoded saved = readAll(path("empty.wav"));
    EXPECT_EQ(saved.channels, 2);
    EXPECT_EQ(saved.frameCount(), 0);
}

TEST_F(ProcessorSave, RefusalsComeBeforeAnyFileIsWritten)
{
    Processor processor;
    EXPECT_THROW(processor.save(path("nothing.wav"), nullptr), Vortel::FileOperationFailed);
    EXPECT_FALSE(QFileInfo::exists(path("nothing.wav")));
    openTone(processor, 3000, 2);
    EXPECT_THROW(processor.save(path("out.xyz"), nullptr), Vortel::UnknownFileType);
    EXPECT_FALSE(QFileInfo::exists(path("out.xyz")));
    EXPECT_THROW(processor.save(path("no/such/folder/out.wav"), nullptr), std::exception);
}

}

namespace {

// A progress report lets the window run, and the window may open another
// file: the save must fail then, and the file it was replacing must survive.
class OpeningReporter : public TAVO::ProgressReporter
{
public:
    OpeningReporter(Processor &processor, QString other) : m_processor(processor), m_other(other) {}
    void setProgress(int, int) override
    {
        if (!m_opened) m_processor.open(m_other);
        m_opened = true;
    }
    void cancel() override {}
    bool isCancelled() override { return false; }

private:
    Processor &m_processor;
    QString m_other;
    bool m_opened = false;
};

TEST_F(ProcessorSave, AudioReplacedMidwayFailsTheSaveAndKeepsTheEarlierFile)
{
    Processor processor;
    openTone(processor, rate, 2);
    const QString other = path("other.wav");
    writeWav(other, sineFrames(rate, 1, rate), 1, rate);
    for (const char *name : { "earlier.wav", "earlier.m4a" }) {
        const QString target = path(name);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'e'));
        file.close();
        openTone(processor, rate, 2);
        OpeningReporter reporter(processor, other);
        EXPECT_THROW(processor.save(target, &reporter), Vortel::FileOperationFailed) << name;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(3000, 'e')) << name;
        file.close();
    }
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden).size(), 4);
}


int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A song with a click every quarter second, so that the render can be cut at
// its phase resets, long enough for the window's save to ask for threads.
class ProcessorSaveThreaded : public ProcessorSave
{
protected:
    static const int seconds = 24;
    static const int blocks = (seconds * rate + 2047) / 2048;

    void openSong(Processor &processor)
    {
        const QString file = path("song.wav");
        writeWav(file, TestSupport::interleave({ TestSupport::onsetSong(seconds * rate, 196.0, rate, 1),
                                                 TestSupport::onsetSong(seconds * rate, 247.0, rate, 2) }),
                 2, rate);
        processor.open(file);
        ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
        processor.setTimeRatio(1.25);
    }
};

// The window's save renders on several cores where it can, and the file it
// writes holds, sample for sample, what one thread writes.
TEST_F(ProcessorSaveThreaded, WindowSaveWritesWhatOneThreadWrites)
{
    Processor processor;
    openSong(processor);
    processor.save(path("single.wav"), nullptr, 0.0, Vortel::MalleoStretcher::OptionThreadsOff);
    RecordingReporter reporter;
    processor.save(path("window.wav"), &reporter);

    const Decoded single = readAll(path("single.wav")), window = readAll(path("window.wav"));
    ASSERT_EQ(window.channels, 2);
    EXPECT_NEAR(window.frameCount(), seconds * rate * 1.25, 2);
    ASSERT_EQ(single.frames.size(), window.frames.size());
    size_t differ = 0;
    for (size_t i = 0; i < single.frames.size(); ++i) {
        if (std::memcmp(&single.frames[i], &window.frames[i], sizeof(float)) != 0) ++differ;
    }
    EXPECT_EQ(differ, 0u);

    // Cut in time, nothing comes out before the input is all in: the
    // progress stays at the end of the study through the handing over.
    ASSERT_GE(reporter.values.size(), size_t(2 * blocks));
    if (usableCores() > 1) {
        EXPECT_EQ(reporter.values[size_t(2 * blocks - 2)], 25);
    }
}

// With threads the render goes on after the last block is handed over: the
// progress follows it, never goes back, and reaches 100 % once, at the end.
TEST_F(ProcessorSaveThreaded, ProgressFollowsTheRenderToItsEnd)
{
    Processor processor;
    openSong(processor);
    for (uint32_t threads : { uint32_t(Vortel::MalleoStretcher::OptionThreadsCutOnly),
                              uint32_t(Vortel::MalleoStretcher::OptionThreadsOn) }) {
        RecordingReporter reporter;
        processor.save(path("out.wav"), &reporter, 0.0, threads);
        ASSERT_FALSE(reporter.values.empty());
        EXPECT_TRUE(std::is_sorted(reporter.values.begin(), reporter.values.end())) << threads;
        EXPECT_EQ(reporter.values.back(), 100) << threads;
        EXPECT_EQ(std::count(reporter.values.begin(), reporter.values.end(), 100), 1) << threads;
        // Steps on the way, not a jump from the study's end to the finish.
        const std::set<int> rendering(std::upper_bound(reporter.values.begin(), reporter.values.end(), 25),
                                      std::lower_bound(reporter.values.begin(), reporter.values.end(), 100));
        EXPECT_GE(rendering.size(), size_t(2)) << threads;
        EXPECT_NEAR(readAll(path("out.wav")).frameCount(), seconds * rate * 1.25, 2) << threads;
    }
}

// Asks to stop at the first report of output written after the input went
// in: in a render cut in time, while the later stretches still render.
class CancelWhileRendering : public RecordingReporter
{
public:
    explicit CancelWhileRendering(int inputReports) : m_inputReports(inputReports) {}
    void setProgress(int value, int maximum) override
    {
        RecordingReporter::setProgress(value, maximum);
        if (int(values.size()) >= m_inputReports && value > 25) cancel();
    }

private:
    int m_inputReports;
};

// A cancel while the stretches render stops the save there, as during the
// passes: an earlier file stays byte for byte, a new name gets the shorter
// render, complete and readable, or nothing when the caller asks for that.
TEST_F(ProcessorSaveThreaded, CancelWhileRenderingKeepsToTheCancelRules)
{
    if (usableCores() < 2) {
        GTEST_SKIP() << "one core: nothing renders after the input";
    }
    Processor processor;
    openSong(processor);
    const double full = seconds * rate * 1.25;
    {
        CancelWhileRendering reporter(2 * blocks);
        processor.save(path("new.wav"), &reporter);
        ASSERT_TRUE(reporter.isCancelled());
        EXPECT_LT(reporter.values.back(), 100);
        EXPECT_GE(reporter.values.size(), size_t(2 * blocks));
        const Decoded saved = readAll(path("new.wav"));
        EXPECT_EQ(saved.channels, 2);
        EXPECT_GT(saved.frameCount(), 0);
        EXPECT_LT(saved.frameCount(), full * 0.9);
    }
    {
        const QByteArray earlier = QByteArray("an earlier song ") + QByteArray(60000, 's');
        {
            QFile file(path("earlier.wav"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        CancelWhileRendering reporter(2 * blocks);
        processor.save(path("earlier.wav"), &reporter);
        ASSERT_TRUE(reporter.isCancelled());
        QFile file(path("earlier.wav"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == earlier);
    }
    {
        CancelWhileRendering reporter(2 * blocks);
        processor.save(path("none.wav"), &reporter, 0.0, Vortel::MalleoStretcher::OptionThreadsCutOnly,
                       Processor::CancelKeepsNoFile);
        ASSERT_TRUE(reporter.isCancelled());
        EXPECT_FALSE(QFileInfo::exists(path("none.wav")));
    }
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({ "earlier.wav", "new.wav", "song.wav" }));
}

}
