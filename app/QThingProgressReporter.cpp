#include "QThingProgressReporter.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

namespace TAVO {

QThingProgressReporter::QThingProgressReporter(QProgressBar *bar) :
    m_bar(bar), m_dialog(nullptr), m_cancelled(false)
{
}

QThingProgressReporter::QThingProgressReporter(QProgressDialog *dialog) :
    m_bar(nullptr), m_dialog(dialog), m_cancelled(false)
{
}

QThingProgressReporter::~QThingProgressReporter() {}

void QThingProgressReporter::setProgress(int value, int maximum)
{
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

void QThingProgressReporter::cancel()
{
    m_cancelled = true;
}

bool QThingProgressReporter::isCancelled()
{
    return m_cancelled;
}

}
