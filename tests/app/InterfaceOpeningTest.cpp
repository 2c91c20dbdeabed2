/*
 * Opens files into the main window and checks what follows. Failures of several kinds are tried
 * while another file plays. Files are also opened by path, file URL, the open dialog and dropped
 * data, along with partial reads, a failure during a load, names with raw bytes or control
 * characters, and memory running out during decode. Each test builds a fresh WindowFixture, and a
 * DialogAnswerer captures the message boxes the window raises. Outcomes are read back from the
 * processor, the ui accessors, the last-open-directory setting and SourceTempoMemory. The
 * too-large case runs in a forked child so that its lowered address-space limit stays there.
 */
#include "WindowTestSupport.h"

#include "ProcessorFixtures.h"

#include "fileio/FileioFixtures.h"
#include "support/AddressSpace.h"
#include "support/AlsaCapture.h"
#include "app/SourceTempoMemory.h"
#include "widgets/DraggableProgressBar.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

// Reads the folder the window last stored; an empty string if it never stored one.
QString lastOpenDirectory()
{
    return QSettings().value("General/last-open-directory").toString();
}

// The four controls that only work with a file in hand; all enabled means a file is held. The open
// button is not checked here because it is on before any file is opened.
void expectFileHeld(WindowFixture &f)
{
    EXPECT_TRUE(f.ui().saveButton()->isEnabled());
    EXPECT_TRUE(f.ui().saveAction()->isEnabled());
    EXPECT_TRUE(f.ui().playButton()->isEnabled());
    EXPECT_TRUE(f.ui().dragButton()->isEnabled());
}

// One open-failure scenario; name is also the gtest case name.
struct FailureCase {
    const char *name;
    // Makes the thing to open in the folder; returns what is given to openFile.
    std::function<QString(WindowFixture &)> make;
    // The box's text, from what was opened.
    std::function<QString(const QString &)> expectedPrefix;
    // True: the box text must equal expectedPrefix exactly. False: it must start with it and carry
    // a further reason after it.
    bool exact;
    // Whether the failed open still stores the target's folder; only the non-file URL case leaves
    // it untouched.
    bool remembersFolder;
};

class OpenFailure : public ::testing::TestWithParam<FailureCase> {};

// The file held before the failure stays in hand, playing as it was: the
// controls that stop it, its name and its remembered tempo stay its own.
TEST_P(OpenFailure, ShowsTheReasonAndKeepsTheFileInHand)
{
    WindowFixture f;
    const FailureCase &c = GetParam();
    const QString good = f.path("good.wav");
    WindowTest::writeSineWav(good, 0.5);
    ASSERT_TRUE(f.openAndLoad(good));
    expectFileHeld(f);
    f.window().togglePlay();
    ASSERT_TRUE(f.processor().isPlaying());

    // make returns an empty string when it could not build its file, for example when muxing
    // fails, and the test stops there.
    const QString target = c.make(f);
    ASSERT_FALSE(target.isEmpty());
    // A folder that no open can produce, so the check below can tell whether the failed open wrote
    // its own folder.
    QSettings().setValue("General/last-open-directory", "/nowhere");
    DialogAnswerer answerer;
    f.window().openFile(target);
    // Exactly one box: the failure is reported once and nothing else pops up.
    ASSERT_EQ(answerer.boxes().size(), 1u);
    const WindowTest::SeenDialog box = answerer.boxes()[0];
    EXPECT_EQ(box.title, "Failed to open file");
    const QString expected = c.expectedPrefix(target);
    if (c.exact) {
        EXPECT_EQ(box.text, expected);
    } else {
        EXPECT_TRUE(box.text.startsWith(expected)) << box.text.toStdString();
        EXPECT_GT(box.text.size(), expected.size()) << "no reason given";
    }
    expectFileHeld(f);
    EXPECT_TRUE(f.processor().isPlaying());
    EXPECT_EQ(f.ui().playButton()->toolTip(), "Pause");
    EXPECT_EQ(f.processor().getFileName(), good);
    // The bar shows the held file's base name, "good", not the target's.
    EXPECT_EQ(f.ui().playProgress()->text(), "good");
    EXPECT_EQ(lastOpenDirectory(), c.remembersFolder ? f.folder() : QString("/nowhere"));

    // Space still stops it.
    f.window().show();
    // The window must be active for the key click to reach it.
    f.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
    QTest::keyClick(&f.window(), Qt::Key_Space);
    EXPECT_FALSE(f.processor().isPlaying());

    // The tempo set now is stored under the held file only; for the failed target the lookup falls
    // back to the 120 passed in.
    f.ui().bpmFrom()->setValue(97);
    EXPECT_DOUBLE_EQ(TAVO::SourceTempoMemory::lastSourceTempo(good, 120.f), 97.0);
    EXPECT_DOUBLE_EQ(TAVO::SourceTempoMemory::lastSourceTempo(target, 120.f), 120.0);
}

