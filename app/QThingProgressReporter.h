#pragma once

// Drives a progress bar (drag-out export) or a progress dialog (Save As) from
// a job's reports, letting pending GUI events run at each one so that the
// window stays live and the dialog's Cancel button is seen. GUI thread only.
// The widget is not owned and must outlive the reporter.

#include "ProgressReporter.h"

#include <QString>

class QProgressBar;
class QProgressDialog;

namespace TAVO {

class QThingProgressReporter : public ProgressReporter
{
public:
    explicit QThingProgressReporter(QProgressBar *bar);
    explicit QThingProgressReporter(QProgressDialog *dialog);
    ~QThingProgressReporter() override;

    QThingProgressReporter(const QThingProgressReporter &) = delete;
    QThingProgressReporter &operator=(const QThingProgressReporter &) = delete;

    void setProgress(int value, int maximum) override;
    // Shows that the file is still being read (the dialog says so and how
    // much is in, the bar turns busy) and runs the event loop meanwhile, so
    // the window stays live and Cancel, or quitting, ends the wait at once.
    void waitForInput(double secondsRead, int waitMilliseconds) override;
    void cancel() override;
    bool isCancelled() override;

private:
    void leaveWaiting();

    QProgressBar *m_bar;
    QProgressDialog *m_dialog;
    bool m_cancelled;
    bool m_waiting;
    QString m_label;    // the dialog's own text while the waiting one shows
};

}
