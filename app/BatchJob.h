#pragma once

// Processing a folder of audio files with one set of settings: finds the files
// the readers take, plans an output name for each in another folder, and
// renders them side by side, each on a processor of its own that opens the
// file and saves it through Processor::save. No widgets here.
// Scanning and planning may run on any thread. A job is made, started,
// cancelled and destroyed on one thread (the GUI thread); its progress and
// results may be read from any thread while its workers run.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace TAVO {

class Processor;

// The settings every file of a batch is rendered with.
struct BatchSettings {
    double timeRatio = 1.0;
    double pitchScale = 1.0;
    bool formantPreserved = false;
    bool centreFocus = false;
    int crispness = 5;
    // With the tempo lock on, each file's own source tempo (the one remembered
    // for it, else its estimate) sets its ratio toward targetTempo, and
    // timeRatio is not used.
    bool tempoLocked = false;
    double targetTempo = 120.0;

    // The current settings of the window's processor.
    static BatchSettings fromProcessor(const Processor &processor, bool tempoLocked, double targetTempo);
};

// A file of the folder that a reader would serve by its name but that cannot
// be opened at all, and the system's reason.
struct UnreadableFile {
    QString path;
    QString reason;
};

// What a folder holds for a batch: the files whose extension a reader serves,
// in name order, and among those the ones refused as copy-protected and the
// ones that cannot be opened.
struct FolderScan {
    QStringList supported;    // absolute paths, the protected and unreadable ones left out
    QStringList drmProtected; // absolute paths
    std::vector<UnreadableFile> unreadable;
};

// One file of a batch and where its result goes.
struct BatchItem {
    QString input;
    QString output;
    // Set for a file known not to open: the batch lists it as failed with
    // this reason and never touches it (it may be a FIFO that would hang).
    QString failure;
};

// What to do where an output name is taken already.
enum class ExistingOutputs {
    KeepThem, // the new file gets the first free name "name (2).ext", "name (3).ext", ...
    Replace   // the new file replaces the old one once it is written
};

class BatchJob : public QObject
{
    Q_OBJECT

public:
    enum class State { Waiting, Running, Done, Failed, Cancelled };

    struct Result {
        State state = State::Waiting;
        QString reason; // why it failed; empty otherwise
    };

    // Opens each file of the folder whose extension a reader serves (not its
    // subfolders, not hidden files) far enough to learn whether it is
    // copy-protected. A folder that cannot be read gives an empty scan.
    // `looked`, when given, is called after each such file with the scan so
    // far; it returns false to stop the scan there.
    static FolderScan scanFolder(const QString &folder,
                                 const std::function<bool(const FolderScan &)> &looked = {});

    // An output name in outputFolder for every input: its base name (the file
    // name without its last extension) with the extension "wav" or "m4a".
    // Two inputs never share an output; with KeepThem an existing file is
    // never chosen. Inputs are expected outside outputFolder.
    static std::vector<BatchItem> planOutputs(const QStringList &inputs, const QString &outputFolder,
                                              const QString &extension, ExistingOutputs existing);

    // The batch of a scan: its supported files as planOutputs names them,
    // then its unreadable files, without outputs, as failed ones.
    static std::vector<BatchItem> planItems(const FolderScan &scan, const QString &outputFolder,
                                            const QString &extension, ExistingOutputs existing);

    // How many of the plain names (before numbering) are taken in the folder.
    static int countExistingOutputs(const QStringList &inputs, const QString &outputFolder,
                                    const QString &extension);

    // The ratio a file with the given source tempo gets with the tempo lock
    // on, within the range the stretcher handles.
    static double lockedTimeRatio(double sourceTempo, double targetTempo);

    BatchJob(std::vector<BatchItem> items, BatchSettings settings, int threads = 0);
    ~BatchJob() override; // cancels and waits for the workers

    // Runs the files on min(threads, files) workers (threads 0: one per
    // core). Only the first call starts anything.
    void start();

    // Whether a file's save may run its channels on threads of their own
    // where the workers leave cores free (the default). Set before start().
    void setChannelThreadsAllowed(bool allowed);

    // The files in hand stop after the block they are processing and leave
    // nothing behind: an earlier file of the output's name stays as it was,
    // and no partial file is kept. No other file starts; files finished
    // before stay.
    void cancel();
    bool isCancelled() const;

    // After start(): blocks until every worker has ended and finished() is
    // out; true when they have.
    bool wait(int timeoutMilliseconds = -1);
    bool isFinished() const;

    int itemCount() const;
    const BatchItem &item(int index) const;
    Result result(int index) const;
    // The workers start() made; on the thread that called it.
    int workerCount() const;

    // Overall progress in 0..1000: the files' own progress summed.
    int progress() const;

signals:
    // From a worker thread: a file has started, or has ended in any way.
    void itemChanged(int index);
    // From a worker thread: a file's own progress has moved on, to percent
    // of 100. The file's work waits while a receiver on that thread runs.
    void itemProgressed(int index, int percent);
    // From the last worker to end.
    void finished();

private:
    class Impl;
    std::unique_ptr<Impl> m_d;
};

}