// The common prefix of open failures; the reason follows after the colon and space.
QString couldNotOpen(const QString &path)
{
    return QString("Could not open audio file \"%1\": ").arg(path);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OpenFailure,
    ::testing::Values(
        FailureCase{ "MissingFile", [](WindowFixture &f) { return f.path("missing.wav"); }, couldNotOpen, false, true },
        FailureCase{ "UnknownExtension",
                     [](WindowFixture &f) {
                         // Text content under an extension the readers are not expected to handle.
                         FileioFixtures::writeBytes(f.path("notes.txt"), "not audio");
                         return f.path("notes.txt");
                     },
                     couldNotOpen, false, true },
        FailureCase{ "NotAudioInside",
                     [](WindowFixture &f) {
                         // 5000 bytes of 'x' under a .wav name, so the extension is accepted but
                         // the content is not audio.
                         FileioFixtures::writeBytes(f.path("noise.wav"), QByteArray(5000, 'x'));
                         return f.path("noise.wav");
                     },
                     couldNotOpen, false, true },
        FailureCase{ "ProtectedByDrm",
                     [](WindowFixture &f) {
                         const QString path = f.path("locked.m4a");
                         // An encrypted AAC-in-MP4 file; its box text is expected in full, with no
                         // generic prefix.
                         const bool made = FileioFixtures::muxFile(
                             path, "mp4", "aac", FileioFixtures::sineFrames(4410, 2, 44100), 2, 44100,
                             { { "encryption_scheme", "cenc-aes-ctr" },
                               { "encryption_key", "00112233445566778899aabbccddeeff" },
                               { "encryption_kid", "ffeeddccbbaa99887766554433221100" } });
                         return made ? path : QString();
                     },
                     [](const QString &path) {
                         return QString("Unable to open audio file \"%1\": This file is protected by DRM").arg(path);
                     },
                     true, true },
        FailureCase{ "UrlOfAnotherScheme", [](WindowFixture &) { return QString("http://example.invalid/song.wav"); },
                     [](const QString &url) { return couldNotOpen(url) + "Only local files can be opened"; }, true,
                     false }),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A whole load ends the status poll and sizes the progress bar in the processor's blocks.
TEST(Opening, LoadedFileEnablesTheControlsAndStopsThePoll)
{
    WindowFixture f;
    const QString file = f.path("take.one.wav");
    WindowTest::writeSineWav(file, 1.0);
    ASSERT_TRUE(f.openAndLoad(file));
    expectFileHeld(f);
    EXPECT_FALSE(f.ui().timer()->isActive());
    EXPECT_EQ(f.ui().playProgress()->maximum(), f.processor().getBlockCount());
    // From "take.one.wav" the bar shows "take": the name is cut at its first dot, not its last.
    EXPECT_EQ(f.ui().playProgress()->text(), "take");
    EXPECT_EQ(lastOpenDirectory(), QFileInfo(file).absolutePath());
}

TEST(Opening, FileUrlOpensItsPathAndRemembersItsFolder)
{
    WindowFixture f;
    const QString file = f.path("by url.wav");
    WindowTest::writeSineWav(file, 0.5);
    // The URL string goes through openFile as is, and the processor ends up holding the plain
    // local path.
    ASSERT_TRUE(f.openAndLoad(QUrl::fromLocalFile(file).toString()));
    EXPECT_EQ(f.processor().getFileName(), file);
    EXPECT_EQ(lastOpenDirectory(), QFileInfo(file).absolutePath());
    expectFileHeld(f);
}

TEST(Opening, OpenDialogListsTheReadableExtensionsAndReleasesTheButton)
{
    WindowFixture f;
    const QString file = f.path("chosen.wav");
    WindowTest::writeSineWav(file, 0.5);
    QStringList filters;
    DialogAnswerer answerer;
    // The answerer records the dialog's filters and then chooses the file, as a user would.
    answerer.then([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        DialogAnswerer::chooseFile(file)(widget);
    });
    // The button is held down and its pressed signal invoked without any release; the test then
    // expects the window itself to have released it.
    f.ui().openButton()->setDown(true);
    QMetaObject::invokeMethod(f.ui().openButton(), "pressed");
    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_EQ(answerer.seen().at(0).title, "Select audio file to open");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], "Audio files (*.m4a *.m4b *.au *.wav *.m4v *.aiff *.aif *.mov *.mp3 *.mp4 *.avi *.m4p)");
    EXPECT_EQ(filters[1], "All files (*.*)");
    EXPECT_FALSE(f.ui().openButton()->isDown());
    EXPECT_EQ(f.processor().getFileName(), file);
}

