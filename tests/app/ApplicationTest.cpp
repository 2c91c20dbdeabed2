/*
 * Starts the program with test support and checks its visible start-up behaviour. Some tests fork
 * and exec the built program on the offscreen Qt platform and read the text captured through
 * AlsaCapture. One test runs a disabled child test in a fresh process through FreshProcess and
 * compares the key-value results that the child writes back. The remaining tests build an
 * Application in this process to check the window icon and, for each locale case, the installed
 * translation and the application names.
 */
#include "app/Application.h"
#include "app/FileNameCodec.h"
#include "app/Interface.h"
#include "app/Processor.h"

#include "FreshProcess.h"
#include "WindowTestSupport.h"
#include "support/AlsaCapture.h"
#include "support/QtTestApplication.h"
#include "support/TemporarySettingsFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

using TAVO::Application;
using TestSupport::AlsaCapture;

namespace {

// Returns each line of text that begins with start, splitting on newline; a last line without a
// newline still counts, and an empty start matches every line.
std::vector<std::string> linesStartingWith(const std::string &text, const std::string &start)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        // rfind from position 0 can only match at the beginning of the line, so this is a prefix
        // test.
        if (line.rfind(start, 0) == 0) lines.push_back(line);
        // Skips past the newline; after the last line, from exceeds the size and the loop ends.
        from = end + 1;
    }
    return lines;
}

}

