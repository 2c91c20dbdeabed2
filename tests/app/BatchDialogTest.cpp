/*
 * Tests the batch window and its progress window through their public accessors, using real tones
 * written into temporary folders. Each test builds a BatchDialog or a BatchProgressDialog and
 * feeds it folders or a planned item list. It then spins the Qt event loop with waitFor until the
 * background folder read or the BatchJob is over. Finally it checks visible label texts, button
 * states and the rows of the file list. The BatchWindows fixture installs the English translation,
 * so plural forms can be compared with fixed strings. BatchProgressWindow adds a three-file plan
 * whose middle file is broken.
 */
#include "app/Application.h"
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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>
#include <QFontMetrics>
#include <QTextLayout>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace TAVO;
using FileioFixtures::TempFolder;

namespace {

// Sample rate of every tone written here. writeSine asks sineFrames for seconds * rate frames.
constexpr int rate = 44100;

void writeSine(const QString &path, double seconds)
{
    // Mono tone: for example, 0.1 seconds gives int(0.1 * 44100) = 4410 frames.
    FileioFixtures::writeWav(path, FileioFixtures::sineFrames(int(seconds * rate), 1, rate), 1, rate);
}

// Polls the condition and runs the event loop in slices of up to 10 ms between polls, so that
// queued signals from reader and worker threads reach the widgets. It returns true as soon as the
// condition holds, and false once more than the timeout (60 s by default) has passed without it
// holding.
bool waitFor(const std::function<bool()> &condition, int timeoutMilliseconds = 60000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked first, so a condition already true returns at once without
    // processing any events.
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
    // A failed load aborts the test here, since every expected string below relies on the English
    // plural forms from this translation.
    void SetUp() override
    {
        TestSupport::qtTestApplication();
        ASSERT_TRUE(m_translator.load(":i18n/tavo_en_US.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    // installTranslator keeps only a pointer, and m_translator dies with the fixture, so it must
    // be removed before the next test runs.
    void TearDown() override { QCoreApplication::removeTranslator(&m_translator); }

    QLabel *label(QWidget &dialog, const char *name)
    {
        for (QLabel *l : dialog.findChildren<QLabel *>(name)) {
            if (!l->isHidden()) return l;
        }
        return nullptr;
    }

    TestSupport::TemporarySettingsFolder m_settingsFolder;
    // A member, so it outlives every dialog the test creates while it stays installed.
    QTranslator m_translator;
};

// Sets the folder and lets the dialog read it to the end.
void readFolder(BatchDialog &dialog, const QString &folder)
{
    // Returns before the reading ends; the folder is read on its own thread.
    dialog.setInputFolder(folder);
    // On a timeout this assert marks the test failed and returns from this helper only, so the
    // caller's later checks still run.
    ASSERT_TRUE(waitFor([&] { return !dialog.isScanning(); }));
}

// Returns the text of the first shown label whose text begins with start, or an empty string if
// none does. Matching a prefix lets a test find a label whose full text changes with the count.
QString visibleText(QWidget &dialog, const QString &start)
{
    for (QLabel *l : dialog.findChildren<QLabel *>()) {
        if (!l->isHidden() && l->text().startsWith(start)) return l->text();
    }
    return QString();
}

}

// The start button stays off until there is a read input folder and an output folder different
// from it. Accepting then plans one output per supported file, and the choices are remembered for
// the next dialog.
TEST_F(BatchWindows, DialogCountsTheFilesAndRefusesTheInputFolderAsOutput)
{
    TempFolder in;
    TempFolder out;
    writeSine(in.path("one.wav"), 0.1);

    // Braces, because BatchDialog dialog(BatchSettings()) would declare a function instead of an
    // object.
    BatchDialog dialog{ BatchSettings() };
    dialog.show();
    // No folders chosen yet.
    EXPECT_FALSE(dialog.startButton()->isEnabled());

    readFolder(dialog, in.root());
    EXPECT_EQ(visibleText(dialog, "1 supported"), "1 supported audio file found");
    EXPECT_TRUE(visibleText(dialog, "Note:").isEmpty());
    // The single file is counted, and no note appears while nothing was set apart.
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "no output folder yet";

    // The same folder as input and output keeps start off and shows a warning that begins with the
    // quoted prefix.
    dialog.setOutputFolder(in.root());
    EXPECT_FALSE(dialog.startButton()->isEnabled());
    EXPECT_FALSE(visibleText(dialog, "The output folder must not").isEmpty());

    // A distinct output folder enables start and removes the warning.
    dialog.setOutputFolder(out.root());
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    EXPECT_TRUE(visibleText(dialog, "The output folder must not").isEmpty());

    writeSine(in.path("two.wav"), 0.1);
    // An encrypted m4a file. The scan sets it apart from the supported files, so the count below
    // covers only one.wav and two.wav, and the note reports one protected file.
    ASSERT_TRUE(FileioFixtures::muxFile(in.path("locked.m4a"), "mp4", "aac",
                                        FileioFixtures::sineFrames(rate / 2, 2, rate), 2, rate,
                                        {{"encryption_scheme", "cenc-aes-ctr"},
                                         {"encryption_key", "00112233445566778899aabbccddeeff"},
                                         {"encryption_kid", "ffeeddccbbaa99887766554433221100"}}));
    // The earlier reading ended before two.wav and locked.m4a existed, so the folder is read
    // again.
    readFolder(dialog, in.root());
    EXPECT_EQ(visibleText(dialog, "2 supported"), "2 supported audio files found");
    EXPECT_EQ(visibleText(dialog, "Note:"), "Note: Also found 1 DRM protected file");

    // The output folder is empty, so accept raises no question. Each supported input gets the same
    // base name with the new extension, in name order, and the protected file gets no item.
    dialog.setOutputExtension("m4a");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<BatchItem> items = dialog.plannedItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(QFileInfo(items[0].output).fileName(), "one.m4a");
    EXPECT_EQ(QFileInfo(items[1].output).fileName(), "two.m4a");

    // The next batch starts where this one was set up.
    BatchDialog again{ BatchSettings() };
    // again is a fresh dialog with default settings, yet it shows the folders and extension set on
    // the first one.
    EXPECT_EQ(again.inputFolder(), dialog.inputFolder());
    EXPECT_EQ(again.outputFolder(), dialog.outputFolder());
    EXPECT_EQ(again.outputExtension(), "m4a");
}

// A folder chosen while the last one's reading has just ended: the report
// of the reading given up may still be waiting in the queue, and must not
// end the new one early, even when the new reader took the old one's place
// in memory (each round lets the old report get queued before the change).
TEST_F(BatchWindows, AReportOfAFolderGivenUpDoesNotEndTheNewReading)
{
    TempFolder one;
    TempFolder three;
    writeSine(one.path("only.wav"), 0.05);
    for (const char *name : { "a.wav", "b.wav", "c.wav" }) writeSine(three.path(name), 0.05);

    BatchDialog dialog{ BatchSettings() };
    // Twenty rounds give the timing many chances to leave a stale report queued.
    for (int round = 0; round < 20; ++round) {
        dialog.setInputFolder(one.root());
        // Sleeps without processing events, so the one-file reader can finish and queue its report
        // before the folder is switched. That report is still undelivered when three is set.
        QThread::msleep(20);
        dialog.setInputFolder(three.root());
        ASSERT_TRUE(waitFor([&] { return !dialog.isScanning(); }));
        // A stale report taken as the end of the new reading would leave fewer than three files
        // counted.
        ASSERT_EQ(dialog.scan().supported.size(), 3) << "round " << round;
    }
}

// describeSettings turns settings into one line per aspect. The cases check the unchanged
// defaults, a speed and pitch change with formants and focus, and the tempo lock.
TEST_F(BatchWindows, SettingsReadAsWords)
{
    struct Case {
        BatchSettings settings;
        QStringList lines;
    };
    BatchSettings faster;
    // Duration times 0.8 means speed 1 / 0.8 = 125.0%, shown beside the ratio itself.
    faster.timeRatio = 0.8;
    // 2^(15/12) is 15 semitones, split into +1 octave and +3 semitones.
    faster.pitchScale = std::pow(2.0, 15.0 / 12.0);
    faster.crispness = 0;
    faster.formantPreserved = true;
    faster.centreFocus = true;
    BatchSettings locked;
    // With the lock on, a Tempo line to targetTempo replaces the Speed line.
    locked.tempoLocked = true;
    locked.targetTempo = 128;
    // 2^(-1/12 - 20/1200) is one semitone and twenty cents down; both parts carry the minus sign.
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
        // Splitting on newlines compares line by line, which also checks the count and order of
        // the lines.
        EXPECT_EQ(BatchDialog::describeSettings(c.settings).split("\n"), c.lines);
    }
}

// The progress dialog tests share a plan of a.wav (1.5 s), a broken b.wav and c.wav (1.0 s), all
// written to the empty out folder.
class BatchProgressWindow : public BatchWindows
{
protected:
    void SetUp() override
    {
        BatchWindows::SetUp();
        writeSine(in.path("a.wav"), 1.5);
        // Not audio, but scanFolder still lists it as supported, so it becomes the failing middle
        // item.
        FileioFixtures::writeBytes(in.path("b.wav"), "broken");
        writeSine(in.path("c.wav"), 1.0);
        // The out folder is empty, so KeepThem names the outputs a.wav, b.wav and c.wav without
        // numbering.
        items = BatchJob::planOutputs(BatchJob::scanFolder(in.root()).supported, out.root(), "wav",
                                      ExistingOutputs::KeepThem);
        ASSERT_EQ(items.size(), 3u);
    }

    // Rows follow the plan's order, so row n is item n.
    QString stateOf(BatchProgressDialog &dialog, int row) { return dialog.fileList()->topLevelItem(row)->text(TAVO::BatchProgressDialog::StateColumn); }

    TempFolder in;
    TempFolder out;
    std::vector<BatchItem> items;
};

// Two workers run the three files. The dialog's button turns to Close when the job ends, and each
// row then shows its outcome.
TEST_F(BatchProgressWindow, ListsEachFileWithItsOutcomeAndClosesWhenDone)
{
    BatchJob job(items, BatchSettings(), 2);
    BatchProgressDialog dialog(&job);
    // The header already gives the count before the dialog is shown.
    EXPECT_EQ(visibleText(dialog, "<qt>"), "<qt>Processing 3 audio files...</qt>");
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.button()->text() == "Close"; }));

    EXPECT_EQ(stateOf(dialog, 0), "Done");
    EXPECT_TRUE(stateOf(dialog, 1).startsWith("Failed: ")) << stateOf(dialog, 1).toStdString();
    // The failure carries a reason after the prefix, not just the prefix.
    EXPECT_GT(stateOf(dialog, 1).size(), int(QString("Failed: ").size()));
    EXPECT_EQ(stateOf(dialog, 2), "Done");
    // The bar ends at its maximum even though one file failed.
    EXPECT_EQ(dialog.progressBar()->value(), dialog.progressBar()->maximum());
    EXPECT_EQ(visibleText(dialog, "<qt>"), "<qt>Finished. Processed: 2, failed: 1</qt>");

    dialog.button()->click();
    // Once the job has ended, Close hides the dialog.
    EXPECT_FALSE(dialog.isVisible());
}