// A reader failing part way leaves what was read playable, and says so.
TEST(Opening, FileReadOnlyInPartSaysSo)
{
    WindowFixture f;
    DialogAnswerer answerer;
    // A scripted reader: 44100 Hz, 2 channels, 100000 frames, with 30000 as its failure argument.
    const QString file = ProcessorFixtures::writeScripted(f.path("fails.scripted"), 44100, 2, 100000, 30000);
    ASSERT_TRUE(f.openAndLoad(file));
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, "File partly read");
    const QString prefix = QString("Only part of the audio file \"%1\" could be read: ").arg(file);
    EXPECT_TRUE(answerer.boxes()[0].text.startsWith(prefix)) << answerer.boxes()[0].text.toStdString();
    expectFileHeld(f);
    // 14 whole 2048-frame blocks are 28672 frames, which fit below 30000 while a 15th block
    // (30720) would not; 28672 / 44100 gives "0.6502" seconds.
    EXPECT_EQ(f.ui().durFrom()->text(), QString::number(14 * 2048 / 44100.0, 'f', 4));
}

// A failed open while the file in hand is still loading lets it load to its
// end, and the poll that follows the loading goes on.
TEST(Opening, FailedOpenWhileLoadingLetsTheFileLoadWhole)
{
    WindowFixture f;
    const long frames = 44100L * 20;
    // 20 s of audio; the last argument is where the scripted reading holds, checked through
    // HeldReading.
    const QString first = ProcessorFixtures::writeScripted(f.path("first.scripted"), 44100, 2, frames, -1,
                                                           44100L * 3);
    // Made before openFile, so the hold is in place when reading starts.
    ProcessorFixtures::HeldReading held;
    f.window().openFile(first);
    ASSERT_TRUE(held.waitUntilHeld());
    expectFileHeld(f);

    DialogAnswerer answerer;
    f.window().openFile(f.path("missing.wav"));
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_TRUE(answerer.boxes()[0].text.startsWith(couldNotOpen(f.path("missing.wav"))));
    expectFileHeld(f);
    // The failed open left the first file still reading, with its poll still running.
    EXPECT_EQ(f.processor().getStatus(), TAVO::Processor::StatusReading);
    EXPECT_TRUE(f.ui().timer()->isActive());
    EXPECT_EQ(f.ui().playProgress()->text(), "first");

    held.release();
    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_EQ(f.processor().getTotalFrames(), frames);
    EXPECT_EQ(f.processor().getFileName(), first);
    // 882000 frames at 44100 Hz is shown as "20.0000".
    EXPECT_EQ(f.ui().durFrom()->text(), QString::number(frames / 44100.0, 'f', 4));
}

