/*
 * Helpers for tests that drive the main window: writing sine WAV files, checking that a box is
 * centred on its window, pumping events until a condition holds, and answering modal dialogs
 * automatically. DialogAnswerer polls every 5 ms for the active modal widget, records each new one
 * once, and applies the next queued answer, or presses Ok when none is left. WindowFixture
 * prepares the application, file name codec and resource paths, then builds a processor, a window
 * over it and a test accessor over the window. Teardown runs in the reverse order, accessor first.
 */
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "app/FileNameCodec.h"
#include "app/TapTempo.h"
#include "fileio/FileioFixtures.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QInputDialog>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace TAVO {

void InterfaceTestAccess::setTapClock(std::function<qint64()> clock)
{
    // Replaces the window's tap tempo with one that reads time from the given clock, so tests set
    // the tap intervals.
    w.m_tapTempoClock = std::make_unique<TapTempo>(std::move(clock));
}

}

namespace WindowTest {

void useResourceSearchPaths()
{
    TAVO::Application::addResourceSearchPaths();
}

void writeSineWav(const QString &path, double seconds, int rate, int channels, double frequency)
{
    // Rounds to the nearest frame, so 0.5 s at 44100 Hz gives 22050 frames and a product such as
    // 1.9999 is not cut down to 1.
    const int frames = int(seconds * rate + 0.5);
    FileioFixtures::writeWav(path, FileioFixtures::sineFrames(frames, channels, rate, frequency), channels, rate);
}

bool centredOn(const QWidget *box, const QWidget *window)
{
    const QPoint middle = window->frameGeometry().center();
    // The top-left corner at which the box would be centred on the window's frame.
    QPoint expected(middle.x() - box->width() / 2, middle.y() - box->height() / 2);
    if (const QScreen *screen = window->screen()) {
        const QRect room = screen->availableGeometry();
        // Clamps the expected corner into the screen's available area. right() is inclusive, hence
        // the +1 before the box width is taken off.
        expected.setX(std::max(room.left(), std::min(expected.x(), room.right() + 1 - box->width())));
        expected.setY(std::max(room.top(), std::min(expected.y(), room.bottom() + 1 - box->height())));
    }
    const QPoint off = box->frameGeometry().topLeft() - expected;
    // Allows a four-pixel difference either way.
    return std::abs(off.x()) <= 4 && std::abs(off.y()) <= 4;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The condition is tried before the elapsed time is checked, so it runs at least once even
        // with a zero timeout.
        if (clock.elapsed() > timeoutMilliseconds) return false;
        // Lets queued signals and timers run for up to 5 ms between tries.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

DialogAnswerer::DialogAnswerer() : m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &DialogAnswerer::look);
    m_timer->start(5);
}

DialogAnswerer::~DialogAnswerer() = default;

DialogAnswerer &DialogAnswerer::then(Answer answer)
{
    m_answers.push_back(std::move(answer));
    return *this;
}

DialogAnswerer::Answer DialogAnswerer::press(QMessageBox::StandardButton button)
{
    return [button](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // Rejects the dialog instead when the widget is not a message box or the box lacks that
        // button.
        if (box && box->button(button)) {
            box->button(button)->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(widget)) {
            dialog->reject();
        }
    };
}

DialogAnswerer::Answer DialogAnswerer::chooseFile(const QString &path)
{
    return [path](QWidget *widget) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget)) {
            // Typed as a user would: selectFile() only takes a name once
            // the dialog's file model has read its folder.
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) edit->setText(path);
            // Invoked through the meta-object so the dialog's own accept runs on the typed name.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    };
}

DialogAnswerer::Answer DialogAnswerer::enterDouble(double value)
{
    return [value](QWidget *widget) {
        if (auto *dialog = qobject_cast<QInputDialog *>(widget)) {
            dialog->setDoubleValue(value);
            dialog->accept();
        }
    };
}

DialogAnswerer::Answer DialogAnswerer::inspect(std::function<void(QWidget *)> look)
{
    return [look](QWidget *widget) {
        look(widget);
        // The dialog is rejected after the look, so it closes.
        if (auto *dialog = qobject_cast<QDialog *>(widget)) dialog->reject();
    };
}

std::vector<SeenDialog> DialogAnswerer::boxes() const
{
    std::vector<SeenDialog> result;
    for (const SeenDialog &seen : m_seen) {
        // Keeps only message boxes from every dialog seen.
        if (seen.className == QLatin1String("QMessageBox")) result.push_back(seen);
    }
    return result;
}

void DialogAnswerer::look()
{
    QWidget *widget = QApplication::activeModalWidget();
    // Progress dialogs are left open.
    if (!widget || qobject_cast<QProgressDialog *>(widget)) return;
    // QPointer entries become null once their widget is deleted, so a later dialog at the same
    // address is not taken for one already answered.
    for (const QPointer<QWidget> &done : m_answered) {
        if (done == widget) return;
    }
    m_answered.emplace_back(widget);

    SeenDialog seen{ QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle(), QString() };
    if (auto *box = qobject_cast<QMessageBox *>(widget)) seen.text = box->text();
    if (auto *input = qobject_cast<QInputDialog *>(widget)) seen.text = input->labelText();
    m_seen.push_back(seen);

    // With no answers queued, presses Ok, which falls back to rejecting any dialog without an Ok
    // button.
    Answer answer = m_answers.empty() ? Answer(press(QMessageBox::Ok)) : m_answers.front();
    if (!m_answers.empty()) m_answers.pop_front();
    // Answered from the event loop, not from inside this timer's slot, so a
    // box opened by the answer finds this answerer ready again.
    QTimer::singleShot(0, widget, [widget, answer] { answer(widget); });
}

WindowFixture::WindowFixture()
{
    TestSupport::qtTestApplication();
    // File names as the program itself decodes them.
    TAVO::FileNameCodec::install();
    useResourceSearchPaths();
    // No request leaves the test for the update check.
    qputenv("MALLEO_VERSION_CHECK_SERVER", "");
    // The processor is kept across rebuildWindow, so tests can replace the window without losing
    // the processor.
    m_processor = std::make_unique<TAVO::Processor>();
    rebuildWindow();
}

WindowFixture::~WindowFixture()
{
    // The accessor holds a reference to the window and the window holds the processor's pointer,
    // so they are reset in that order.
    m_access.reset();
    m_window.reset();
    m_processor.reset();
    // Runs events still queued by the destroyed objects before the next test starts.
    QCoreApplication::processEvents();
}

void WindowFixture::rebuildWindow()
{
    // The old accessor and window are destroyed before the new window is made.
    m_access.reset();
    m_window.reset();
    m_window = std::make_unique<TAVO::Interface>(m_processor.get());
    m_access = std::make_unique<TAVO::InterfaceTestAccess>(*m_window);
}

bool WindowFixture::openAndLoad(const QString &path)
{
    m_window->openFile(path);
    return waitUntilLoaded();
}

bool WindowFixture::waitUntilLoaded()
{
    return waitFor([this] {
        // Loaded means the processor reports ready and the accessor's timer has stopped.
        return m_processor->getStatus() == TAVO::Processor::StatusReady && !m_access->timer()->isActive();
    });
}

}
