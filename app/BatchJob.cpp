#include "BatchJob.h"

#include "Processor.h"
#include "ProgressReporter.h"
#include "SourceTempoMemory.h"
#include "TempoCandidates.h"
#include "TimeRatioRange.h"

#include "fileio/AudioReadStream.h"
#include "fileio/ReadStreamFactory.h"
#include "stretcher/MalleoStretcher.h"
#include "system/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TAVO {

namespace {

// Why a file of a supported name cannot be opened at all, in the system's
// words; empty when it can. Never opens anything but a regular file, so a
// FIFO or a device named like audio cannot hang the scan.
QString unreadableReason(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) return qt_error_string(errno); // a dangling link, a loop
    if (!S_ISREG(info.st_mode)) return BatchJob::tr("It is not a regular file");
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return qt_error_string(errno);
    ::close(fd);
    return QString();
}

// Thrown through Processor::save by a cancelled batch's reporter: the save
// gives its writer up on the way out, so a cancelled file leaves nothing,
// where a save left to return normally would complete the shorter file.
struct SaveCancelled {};

QString outputName(const QString &base, const QString &extension, int number)
{
    if (number <= 1) return base + "." + extension;
    return QString("%1 (%2).%3").arg(base).arg(number).arg(extension);
}

}

BatchSettings BatchSettings::fromProcessor(const Processor &processor, bool tempoLocked, double targetTempo)
{
    BatchSettings settings;
    settings.timeRatio = processor.getTimeRatio();
    settings.pitchScale = processor.getPitchScale();
    settings.formantPreserved = processor.getFormantPreserved();
    settings.centreFocus = processor.getCentreFocus();
    settings.crispness = processor.getCrispness();
    settings.tempoLocked = tempoLocked;
    settings.targetTempo = targetTempo;
    return settings;
}

FolderScan BatchJob::scanFolder(const QString &folder, const std::function<bool(const FolderScan &)> &looked)
{
    FolderScan scan;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return scan;
    // QDir::System as well: files that cannot be read, dangling links and
    // FIFOs named like audio are listed with their reason, not dropped.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (!Vortel::ReadStreamFactory::canOpen(path)) continue;
        const QString reason = unreadableReason(path);
        if (!reason.isEmpty()) {
            scan.unreadable.push_back({ path, reason });
        } else {
            try {
                std::unique_ptr<Vortel::AudioReadStream> stream(Vortel::ReadStreamFactory::createForFile(path));
                scan.supported << path;
            } catch (const Vortel::AudioReadStream::FileDRMProtected &) {
                scan.drmProtected << path;
            } catch (const std::exception &) {
                // Broken files stay in the list: the batch reports why each failed.
                scan.supported << path;
            }
        }
        if (looked && !looked(scan)) break;
    }
    return scan;
}

std::vector<BatchItem> BatchJob::planOutputs(const QStringList &inputs, const QString &outputFolder,
                                             const QString &extension, ExistingOutputs existing)
{
    const QDir dir(outputFolder);
    std::vector<BatchItem> items;
    QSet<QString> taken; // compared without case: a case-blind file system would merge them
    for (const QString &input : inputs) {
        const QString base = QFileInfo(input).completeBaseName().isEmpty()
                                 ? QFileInfo(input).fileName()
                                 : QFileInfo(input).completeBaseName();
        for (int number = 1;; ++number) {
            const QString path = dir.absoluteFilePath(outputName(base, extension, number));
            if (taken.contains(path.toLower())) continue;
            if (existing == ExistingOutputs::KeepThem && QFileInfo::exists(path)) continue;
            taken.insert(path.toLower());
            items.push_back({ input, path, QString() });
            break;
        }
    }
    return items;
}

std::vector<BatchItem> BatchJob::planItems(const FolderScan &scan, const QString &outputFolder,
                                           const QString &extension, ExistingOutputs existing)
{
    std::vector<BatchItem> items = planOutputs(scan.supported, outputFolder, extension, existing);
    for (const UnreadableFile &file : scan.unreadable) items.push_back({ file.path, QString(), file.reason });
    return items;
}

int BatchJob::countExistingOutputs(const QStringList &inputs, const QString &outputFolder, const QString &extension)
{
    const std::vector<BatchItem> plain = planOutputs(inputs, outputFolder, extension, ExistingOutputs::Replace);
    return int(std::count_if(plain.begin(), plain.end(),
                             [](const BatchItem &item) { return QFileInfo::exists(item.output); }));
}

double BatchJob::lockedTimeRatio(double sourceTempo, double targetTempo)
{
    if (!(sourceTempo > 0.0) || !(targetTempo > 0.0)) return 1.0;
    return TimeRatioRange::clamp(sourceTempo / targetTempo);
}

