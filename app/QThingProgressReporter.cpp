#include "QThingProgressReporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

namespace TAVO {

QThingProgressReporter::QThingProgressReporter(QProgressBar *bar) :
    m_bar(bar), m_dialog(nullptr), m_cancelled(false), m_waiting(false)
{
}

QThingProgressReporter::QThingProgressReporter(QProgressDialog *dialog) :
    m_bar(nullptr), m_dialog(dialog), m_cancelled(false), m_waiting(false)
{
}

QThingProgressReporter::~QThingProgressReporter() {}

void QThingProgressReporter::setProgress(int value, int maximum)
{
    leaveWaiting();
    if (m_bar) {
        m_bar->setRange(0, maximum);
        m_bar->setValue(value);
        QCoreApplication::processEvents();
    } else if (m_dialog) {
        m_dialog->setRange(0, maximum);
        m_dialog->setValue(value);
        QCoreApplication::processEvents();
        if (m_dialog->wasCanceled()) m_cancelled = true;
    }
}

void QThingProgressReporter::waitForInput(double secondsRead, int waitMilliseconds)
{
    if (m_dialog) {
        if (!m_waiting) m_label = m_dialog->labelText();
        m_dialog->setLabelText(
            QCoreApplication::translate("TAVO::QThingProgressReporter",
                                        "<b>Reading the audio file</b><p>The file is still being read: "
                                        "%1 seconds so far.<br>Saving starts once the whole file is in.</p>")
                .arg(secondsRead, 0, 'f', 1));
        // A busy bar: no value is set, which at the maximum would reset the
        // dialog and forget a Cancel.
        m_dialog->setRange(0, 0);
    } else if (m_bar) {
        m_bar->setRange(0, 0);
    }
    m_waiting = true;

    // The window's own loop runs here, not a sleep: it paints, polls and
    // takes the Cancel click, which ends the wait at once.
    QEventLoop loop;
    QTimer::singleShot(waitMilliseconds, &loop, &QEventLoop::quit);
    if (m_dialog) QObject::connect(m_dialog, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    // -1: the application is quitting, and the job goes with it.
    if (loop.exec() == -1) m_cancelled = true;
    if (m_dialog && m_dialog->wasCanceled()) m_cancelled = true;
}

void QThingProgressReporter::leaveWaiting()
{
    if (!m_waiting) return;
    m_waiting = false;
    if (m_dialog) m_dialog->setLabelText(m_label);
}

void QThingProgressReporter::cancel()
{
    m_cancelled = true;
}

bool QThingProgressReporter::isCancelled()
{
    return m_cancelled;
}

}
