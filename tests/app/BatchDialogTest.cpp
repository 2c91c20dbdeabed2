#include "app/BatchDialog.h"
#include "app/BatchJob.h"
#include "app/BatchProgressDialog.h"

#include "WindowTestSupport.h"
#include "fileio/FileioFixtures.h"
#include "support/QtTestApplication.h"
#include "support/TemporarySettingsFolder.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace TAVO;
using FileioFixtures::TempFolder;

namespace {

constexpr int rate = 44100;

void writeSine(const QString &path, double seconds)
{
    FileioFixtures::writeWav(path, FileioFixtures::sineFrames(int(seconds * rate), 1, rate), 1, rate);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMilliseconds = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMilliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The plural forms come from the program's English translations.
class BatchWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::qtTestApplication();
        ASSERT_TRUE(m_translator.load(":i18n/tavo_en_US.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&m_translator); }

    QLabel *label(QWidget &dialog, const char *name)
    {
        for (QLabel *l : dialog.findChildren<QLabel *>(name)) {
            if (!l->isHidden()) return l;
        }
        return nullptr;
    }

    TestSupport::TemporarySettingsFolder m_settingsFolder;
    QTranslator m_translator;
};

QString visibleText(QWidget &dialog, const QString &start)
{
    for (QLabel *l : dialog.findChildren<QLabel *>()) {
        if (!l->isHidden() && l->text().startsWith(start)) return l->text();
    }
    return QString();
}

}

TEST_F(BatchWindows, DialogCountsTheFilesAndRefusesTheInputFolderAsOutput)
{
    TempFolder in;
    TempFolder out;
    writeSine(in.path("one.wav"), 0.1);

    BatchDialog dialog{ BatchSettings() };
    dialog.show();
    EXPECT_FALSE(dialog.startButton()->isEnabled());

    dialog.setInputFolder(in.root());
    EXPECT_EQ(visibleText(dialog, "1 supported"), "1 supported audio file found");
    EXPECT_TRUE(visibleText(dialog, "Note:").isEmpty());
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "no output folder yet";

    dialog.setOutputFolder(in.root());
    EXPECT_FALSE(dialog.startButton()->isEnabled());
    EXPECT_FALSE(visibleText(dialog, "The output folder must not").isEmpty());

    dialog.setOutputFolder(out.root());
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    EXPECT_TRUE(visibleText(dialog, "The output folder must not").isEmpty());

    writeSine(in.path("two.wav"), 0.1);
    ASSERT_TRUE(FileioFixtures::muxFile(in.path("locked.m4a"), "mp4", "aac",
                                        FileioFixtures::sineFrames(rate / 2, 2, rate), 2, rate,
                                        {{"encryption_scheme", "cenc-aes-ctr"},
                                         {"encryption_key", "00112233445566778899aabbccddeeff"},
                                         {"encryption_kid", "ffeeddccbbaa99887766554433221100"}}));
    dialog.setInputFolder(in.root());
    EXPECT_EQ(visibleText(dialog, "2 supported"), "2 supported audio files found");
    EXPECT_EQ(visibleText(dialog, "Note:"), "Note: Also found 1 DRM protected file");

    dialog.setOutputExtension("m4a");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<BatchItem> items = dialog.plannedItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(QFileInfo(items[0].output).fileName(), "one.m4a");
    EXPECT_EQ(QFileInfo(items[1].output).fileName(), "two.m4a");

    // The next batch starts where this one was set up.
    BatchDialog again{ BatchSettings() };
    EXPECT_EQ(again.inputFolder(), dialog.inputFolder());
    EXPECT_EQ(again.outputFolder(), dialog.outputFolder());
    EXPECT_EQ(again.outputExtension(), "m4a");
}

TEST_F(BatchWindows, SettingsReadAsWords)
{
    struct Case {
        BatchSettings settings;
        QStringList lines;
    };
    BatchSettings faster;
    faster.timeRatio = 0.8;
    faster.pitchScale = std::pow(2.0, 15.0 / 12.0);
    faster.crispness = 0;
    faster.formantPreserved = true;
    faster.centreFocus = true;
    BatchSettings locked;
    locked.tempoLocked = true;
    locked.targetTempo = 128;
    locked.pitchScale = std::pow(2.0, -1.0 / 12.0 - 20.0 / 1200.0);
    const Case cases[] = {
        { BatchSettings(),
          { "Speed: unchanged", "Pitch: unchanged", "Crispness: 5. Standard", "Stereo focus: Normal" } },
        { faster,
          { "Speed: 125.0% of the original (duration times 0.8000)", "Pitch: +1 octave, +3 semitones",
            "Crispness: 0. Mushy", "Formants preserved", "Stereo focus: Center Focus" } },
        { locked,
          { "Tempo: each file from its own source tempo to 128.0 bpm", "Pitch: -1 semitone, -20 cents",
            "Crispness: 5. Standard", "Stereo focus: Normal" } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BatchDialog::describeSettings(c.settings).split("\n"), c.lines);
    }
}

class BatchProgressWindow : public BatchWindows
{
protected:
    void SetUp() override
    {
        BatchWindows::SetUp();
        writeSine(in.path("a.wav"), 1.5);
        FileioFixtures::writeBytes(in.path("b.wav"), "broken");
        writeSine(in.path("c.wav"), 1.0);
        items = BatchJob::planOutputs(BatchJob::scanFolder(in.root()).supported, out.root(), "wav",
                                      ExistingOutputs::KeepThem);
        ASSERT_EQ(items.size(), 3u);
    }

    QString stateOf(BatchProgressDialog &dialog, int row) { return dialog.fileList()->topLevelItem(row)->text(1); }

    TempFolder in;
    TempFolder out;
    std::vector<BatchItem> items;
};

TEST_F(BatchProgressWindow, ListsEachFileWithItsOutcomeAndClosesWhenDone)
{
    BatchJob job(items, BatchSettings(), 2);
    BatchProgressDialog dialog(&job);
    EXPECT_EQ(visibleText(dialog, "<qt>"), "<qt>Processing 3 audio files...</qt>");
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.button()->text() == "Close"; }));

    EXPECT_EQ(stateOf(dialog, 0), "Done");
    EXPECT_TRUE(stateOf(dialog, 1).startsWith("Failed: ")) << stateOf(dialog, 1).toStdString();
    EXPECT_GT(stateOf(dialog, 1).size(), int(QString("Failed: ").size()));
    EXPECT_EQ(stateOf(dialog, 2), "Done");
    EXPECT_EQ(dialog.progressBar()->value(), dialog.progressBar()->maximum());
    EXPECT_EQ(visibleText(dialog, "<qt>"), "<qt>Finished. Processed: 2, failed: 1</qt>");

    dialog.button()->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BatchProgressWindow, CancelWaitsForTheFileInHandThenOffersClose)
{
    BatchJob job(items, BatchSettings(), 1);
    BatchProgressDialog dialog(&job);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return job.progress() > 0; }));
    dialog.button()->click();
    EXPECT_TRUE(dialog.isVisible()) << "stays up until the workers have stopped";
    ASSERT_TRUE(waitFor([&] { return dialog.button()->text() == "Close"; }));
    for (int row = 0; row < 3; ++row) EXPECT_EQ(stateOf(dialog, row), "Cancelled") << row;
    EXPECT_EQ(visibleText(dialog, "<qt>"), "<qt>Cancelled. Processed: 0, failed: 0</qt>");
    dialog.button()->click();
    EXPECT_FALSE(dialog.isVisible());
}

