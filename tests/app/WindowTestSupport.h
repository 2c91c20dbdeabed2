#pragma once

// The window under test: the real processor and window on Qt's offscreen
// platform, settings in a temporary folder, the update check switched off,
// resources named by bare file name as at start-up, files written by the
// program's own writers, and an answerer for the modal boxes and dialogs
// the window opens.

#include "app/Interface.h"
#include "app/Processor.h"

#include "app/TempoCandidates.h"
#include "support/TemporarySettingsFolder.h"

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <ostream>
#include <functional>
#include <memory>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace TAVO {

// Reaches the window's members, so tests can read and drive its controls.
struct InterfaceTestAccess {
    explicit InterfaceTestAccess(Interface &window) : w(window) {}
    Interface &w;

    auto speedDial() { return w.m_speedDial; }
    auto pitchDial() { return w.m_pitchDial; }
    auto bpmFrom() { return w.m_bpmFrom; }
    auto bpmTo() { return w.m_bpmTo; }
    auto bpmLock() { return w.m_bpmLock; }
    auto bpmMenu() { return w.m_bpmMenu.get(); }
    auto bpmMenuButton() { return w.m_bpmMenuButton; }
    auto tapTempo() { return w.m_tapTempo; }
    auto durFrom() { return w.m_durFrom; }
    auto durTo() { return w.m_durTo; }
    auto cents() { return w.m_pitchCents; }
    auto semis() { return w.m_pitchSemis; }
    auto octs() { return w.m_pitchOcts; }
    auto stereo() { return w.m_stereo; }
    auto appearance() { return w.m_appearance; }
    auto saveButton() { return w.m_saveButton; }
    auto openButton() { return w.m_openButton; }
    auto batchButton() { return w.m_batchButton; }
    auto playButton() { return w.m_playButton; }
    auto loopButton() { return w.m_loopButton; }
    auto playProgress() { return w.m_playProgress; }
    auto dragButton() { return w.m_dragButton; }
    auto extras() { return w.m_extras; }
    auto timer() { return w.m_timer; }
    auto saveAction() { return w.m_saveAction; }
    auto openAction() { return w.m_openAction; }
    auto helpDialog() { return w.m_helpDialog; }
    const QIcon &playIcon() { return w.m_playIcon; }
    int compactWidth() { return w.m_compactWidth; }
    int schemeIndex() { return w.m_schemeIndex; }
    TempoCandidates &candidates() { return *w.m_tempoCandidates; }
    void setTapClock(std::function<qint64()> clock);
};

}

namespace WindowTest {

// Registers the resource search paths of the program's start-up.
void useResourceSearchPaths();

// Writes a mono or stereo sine through the program's WAV writer.
void writeSineWav(const QString &path, double seconds, int rate = 44100, int channels = 1,
                  double frequency = 440.0);

// True when box's centre is window's (within a few pixels), as far as the
// window's screen lets the box lie there.
bool centredOn(const QWidget *box, const QWidget *window);

// Processes events until the condition holds; false after the timeout.
bool waitFor(const std::function<bool()> &condition, int timeoutMilliseconds = 30000);

// What a modal box or dialog showed before it was answered.
struct SeenDialog {
    QString className;
    QString title;
    QString text;
};

// Answers the modal boxes and dialogs that open while it lives, in order:
// each one is recorded and handed to the next queued answer; one with no
// answer queued is rejected. Progress dialogs are left alone.
class DialogAnswerer : public QObject
{
public:
    using Answer = std::function<void(QWidget *)>;

    DialogAnswerer();
    ~DialogAnswerer() override;

    DialogAnswerer &then(Answer answer);

    static Answer press(QMessageBox::StandardButton button);
    static Answer chooseFile(const QString &path);
    static Answer enterDouble(double value);
    // Runs during the dialog, then rejects it.
    static Answer inspect(std::function<void(QWidget *)> look);

    const std::vector<SeenDialog> &seen() const { return m_seen; }
    std::vector<SeenDialog> boxes() const;

private:
    void look();

    QTimer *m_timer;
    std::deque<Answer> m_answers;
    std::vector<QPointer<QWidget>> m_answered;
    std::vector<SeenDialog> m_seen;
};

// A fresh window on a fresh processor, fresh settings and a folder for files.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();

    TAVO::Processor &processor() { return *m_processor; }
    TAVO::Interface &window() { return *m_window; }
    TAVO::InterfaceTestAccess &ui() { return *m_access; }
    QString path(const QString &name) const { return m_files.filePath(name); }
    QString folder() const { return m_files.path(); }

    // Opens the file and waits until it is decoded and the poll has stopped.
    bool openAndLoad(const QString &path);
    // Waits for the decoded file and the last poll.
    bool waitUntilLoaded();

    // Makes the window again on the same settings and processor.
    void rebuildWindow();

private:
    TestSupport::TemporarySettingsFolder m_settings;
    QTemporaryDir m_files;
    std::unique_ptr<TAVO::Processor> m_processor;
    std::unique_ptr<TAVO::Interface> m_window;
    std::unique_ptr<TAVO::InterfaceTestAccess> m_access;
};

}
