#include "ProcessorImpl.h"

#include "ProgressReporter.h"

#include "fileio/AudioWriteStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/WriteStreamFactory.h"
#include "stretcher/MalleoStretcher.h"
#include "system/Allocators.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <sched.h>
#include <thread>

#ifdef __SSE2__
#include <xmmintrin.h>
#endif

using Vortel::MalleoStretcher;

namespace TAVO {

namespace {

const int saveBlockFrames = 2048;
// Output is taken and written in larger blocks: each write ends in a flush,
// which shows a full disc at once, and a system call per 2048 frames was a
// good part of the writing.
const int saveOutputFrames = 16384;

// How often a save that waits for decoding looks again, and so how soon
// after the end of the decoding it starts.
const int readerLookMilliseconds = 50;

// Below this the render is too short to be cut into stretches that gain
// anything over their set-up.
const double shortestCutSeconds = 15.0;

unsigned int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return 1;
}

// The window's save asks for threads cut in time; it keeps them only where
// such a render can come about: the stretcher cuts only at resets of every
// phase (none with transients ignored, the middle band kept through them
// with mid-excluded ones) and without the resampler, whose filter runs on
// across any cut. Elsewhere the study's threads and the kept input would
// be spent for nothing.
uint32_t threadsThatPay(uint32_t options, double pitchScale, int64_t frames, int rate)
{
    if (!(options & MalleoStretcher::OptionThreadsCutOnly)) return options;
    const bool pays = usableCores() > 1 && pitchScale == 1.0 &&
                      !(options & (MalleoStretcher::OptionTransientsMidExcluded |
                                   MalleoStretcher::OptionTransientsIgnored |
                                   MalleoStretcher::OptionPitchStretchFirst)) &&
                      double(frames) >= shortestCutSeconds * rate;
    return pays ? options : options & ~uint32_t(MalleoStretcher::OptionThreadsCutOnly);
}

// Per-channel arrays from the aligned allocator.
class SaveBuffers
{
public:
    SaveBuffers(int channels, int inputFrames, int outputFrames) : m_channels(channels)
    {
        try {
            input = Vortel::allocateChannelPointers(channels);
            output = Vortel::allocateChannelPointers(channels);
            for (int c = 0; c < channels; ++c) input[c] = output[c] = nullptr;
            for (int c = 0; c < channels; ++c) {
                input[c] = Vortel::allocateAligned<float>(inputFrames);
                output[c] = Vortel::allocateAligned<float>(outputFrames);
            }
        } catch (...) {
            release();
            throw;
        }
    }
    ~SaveBuffers() { release(); }
    SaveBuffers(const SaveBuffers &) = delete;
    SaveBuffers &operator=(const SaveBuffers &) = delete;

    float **input = nullptr;
    float **output = nullptr;

private:
    void release()
    {
        for (float **table : { input, output }) {
            if (!table) continue;
            for (int c = 0; c < m_channels; ++c) Vortel::freeAligned(table[c]);
            free(table);
        }
        input = output = nullptr;
    }
    int m_channels;
};

// The store's interleaved frames into one array per channel; stereo, the
// common case, two frames at a time.
void deinterleave(const float *frames, int count, int channels, float *const *out)
{
    int f = 0;
#ifdef __SSE2__
    if (channels == 2) {
        float *left = out[0], *right = out[1];
        for (; f + 4 <= count; f += 4) {
            const __m128 a = _mm_loadu_ps(frames + 2 * f), b = _mm_loadu_ps(frames + 2 * f + 4);
            _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
#endif
    for (; f < count; ++f) {
        for (int c = 0; c < channels; ++c) out[c][f] = frames[size_t(f) * size_t(channels) + size_t(c)];
    }
}

void interleave(const float *const *in, int count, int channels, float *frames)
{
    int f = 0;
#ifdef __SSE2__
    if (channels == 2) {
        const float *left = in[0], *right = in[1];
        for (; f + 4 <= count; f += 4) {
            const __m128 l = _mm_loadu_ps(left + f), r = _mm_loadu_ps(right + f);
            _mm_storeu_ps(frames + 2 * f, _mm_unpacklo_ps(l, r));
            _mm_storeu_ps(frames + 2 * f + 4, _mm_unpackhi_ps(l, r));
        }
    }
#endif
    for (; f < count; ++f) {
        for (int c = 0; c < channels; ++c) frames[size_t(f) * size_t(channels) + size_t(c)] = in[c][f];
    }
}

// Writes the output on a thread of its own, a block behind the one being
// taken from the stretcher: the 24-bit encoding and the system calls then
// overlap the render instead of holding up the taking of the output, and
// at the end only the last block is still to be written. A failure of the
// writer reaches the caller at its next block or at finish().
class BackgroundWriter
{
public:
    BackgroundWriter(Vortel::AudioWriteStream &writer, int channels, int frames) :
        m_writer(writer), m_samples(size_t(channels) * size_t(frames))
    {
        for (auto &b : m_buffers) b.reset(new float[m_samples]);
        m_thread = std::thread([this] { run(); });
    }
    // Stops at once: what was handed over and not written yet is given up.
    ~BackgroundWriter()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    // The buffer for the next block of interleaved frames, once it is free.
    float *next()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_failure || m_frames[m_filling] == 0; });
        if (m_failure) std::rethrow_exception(m_failure);
        return m_buffers[m_filling].get();
    }
    // Hands the buffer next() gave over, with `frames` frames in it.
    void hand(int frames)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_frames[m_filling] = frames;
            m_filling = 1 - m_filling;
        }
        m_changed.notify_all();
    }
    // Until everything handed over is written.
    void finish()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_failure || (m_frames[0] == 0 && m_frames[1] == 0); });
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    void run()
    {
        int writing = 0;
        for (;;) {
            int frames = 0;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_changed.wait(hold, [&] { return m_stopping || m_frames[writing] > 0; });
                if (m_stopping) return;
                frames = m_frames[writing];
            }
            try {
                m_writer.writeInterleaved(size_t(frames), m_buffers[writing].get());
            } catch (...) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_failure = std::current_exception();
                m_changed.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_frames[writing] = 0;
            }
            m_changed.notify_all();
            writing = 1 - writing;
        }
    }

    Vortel::AudioWriteStream &m_writer;
    const size_t m_samples;
    std::unique_ptr<float[]> m_buffers[2];
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_frames[2] = { 0, 0 }; // frames handed over and not written yet, per buffer
    int m_filling = 0;
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

}

