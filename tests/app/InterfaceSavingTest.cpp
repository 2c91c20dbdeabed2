/*
 * Exercises the window's whole save path: the Save As dialog, the replace question, format by
 * suffix, the failure box, pausing playback, locking out other actions while a save runs,
 * cancelling by the progress dialog or by closing the window, and saving while the file is still
 * being read. The `Saving` fixture loads a two-second stereo sine before each test, and `saveAs`
 * queues the dialog answers before it emits the save button's pressed signal, so every answer must
 * be queued first. Checks that run during a save come from single-shot or zero-interval timers,
 * which fire because the save lets events run. Each result is checked by decoding the written file
 * with the file-io fixtures.
 */
#include "WindowTestSupport.h"

#include "ProcessorFixtures.h"

#include "fileio/FileioFixtures.h"
#include "support/Signals.h"

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

class Saving : public ::testing::Test
{
protected:
    // Two seconds at 44100 Hz gives 88200 frames per channel, the figure the length checks below
    // compare against.
    void SetUp() override
    {
        source = f.path("source.wav");
        WindowTest::writeSineWav(source, 2.0, 44100, 2);
        ASSERT_TRUE(f.openAndLoad(source));
    }

    // Save As through the dialog, answered with name, then with the answers
    // to the boxes that follow.
    void saveAs(const QString &name, DialogAnswerer &answerer, std::vector<DialogAnswerer::Answer> then = {})
    {
        // The file dialog is the first window the save opens, so its answer goes first; the later
        // answers are for the boxes, in the order they appear.
        answerer.then(DialogAnswerer::chooseFile(name));
        for (auto &answer : then) answerer.then(answer);
        // The button is held down before the signal, as a real press would leave it, so the tests
        // can check that the save releases it.
        f.ui().saveButton()->setDown(true);
        QMetaObject::invokeMethod(f.ui().saveButton(), "pressed");
    }

    WindowFixture f;
    QString source;
};

TEST_F(Saving, NameWithoutSuffixGetsWavAndTheRatio)
{
    // Going from 120 to 60 bpm gives a time ratio of 120 / 60 = 2.0, so the output should be twice
    // as long.
    f.ui().bpmFrom()->setValue(120);
    f.ui().bpmTo()->setValue(60);
    ASSERT_DOUBLE_EQ(f.processor().getTimeRatio(), 2.0);
    f.ui().semis()->setValue(2);
    ASSERT_DOUBLE_EQ(f.processor().getPitchScale(), std::pow(2.0, 2.0 / 12.0));
    DialogAnswerer answerer;
    saveAs(f.path("take1"), answerer);
    EXPECT_EQ(answerer.seen().at(0).title, "Select audio file to save into");
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_FALSE(f.ui().saveButton()->isDown());
    EXPECT_FALSE(QFile::exists(f.path("take1")));
    const FileioFixtures::Decoded saved = FileioFixtures::readAll(f.path("take1.wav"));
    EXPECT_EQ(saved.channels, 2);
    EXPECT_EQ(saved.rate, 44100);
    // The output is 2 s × ratio 2 = 4 s, that is 2.0 × 88200 = 176400 frames per channel, within
    // 2048.
    EXPECT_NEAR(double(saved.frames.size() / 2), 2.0 * 88200, 2048);
    // Two semitones up on the 440 Hz channel, a pure tone: within a cent.
    const std::vector<std::vector<float>> channels = TestSupport::deinterleave(saved.frames, 2);
    // 440 × 2^(2/12) is about 493.88 Hz, inside the 400–600 Hz band searched below.
    const double expected = 440.0 * std::pow(2.0, 2.0 / 12.0);
    // The search skips the first 88200 frames and reads one second (44100 samples) of the left
    // channel.
    const double peak = TestSupport::peakFrequency(channels[0].data() + 88200, 44100, 44100, 400, 600);
    // 1200 × log2(measured / expected) is the error in cents.
    EXPECT_NEAR(1200.0 * std::log2(peak / expected), 0.0, 1.0) << peak;
    // After a successful save the folder it went to is stored as the last save directory.
    EXPECT_EQ(QSettings().value("General/last-save-directory").toString(), f.folder());
}

