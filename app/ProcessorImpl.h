#pragma once

// Private to the processor's sources: its state and the reading thread.

#include "AudioBlockStore.h"
#include "Processor.h"

#include "system/Thread.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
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

// What the live stretcher is sized and fed for.
namespace Live {
// Input is fed in slices of at most this many frames, and no more than the
// stretcher asks for, rather than in whole blocks: each slice then completes
// about one chunk, no single device period carries a whole block's chunks,
// and the stretcher's input ring holds one window rather than filling up
// (whatever is in the ring beyond a window is heard as latency).
constexpr int sliceFrames = 512;
// Faster than this the stretcher cannot keep up in real time (at 0.004 a
// 512-frame period needs five times its length in work): playback stretches
// at this ratio and skips input to keep time. A save renders the exact ratio.
constexpr double fastestRatio = 0.05;
// The slowest ratio and the pitch scales the window can ask for: three
// octaves and a half-semitone either way, with a little room.
constexpr double slowestRatio = 64.0;
constexpr double lowestPitch = 0.12;
constexpr double highestPitch = 8.25;
// The ratio the live stretcher runs at for a requested one.
inline double stretcherRatio(double ratio) { return ratio < fastestRatio && ratio > 0.0 ? fastestRatio : ratio; }
}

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
    Impl(Processor *processor, Processor::Purpose purpose);
    ~Impl();

    // Builds a real-time stretcher for the current settings, or returns null
    // after one line on standard error when the stretcher refuses them.
    std::unique_ptr<LiveStretcher> buildLive(int sampleRate, int channels);
    // Feeds a replacement stretcher the decoded frames from one play
    // position to another, so that it takes over where the one in use is
    // rather than starting empty; returns false when the frames are not all
    // there. GUI thread; takes the store lock for each block.
    bool feedReplacement(LiveStretcher &replacement, int64_t fromFrame, int64_t toFrame);
    // The play position in frames. With the process lock held.
    int64_t playFrame() const;
    // Moves the play position and empties the live stretcher, so that
    // nothing of the old place is heard after the jump. GUI thread.
    void jumpTo(int block);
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
    // The next slice of input from the play position, at most `wanted` frames,
    // de-interleaved into the live stretcher's input arrays; moves the
    // position past it and past any input owed to keep time. Returns the
    // frames taken, 0 when the decoded frontier or a busy store lock stops
    // it (the position stays), and -1 at the true end without looping.
    // Audio thread: no allocation, no blocking.
    int takeSlice(int wanted, int storeChannels, bool loop, int fed, bool *last);
    // The pull with the process lock held: returns the frames written into
    // each of the first *written buffers, sets *ended when the data ran out.
    int pullLocked(int count, float *const *buffers, int bufferCount, int *written, bool *ended);

    Processor *q;
    const Processor::Purpose purpose;
    QString fileName;
    // GUI thread only.
    int64_t fileFrameCount = -1;

    std::unique_ptr<LiveStretcher> live;   // guarded by processMutex
    std::atomic<int> rebuildCount;
    std::atomic<bool> pullFailureReported;

    std::atomic<int> playBlock;
    int playOffset;          // frames of playBlock already fed; under processMutex
    double owedFrames;       // input to skip to keep time; under processMutex
    // Threads waiting for, or holding, the process lock through a
    // ProcessLocker: the pull stands aside for them.
    std::atomic<int> lockWaiters;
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

// The process lock as the GUI and reading threads take it. The pull does not
// take the lock while anyone waits here, so the wait lasts at most the pull in
// progress: QMutex is not fair, and a device that calls back without a pause
// would otherwise win the lock again, period after period, before the waiting
// thread wakes.
class ProcessLocker
{
public:
    explicit ProcessLocker(Processor::Impl &d) : m_d(d)
    {
        m_d.lockWaiters.fetch_add(1, std::memory_order_seq_cst);
        m_d.processMutex.lock();
    }
    ~ProcessLocker()
    {
        m_d.processMutex.unlock();
        m_d.lockWaiters.fetch_sub(1, std::memory_order_seq_cst);
    }
    ProcessLocker(const ProcessLocker &) = delete;
    ProcessLocker &operator=(const ProcessLocker &) = delete;

private:
    Processor::Impl &m_d;
};

}