// The click lands while the first file is a third through its save: the job
// waits for it there (a blocking connection), so the file cannot finish first.
TEST_F(BatchProgressWindow, CancelWaitsForTheFileInHandThenOffersClose)
{
    // One worker, so a.wav is the file in hand and the other two are not yet started when the
    // click lands.
    BatchJob job(items, BatchSettings(), 1);
    bool clicked = false;
    bool upWhileCancelling = false;
    QString buttonWhileCancelling;
    BatchProgressDialog dialog(&job);
    // The handler runs on the dialog's thread because the dialog is the context.
    // BlockingQueuedConnection holds the emitting worker until the handler returns, so the click
    // and both readings below happen while a.wav is stopped at or past 30%.
    QObject::connect(
        &job, &BatchJob::itemProgressed, &dialog,
        [&](int index, int percent) {
            // Acts once, only for the first item and only from 30% on.
            if (clicked || index != 0 || percent < 30) return;
            clicked = true;
            dialog.button()->click();
            // Read within the same handler, while the worker is still blocked, so this shows the
            // dialog's state before any worker could stop.
            upWhileCancelling = dialog.isVisible();
            buttonWhileCancelling = dialog.button()->text();
        },
        Qt::BlockingQueuedConnection);
    dialog.show();
    // The blocking call is delivered only through the event processing that waitFor does.
    ASSERT_TRUE(waitFor([&] { return clicked; }));
    EXPECT_TRUE(upWhileCancelling) << "stays up until the workers have stopped";
    EXPECT_EQ(buttonWhileCancelling, "Cancelling...");
    ASSERT_TRUE(waitFor([&] { return dialog.button()->text() == "Close"; }));
    // The file in hand and the two unstarted files all end as Cancelled, and none counts as
    // processed or failed.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(stateOf(dialog, row), "Cancelled") << row;
    EXPECT_EQ(visibleText(dialog, "<qt>"), "<qt>Cancelled. Processed: 0, failed: 0</qt>");
    EXPECT_FALSE(QFileInfo::exists(items[0].output)) << "a cancelled file leaves nothing";
    dialog.button()->click();
    EXPECT_FALSE(dialog.isVisible());
}