TEST_F(Saving, ReplaceQuestionAnsweredNoLeavesTheOldFile)
{
    // A short placeholder, so any overwrite would show in the byte comparison.
    FileioFixtures::writeBytes(f.path("take1.wav"), "precious");
    DialogAnswerer answerer;
    saveAs(f.path("take1"), answerer, { DialogAnswerer::press(QMessageBox::No) });
    ASSERT_EQ(answerer.boxes().size(), 1u);
    // The replace question uses the file dialog's title; its text names the file with the added
    // .wav suffix.
    EXPECT_EQ(answerer.boxes()[0].title, "Select audio file to save into");
    EXPECT_EQ(answerer.boxes()[0].text,
              "<b>File exists</b><br><br>The file take1.wav already exists.<br>Do you want to replace it?");
    EXPECT_EQ(FileioFixtures::readBytes(f.path("take1.wav")), QByteArray("precious"));
    EXPECT_FALSE(f.ui().saveButton()->isDown());
    // Refusing the replace leaves the last save directory unstored.
    EXPECT_FALSE(QSettings().contains("General/last-save-directory"));
}

TEST_F(Saving, ReplaceQuestionAnsweredYesReplaces)
{
    FileioFixtures::writeBytes(f.path("take1.wav"), "precious");
    DialogAnswerer answerer;
    saveAs(f.path("take1"), answerer, { DialogAnswerer::press(QMessageBox::Yes) });
    // Answering Yes overwrites the placeholder with a decodable stereo file.
    EXPECT_EQ(FileioFixtures::readAll(f.path("take1.wav")).channels, 2);
}

TEST_F(Saving, M4aNameGivesAac)
{
    DialogAnswerer answerer;
    saveAs(f.path("take1.m4a"), answerer);
    EXPECT_TRUE(answerer.boxes().empty());
    const FileioFixtures::Decoded saved = FileioFixtures::readAll(f.path("take1.m4a"));
    EXPECT_EQ(saved.channels, 2);
    // No stretch is set here, so the AAC file keeps about the source's 88200 frames, within 4096.
    EXPECT_NEAR(double(saved.frames.size() / 2), 88200, 4096);
}

TEST_F(Saving, UnsupportedSuffixEndsInTheSaveFailureBox)
{
    DialogAnswerer answerer;
    // An .aiff suffix is not among the save formats, so the save fails after the dialog.
    saveAs(f.path("take1.aiff"), answerer);
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, "Could not save file");
    const QString prefix = QString("Could not save file \"%1\": ").arg(f.path("take1.aiff"));
    EXPECT_TRUE(answerer.boxes()[0].text.startsWith(prefix)) << answerer.boxes()[0].text.toStdString();
    // The text must go past the prefix, so some reason follows the file name.
    EXPECT_GT(answerer.boxes()[0].text.size(), prefix.size());
    // After a failure the window leaves the saving state and the Save button is usable again.
    EXPECT_FALSE(f.window().isSaving());
    EXPECT_TRUE(f.ui().saveButton()->isEnabled());
}

TEST_F(Saving, SavingWhilePlayingPauses)
{
    // togglePlay starts playback; the save must stop it and set the play button back to "Play".
    f.window().togglePlay();
    ASSERT_TRUE(f.processor().isPlaying());
    DialogAnswerer answerer;
    saveAs(f.path("paused.wav"), answerer);
    EXPECT_FALSE(f.processor().isPlaying());
    EXPECT_EQ(f.ui().playButton()->toolTip(), "Play");
    EXPECT_TRUE(QFile::exists(f.path("paused.wav")));
}

