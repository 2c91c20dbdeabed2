#pragma once

// The window of a running batch: overall progress, each file with the name
// its output gets and its state (the whole reason where it failed), and
// Cancel, which stops the files in hand after their current block, keeping
// nothing of them, and starts no more; once the batch has ended the button
// closes the window. Starts the job it is given (not owned) when it is made.
// GUI thread only.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace TAVO {

class BatchJob;

class BatchProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BatchProgressDialog(BatchJob *job, QWidget *parent = nullptr);
    ~BatchProgressDialog() override;

    QProgressBar *progressBar() const { return m_bar; }
    QTreeWidget *fileList() const { return m_list; }
    QPushButton *button() const { return m_button; }

    // The list's columns.
    enum Column { FileColumn, OutputColumn, StateColumn };

    // The state column's text of a file.
    QString stateText(int index) const;

public slots:
    // Cancels a running batch; closes the window once the batch has ended.
    void reject() override;

private slots:
    void itemChanged(int index);
    void jobFinished();
    void poll();

private:
    BatchJob *m_job;
    QLabel *m_label;
    QProgressBar *m_bar;
    QTreeWidget *m_list;
    QPushButton *m_button;
    QTimer *m_timer;
    bool m_ended = false;
};

}
