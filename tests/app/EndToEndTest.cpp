// The program as a user drives it: the real window on the real processor,
// files written by our own writers and read back, playback through a real
// PortAudio stream on the test's own ALSA device.

#include "app/Application.h"
#include "app/BatchDialog.h"
#include "app/BatchProgressDialog.h"
#include "app/Interface.h"
#include "app/Processor.h"

#include "FreshProcess.h"
#include "ToneFiles.h"
#include "WindowTestSupport.h"
#include "fileio/FileioFixtures.h"
#include "support/AlsaCapture.h"
#include "support/QtTestApplication.h"
#include "support/Signals.h"
#include "support/TemporarySettingsFolder.h"
#include "widgets/AlternativeDial.h"
#include "widgets/DragLabel.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::AlsaCapture;
using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

namespace {

constexpr int rate = 44100;
constexpr int blockFrames = 2048;

// As a user turning the dial: the dial's setValue alone says nothing.
void turn(Vortel::AlternativeDial *dial, int position)
{
    dial->setValue(position);
    emit dial->valueChanged(dial->value());
}

double cents(double found, double expected)
{
    return 1200.0 * std::log2(found / expected);
}

// The pitch of a second of mono frames from the middle of a file.
double middlePitch(const std::vector<float> &frames, double expected)
{
    const int start = int(frames.size() / 2) - rate / 2;
    return TestSupport::peakFrequency(frames.data() + start, rate, rate, expected * 0.8, expected * 1.2);
}

// The rate of a sine's amplitude modulation, from its envelope in 10 ms steps.
double modulationRate(const std::vector<float> &mono, long from, long count)
{
    const int step = rate / 100;
    std::vector<float> envelope;
    for (long i = from; i + step <= from + count; i += step) {
        envelope.push_back(float(TestSupport::rms(mono.data() + i, step)));
    }
    double mean = 0;
    for (float e : envelope) mean += e;
    mean /= double(envelope.size());
    for (float &e : envelope) e -= float(mean);
    return TestSupport::peakFrequency(envelope.data(), int(envelope.size()), 100.0, 1.0, 8.0);
}

}

// The child half of the test below, run in a fresh process on the capture
// device: plays the file, then turns the speed dial to double speed and the
// semitones to 12 while it plays.
TEST(EndToEndChild, DISABLED_PlayAndChange)
{
    if (FreshProcess::resultsPath().isEmpty()) GTEST_SKIP() << "run by EndToEnd.PlaysThrough...";
    QApplication &qt = TestSupport::qtTestApplication();
    TestSupport::TemporarySettingsFolder settings;
    qputenv("MALLEO_VERSION_CHECK_SERVER", "");
    DialogAnswerer answerer;
    TAVO::Application program(qt, "en_US");
    program.start({ "malleo", qEnvironmentVariable("MALLEO_TEST_SOURCE") });
    ASSERT_NE(program.playbackTarget(), nullptr);
    TAVO::Interface &window = *program.window();
    TAVO::InterfaceTestAccess ui(window);
    // Looping, so that the capture runs on for as long as it is needed; the
    // file holds whole cycles of both tone and beat.
    if (!program.processor()->isLooping()) window.toggleLoop();
    ASSERT_TRUE(WindowTest::waitFor([&] { return program.processor()->getStatus() == TAVO::Processor::StatusReady; }));
    // The stream has been playing silence since start-up.
    const long playedFrom = FreshProcess::capturedFrames();
    window.togglePlay();
    ASSERT_TRUE(WindowTest::waitFor([&] { return FreshProcess::capturedFrames() > playedFrom + 4 * rate; }));
    const long changedAt = FreshProcess::capturedFrames();
    turn(ui.speedDial(), 150);
    ui.semis()->setValue(12);
    ASSERT_TRUE(WindowTest::waitFor([&] { return FreshProcess::capturedFrames() > changedAt + 7 * rate; }));
    window.togglePlay();
    FreshProcess::writeResults({ { "changedAt", QString::number(changedAt) },
                                 { "ratio", QString::number(program.processor()->getTimeRatio(), 'g', 17) },
                                 { "pitch", QString::number(program.processor()->getPitchScale(), 'g', 17) } });
}

