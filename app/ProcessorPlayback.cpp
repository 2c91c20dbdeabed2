#include "ProcessorImpl.h"

#include "stretcher/MalleoStretcher.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>

namespace TAVO {

namespace {

// Holds a lock only when it was free: the audio thread never waits, neither
// for the process lock nor for the store lock the reader takes for every
// block it appends.
class TryLock
{
public:
    explicit TryLock(QMutex &mutex) : m_mutex(mutex), m_held(mutex.tryLock()) {}
    ~TryLock() { unlock(); }
    TryLock(const TryLock &) = delete;
    TryLock &operator=(const TryLock &) = delete;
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
// slices than this; past it something is wrong and the rest plays silent.
const int maximumSlicesPerPull = 16384;

}

// Audio thread: no allocation, no blocking.
void Processor::Impl::pull(int count, float *const *buffers, int bufferCount)
{
    if (count <= 0 || bufferCount <= 0 || !buffers) return;

    bool ended = false;
    int written = 0;   // buffers holding output from frame 0 to `done`
    int done = 0;
    // A thread waiting for the process lock goes first: this period plays
    // silent rather than keep it waiting behind period after period.
    if (lockWaiters.load(std::memory_order_seq_cst) == 0) {
        TryLock lock(processMutex);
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

// Audio thread: no allocation, no blocking.
int Processor::Impl::takeSlice(int wanted, int storeChannels, bool loop, int fed, bool *last)
{
    *last = false;
    TryLock lock(store.mutex);
    if (!lock.held()) return 0;   // this period plays what the stretcher holds
    const int blockCount = int(store.blocks.size());
    if (blockCount == 0) return 0;
    // Until the reader is done, the last block listed is the frontier of
    // decoding, not the end of the file: the position waits there.
    const bool complete = store.complete;
    const int lastFrames = store.lastBlockFrames;
    auto framesIn = [&](int index) {
        return complete && index + 1 == blockCount ? lastFrames : store.blockSize;
    };

    int index = playBlock.load(std::memory_order_relaxed);
    int offset = playOffset;
    if (index < 0) {
        index = 0;
        offset = 0;
    }
    double owed = owedFrames;
    // Past the end at most this often in one slice, however much is owed
    // (a file shorter than what a period skips).
    int wraps = 0;
    while (true) {
        if (index >= blockCount) {
            if (!complete) break;
            if (!loop) {
                playBlock.store(0, std::memory_order_relaxed);
                playOffset = 0;
                owedFrames = 0.0;
                return -1;
            }
            index = 0;
            offset = 0;
            if (++wraps > 2) owed = 0.0;
        }
        const int inBlock = framesIn(index);
        if (offset >= inBlock) {
            ++index;
            offset = 0;
            continue;
        }
        if (owed >= 1.0) {
            const int step = int(std::min(owed, double(inBlock - offset)));
            offset += step;
            owed -= step;
            continue;
        }
        break;
    }
    owedFrames = owed;
    if (index >= blockCount) {
        // At the frontier: silence until more is decoded, and the position
        // stays at the first frame not yet there.
        playBlock.store(index, std::memory_order_relaxed);
        playOffset = 0;
        return 0;
    }
    const float *block = store.blocks[size_t(index)];
    const int inBlock = framesIn(index);
    lock.unlock();
    // Blocks are freed only under the process lock, which this thread holds.

    const int frames = std::min(wanted, inBlock - offset);
    for (int c = 0; c < fed; ++c) {
        float *in = live->inputBuffers[c];
        const float *from = block + size_t(offset) * size_t(storeChannels) + size_t(c);
        for (int f = 0; f < frames; ++f) in[f] = from[size_t(f) * size_t(storeChannels)];
    }
    offset += frames;
    if (offset >= inBlock) {
        offset = 0;
        ++index;
        if (complete && index >= blockCount) {
            *last = true;
            index = 0;
        }
    }
    playOffset = offset;
    playBlock.store(index, std::memory_order_relaxed);
    return frames;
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
    Vortel::MalleoStretcher &stretcher = *live->stretcher;
    if (stretcher.available() < 0) return 0;

    // Faster than the stretcher can serve, it runs at its fastest and the
    // input it has no time for is skipped, so that playback keeps time and
    // a period's work stays bounded.
    const double stretcherRatio = Live::stretcherRatio(ratio);
    const double owedPerFrame = stretcherRatio > ratio ? stretcherRatio / ratio - 1.0 : 0.0;
    if (owedPerFrame == 0.0) owedFrames = 0.0;
    stretcher.setTimeRatio(stretcherRatio);
    stretcher.setPitchScale(pitch);
    Processor::applyRealtimeOptions(&stretcher, crisp, formant, highQuality);

    const int n = live->channels;
    const int fed = std::min(n, storeChannels);
    const int direct = std::min(n, bufferCount);
    *written = direct;

    int done = 0;
    int slices = 0;
    bool noMoreInput = false;   // the end, the frontier or a busy store
    while (done < count) {
        int a = stretcher.available();
        if (a < 0) break;
        // Input only while this period still lacks output: the stretcher
        // asks for a little more after nearly every chunk, and a slice fed
        // for each such request would run ahead of the device.
        if (!noMoreInput && a < count - done) {
            if (++slices > maximumSlicesPerPull) break;
            bool last = false;
            const unsigned required = stretcher.getSamplesRequired();
            const int wanted = int(std::min<unsigned>(unsigned(Live::sliceFrames),
                                                      required > 0 ? required : stretcher.getInputIncrement()));
            const int frames = takeSlice(std::max(wanted, 1), storeChannels, loop, fed, &last);
            if (frames < 0) {
                playing.store(false, std::memory_order_relaxed);
                *ended = true;
                break;
            }
            if (frames == 0) {
                noMoreInput = true;
            } else {
                owedFrames += double(frames) * owedPerFrame;
                stretcher.process(live->inputBuffers, unsigned(frames), false);
                if (last && !loop) {
                    playing.store(false, std::memory_order_relaxed);
                    *ended = true;
                    noMoreInput = true;
                }
            }
        }
        a = stretcher.available();
        if (a < 0) break;
        if (a == 0) {
            if (noMoreInput) break;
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
