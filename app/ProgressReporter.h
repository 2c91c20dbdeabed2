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

    // Asks the job to stop at its next report.
    virtual void cancel() = 0;

    virtual bool isCancelled() = 0;
};

}