// A 440 Hz tone beating twice a second plays as it is; after the live
// change the capture holds 880 Hz beating four times a second.
TEST(EndToEnd, PlaysThroughTheDeviceAndLiveChangesAreHeard)
{
    QTemporaryDir files;
    const QString source = files.filePath("beating.wav");
    std::vector<float> tone(6 * rate);
    for (size_t i = 0; i < tone.size(); ++i) {
        const double t = double(i) / rate;
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 2 * t)));
    }
    FileioFixtures::writeWav(source, tone, 1, rate);

    AlsaCapture alsa;
    QMap<QString, QString> results;
    const int status =
        FreshProcess::run(alsa, "EndToEndChild.DISABLED_PlayAndChange", { { "MALLEO_TEST_SOURCE", source } }, results);
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_NEAR(results["ratio"].toDouble(), 0.5, 1e-9);
    EXPECT_NEAR(results["pitch"].toDouble(), 2.0, 1e-9);
    const long changedAt = results["changedAt"].toLong();

    const std::vector<float> captured = alsa.captured();
    std::vector<float> left(captured.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = captured[2 * i];
    ASSERT_GE(long(left.size()), changedAt + 7 * rate);

    // Before: the second and a half before the change. After: from 3 s on,
    // past the device's one-second buffer and the stretcher's own delay.
    const long before = changedAt - long(1.5 * rate);
    const long after = changedAt + 3 * rate;
    EXPECT_NEAR(cents(TestSupport::peakFrequency(left.data() + before, rate, rate, 300, 600), 440.0), 0.0, 1.0);
    EXPECT_NEAR(modulationRate(left, before - rate, 2 * rate), 2.0, 0.1);
    EXPECT_NEAR(cents(TestSupport::peakFrequency(left.data() + after, rate, rate, 700, 1100), 880.0), 0.0, 1.0);
    EXPECT_NEAR(modulationRate(left, after, 3 * rate), 4.0, 0.2);
}

// Saving through Save As: the file is as long as the ratio says and at the
// pitch the semitones say, in either format.
class SaveThroughTheWindow : public ::testing::TestWithParam<const char *> {};

TEST_P(SaveThroughTheWindow, WritesTheLengthAndPitchThatWereSet)
{
    WindowFixture f;
    const QString source = f.path("source.wav");
    ToneFiles::writeTone(source, 3.0);
    ASSERT_TRUE(f.openAndLoad(source));
    turn(f.ui().speedDial(), 80);
    f.ui().semis()->setValue(-5);
    const double ratio = f.processor().getTimeRatio();
    ASSERT_GT(ratio, 1.1);
    const QString out = f.path(QString("out.") + GetParam());

    DialogAnswerer answerer;
    answerer.then(DialogAnswerer::chooseFile(out));
    f.window().save();
    EXPECT_TRUE(answerer.boxes().empty());

    const FileioFixtures::Decoded decoded = FileioFixtures::readAll(out);
    ASSERT_EQ(decoded.channels, 1);
    EXPECT_NEAR(double(decoded.frames.size()), 3.0 * rate * ratio, blockFrames);
    const double expected = 440.0 * std::pow(2.0, -5.0 / 12.0);
    EXPECT_NEAR(cents(middlePitch(decoded.frames, expected), expected), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveThroughTheWindow, ::testing::Values("wav", "m4a"));

// Closing the window while a save runs cancels the save: the file is complete
// and shorter.
TEST(EndToEnd, QuittingDuringASaveLeavesAValidShorterFile)
{
    WindowFixture f;
    WindowTest::writeSineWav(f.path("source.wav"), 4.0);
    ASSERT_TRUE(f.openAndLoad(f.path("source.wav")));
    const QString out = f.path("out.wav");
    DialogAnswerer answerer;
    answerer.then(DialogAnswerer::chooseFile(out));
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (progress && progress->value() >= 50) {
            quitter.stop();
            f.window().close();
        }
    });
    quitter.start(1);
    f.window().save();
    EXPECT_FALSE(quitter.isActive()) << "the save ended before it was halfway";
    const FileioFixtures::Decoded decoded = FileioFixtures::readAll(out);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_GT(decoded.frames.size(), 0u);
    EXPECT_LT(double(decoded.frames.size()), 4.0 * rate - blockFrames);
}

