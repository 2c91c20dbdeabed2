#pragma once

// Private to the processor's sources: its state and the reading thread.

#include "AudioBlockStore.h"
#include "Processor.h"

#include "system/Thread.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

namespace Vortel {
class AudioReadStream;
class MalleoStretcher;
}

namespace TAVO {

// Decodes the whole file into the store, one block at a time, on its own
// thread. The GUI thread creates it, may call stop() at any time, and waits
// for it before destroying it; it owns nothing it does not free.
class Processor::FileReadThread : public Vortel::Thread
{
public:
    enum ReadStatus { Reading = 0, Finished = 1, StopRequested = 2, OutOfMemory = 3 };

    FileReadThread(Processor::Impl *processor, AudioBlockStore *store, Vortel::AudioReadStream *stream);
    ~FileReadThread() override;

    void stop() { status.store(StopRequested, std::memory_order_relaxed); }

    // Why reading ended early, when the reader failed; set before the
    // status leaves Reading.
    QString failure() const;

    std::atomic<int> status;

protected:
    void run() override;

private:
    void readBlocks();
    void finishWith(int newStatus);

    Processor::Impl *m_processor;
    AudioBlockStore *m_store;
    Vortel::AudioReadStream *m_stream;
    mutable QMutex m_failureMutex;
    QString m_failure;
};

// The real-time stretcher of playback with the input and output arrays the
// pull hands it, all made together off the audio thread and freed together.
struct LiveStretcher {
    LiveStretcher(int sampleRate, int channels, int windowClass, bool centreFocus,
                  double timeRatio, double pitchScale, int blockFrames);
    ~LiveStretcher();
    LiveStretcher(const LiveStretcher &) = delete;
    LiveStretcher &operator=(const LiveStretcher &) = delete;

    std::unique_ptr<Vortel::MalleoStretcher> stretcher;
    int channels;
    int windowClass;
    bool centreFocus;
    float **inputBuffers;      // channels arrays of blockFrames floats
    float **outputPointers;    // channels entries, pointed per pull
    float *spareOutput;        // receives channels the caller has no array for
    int spareFrames;

private:
    void release();
};

class Processor::Impl
{
public:
    explicit Impl(Processor *processor);
    ~Impl();

    // Builds a real-time stretcher for the current settings, or returns null
    // after one line on standard error when the stretcher refuses them.
    std::unique_ptr<LiveStretcher> buildLive(int sampleRate, int channels);
    // Replaces the live stretcher when the settings need another window class
    // or stereo focus. GUI thread.
    void refreshLiveStretcher();

    void clearStoreUnderProcessLock();
    void stopReading();
    // Waits until the reading has ended, telling the reporter (may be null)
    // how far it is; false when the reporter cancelled meanwhile. GUI thread.
    bool waitForReading(ProgressReporter *reporter);

    // Audio thread: no allocation, no blocking.
    void pull(int count, float *const *buffers, int bufferCount);
    // The pull with the process lock held: returns the frames written into
    // each of the first *written buffers, sets *ended when the data ran out.
    int pullLocked(int count, float *const *buffers, int bufferCount, int *written, bool *ended);

    Processor *q;
    QString fileName;
    // GUI thread only.
    int64_t fileFrameCount = -1;

    std::unique_ptr<LiveStretcher> live;   // guarded by processMutex
    std::atomic<int> rebuildCount;
    std::atomic<bool> pullFailureReported;

    std::atomic<int> playBlock;
    std::atomic<bool> playing;
    std::atomic<bool> looping;

    QMutex processMutex;
    const int blockSize;
    AudioBlockStore store;

    std::atomic<double> timeRatio;
    std::atomic<double> pitchScale;
    std::atomic<bool> formantPreserved;
    std::atomic<int> crispness;
    std::atomic<bool> pitchHighQuality;
    std::atomic<bool> centreFocus;

    std::unique_ptr<FileReadThread> readThread;
    std::unique_ptr<Vortel::AudioReadStream> readStream;
};

}