// Reports a file's save into the job: its progress, and the job's cancel,
// which it throws as SaveCancelled. Called on the worker thread that runs
// the save.
class BatchItemReporter : public ProgressReporter
{
public:
    BatchItemReporter(BatchJob &job, int index, std::atomic<int> &progress, std::atomic<bool> &cancelled)
        : m_job(job), m_index(index), m_progress(progress), m_cancelled(cancelled) {}
    void setProgress(int value, int maximum) override
    {
        if (maximum <= 0) return;
        const int percent = std::clamp(int(int64_t(value) * 100 / maximum), 0, 100);
        if (m_progress.exchange(percent) != percent) emit m_job.itemProgressed(m_index, percent);
    }
    void cancel() override { m_cancelled.store(true); }
    bool isCancelled() override
    {
        if (m_cancelled.load()) throw SaveCancelled();
        return false;
    }

private:
    BatchJob &m_job;
    int m_index;
    std::atomic<int> &m_progress;
    std::atomic<bool> &m_cancelled;
};

class BatchJob::Impl
{
public:
    Impl(BatchJob &job, std::vector<BatchItem> items, BatchSettings settings, int threads)
        : job(job), items(std::move(items)), settings(settings), requestedThreads(threads),
          progress(this->items.size()), results(this->items.size())
    {
        for (std::atomic<int> &p : progress) p.store(0);
    }

    BatchJob &job;
    std::vector<BatchItem> items;
    BatchSettings settings;
    int requestedThreads;
    int workerCount = 1;
    bool channelThreads = true;

    std::vector<std::atomic<int>> progress; // 0..100 per file
    std::atomic<int> next { 0 };
    std::atomic<bool> cancelled { false };

    mutable std::mutex mutex; // guards results, started, runningWorkers and ended
    bool started = false;
    bool ended = false;
    std::condition_variable allEnded;
    std::vector<Result> results;
    int runningWorkers = 0;
    std::vector<std::thread> workers;

    void setResult(int index, State state, const QString &reason = QString())
    {
        std::lock_guard<std::mutex> lock(mutex);
        results[index] = { state, reason };
    }

    Result process(std::unique_ptr<Processor> &processor, int index);
    uint32_t saveOptions(int channels) const;
    double sourceTempo(Processor &processor);
};

double BatchJob::Impl::sourceTempo(Processor &processor)
{
    // As the window would show it on opening this file: the tempo remembered
    // for it, else the estimate (loop tempi included), else 120.
    float estimate = 0.f;
    float loopTempo = 0.f;
    TempoCandidates candidates;
    processor.estimateTempo(&estimate, &loopTempo, candidates.valuesForEstimate());
    candidates.setMyEstimate(estimate);
    candidates.addLoopTempo(loopTempo);
    float mine = candidates.myEstimate();
    if (mine == 0.f) mine = 120.f;
    return SourceTempoMemory::lastSourceTempo(processor.getFileName(), mine);
}

// The offline stretcher's channel threads only where the cores are not all
// taken by the workers already: each worker with a stereo file on channel
// threads of its own gives twice as many threads as cores on a full batch,
// and their hand-offs cost more than they gain.
uint32_t BatchJob::Impl::saveOptions(int channels) const
{
    if (!channelThreads) return uint32_t(Vortel::MalleoStretcher::OptionThreadsOff);
    const int cores = std::max(1, QThread::idealThreadCount());
    return workerCount * std::max(1, channels) > cores ? uint32_t(Vortel::MalleoStretcher::OptionThreadsOff) : 0u;
}

