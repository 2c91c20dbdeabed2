#pragma once

// The program's start-up and shutdown around Qt's application object: what
// must happen before it exists (the vector layer and the HTTP library before
// any thread, the stream factories in their registration order), its set-up
// (resource search paths, window icon, names, translation), then the
// processor, the window and the playback target, and their teardown in the
// reverse order. main() runs it; the start-up tests run it on their own
// application object. GUI thread only.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

class QApplication;
class QTranslator;

namespace Vortel {
class SystemPlaybackTarget;
}

namespace TAVO {

class Interface;
class Processor;

class Application
{
public:
    // Before the application object and before any thread starts.
    static void initialiseProcess();

    // Sets up the application object: search paths, window icon, names and a
    // translator for the locale, or the plain English one (which carries the
    // plural forms) where the locale has none.
    explicit Application(QApplication &application, const QString &localeName = QString());
    // Shutdown in order: the playback target, the window (its update check
    // stopped and joined), the processor; then the translator.
    ~Application();

    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Creates the processor and the window, shows the window, opens the
    // playback target (a box when there is no device, once) and opens the
    // first argument after the program name, if any, as an audio file.
    void start(const QStringList &arguments);

    Processor *processor() const { return m_processor.get(); }
    Interface *window() const { return m_window.get(); }
    Vortel::SystemPlaybackTarget *playbackTarget() const { return m_target.get(); }
    QTranslator *translator() const { return m_translator.get(); }

    // The search paths that let resources be named by bare file name
    // (":day.qss", ":ping-16.png"). Once per process; later calls do nothing.
    static void addResourceSearchPaths();

    // The icon of nine sizes, the square variant where one exists.
    static QIcon windowIcon();
    static const int iconSizes[9];

private:
    QApplication &m_application;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<Processor> m_processor;
    std::unique_ptr<Interface> m_window;
    std::unique_ptr<Vortel::SystemPlaybackTarget> m_target;
};

}