// Each row says what its output will be called, and a failed file's reason
// is shown whole: wrapped within its column, the row as tall as it needs.
TEST_F(BatchWindows, ProgressListShowsEachOutputNameAndTheWholeReason)
{
    TempFolder in;
    TempFolder out;
    // Only song.wav exists. song.m4a and the long-named file are never written, so reading them
    // fails.
    writeSine(in.path("song.wav"), 0.1);
    // A reason that is long, with a long unbroken path in it.
    const QString missing = in.path(QString("a-file-that-went-away-%1.m4a").arg(QString(60, 'x')));
    const QStringList inputs = { in.path("song.m4a"), in.path("song.wav"), missing };
    // song.m4a is planned as song.wav, so song.wav's own output is numbered song (2).wav. The
    // missing file gets its base name with .wav.
    std::vector<BatchItem> planned = BatchJob::planOutputs(inputs, out.root(), "wav", ExistingOutputs::KeepThem);
    // An item with no output and a preset failure. Its row shows an empty output name and Failed:
    // followed by this text.
    planned.push_back({ in.path("pipe.wav"), QString(),
                        "It is not a regular file, so it was left alone; nothing was read from it or written "
                        "for it, and the other files went on" });
    BatchJob job(planned, BatchSettings(), 1);
    BatchProgressDialog dialog(&job);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.button()->text() == "Close"; }));

    QTreeWidget *list = dialog.fileList();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    // nullptr marks the row whose expected name is derived from missing; the empty string is the
    // pipe item's absent output.
    const char *const outputs[] = { "song.wav", "song (2).wav", nullptr, "" };
    for (int row = 0; row < 4; ++row) {
        const QString expected = outputs[row] ? outputs[row] : QFileInfo(missing).completeBaseName() + ".wav";
        EXPECT_EQ(list->topLevelItem(row)->text(BatchProgressDialog::OutputColumn), expected) << row;
    }
    EXPECT_EQ(list->topLevelItem(0)->text(BatchProgressDialog::FileColumn), "song.m4a");
    EXPECT_EQ(list->topLevelItem(1)->text(BatchProgressDialog::FileColumn), "song.wav");
    EXPECT_EQ(list->topLevelItem(1)->text(BatchProgressDialog::StateColumn), "Done");
    // song.m4a does not exist, so its row fails.
    EXPECT_TRUE(list->topLevelItem(0)->text(BatchProgressDialog::StateColumn).startsWith("Failed: "));

    // Every text of the failed rows, the long name as well as the reason,
    // laid out in its cell's width (breaking long words only where they must
    // break) fits in the row, and every cell lies within the view.
    for (int row : { 2, 3 }) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        EXPECT_TRUE(item->text(BatchProgressDialog::StateColumn).startsWith("Failed: ")) << row;
        for (int column : { BatchProgressDialog::FileColumn, BatchProgressDialog::OutputColumn,
                            BatchProgressDialog::StateColumn }) {
            const QString text = item->text(column);
            // The item's rectangle clipped to the column's horizontal span. The 1 << 20 height
            // leaves the vertical extent to the item rectangle alone.
            const QRect cell = list->visualItemRect(item).intersected(
                QRect(list->header()->sectionViewportPosition(column), 0, list->header()->sectionSize(column),
                      1 << 20));
            // The cell must not run past the viewport's right edge, so no column is pushed out of
            // view.
            EXPECT_LE(cell.right(), list->viewport()->width()) << row << " " << column;
            // Lays out the text again in the list's font, with the same wrap mode, and adds up the
            // line heights that the text needs in this cell.
            QTextLayout layout(text, list->font());
            QTextOption wrapping;
            wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(wrapping);
            qreal height = 0;
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Each line is 8 px (2 * 4) narrower than the cell, leaving room for padding on
                // both sides.
                line.setLineWidth(cell.width() - 2 * 4);
                height += line.height();
            }
            layout.endLayout();
            // Only texts that are surely long must be shown to wrap past 1.5 lines: every state
            // text, and row 2's long name and its output. Row 3's pipe.wav and empty output are
            // short.
            if (column == BatchProgressDialog::StateColumn || row == 2) {
                EXPECT_GT(height, 1.5 * QFontMetrics(list->font()).height()) << "longer than a line: " << row;
            }
            // The row is at least as tall as the wrapped text, so no part of it is cut off.
            EXPECT_GE(cell.height(), int(height)) << row << " " << column << " " << text.toStdString();
        }
    }
    // The preset reason appears whole after the prefix.
    EXPECT_EQ(list->topLevelItem(3)->text(BatchProgressDialog::StateColumn),
              "Failed: It is not a regular file, so it was left alone; nothing was read from it or written for "
              "it, and the other files went on");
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
    // Keep Both numbers the new output one (2).wav, Replace plans one.wav, and Cancel rejects the
    // dialog so that nothing is planned.
    const Case cases[] = { { "Keep Both", true, "one (2).wav" }, { "Replace", true, "one.wav" },
                           { "Cancel", false, nullptr } };
    for (const Case &c : cases) {
        TempFolder in;
        TempFolder out;
        writeSine(in.path("one.wav"), 0.1);
        // out already holds one.wav, so accept must ask about the taken name.
        FileioFixtures::writeBytes(out.path("one.wav"), "the old one");
        BatchDialog dialog{ BatchSettings() };
        readFolder(dialog, in.root());
        dialog.setOutputFolder(out.root());

        WindowTest::DialogAnswerer answerer;
        // The box raised during accept is expected to be a QMessageBox. The button whose text
        // matches the case is clicked.
        answerer.then([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == c.button) button->click();
            }
        });
        dialog.accept();
        // Exactly one question per accept, whatever was answered.
        ASSERT_EQ(answerer.boxes().size(), 1u) << c.button;
        EXPECT_EQ(answerer.boxes()[0].title, "Output files exist");
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.button;
        if (c.output) {
            ASSERT_EQ(dialog.plannedItems().size(), 1u);
            EXPECT_EQ(QFileInfo(dialog.plannedItems()[0].output).fileName(), c.output) << c.button;
        }
        // Even after Replace the old bytes stay, since accepting only plans the outputs; nothing
        // is run here.
        EXPECT_EQ(FileioFixtures::readBytes(out.path("one.wav")), QByteArray("the old one"));
    }
}