// A base name given as raw bytes, and how the play bar is expected to render it.
struct OddNameCase {
    const char *name;
    const char *bytes;     // of the file's base name
    const char *shown;     // on the play bar
};

class OpeningOddName : public ::testing::TestWithParam<OddNameCase> {};

// A name that is not valid UTF-8, or holds a line break, opens, by path and
// dropped as a URL, shows on the bar with the odd parts visible, and saves
// under exactly the bytes given.
TEST_P(OpeningOddName, OpensShowsVisiblyAndSaves)
{
    WindowFixture f;
    const OddNameCase c = GetParam();
    const QByteArray folder = QFile::encodeName(f.folder());
    // Built as bytes, so the path holds exactly those bytes; decodeName gives the QString the
    // window is handed.
    const QByteArray source = folder + "/" + c.bytes + ".wav";
    WindowTest::writeSineWav(QFile::decodeName(source), 0.5);
    DialogAnswerer answerer;
    ASSERT_TRUE(f.openAndLoad(QFile::decodeName(source)));
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_EQ(f.ui().playProgress()->text(), QString::fromUtf8(c.shown));
    // Encoding the held name again must give back the original bytes unchanged.
    EXPECT_EQ(QFile::encodeName(f.processor().getFileName()), source);

    const QByteArray target = folder + "/" + c.bytes + " saved.wav";
    EXPECT_TRUE(f.window().saveTo(QFile::decodeName(target), nullptr, false));
    struct stat st;
    // stat on the raw bytes proves the file exists under exactly that name.
    EXPECT_EQ(::stat(target.constData(), &st), 0);
    EXPECT_TRUE(answerer.boxes().empty());

    f.window().openFile(f.path("missing.wav"));
    QMimeData mime;
    // Everything except '/' is percent-encoded, so the raw bytes cross the URI list intact.
    mime.setData("text/uri-list", "file://" + source.toPercentEncoding("/") + "\r\n");
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window(), &event);
    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_EQ(QFile::encodeName(f.processor().getFileName()), source);
}

// The shown text has the odd bytes written out as visible escapes: \xe9, \n and \x07.
INSTANTIATE_TEST_SUITE_P(Names, OpeningOddName, ::testing::Values(
    OddNameCase { "Latin1Byte", "caf\xe9 take", "caf\\xe9 take" },
    OddNameCase { "LineBreak", "first\nsecond", "first\\nsecond" },
    OddNameCase { "ControlCharacter", "bell\x07", "bell\\x07" }),
    [](const ::testing::TestParamInfo<OddNameCase> &info) { return std::string(info.param.name); });

// Sends a drag-enter and then a drop, as a real drag does; the enter must be accepted, or a real
// drop would not follow.
void drop(WindowFixture &f, const QString &format, const QByteArray &data)
{
    QMimeData mime;
    mime.setData(format, data);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window(), &event);
}

TEST(Dropping, FirstOfSeveralUrlsOpens)
{
    WindowFixture f;
    const QString first = f.path("first.wav"), second = f.path("second.wav");
    WindowTest::writeSineWav(first, 0.5);
    WindowTest::writeSineWav(second, 0.5);
    // Two URLs, each ended by CRLF; only the first is opened.
    drop(f, "text/uri-list",
         (QUrl::fromLocalFile(first).toString() + "\r\n" + QUrl::fromLocalFile(second).toString() + "\r\n").toLocal8Bit());
    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_EQ(f.processor().getFileName(), first);
}

