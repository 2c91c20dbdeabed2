#include "ProcessorImpl.h"

#include "stretcher/MalleoStretcher.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>

namespace TAVO {

namespace {

// Holds the process lock only when it was free: the audio thread never waits.
class ProcessTryLock
{
public:
    explicit ProcessTryLock(QMutex &mutex) : m_mutex(mutex), m_held(mutex.tryLock()) {}
    ~ProcessTryLock() { unlock(); }
    ProcessTryLock(const ProcessTryLock &) = delete;
    ProcessTryLock &operator=(const ProcessTryLock &) = delete;
    bool held() const { return m_held; }
    void unlock()
    {
        if (m_held) m_mutex.unlock();
        m_held = false;
    }

private:
    QMutex &m_mutex;
    bool m_held;
};

void zeroFrames(float *const *buffers, int firstBuffer, int endBuffer, int fromFrame, int count)
{
    for (int c = firstBuffer; c < endBuffer; ++c) {
        if (buffers[c]) std::fill(buffers[c] + fromFrame, buffers[c] + count, 0.f);
    }
}

// However slow the stretcher's output, a device period never needs more
// blocks than this; past it something is wrong and the rest plays silent.
const int maximumBlocksPerPull = 4096;

}

// Audio thread: no allocation, no blocking.
void Processor::Impl::pull(int count, float *const *buffers, int bufferCount)
{
    if (count <= 0 || bufferCount <= 0 || !buffers) return;

    bool ended = false;
    int written = 0;   // buffers holding output from frame 0 to `done`
    int done = 0;
    {
        ProcessTryLock lock(processMutex);
        if (lock.held()) {
            try {
                done = pullLocked(count, buffers, bufferCount, &written, &ended);
            } catch (...) {
                // Nothing may leave the device callback. Say it once, not at
                // every period, and let this period play silent.
                done = 0;
                written = 0;
                if (!pullFailureReported.exchange(true, std::memory_order_relaxed)) {
                    std::fputs("Processor: playback failed in the stretcher; playing silence\n", stderr);
                }
            }
        }
    }
    zeroFrames(buffers, 0, written, done, count);
    zeroFrames(buffers, written, bufferCount, 0, count);

    // Emitted once the process lock is free, so that even a direct
    // connection to pause() could not deadlock on it. A queued signal
    // allocates its event: that happens once, at the end of the data.
    if (ended) emit q->playEnded();
}

int Processor::Impl::pullLocked(int count, float *const *buffers, int bufferCount,
                                int *written, bool *ended)
{
    // One snapshot of every shared setting, taken under the process lock so
    // that the channel count agrees with the stretcher an open installs.
    const double ratio = timeRatio.load(std::memory_order_relaxed);
    const double pitch = pitchScale.load(std::memory_order_relaxed);
    const bool highQuality = pitchHighQuality.load(std::memory_order_relaxed);
    const bool formant = formantPreserved.load(std::memory_order_relaxed);
    const bool loop = looping.load(std::memory_order_relaxed);
    const int crisp = crispness.load(std::memory_order_relaxed);
    const bool isPlaying = playing.load(std::memory_order_relaxed);
    const int storeChannels = store.channelCount.load(std::memory_order_relaxed);

    *written = 0;
    if (storeChannels <= 0 || !isPlaying || !live) return 0;
    {
        QMutexLocker storeLock(&store.mutex);
        if (store.blocks.empty()) return 0;
    }
    Vortel::MalleoStretcher &stretcher = *live->stretcher;
    if (stretcher.available() < 0) return 0;

    stretcher.setTimeRatio(ratio);
    stretcher.setPitchScale(pitch);
    Processor::applyRealtimeOptions(&stretcher, crisp, formant, highQuality);

    const int n = live->channels;
    const int fed = std::min(n, storeChannels);
    const int direct = std::min(n, bufferCount);
    *written = direct;

    int done = 0;
    int feeds = 0;
    bool dataEnded = false;
    while (done < count) {
        int a = stretcher.available();
        if (a < 0) break;
        if (!dataEnded && (a < count - done || stretcher.getSamplesRequired() > 0)) {
            if (++feeds > maximumBlocksPerPull) break;
            const float *block = nullptr;
            int frames = 0;
            bool last = false;
            {
                QMutexLocker storeLock(&store.mutex);
                const int blockCount = int(store.blocks.size());
                int index = playBlock.load(std::memory_order_relaxed);
                if (index >= blockCount || index < 0) {
                    index = 0;
                    if (!loop) {
                        storeLock.unlock();
                        playBlock.store(0, std::memory_order_relaxed);
                        playing.store(false, std::memory_order_relaxed);
                        *ended = true;
                        break;
                    }
                }
                block = store.blocks[size_t(index)];
                last = index + 1 == blockCount;
                frames = last ? store.lastBlockFrames : store.blockSize;
                playBlock.store(last ? 0 : index + 1, std::memory_order_relaxed);
            }
            if (last && !loop) {
                playing.store(false, std::memory_order_relaxed);
                *ended = true;
                dataEnded = true;
            }
            for (int c = 0; c < fed; ++c) {
                float *in = live->inputBuffers[c];
                const float *from = block + c;
                for (int f = 0; f < frames; ++f) in[f] = from[size_t(f) * size_t(storeChannels)];
            }
            stretcher.process(live->inputBuffers, unsigned(frames), false);
        }
        a = stretcher.available();
        if (a < 0) break;
        if (a == 0) {
            if (dataEnded) break;
            continue;
        }
        int m = std::min(count - done, a);
        if (direct < n) m = std::min(m, live->spareFrames);
        for (int c = 0; c < n; ++c) {
            live->outputPointers[c] = c < direct ? buffers[c] + done : live->spareOutput;
        }
        done += int(stretcher.retrieve(live->outputPointers, unsigned(m)));
    }
    return done;
}

}