// The folder is read on a thread of its own: choosing it returns at once,
// the window says it is reading, and the count fills in as events arrive.
TEST_F(BatchWindows, DialogReadsTheFolderInTheBackgroundAndTheCountFillsIn)
{
    // Reading a folder returns at once and shows a running count. The count only grows, and
    // scanFinished fires once with the full total; choosing another folder mid-read leaves only
    // the new folder's files.
    TempFolder in;
    TempFolder out;
    const int files = 24;
    // Names take00 to take23, zero-padded to two digits.
    for (int i = 0; i < files; ++i) writeSine(in.path(QString("take%1.wav").arg(i, 2, 10, QChar('0'))), 0.05);
    BatchDialog dialog{ BatchSettings() };
    dialog.setOutputFolder(out.root());
    dialog.show();

    dialog.setInputFolder(in.root());
    // Nothing of the scan reaches the window but through its event loop.
    EXPECT_EQ(visibleText(dialog, "Reading"), "Reading the folder... 0 supported audio files found so far");
    // Start stays off while the read is incomplete, even though the output folder is already set.
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "not while the list is incomplete";

    std::vector<int> counts;
    int finishedSignals = 0;
    // Connected before waiting, so the single finish signal cannot be missed.
    QObject::connect(&dialog, &BatchDialog::scanFinished, [&] { ++finishedSignals; });
    // Records each new count that is seen while events are processed, until scanFinished has
    // fired.
    ASSERT_TRUE(waitFor([&] {
        if (counts.empty() || counts.back() != int(dialog.scan().supported.size()))
            counts.push_back(int(dialog.scan().supported.size()));
        return finishedSignals > 0;
    }));
    EXPECT_FALSE(dialog.isScanning());
    EXPECT_EQ(finishedSignals, 1);
    // Each recorded count is at least the one before it.
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]);
    EXPECT_EQ(dialog.scan().supported.size(), files);
    EXPECT_EQ(visibleText(dialog, QString::number(files)), "24 supported audio files found");
    EXPECT_TRUE(dialog.startButton()->isEnabled());

    // Another folder chosen mid-scan: only the new one's files count.
    TempFolder other;
    writeSine(other.path("one.wav"), 0.05);
    // Starting the same 24-file folder and switching away at once replaces that reading with the
    // new one.
    dialog.setInputFolder(in.root());
    dialog.setInputFolder(other.root());
    ASSERT_TRUE(waitFor([&] { return !dialog.isScanning(); }));
    EXPECT_EQ(visibleText(dialog, "1 supported"), "1 supported audio file found");
    EXPECT_EQ(dialog.scan().supported.size(), 1);
}

