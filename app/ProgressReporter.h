#pragma once

// What a long job (saving, the drag-out export) reports its progress to and
// asks whether it should stop. Called on the thread that runs the job.
namespace TAVO {

class ProgressReporter
{
public:
    virtual ~ProgressReporter();

    // The job has done `value` of `maximum`.
    virtual void setProgress(int value, int maximum) = 0;

    // The job cannot start yet: its input is still being read, `secondsRead`
    // of audio so far. Returns within about `waitMilliseconds`; the job then
    // looks again, and gives up when isCancelled(). A reporter on the GUI
    // thread keeps the events running meanwhile; this one just waits, for
    // jobs on threads of their own.
    virtual void waitForInput(double secondsRead, int waitMilliseconds);

    // Asks the job to stop at its next report.
    virtual void cancel() = 0;

    virtual bool isCancelled() = 0;
};

}
