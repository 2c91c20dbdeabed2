#pragma once

// Drives a progress bar (drag-out export) or a progress dialog (Save As) from
// a job's reports, letting pending GUI events run at each one so that the
// window stays live and the dialog's Cancel button is seen. GUI thread only.
// The widget is not owned and must outlive the reporter.

#include "ProgressReporter.h"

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
    void cancel() override;
    bool isCancelled() override;

private:
    QProgressBar *m_bar;
    QProgressDialog *m_dialog;
    bool m_cancelled;
};

}