// The folders are shown as labels, not as fields that look editable, each
// beside its Choose button.
TEST_F(BatchWindows, FolderFieldsAreLabelsBesideTheirChooseButtons)
{
    // Each folder is a non-editable label, in the same grid row as its Choose button.
    TempFolder in;
    TempFolder out;
    BatchDialog dialog{ BatchSettings() };
    dialog.show();
    // No line edits anywhere in the dialog.
    EXPECT_TRUE(dialog.findChildren<QLineEdit *>().isEmpty());
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    ASSERT_NE(grid, nullptr);
    // Returns the grid row of the widget. It starts at -1, which the check below rejects, so a
    // widget not placed in the grid fails.
    const auto rowOf = [&](QWidget *widget) {
        int row = -1, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        return row;
    };
    // Object names of each label and its button, and the folder each is set to later.
    const struct { const char *label, *button; QString folder; } fields[] = {
        { "inputFolder", "chooseInput", in.root() }, { "outputFolder", "chooseOutput", out.root() } };
    for (const auto &field : fields) {
        auto *label = dialog.findChild<QLabel *>(field.label);
        auto *button = dialog.findChild<QPushButton *>(field.button);
        ASSERT_NE(label, nullptr) << field.label;
        ASSERT_NE(button, nullptr) << field.button;
        EXPECT_EQ(label->text(), "(none chosen)");
        EXPECT_EQ(rowOf(label), rowOf(button)) << field.label;
        EXPECT_GE(rowOf(label), 0);
        // NoFocus, so tabbing skips the labels.
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    }
    dialog.setInputFolder(in.root());
    dialog.setOutputFolder(out.root());
    // The label shows the absolute path with the platform's separators.
    EXPECT_EQ(dialog.findChild<QLabel *>("inputFolder")->text(), QDir::toNativeSeparators(QDir(in.root()).absolutePath()));
    EXPECT_EQ(dialog.findChild<QLabel *>("outputFolder")->text(), QDir::toNativeSeparators(QDir(out.root()).absolutePath()));
}