// Batch from the window over three files, one of them broken.
TEST(EndToEnd, BatchMakesTheGoodFilesAndListsTheBrokenOne)
{
    WindowFixture f;
    QTemporaryDir in;
    QTemporaryDir out;
    WindowTest::writeSineWav(in.filePath("a.wav"), 1.0);
    FileioFixtures::writeBytes(in.filePath("b.wav"), "broken");
    WindowTest::writeSineWav(in.filePath("c.wav"), 0.5);
    WindowTest::writeSineWav(f.path("current.wav"), 0.5);
    ASSERT_TRUE(f.openAndLoad(f.path("current.wav")));
    turn(f.ui().speedDial(), 120);
    const double ratio = f.processor().getTimeRatio();

    QStringList states;
    DialogAnswerer answerer;
    answerer
        .then([&](QWidget *widget) {
            auto *dialog = qobject_cast<TAVO::BatchDialog *>(widget);
            ASSERT_NE(dialog, nullptr);
            dialog->setInputFolder(in.path());
            dialog->setOutputFolder(out.path());
            // The folder is read in the background; Process waits for it.
            while (dialog->isScanning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            dialog->accept();
        })
        .then([&](QWidget *widget) {
            auto *progress = qobject_cast<TAVO::BatchProgressDialog *>(widget);
            ASSERT_NE(progress, nullptr);
            auto *closer = new QTimer(progress);
            QObject::connect(closer, &QTimer::timeout, [progress, closer, &states] {
                if (progress->button()->text() != "Close") return;
                closer->stop();
                for (int row = 0; row < progress->fileList()->topLevelItemCount(); ++row)
                    states << progress->fileList()->topLevelItem(row)->text(TAVO::BatchProgressDialog::StateColumn);
                progress->button()->click();
            });
            closer->start(5);
        });
    // Pressed as the user does; the button is released once the windows close.
    f.ui().batchButton()->setDown(true);
    QMetaObject::invokeMethod(f.ui().batchButton(), "pressed");
    EXPECT_FALSE(f.ui().batchButton()->isDown());

    ASSERT_EQ(states.size(), 3);
    EXPECT_EQ(states[0], "Done");
    EXPECT_TRUE(states[1].startsWith("Failed: ")) << states[1].toStdString();
    EXPECT_EQ(states[2], "Done");
    EXPECT_NEAR(double(FileioFixtures::readAll(QDir(out.path()).filePath("a.wav")).frames.size()), rate * ratio,
                blockFrames);
    EXPECT_NEAR(double(FileioFixtures::readAll(QDir(out.path()).filePath("c.wav")).frames.size()), 0.5 * rate * ratio,
                blockFrames);
    EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath("b.wav")));
}

// The drag button renders into the program's own temporary folder and the
// label offers the file; while it runs the button cancels it, and nothing
// half-made is offered. The folder goes with the window.
TEST(EndToEnd, DragExportMakesAReadableFileInTheProgramsTemporaryFolder)
{
    WindowFixture f;
    WindowTest::writeSineWav(f.path("tune.wav"), 2.0);
    ASSERT_TRUE(f.openAndLoad(f.path("tune.wav")));
    turn(f.ui().speedDial(), 120);
    const double ratio = f.processor().getTimeRatio();
    auto *label = f.window().findChild<Vortel::DragLabel *>("draglabel");
    auto *bar = f.window().findChild<QProgressBar *>("dragprogress");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(bar, nullptr);

    f.ui().dragButton()->click();
    EXPECT_EQ(label->text(), "Drag file from here");
    const QString exported = label->filePath();
    ASSERT_FALSE(exported.isEmpty());
    EXPECT_EQ(QFileInfo(exported).fileName(), "tune.wav");
    EXPECT_TRUE(QFileInfo(exported).absolutePath().startsWith(QDir::tempPath()));
    EXPECT_NE(QFileInfo(exported).absolutePath(), QFileInfo(f.path("tune.wav")).absolutePath());
    EXPECT_NEAR(double(FileioFixtures::readAll(exported).frames.size()), 2.0 * rate * ratio, blockFrames);
    EXPECT_TRUE(bar->isHidden());

    // Cancelled half-way from the same button.
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (!bar->isHidden() && bar->value() >= 30) {
            canceller.stop();
            f.ui().dragButton()->click();
        }
    });
    canceller.start(1);
    f.ui().dragButton()->click();
    EXPECT_FALSE(canceller.isActive()) << "the export could not be cancelled";
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_TRUE(label->filePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(exported));

    // The button starts an export again, and the folder goes with the window.
    f.ui().dragButton()->click();
    ASSERT_EQ(label->filePath(), exported);
    const QString folder = QFileInfo(exported).absolutePath();
    f.rebuildWindow();
    EXPECT_FALSE(QFileInfo::exists(folder));
}