// A save lets events run at every progress report: nothing may open another
// file, start another save or export meanwhile.
TEST_F(Saving, WhileASaveRunsOpeningDroppingAndSavingAreRefused)
{
    const QString other = f.path("other.wav");
    WindowTest::writeSineWav(other, 0.5);
    bool checked = false;
    // This runs from inside the saveTo call below while it processes events, and setting checked
    // shows that it ran during the save.
    QTimer::singleShot(0, [&] {
        checked = true;
        EXPECT_TRUE(f.window().isSaving());
        EXPECT_FALSE(f.ui().openButton()->isEnabled());
        EXPECT_FALSE(f.ui().openAction()->isEnabled());
        EXPECT_FALSE(f.ui().saveButton()->isEnabled());
        EXPECT_FALSE(f.ui().saveAction()->isEnabled());
        EXPECT_FALSE(f.ui().dragButton()->isEnabled());
        EXPECT_FALSE(f.ui().batchButton()->isEnabled());

        // The open request is ignored while saving: the loaded file is still the source.
        f.window().openFile(other);
        EXPECT_EQ(f.processor().getFileName(), source);

        QMimeData mime;
        mime.setData("text/uri-list", QUrl::fromLocalFile(other).toString().toLocal8Bit());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The event starts ignored, so only the window's handler could accept it, and it must not.
        enter.ignore();
        QCoreApplication::sendEvent(&f.window(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        // The drop is sent as well, to show that the drop handler also refuses the file.
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.window(), &dropped);
        EXPECT_EQ(f.processor().getFileName(), source);

        // A nested saveTo returns false and creates no file.
        EXPECT_FALSE(f.window().saveTo(f.path("second.wav"), nullptr, false));
        EXPECT_FALSE(QFile::exists(f.path("second.wav")));
        // These are called while the save runs; the outer save must still succeed and restore
        // every control below.
        f.window().save();
        f.window().dragClicked();
    });
    // The outer save is the one that holds the saving state while the callback above runs.
    EXPECT_TRUE(f.window().saveTo(f.path("first.wav"), nullptr, false));
    EXPECT_TRUE(checked);
    EXPECT_FALSE(f.window().isSaving());
    EXPECT_TRUE(f.ui().openButton()->isEnabled());
    EXPECT_TRUE(f.ui().saveButton()->isEnabled());
    EXPECT_TRUE(f.ui().dragButton()->isEnabled());
    EXPECT_TRUE(f.ui().batchButton()->isEnabled());
    EXPECT_EQ(FileioFixtures::readAll(f.path("first.wav")).channels, 2);
}

TEST_F(Saving, CancelLeavesAShorterValidFileAndNoMessage)
{
    DialogAnswerer answerer;
    // A zero-interval timer fires on each pass of the events the save lets run, so it sees every
    // progress value shown.
    QTimer watch;
    int seen = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = f.window().findChild<QProgressDialog *>();
        if (!dialog) return;
        seen = std::max(seen, dialog->value());
        // Half way: the study is over and half the audio written.
        if (dialog->value() >= 50 && !dialog->wasCanceled()) dialog->cancel();
    });
    watch.start(0);
    // A cancelled save returns false and shows no box, yet it leaves a decodable file shorter than
    // the full 88200 frames, and the progress dialog is gone.
    EXPECT_FALSE(f.window().saveTo(f.path("cancelled.wav"), nullptr, false));
    EXPECT_TRUE(answerer.boxes().empty());
    const FileioFixtures::Decoded saved = FileioFixtures::readAll(f.path("cancelled.wav"));
    EXPECT_GE(seen, 50);
    EXPECT_GT(saved.frames.size(), 0u);
    EXPECT_LT(saved.frames.size() / 2, size_t(88200));
    EXPECT_EQ(f.window().findChild<QProgressDialog *>(), nullptr);
}

// Quitting during a save gives up the save first: the file left is a valid,
// shorter one.
TEST_F(Saving, ClosingTheWindowCancelsTheSave)
{
    // The window is shown so that close() has something to hide; afterwards it must not be
    // visible.
    f.window().show();
    // The close is queued and runs inside the save's event processing.
    QTimer::singleShot(0, [&] { f.window().close(); });
    EXPECT_FALSE(f.window().saveTo(f.path("closed.wav"), nullptr, false));
    EXPECT_FALSE(f.window().isVisible());
    const FileioFixtures::Decoded saved = FileioFixtures::readAll(f.path("closed.wav"));
    EXPECT_EQ(saved.channels, 2);
    EXPECT_LT(saved.frames.size() / 2, size_t(88200));
}

// Cancel half way, by the dialog's button or by closing the window: a file
// that was there before stays byte for byte, and no temporary is left.
class SavingCancelled : public Saving, public ::testing::WithParamInterface<bool> {};

TEST_P(SavingCancelled, KeepsAnEarlierFileByteForByte)
{
    const bool byClosing = GetParam();
    const QString target = f.path("song.wav");
    // A placeholder of 16 + 50000 bytes that is not valid WAV, kept to compare byte for byte.
    const QByteArray earlier = QByteArray("an earlier song ") + QByteArray(50000, 's');
    FileioFixtures::writeBytes(target, earlier);
    f.window().show();
    DialogAnswerer answerer;
    QTimer watch;
    int seen = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = f.window().findChild<QProgressDialog *>();
        // Once the value reaches 50 the handler stops, so the cancel or close happens only once.
        if (!dialog || seen >= 50) return;
        seen = dialog->value();
        if (seen < 50) return;
        if (byClosing) {
            f.window().close();
        } else {
            dialog->cancel();
        }
    });
    watch.start(0);
    EXPECT_FALSE(f.window().saveTo(target, nullptr, false));
    EXPECT_GE(seen, 50);
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_TRUE(FileioFixtures::readBytes(target) == earlier);
    // The listing includes hidden and system files, so a leftover temporary under any name would
    // add an entry; only the target and the source may remain.
    EXPECT_EQ(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({ "song.wav", "source.wav" }));
}

