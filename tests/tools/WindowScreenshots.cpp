// Takes the README's pictures of the window: Day and Night, compact and with
// the extras panel open, a file loaded. Run by scripts/screenshots.sh under
// a virtual X display; writes PNG files into the folder it is given.
//
// Usage: window_screenshots OUTPUT_FOLDER [NAME_SUFFIX]
// (the suffix, such as "-192dpi", goes before ".png"; the font's dpi comes
// from the display or from QT_FONT_DPI).

#include "app/Application.h"
#include "app/Interface.h"
#include "app/Processor.h"

#include "fileio/SimpleWavFileWriteStream.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

void settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Half a minute of a chord with a beat, so the window has a song to show.
void writeExample(const QString &path)
{
    const int rate = 44100;
    std::vector<float> frames(size_t(30 * rate) * 2);
    for (int i = 0; i < 30 * rate; ++i) {
        const double t = double(i) / rate;
        const double beat = std::exp(-8.0 * std::fmod(t, 0.5));
        const double tone = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 277.2 * t)
                          + 0.4 * std::sin(2 * M_PI * 329.6 * t);
        frames[2 * i] = float(0.25 * tone * (0.5 + 0.5 * beat));
        frames[2 * i + 1] = float(0.25 * tone * (0.5 + 0.5 * beat));
    }
    Vortel::SimpleWavFileWriteStream writer({ path, 2, size_t(rate) });
    writer.writeInterleaved(frames.size() / 2, frames.data());
    writer.close();
}

}

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "Usage: %s OUTPUT_FOLDER [NAME_SUFFIX]\n", argv[0]);
        return 2;
    }
    const QString suffix = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    TAVO::Application::initialiseProcess();
    QApplication qt(argc, argv);
    const QString outputFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(outputFolder);

    // Fresh settings, so the pictures never show the user's own.
    QTemporaryDir settingsFolder;
    for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
        QSettings::setPath(format, QSettings::UserScope, settingsFolder.path());
    qputenv("MALLEO_VERSION_CHECK_SERVER", "");

    TAVO::Application program(qt, QStringLiteral("en_GB"));
    QTemporaryDir files;
    const QString example = files.filePath(QStringLiteral("Example song.wav"));
    writeExample(example);

    // The window without the device: the pictures need no sound card.
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    window.show();
    window.openFile(example);
    QElapsedTimer clock;
    clock.start();
    while (processor.getStatus() != TAVO::Processor::StatusReady && clock.elapsed() < 20000) settle(50);
    settle(500);

    const struct { int scheme; const char *name; } schemes[] = { { 0, "day" }, { 1, "night" } };
    int failures = 0;
    for (const auto &scheme : schemes) {
        window.setStylesheet(scheme.scheme);
        settle(200);
        const QString compact = QDir(outputFolder).filePath(QStringLiteral("%1%2.png").arg(scheme.name, suffix));
        if (!window.grab().save(compact)) ++failures;
        window.toggleExtras();
        settle(200);
        const QString extras = QDir(outputFolder).filePath(QStringLiteral("%1-extras%2.png").arg(scheme.name, suffix));
        if (!window.grab().save(extras)) ++failures;
        window.toggleExtras();
        settle(100);
        std::fprintf(stderr, "Wrote %s and %s\n", qPrintable(compact), qPrintable(extras));
    }
    window.setStylesheet(0);
    return failures == 0 ? 0 : 1;
}
