#pragma once

// Reads a folder for a batch on a thread of its own: each file is opened to
// learn whether it is copy-protected, so a large folder takes a while, and the
// batch window stays live meanwhile, its count filling in. Made, read and
// destroyed on the GUI thread; its signals come from the scanning thread
// (connect them queued).

#include "BatchJob.h"

#include <QObject>
#include <QString>

#include <memory>

namespace TAVO {

class BatchFolderScanner : public QObject
{
    Q_OBJECT

public:
    explicit BatchFolderScanner(const QString &folder, QObject *parent = nullptr);
    // Stops the scan after the file in hand and waits for its thread.
    ~BatchFolderScanner() override;

    void start();

    QString folder() const;
    // What has been found so far; all of it once finished() is out.
    FolderScan scan() const;
    bool isFinished() const;

signals:
    // More has been found since scan() was last called; at most one of
    // these waits at a time, so a large folder does not flood the receiver.
    void progressed();
    // The whole folder has been read. Once.
    void finished();

private:
    class Impl;
    std::unique_ptr<Impl> m_d;
};

}