// A file that cannot be opened is named in the window and goes into the
// batch as a failed file with the system's reason; the FIFO is never opened.
TEST_F(BatchWindows, UnreadableFilesAreListedAsFailedWithTheirReason)
{
    // A dangling link and a FIFO are named in the window as unreadable, planned as failed items
    // with their reasons, and never get an output.
    TempFolder in;
    TempFolder out;
    writeSine(in.path("good.wav"), 0.1);
    // A link to a target that does not exist.
    ASSERT_EQ(QFile::link(in.path("nowhere/gone.wav"), in.path("gone.wav")), true);
    ASSERT_EQ(::mkfifo(QFile::encodeName(in.path("pipe.wav")).constData(), 0600), 0);

    BatchDialog dialog{ BatchSettings() };
    readFolder(dialog, in.root());
    dialog.setOutputFolder(out.root());
    EXPECT_EQ(visibleText(dialog, "1 supported"), "1 supported audio file found");
    // Only good.wav is counted as supported; the two unreadable files are reported in a note.
    EXPECT_EQ(visibleText(dialog, "Note: 2"), "Note: 2 files cannot be read; they will be listed as failed");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // The plan holds the unreadable files too, after the supported file.
    BatchJob job(dialog.plannedItems(), BatchSettings(), 2);
    BatchProgressDialog progress(&job);
    progress.show();
    ASSERT_TRUE(waitFor([&] { return progress.button()->text() == "Close"; }));
    QStringList rows;
    for (int row = 0; row < progress.fileList()->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = progress.fileList()->topLevelItem(row);
        rows << item->text(BatchProgressDialog::FileColumn) + " | " + item->text(BatchProgressDialog::StateColumn);
    }
    // Rows follow the plan: the supported file first, then the unreadable ones in scan order, each
    // with its reason.
    EXPECT_EQ(rows, QStringList({ "good.wav | Done", "gone.wav | Failed: No such file or directory",
                                  "pipe.wav | Failed: It is not a regular file" }));
    // No <qt> label is shown in the batch window itself; it is only in the progress window.
    EXPECT_EQ(visibleText(dialog, "<qt>"), QString());
    EXPECT_EQ(visibleText(progress, "<qt>"), "<qt>Finished. Processed: 1, failed: 2</qt>");
    // Only good.wav was written; nothing hidden or temporary is left behind.
    EXPECT_EQ(QDir(out.root()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({ "good.wav" }));
}

// In a locale without a translation of its own, the start-up's English
// one gives the counts their plural forms; the locale's own still wins.
TEST(BatchTranslations, EveryLocaleCountsInWholeWords)
{
    QApplication &qt = TestSupport::qtTestApplication();
    TestSupport::TemporarySettingsFolder settingsFolder;
    TempFolder in;
    for (int i = 0; i < 19; ++i) writeSine(in.path(QString("f%1.wav").arg(i)), 0.02);
    // The default locale is process-wide, so it is restored at the end of the test.
    const QString previous = QLocale().name();
    for (const char *locale : { "de_DE", "fr_FR", "ja_JP", "en_AU", "en_GB", "C" }) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        // Built for each locale in turn, before the dialog, so the translation chosen for that
        // locale is in place when the dialog's texts are made.
        Application program(qt, QLocale().name());
        BatchDialog dialog{ BatchSettings() };
        dialog.show();
        readFolder(dialog, in.root());
        EXPECT_EQ(visibleText(dialog, "19 "), "19 supported audio files found") << locale;
        BatchSettings oneEach;
        // 2^(1 + 1/12 + 1/1200) is one octave, one semitone and one cent, so each unit must take
        // its singular form.
        oneEach.pitchScale = std::pow(2.0, 1.0 + 1.0 / 12.0 + 1.0 / 1200.0);
        EXPECT_TRUE(BatchDialog::describeSettings(oneEach).contains("Pitch: +1 octave, +1 semitone, +1 cent"))
            << locale;
    }
    QLocale::setDefault(QLocale(previous));
}
