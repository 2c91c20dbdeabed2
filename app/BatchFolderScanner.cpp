/*
 * Runs BatchJob::scanFolder() on a std::thread. After each file, a callback copies the partial
 * result into `latest` under the mutex and emits progressed() only when `announced` was clear;
 * scan() clears it again when the GUI takes the copy. The stop flag is checked after each file, so
 * the destructor's join returns once the file in hand is done. A stopped scan emits neither
 * finished() nor any later progressed().
 */
#include "BatchFolderScanner.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace TAVO {

class BatchFolderScanner::Impl
{
public:
    explicit Impl(const QString &folder) : folder(folder) {}

    const QString folder;
    std::atomic<bool> stop { false };
    std::atomic<bool> announced { false }; // a progressed() is out and scan() not yet called
    mutable std::mutex mutex; // guards latest and finished
    FolderScan latest;
    bool finished = false;
    std::thread thread;
};

BatchFolderScanner::BatchFolderScanner(const QString &folder, QObject *parent)
    : QObject(parent), m_d(new Impl(folder))
{
}

BatchFolderScanner::~BatchFolderScanner()
{
    m_d->stop.store(true);
    if (m_d->thread.joinable()) m_d->thread.join();
}

void BatchFolderScanner::start()
{
    // A second start() does nothing while the thread object still holds the first thread.
    if (m_d->thread.joinable()) return;
    m_d->thread = std::thread([this] {
        const FolderScan whole = BatchJob::scanFolder(m_d->folder, [this](const FolderScan &sofar) {
            // Returning false ends scanFolder()'s loop after the file just examined.
            if (m_d->stop.load()) return false;
            // Only copied out when the last copy has been taken: each copy
            // makes the next append copy the lists.
            if (!m_d->announced.exchange(true)) {
                {
                    std::lock_guard<std::mutex> lock(m_d->mutex);
                    m_d->latest = sofar;
                }
                emit progressed();
            }
            return true;
        });
        // A stopped scan leaves `latest` as its last partial copy and `finished` false, and emits
        // nothing more.
        if (m_d->stop.load()) return;
        {
            std::lock_guard<std::mutex> lock(m_d->mutex);
            m_d->latest = whole;
            m_d->finished = true;
        }
        emit finished();
    });
}

QString BatchFolderScanner::folder() const
{
    return m_d->folder;
}

FolderScan BatchFolderScanner::scan() const
{
    std::lock_guard<std::mutex> lock(m_d->mutex);
    // Cleared under the same lock as the copy, so the next file found after this call emits
    // progressed() again.
    m_d->announced.store(false);
    return m_d->latest;
}

bool BatchFolderScanner::isFinished() const
{
    std::lock_guard<std::mutex> lock(m_d->mutex);
    return m_d->finished;
}

}