bool Processor::Impl::waitForReading(ProgressReporter *reporter)
{
    if (!reporter) {
        // Nobody to keep informed: block until the reader has ended.
        if (readThread) readThread->wait();
        return true;
    }
    // The reporter lets events run, in which another file could come: the
    // thread is looked up afresh each time round.
    while (readThread && readThread->status.load(std::memory_order_relaxed) == FileReadThread::Reading) {
        const int rate = store.sampleRate.load(std::memory_order_relaxed);
        const double seconds = rate > 0 ? double(store.getBlockCount()) * double(blockSize) / rate : 0.0;
        reporter->waitForInput(seconds, readerLookMilliseconds);
        if (reporter->isCancelled()) return false;
    }
    return true;
}

void Processor::save(QString path, ProgressReporter *reporter)
{
    save(path, reporter, 0.0, MalleoStretcher::OptionThreadsCutOnly);
}

void Processor::save(QString path, ProgressReporter *reporter, double timeRatioOverride,
                     uint32_t extraOptions, CancelLeaves onCancel)
{
    const uint32_t options = offlineOptions(getCrispness(), getFormantPreserved(), getCentreFocus()) |
                             extraOptions;

    // The writer opens its file at creation: were it the file still being
    // decoded, it would be cut off mid-read. So decoding ends first. A
    // cancel meanwhile ends the save before anything is written.
    if (!m_d->waitForReading(reporter)) return;
    if (getStatus() == StatusTooLarge) {
        throw Vortel::InsufficientMemory(QStringLiteral("the decoded audio of \"%1\"").arg(m_d->fileName));
    }

    AudioBlockStore &store = m_d->store;
    int channels = 0, rate = 0, blockCount = 0;
    int64_t totalFrames = 0;
    unsigned generation = 0;
    {
        QMutexLocker locker(&store.mutex);
        channels = store.channelCount.load(std::memory_order_relaxed);
        rate = store.sampleRate.load(std::memory_order_relaxed);
        blockCount = int(store.blocks.size());
        generation = store.generation;
    }
    if (channels <= 0 || rate <= 0) {
        throw Vortel::FileOperationFailed(path, "save", "no audio file is open");
    }
    totalFrames = store.getTotalFrames();

    // Looked at before the writer makes anything of its own there.
    const bool targetExisted = QFileInfo::exists(path);
    std::unique_ptr<Vortel::AudioWriteStream> writer(
        Vortel::WriteStreamFactory::createForFile(Vortel::AudioWriteStream::Target(path, size_t(channels), size_t(rate))));
    if (!writer) throw Vortel::FileOperationFailed(path, "save");

    // Whatever fails from here on, the writer's own failures included, the
    // new file is given up, so an earlier file of that name stays as it was.
    bool cancelled = false;
    try {
        const double ratio = timeRatioOverride != 0.0 ? timeRatioOverride : getTimeRatio();
        const double pitch = getPitchScale();
        const uint32_t threading = threadsThatPay(options, pitch, totalFrames, rate);
        MalleoStretcher stretcher(unsigned(rate), unsigned(channels), threading, ratio, pitch);
        SaveBuffers buffers(channels, saveBlockFrames, saveOutputFrames);
        stretcher.setMaxProcessSize(saveBlockFrames);
        stretcher.setExpectedInputDuration(
            unsigned(std::min<int64_t>(totalFrames, std::numeric_limits<unsigned>::max())));

        // Reads block `index` into the input arrays; the block list, its length
        // and the channel count are looked at afresh each time, since progress
        // reports let the window run and it could open another file meanwhile.
        auto fetch = [&](int index) -> int {
            QMutexLocker locker(&store.mutex);
            if (store.generation != generation || size_t(index) >= store.blocks.size() ||
                store.channelCount.load(std::memory_order_relaxed) != channels) {
                throw Vortel::FileOperationFailed(path, "save", "the audio was replaced while saving");
            }
            const int frames = index + 1 == blockCount ? store.lastBlockFrames : store.blockSize;
            deinterleave(store.blocks[size_t(index)], frames, channels, buffers.input);
            return frames;
        };

        BackgroundWriter output(*writer, channels, saveOutputFrames);
        int64_t written = 0;
        auto writeAvailable = [&](int available) {
            while (available > 0) {
                const int wanted = std::min(available, saveOutputFrames);
                const int got = int(stretcher.retrieve(buffers.output, unsigned(wanted)));
                if (got <= 0) break;
                float *frames = output.next();
                interleave(buffers.output, got, channels, frames);
                output.hand(got);
                written += got;
                available -= got;
            }
        };

        // Threaded, the output comes once the input is all in, and most of
        // the render is then still to come: the processing pass follows the
        // output written as well as the input handed over. Either way 100 %
        // waits for the last of the output.
        const bool outputPaced = threading & (MalleoStretcher::OptionThreadsOn | MalleoStretcher::OptionThreadsCutOnly);
        const double expectedOutput = std::max(1.0, std::round(double(totalFrames) * ratio));
        int reported = 0;
        // On one thread only the tail is rendered after the final block: the
        // figure stays where the input left it until the end.
        auto processingProgress = [&](int handedOver) {
            if (!outputPaced && handedOver == blockCount) return reported;
            double done = double(handedOver) / blockCount;
            if (outputPaced) done = std::min(done, double(written) / expectedOutput);
            return std::max(reported, std::min(99, int(done * 75.0 + 0.5) + 25));
        };
        auto reportAndCancelled = [&](int value) {
            // 100 % is for the file written to its end.
            if (value == 100) output.finish();
            if (!reporter) return false;
            reporter->setProgress(value, 100);
            reported = value;
            return reporter->isCancelled();
        };
        // While the workers render, every look is reported, the same figure
        // or not: the window runs its events (its cancel button among them)
        // only in a report. On one thread the tail is rendered in a moment
        // and only the cancel is looked at.
        auto reportRenderingAndCancelled = [&](int value) {
            if (!reporter) return false;
            if (outputPaced || value != reported) return reportAndCancelled(value);
            return reporter->isCancelled();
        };

        if (blockCount > 0) {
            for (int i = 1; i <= blockCount && !cancelled; ++i) {
                const int frames = fetch(i - 1);
                stretcher.study(buffers.input, unsigned(frames), i == blockCount);
                cancelled = reportAndCancelled(int(i * 25.0 / blockCount + 0.5));
            }
            bool finished = false;
            for (int j = 1; j <= blockCount && !cancelled && !finished; ++j) {
                const int frames = fetch(j - 1);
                stretcher.process(buffers.input, unsigned(frames), j == blockCount);
                const int available = stretcher.available();
                if (available < 0) {
                    finished = true;
                } else {
                    writeAvailable(available);
                }
                if (finished || j < blockCount) {
                    cancelled = reportAndCancelled(finished && j == blockCount ? 100 : processingProgress(j));
                } else {
                    cancelled = reportRenderingAndCancelled(processingProgress(j));
                }
            }
            // The rest of the render: with threads most of it. A cancel here
            // ends it as one during the pass (the stretcher's workers stop
            // when it goes).
            while (!cancelled && !finished) {
                const int available = stretcher.available();
                if (available < 0) {
                    finished = true;
                } else if (available == 0) {
                    // Workers are still producing: give them the processor
                    // (the side-by-side stretches have waited in available()
                    // already, the channel workers have not).
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    cancelled = reportRenderingAndCancelled(processingProgress(blockCount));
                } else {
                    writeAvailable(available);
                    cancelled = reportRenderingAndCancelled(processingProgress(blockCount));
                }
            }
            if (!cancelled && reported != 100) cancelled = reportAndCancelled(100);
        }
        // A cancelled render's file may still be kept: with all it was given.
        output.finish();

    } catch (...) {
        writer->abandon();
        throw;
    }

    // A cancel never costs the user the file that was there: the shorter
    // render only takes a name nothing held, and only when the caller
    // wants it. A failure to complete the file reaches the caller.
    if (cancelled && (targetExisted || onCancel == CancelKeepsNoFile)) {
        writer->abandon();
        return;
    }
    writer->close();
}

}