// An output name that is taken is replaced only when the user says so; the
// default keeps the old file and numbers the new one.
TEST_F(BatchWindows, TakenOutputNamesAreReplacedOnlyWhenTheUserSaysSo)
{
    struct Case {
        const char *button;
        bool accepted;
        const char *output;
    };
    const Case cases[] = { { "Keep Both", true, "one (2).wav" }, { "Replace", true, "one.wav" },
                           { "Cancel", false, nullptr } };
    for (const Case &c : cases) {
        TempFolder in;
        TempFolder out;
        writeSine(in.path("one.wav"), 0.1);
        FileioFixtures::writeBytes(out.path("one.wav"), "the old one");
        BatchDialog dialog{ BatchSettings() };
        dialog.setInputFolder(in.root());
        dialog.setOutputFolder(out.root());

        WindowTest::DialogAnswerer answerer;
        answerer.then([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == c.button) button->click();
            }
        });
        dialog.accept();
        ASSERT_EQ(answerer.boxes().size(), 1u) << c.button;
        EXPECT_EQ(answerer.boxes()[0].title, "Output files exist");
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.button;
        if (c.output) {
            ASSERT_EQ(dialog.plannedItems().size(), 1u);
            EXPECT_EQ(QFileInfo(dialog.plannedItems()[0].output).fileName(), c.output) << c.button;
        }
        EXPECT_EQ(FileioFixtures::readBytes(out.path("one.wav")), QByteArray("the old one"));
    }
}