// The false case cancels with the button and the true case closes the window; the lambda names the
// cases after them.
INSTANTIATE_TEST_SUITE_P(Ways, SavingCancelled, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ClosingTheWindow" : "CancelButton");
                         });

// Save pressed while the file is still read: the progress dialog is there at
// once and says so, the window's events keep running, and Cancel, clicked
// with the mouse, or closing the window, ends the save with nothing written.
class SavingWhileLoading : public ::testing::TestWithParam<bool> {};

TEST_P(SavingWhileLoading, DialogSaysTheFileIsStillReadAndCancelWorks)
{
    const bool byClosing = GetParam();
    WindowFixture f;
    // A ten-second stereo scripted file at 44100 Hz.
    const QString file = ProcessorFixtures::writeScripted(f.path("long.scripted"), 44100, 2, 44100L * 10, -1,
                                                          44100L * 2);
    // The held reading stops the load part way, so the save below starts while the status is still
    // reading.
    ProcessorFixtures::HeldReading held;
    f.window().openFile(file);
    ASSERT_TRUE(held.waitUntilHeld());
    f.window().show();

    QString shown;
    int ticks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        auto *dialog = f.window().findChild<QProgressDialog *>();
        // The handler acts only once, on the first visible dialog; the non-empty `shown` stops it
        // from acting again.
        if (!dialog || !shown.isEmpty() || !dialog->isVisible()) return;
        shown = dialog->labelText();
        if (byClosing) {
            f.window().close();
            return;
        }
        QPushButton *button = dialog->findChild<QPushButton *>();
        ASSERT_NE(button, nullptr);
        // A real mouse click on the dialog's button, not a direct cancel() call.
        QTest::mouseClick(button, Qt::LeftButton);
    });
    // A 10 ms timer; ticks above zero prove that the window's events ran during saveTo.
    watch.start(10);
    EXPECT_FALSE(f.window().saveTo(f.path("song.wav"), nullptr, false));
    EXPECT_TRUE(shown.contains("The file is still being read")) << shown.toStdString();
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(QFile::exists(f.path("song.wav")));
    EXPECT_FALSE(f.window().isSaving());
    EXPECT_TRUE(f.ui().saveButton()->isEnabled());
    // The abandoned save leaves the load itself untouched and still reading.
    EXPECT_EQ(f.processor().getStatus(), TAVO::Processor::StatusReading);
    // Releasing the hold lets the reading finish, and waitUntilLoaded shows that the load
    // completes after the abandoned save.
    held.release();
    EXPECT_TRUE(f.waitUntilLoaded());
}

INSTANTIATE_TEST_SUITE_P(Ways, SavingWhileLoading, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ClosingTheWindow" : "CancelButton");
                         });

// Once the reading ends the save started during it goes on to the whole file.
TEST(SavingWhileLoadingThrough, SaveGoesOnOnceTheFileIsRead)
{
    WindowFixture f;
    const long frames = 44100L * 5;
    // Five seconds, that is 220500 frames per channel.
    const QString file = ProcessorFixtures::writeScripted(f.path("long.scripted"), 44100, 2, frames, -1, 44100L);
    ProcessorFixtures::HeldReading held;
    f.window().openFile(file);
    ASSERT_TRUE(held.waitUntilHeld());
    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = f.window().findChild<QProgressDialog *>();
        if (!dialog || !shown.isEmpty()) return;
        shown = dialog->labelText();
        // The hold is released from inside the save once the dialog has shown the waiting text, so
        // the same save then runs on the finished file.
        held.release();
    });
    watch.start(10);
    EXPECT_TRUE(f.window().saveTo(f.path("song.wav"), nullptr, false));
    EXPECT_TRUE(shown.contains("The file is still being read")) << shown.toStdString();
    // The whole file is written: 220500 frames per channel, within 2.
    EXPECT_NEAR(double(FileioFixtures::readAll(f.path("song.wav")).frames.size() / 2), double(frames), 2);
}

TEST(SavingNothing, NoFileLoadedSaysSo)
{
    WindowFixture f;
    DialogAnswerer answerer;
    // With nothing loaded, save() shows exactly one box and opens no file dialog.
    f.window().save();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "No file loaded");
    EXPECT_EQ(answerer.seen()[0].text, "No audio file is loaded");
}

}
