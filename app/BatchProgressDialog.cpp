#include "BatchProgressDialog.h"

#include "BatchJob.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace TAVO {

BatchProgressDialog::BatchProgressDialog(BatchJob *job, QWidget *parent)
    : QDialog(parent), m_job(job)
{
    setObjectName("batchprogress");
    setWindowTitle(tr("Malleo - Batch Processing"));
    setModal(true);

    QVBoxLayout *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("<qt>Processing %n audio file(s)...</qt>", nullptr, job->itemCount()));
    layout->addWidget(m_label);

    m_bar = new QProgressBar;
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    m_list = new QTreeWidget;
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({ tr("File"), tr("State") });
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->header()->setStretchLastSection(true);
    for (int i = 0; i < job->itemCount(); ++i) {
        QTreeWidgetItem *row = new QTreeWidgetItem(m_list);
        row->setText(0, QFileInfo(job->item(i).input).fileName());
        row->setToolTip(0, QDir::toNativeSeparators(job->item(i).input) + "\n-> "
                               + QDir::toNativeSeparators(job->item(i).output));
        row->setText(1, stateText(i));
    }
    m_list->resizeColumnToContents(0);
    layout->addWidget(m_list);

    QDialogButtonBox *buttons = new QDialogButtonBox;
    m_button = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &BatchProgressDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);

    // The job's signals come from its worker threads: queued to this thread.
    connect(job, &BatchJob::itemChanged, this, &BatchProgressDialog::itemChanged, Qt::QueuedConnection);
    connect(job, &BatchJob::finished, this, &BatchProgressDialog::jobFinished, Qt::QueuedConnection);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &BatchProgressDialog::poll);
    m_timer->start(100);
    job->start();
}

BatchProgressDialog::~BatchProgressDialog()
{
    // The job outlives this window; it must not report into it any more.
    disconnect(m_job, nullptr, this, nullptr);
}

QString BatchProgressDialog::stateText(int index) const
{
    const BatchJob::Result result = m_job->result(index);
    switch (result.state) {
    case BatchJob::State::Waiting: return tr("Waiting");
    case BatchJob::State::Running: return tr("Processing...");
    case BatchJob::State::Done: return tr("Done");
    case BatchJob::State::Failed: return tr("Failed: %1").arg(result.reason);
    case BatchJob::State::Cancelled: return tr("Cancelled");
    }
    return QString();
}

void BatchProgressDialog::itemChanged(int index)
{
    if (QTreeWidgetItem *row = m_list->topLevelItem(index)) {
        row->setText(1, stateText(index));
        row->setToolTip(1, row->text(1));
    }
}

void BatchProgressDialog::poll()
{
    m_bar->setValue(m_job->progress());
}

void BatchProgressDialog::jobFinished()
{
    if (m_ended) return;
    m_ended = true;
    m_timer->stop();
    int done = 0;
    int failed = 0;
    for (int i = 0; i < m_job->itemCount(); ++i) {
        itemChanged(i);
        const BatchJob::State state = m_job->result(i).state;
        if (state == BatchJob::State::Done) ++done;
        if (state == BatchJob::State::Failed) ++failed;
    }
    m_bar->setValue(m_job->progress());
    const QString text = m_job->isCancelled() ? tr("<qt>Cancelled. Processed: %1, failed: %2</qt>")
                                              : tr("<qt>Finished. Processed: %1, failed: %2</qt>");
    m_label->setText(text.arg(done).arg(failed));
    m_button->setText(tr("Close"));
    m_button->setEnabled(true);
}

void BatchProgressDialog::reject()
{
    if (m_ended) {
        QDialog::reject();
        return;
    }
    m_job->cancel();
    m_button->setText(tr("Cancelling..."));
    m_button->setEnabled(false);
}

}