// `made` is the worker's processor, made for its first file that is opened.
BatchJob::Result BatchJob::Impl::process(std::unique_ptr<Processor> &made, int index)
{
    const BatchItem &item = items[index];
    if (!item.failure.isEmpty()) return { State::Failed, item.failure };
    try {
        if (!made) made = std::make_unique<Processor>(Processor::Purpose::RenderingOnly);
        Processor &processor = *made;
        processor.setPitchScale(settings.pitchScale);
        processor.setFormantPreserved(settings.formantPreserved);
        processor.setCentreFocus(settings.centreFocus);
        processor.setCrispness(settings.crispness);
        processor.open(item.input);
        // Waiting here rather than in save(), which looks only every 50 ms,
        // and in steps short against the decoding of a short file (about
        // 10 ms for 20 s of stereo), which the worker waits for idle.
        while (processor.getStatus() == Processor::StatusReading) {
            if (cancelled.load()) return { State::Cancelled, QString() };
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int status = processor.getStatus();
        if (status == Processor::StatusTooLarge) return { State::Failed, tr("The file is too large to be loaded into memory") };
        if (!processor.getReadFailure().isEmpty()) return { State::Failed, processor.getReadFailure() };
        if (status != Processor::StatusReady) return { State::Failed, tr("The file could not be read") };
        const double ratio = settings.tempoLocked
                                 ? BatchJob::lockedTimeRatio(sourceTempo(processor), settings.targetTempo)
                                 : settings.timeRatio;
        processor.setTimeRatio(ratio);
        BatchItemReporter reporter(job, index, progress[index], cancelled);
        processor.save(item.output, &reporter, 0.0, saveOptions(processor.getChannelCount()));
        return { State::Done, QString() };
    } catch (const SaveCancelled &) {
        return { State::Cancelled, QString() };
    } catch (const Vortel::AudioReadStream::FileDRMProtected &) {
        return { State::Failed, tr("The file is protected by DRM") };
    } catch (const std::bad_alloc &) {
        return { State::Failed, tr("Not enough memory") };
    } catch (const std::exception &e) {
        return { State::Failed, QString::fromUtf8(e.what()) };
    }
}

BatchJob::BatchJob(std::vector<BatchItem> items, BatchSettings settings, int threads)
    : m_d(new Impl(*this, std::move(items), settings, threads))
{
}

BatchJob::~BatchJob()
{
    cancel();
    for (std::thread &worker : m_d->workers) worker.join();
}

void BatchJob::start()
{
    const int files = int(m_d->items.size());
    int threads = m_d->requestedThreads > 0 ? m_d->requestedThreads : QThread::idealThreadCount();
    threads = std::max(1, std::min(threads, files));
    {
        std::lock_guard<std::mutex> lock(m_d->mutex);
        if (m_d->started) return;
        m_d->started = true;
        m_d->workerCount = threads;
        m_d->runningWorkers = files == 0 ? 0 : threads;
    }
    if (files == 0) {
        emit finished();
        std::lock_guard<std::mutex> lock(m_d->mutex);
        m_d->ended = true;
        return;
    }
    for (int t = 0; t < threads; ++t) {
        m_d->workers.emplace_back([this] {
            Vortel::enableDenormalsAsZero();
            const int files = int(m_d->items.size());
            // One processor for all the files of this worker, made only to
            // render: it plays nothing, so it builds no playback stretcher
            // at each open and never touches the user's settings, whose
            // write-back under the settings' file lock once kept the
            // workers waiting on each other.
            std::unique_ptr<Processor> processor;
            for (;;) {
                if (m_d->cancelled.load()) break;
                const int index = m_d->next.fetch_add(1);
                if (index >= files) break;
                m_d->setResult(index, State::Running);
                emit itemChanged(index);
                const Result result = m_d->process(processor, index);
                m_d->setResult(index, result.state, result.reason);
                emit itemChanged(index);
            }
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(m_d->mutex);
                last = --m_d->runningWorkers == 0;
                if (last) {
                    // Files never started count as cancelled.
                    for (Result &result : m_d->results) {
                        if (result.state == State::Waiting) result.state = State::Cancelled;
                    }
                }
            }
            if (last) {
                // The job counts as ended only once finished() is out, so
                // that whoever waits for the end has seen everything.
                emit finished();
                {
                    std::lock_guard<std::mutex> lock(m_d->mutex);
                    m_d->ended = true;
                }
                m_d->allEnded.notify_all();
            }
        });
    }
}

void BatchJob::cancel()
{
    m_d->cancelled.store(true);
}

void BatchJob::setChannelThreadsAllowed(bool allowed)
{
    m_d->channelThreads = allowed;
}

bool BatchJob::isCancelled() const
{
    return m_d->cancelled.load();
}

bool BatchJob::wait(int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_d->mutex);
    const auto ended = [this] { return m_d->ended; };
    if (timeoutMilliseconds < 0) {
        m_d->allEnded.wait(lock, ended);
        return true;
    }
    return m_d->allEnded.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), ended);
}

bool BatchJob::isFinished() const
{
    std::lock_guard<std::mutex> lock(m_d->mutex);
    return m_d->ended;
}

int BatchJob::itemCount() const
{
    return int(m_d->items.size());
}

const BatchItem &BatchJob::item(int index) const
{
    return m_d->items.at(index);
}

BatchJob::Result BatchJob::result(int index) const
{
    std::lock_guard<std::mutex> lock(m_d->mutex);
    return m_d->results.at(index);
}

int BatchJob::workerCount() const
{
    return int(m_d->workers.size());
}

int BatchJob::progress() const
{
    const int files = itemCount();
    if (files == 0) return 1000;
    long sum = 0;
    std::lock_guard<std::mutex> lock(m_d->mutex);
    for (int i = 0; i < files; ++i) {
        const State state = m_d->results[i].state;
        sum += (state == State::Done || state == State::Failed || state == State::Cancelled)
                   ? 100 : m_d->progress[i].load();
    }
    return int(sum * 1000 / (100L * files));
}

}