// The program itself, started without a sound device: its start-up lines come
// in their fixed order. It then waits at the device box, so the test ends it
// once the factory's warnings are out.
TEST(StartUp, TheProgramRegistersReadersThenWritersAndWarnsAboutTheMissingDevice)
{
    AlsaCapture alsa(AlsaCapture::Device::None);
    alsa.runInChild([&] {
        // These are set before forking so that the executed program inherits them.
        setenv("MALLEO_VERSION_CHECK_SERVER", "", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const pid_t program = fork();
        if (program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
            execl(MALLEO_PROGRAM, "malleo", static_cast<char *>(nullptr));
            // Reached only when execl failed; _exit leaves the test's own exit handlers and
            // buffers alone in this copy of the process.
            _exit(127);
        }
        // Waits until the captured output holds the no-target line, or until the limit of 30.0
        // passes.
        AlsaCapture::waitFor([&] { return alsa.childOutput().find("No suitable targets available") != std::string::npos; },
                             30.0);
        // waitpid reaps the killed program, so it is gone before the output is checked.
        kill(program, SIGTERM);
        waitpid(program, nullptr, 0);
        return 0;
    });
    const std::string output = alsa.childOutput();
    const std::vector<std::string> builders = linesStartingWith(output, "Registering stream builder: ");
    ASSERT_EQ(builders.size(), 4u) << output;
    // Expected order: the two readers first, then the two writers.
    const char *const classes[] = { "/rdf/vortel/fileio/QuickTimeReadStream", "/rdf/vortel/fileio/CoreAudioReadStream",
                                    "/rdf/vortel/fileio/SimpleWavFileWriteStream",
                                    "/rdf/vortel/fileio/CoreAudioWriteStream" };
    for (size_t i = 0; i < 4; ++i) {
        const std::string &line = builders[i];
        // Only the tail of each line is compared, so the URI base before the class path is not
        // checked.
        EXPECT_EQ(line.substr(line.size() - std::string(classes[i]).size()), classes[i]) << line;
    }
    // Exactly one line of each kind: the failed attempt and the final no-target warning.
    EXPECT_EQ(linesStartingWith(output, "WARNING: AudioFactory::createCallbackTarget: Failed to open PortAudio target").size(), 1u)
        << output;
    EXPECT_EQ(linesStartingWith(output, "WARNING: AudioFactory::createCallbackTarget: No suitable targets available").size(), 1u)
        << output;
}

// The program itself, started on a file whose name is not valid UTF-8: the
// command line's bytes reach the reader unchanged, and the file is read
// through to its end.
TEST(StartUp, FileNamedOnTheCommandLineOpensWhateverItsBytes)
{
    QTemporaryDir files;
    // The name ends in bytes that are not valid UTF-8, and it is built as raw bytes rather than as
    // a QString.
    const QByteArray name = QFile::encodeName(files.path()) + "/caf\xe9 take.wav";
    {
        // A Qt application and the program's file-name codec are set up first; decodeName then
        // turns the raw bytes into the path that the writer uses.
        TestSupport::qtTestApplication();
        TAVO::FileNameCodec::install();
        WindowTest::writeSineWav(QFile::decodeName(name), 0.5);
    }
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(name)));
    TestSupport::TemporarySettingsFolder settings;
    AlsaCapture alsa;
    // The lambda returns 0 only when the read-finished line appeared within the limit of 60.0.
    const int status = alsa.runInChild([&] {
        setenv("MALLEO_VERSION_CHECK_SERVER", "", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const pid_t program = fork();
        if (program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
            // The raw bytes go in as argv[1], with no conversion through QString.
            execl(MALLEO_PROGRAM, "malleo", name.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        const bool read = AlsaCapture::waitFor(
            [&] { return alsa.childOutput().find("Finished reading data") != std::string::npos; }, 60.0);
        kill(program, SIGTERM);
        waitpid(program, nullptr, 0);
        return read ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_NE(alsa.childOutput().find("Finished reading data"), std::string::npos) << alsa.childOutput();
}

// The child half of the test below, run in a fresh process with no output
// device: starts the program on two file arguments.
TEST(StartUpChild, DISABLED_WithoutADevice)
{
    // Skips when FreshProcess has no results path, so a plain run of this disabled test does
    // nothing.
    if (FreshProcess::resultsPath().isEmpty()) GTEST_SKIP() << "run by StartUp.WithoutADevice...";
    QApplication &qt = TestSupport::qtTestApplication();
    TestSupport::TemporarySettingsFolder settings;
    qputenv("MALLEO_VERSION_CHECK_SERVER", "");
    const QString first = qEnvironmentVariable("MALLEO_TEST_FIRST");
    const QString second = qEnvironmentVariable("MALLEO_TEST_SECOND");
    QMap<QString, QString> results;
    // Created before the Application, so it is ready for a box shown during start().
    WindowTest::DialogAnswerer answerer;
    {
        Application program(qt, "en_US");
        // The device box, centred on the window even once the window has
        // been placed after the box showed.
        answerer.then(WindowTest::DialogAnswerer::inspect([&](QWidget *box) {
            program.window()->move(260, 30);
            QCoreApplication::processEvents();
            results["deviceBoxCentred"] = WindowTest::centredOn(box, program.window()) ? "1" : "0";
        }));
        program.start({ "malleo", first, second });
        results["shown"] = program.window()->isVisible() ? "1" : "0";
        results["target"] = program.playbackTarget() ? "1" : "0";
        // Waits for the processor to report ready before its file name is read.
        WindowTest::waitFor([&] { return program.processor()->getStatus() == TAVO::Processor::StatusReady; });
        results["opened"] = program.processor()->getFileName();
        const QString out = QFileInfo(first).absolutePath() + "/saved.wav";
        // Counts as saved only when saveTo succeeds and the new file is larger than 44 bytes.
        results["saved"] = program.window()->saveTo(out, nullptr, false) && QFileInfo(out).size() > 44 ? "1" : "0";
    }
    int device = 0;
    int other = 0;
    for (const WindowTest::SeenDialog &box : answerer.boxes()) {
        // Only a box with exactly this title and this text counts as the device box; any other box
        // adds to other.
        if (box.title == "Failed to open audio device" && box.text == "Failed to open audio device for playback.")
            ++device;
        else
            ++other;
    }
    results["deviceBoxes"] = QString::number(device);
    results["otherBoxes"] = QString::number(other);
    // Writes the map for the parent test to read.
    FreshProcess::writeResults(results);
}

// With no output device: the box once, no target, and the window works: the
// first of two file arguments is opened (only that one) and can be saved.
TEST(StartUp, WithoutADeviceShowsTheBoxOnceAndOpensOnlyTheFirstArgument)
{
    QTemporaryDir files;
    const QString first = files.filePath("first.wav");
    const QString second = files.filePath("second.wav");
    WindowTest::writeSineWav(first, 0.5);
    WindowTest::writeSineWav(second, 0.25);

    AlsaCapture alsa(AlsaCapture::Device::None);
    QMap<QString, QString> results;
    // Runs the disabled child test in a fresh process with the two paths in its environment, and
    // fills results from what the child wrote.
    const int status = FreshProcess::run(alsa, "StartUpChild.DISABLED_WithoutADevice",
                                         { { "MALLEO_TEST_FIRST", first }, { "MALLEO_TEST_SECOND", second } },
                                         results);
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(results["deviceBoxes"], "1");
    EXPECT_EQ(results["deviceBoxCentred"], "1");
    EXPECT_EQ(results["otherBoxes"], "0");
    EXPECT_EQ(results["shown"], "1");
    EXPECT_EQ(results["target"], "0");
    // The exact first path is expected, so the second argument must not have been opened instead.
    EXPECT_EQ(results["opened"], first);
    EXPECT_EQ(results["saved"], "1");
}

TEST(StartUp, WindowIconHoldsNineSizesSquareWhereThereIsOne)
{
    TestSupport::qtTestApplication();
    const QIcon icon = Application::windowIcon();
    // There must be nine sizes in all, and each size in iconSizes must be among them as a square.
    ASSERT_EQ(icon.availableSizes().size(), 9);
    for (int size : Application::iconSizes) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        QImage expected(QString(":tallowmere/egg-icon-framed-%1sq.png").arg(size));
        // Falls back to the image without the sq suffix when no square variant exists.
        if (expected.isNull()) expected = QImage(QString(":tallowmere/egg-icon-framed-%1.png").arg(size));
        ASSERT_FALSE(expected.isNull()) << size;
        const QImage shown = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(shown.size(), expected.size()) << size;
        // Compared premultiplied: fully transparent pixels keep no colour.
        EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                    expected.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << size;
    }
}

struct LocaleCase {
    const char *locale;
    bool hasTranslation;
    // The expected translation of "Center Focus" under this locale.
    const char *centreFocus;
};

class StartUpLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(StartUpLocale, InstallsTheLocalesTranslation)
{
    const LocaleCase c = GetParam();
    QApplication &qt = TestSupport::qtTestApplication();
    TestSupport::TemporarySettingsFolder settings;
    Application program(qt, c.locale);
    ASSERT_NE(program.translator(), nullptr);
    // Whether the translator is non-empty must match hasTranslation; fr_FR expects true as well.
    EXPECT_EQ(!program.translator()->isEmpty(), c.hasTranslation);
    EXPECT_EQ(QCoreApplication::translate("TAVO::Interface", "Center Focus"), QString(c.centreFocus));
    // Every locale counts in whole words, its own translation or not.
    EXPECT_EQ(QCoreApplication::translate("TAVO::BatchDialog", "%n supported audio file(s) found", nullptr, 19),
              "19 supported audio files found");
    EXPECT_EQ(QCoreApplication::translate("TAVO::BatchDialog", "%n supported audio file(s) found", nullptr, 1),
              "1 supported audio file found");
    EXPECT_EQ(QCoreApplication::organizationName(), "Tallowmere");
    EXPECT_EQ(QCoreApplication::applicationName(), "Malleo Audio Processor");
}

// Lets gtest print a case by its locale name.
std::ostream &operator<<(std::ostream &out, const LocaleCase &c)
{
    return out << c.locale;
}

// The name generator appends each locale to the test name, as in
// Locales/StartUpLocale.InstallsTheLocalesTranslation/en_GB.
INSTANTIATE_TEST_SUITE_P(Locales, StartUpLocale,
                         ::testing::Values(LocaleCase{ "en_US", true, "Center Focus" },
                                           LocaleCase{ "en_GB", true, "Centre Focus" },
                                           // No French one: the plain English one, for its plurals.
                                           LocaleCase{ "fr_FR", true, "Center Focus" }),
                         [](const ::testing::TestParamInfo<LocaleCase> &info) { return std::string(info.param.locale); });