TEST(Dropping, PlainTextPathOpens)
{
    WindowFixture f;
    const QString file = f.path("plain.wav");
    WindowTest::writeSineWav(file, 0.5);
    // A plain-text path with a trailing newline must still open the file.
    drop(f, "text/plain", (file + "\n").toLocal8Bit());
    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_EQ(f.processor().getFileName(), file);
}

TEST(Dropping, EmptyDropsDoNothing)
{
    WindowFixture f;
    DialogAnswerer answerer;
    drop(f, "text/plain", "");
    drop(f, "text/uri-list", "\r\n");
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.seen().empty());
    // Status 0 with no file name: nothing was opened and no load was started.
    EXPECT_EQ(f.processor().getStatus(), 0);
    EXPECT_TRUE(f.processor().getFileName().isEmpty());
}

TEST(Dropping, OtherKindsAreNotAccepted)
{
    WindowFixture f;
    QMimeData mime;
    mime.setData("image/png", "x");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so an accepted event afterwards could only come from the window.
    enter.ignore();
    QCoreApplication::sendEvent(&f.window(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

}

// Memory running out while a file decodes: the box comes once per file
// although the poll keeps seeing it, the controls go off, and opening the
// file again arms the box again. In a forked child, whose address-space
// limit cannot disturb the rest of the suite.
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
TEST(Opening, FileTooLargeIsReportedOncePerFile)
{
    // Built before the fork; the child runs its own copy of the window and processor.
    WindowFixture f;
    // A sparse 16-bit WAV that decodes to 4 GB of floats.
    const QString huge = f.path("huge.wav");
    {
        // 1e9 mono frames of 2 bytes make 2e9 data bytes, which fits in quint32; as floats that is
        // 4e9 bytes.
        const quint32 frames = 1000u * 1000u * 1000u;
        const QByteArray header = ProcessorFixtures::pcm16WavHeader(1, 44100, frames * 2);
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(header);
        // Resizing leaves the data unwritten, so the file takes little disk space.
        ASSERT_TRUE(file.resize(qint64(header.size()) + qint64(frames) * 2));
    }
    TestSupport::AlsaCapture child(TestSupport::AlsaCapture::Device::None);
    const int status = child.runInChild([&] {
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        // The limit is set 192 MiB above the current address space, so the 4 GB decode cannot get
        // its memory.
        limit.rlim_cur = rlim_t(TestSupport::currentAddressSpace() + 192ull * 1024 * 1024);
        // Each return code names one failed check: 10 limit not set, 11 status never reached, 20
        // plus the count for a wrong number of boxes, 12 title, 13 text, 14 a control left on, 15
        // poll stopped.
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
        // A second round opens the same file again and must raise the box again.
        for (int round = 1; round <= 2; ++round) {
            DialogAnswerer answerer;
            f.window().openFile(huge);
            if (!WindowTest::waitFor([&] { return f.processor().getStatus() == TAVO::Processor::StatusTooLarge; },
                                     60000)) {
                return 11;
            }
            // Several more polls see the same status.
            WindowTest::waitFor([] { return false; }, 600);
            if (answerer.boxes().size() != 1) return 20 + int(answerer.boxes().size());
            if (answerer.boxes()[0].title != "File too large") return 12;
            if (answerer.boxes()[0].text
                != "This program loads the whole audio file into memory.  This file is too large to be loaded.") {
                return 13;
            }
            if (f.ui().saveButton()->isEnabled() || f.ui().playButton()->isEnabled()
                || f.ui().dragButton()->isEnabled() || f.ui().saveAction()->isEnabled()) {
                return 14;
            }
            // The poll must still be running after the box has been shown.
            if (!f.ui().timer()->isActive()) return 15;
        }
        return 0;
    }, 180.0);
    // On failure, the child's output is printed with the status.
    EXPECT_EQ(status, 0) << child.childOutput();
}
#endif
