// The processing driver: feeding input to the channels and getting chunks
// processed, on the caller's thread or on the per-channel workers.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"
#include "MalleoStretcherThread.h"
#include "OfflineSegments.h"

#include "system/Barrier.h"
#include "system/MutexLocker.h"
#include "system/Profiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>

namespace Vortel {

void MalleoStretcher::Impl::process(const float *const *input, unsigned int samples, bool final)
{
    ProfilePoint profiler("MalleoStretcher::Impl::process");

    if (m_mode == Finished) {
        std::cerr << "MalleoStretcher::Impl::process: Cannot process again after final chunk"
                  << std::endl;
        return;
    }

    if (m_mode == Created || m_mode == Studying) {
        if (m_mode == Studying) {
            calculateStretch();
            if (!m_realtime) {
                // The study used the rings: start again from the same half
                // window of silence as after set-up.
                prefillChannels();
                if (m_threadsWanted) m_segments = OfflineSegments::plan(*this);
            }
        }
        if (m_threaded && !m_segments) {
            MutexLocker locker(&m_threadLock);
            m_chunkBarrier.reset(new Barrier(m_channels));
            for (unsigned int c = 0; c < m_channels; ++c) {
                ProcessThread *thread = new ProcessThread(this, c);
                m_threads.insert(thread);
                thread->start();
            }
            if (m_debugLevel > 0) {
                std::cerr << m_channels << " threads created" << std::endl;
            }
        }
        m_mode = Processing;
    }

    if (m_segments) {
        m_segments->take(input, samples, final);
        if (final) m_mode = Finished;
        return;
    }

    std::fill(m_consumed.begin(), m_consumed.end(), 0u);

    for (;;) {
        bool allConsumed = true;

        for (unsigned int c = 0; c < m_channels; ++c) {
            const unsigned int n = consumeChannel(c, input, m_consumed[c],
                                                  samples - m_consumed[c], final);
            m_consumed[c] += n;
            if (m_consumed[c] < samples) {
                allConsumed = false;
            } else if (final) {
                ChannelState &cd = *m_channelStates[c];
                cd.totalInput = int(cd.inputCount);
            }
            if (!m_realtime && !m_threaded && m_channels == 1) {
                bool any = false, last = false;
                processChunks(c, any, last);
            }
        }

        if (!m_realtime && !m_threaded && m_channels > 1) {
            bool any = false, last = false;
            processChunksTogether(any, last);
        }

        if (m_realtime) {
            processOneChunk();
        }

        if (m_threaded) {
            // Tell each worker how much is still to come, so that it can wake
            // this thread as soon as that (or a good part of it) fits rather
            // than only when it has run out of input itself.
            for (unsigned int c = 0; c < m_channels; ++c) {
                m_roomWanted[c].store(samples - m_consumed[c], std::memory_order_relaxed);
            }
            // Pairs with the fence in signalRoomIfWanted: either the worker
            // sees the wish, or this thread sees the worker's room below.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            for (ProcessThread *t : m_threads) t->notifyInputReady();
            m_spaceCondition.lock();
            // A worker that made room before this lock was taken has already
            // signalled, and nobody was waiting: look for the room under the
            // lock before waiting, or every such pass would sit out the whole
            // timeout with room to spare.
            if (!allConsumed && !inputRoomForLeftovers(samples)) m_spaceCondition.wait(500);
            m_spaceCondition.unlock();
        }

        if (allConsumed) break;
        if (m_debugLevel > 2) std::cerr << "process looping" << std::endl;
    }

    if (m_debugLevel > 2) std::cerr << "process returning" << std::endl;

    if (final) m_mode = Finished;
}

bool MalleoStretcher::Impl::inputRoomForLeftovers(unsigned int samples) const
{
    for (unsigned int c = 0; c < m_channels; ++c) {
        if (m_consumed[c] < samples && m_channelStates[c]->inputBuffer->writeSpace() > 0) {
            return true;
        }
    }
    return false;
}

void MalleoStretcher::Impl::signalRoomIfWanted(unsigned int channel)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const unsigned int wanted = m_roomWanted[channel].load(std::memory_order_relaxed);
    if (wanted == 0) return;

    // Wake the caller while half of the ring's room beyond one window is
    // still unread: the refill then arrives before this worker runs dry,
    // and the caller wakes a few times per block, not once per chunk.
    const RingBuffer<float> &inbuf = *m_channelStates[channel]->inputBuffer;
    const unsigned int capacity = unsigned(inbuf.getSize() - 1);
    const unsigned int runway = capacity > m_aWindowSize ? capacity - m_aWindowSize : 0;
    const unsigned int enough = std::max(1u, std::min(wanted, runway / 2));
    const unsigned int room = capacity - unsigned(inbuf.readSpace());
    if (room < enough) return;

    m_spaceCondition.lock();
    m_spaceCondition.signal();
    m_spaceCondition.unlock();
}

void MalleoStretcher::Impl::processOverlongIncrement(unsigned int channel, int phaseIncrement,
                                                     int shiftIncrement, bool phaseReset,
                                                     bool &last)
{
    ChannelState &cd = *m_channelStates[channel];
    const unsigned int bit = m_aWindowSize / 4;
    const size_t bins = m_fftSize / 2 + 1;

    if (m_debugLevel > 1) {
        std::cerr << "channel " << channel << " breaking down overlong increment "
                  << shiftIncrement << " into " << bit << "-size bits" << std::endl;
    }

    // Every piece is synthesised from this same analysis and phase state;
    // synthesis and modification overwrite all of them in place.
    std::memcpy(cd.savedFloatWork, cd.floatWork, sizeof(float) * m_aWindowSize);
    std::memcpy(cd.savedMagnitude, cd.magnitude, sizeof(double) * bins);
    std::memcpy(cd.savedPhase, cd.phase, sizeof(double) * bins);
    std::memcpy(cd.savedPreviousPhase, cd.previousPhase, sizeof(double) * bins);
    std::memcpy(cd.savedPhaseError, cd.phaseError, sizeof(double) * bins);
    std::memcpy(cd.savedOutputPhase, cd.outputPhase, sizeof(double) * bins);
    const bool savedUnchanged = cd.frameUnchanged;

    auto restore = [&]() {
        std::memcpy(cd.floatWork, cd.savedFloatWork, sizeof(float) * m_aWindowSize);
        std::memcpy(cd.magnitude, cd.savedMagnitude, sizeof(double) * bins);
        std::memcpy(cd.phase, cd.savedPhase, sizeof(double) * bins);
        std::memcpy(cd.previousPhase, cd.savedPreviousPhase, sizeof(double) * bins);
        std::memcpy(cd.phaseError, cd.savedPhaseError, sizeof(double) * bins);
        std::memcpy(cd.outputPhase, cd.savedOutputPhase, sizeof(double) * bins);
        cd.frameUnchanged = savedUnchanged;
    };

    bool reset = phaseReset;
    for (unsigned int offset = 0; offset < unsigned(shiftIncrement); offset += bit) {
        if (offset > 0) restore();
        const unsigned int piece = (offset + bit <= unsigned(shiftIncrement))
                                       ? bit : unsigned(shiftIncrement) - offset;
        last = processChunkForChannel(channel, unsigned(phaseIncrement) + offset, piece, reset);
        reset = false;
        if (last) break;
    }

    // The next chunk's phase advance is counted from this chunk's own
    // position, not from its last piece: leave the phase state as the first
    // piece left it.
    if (!cd.draining) {
        restore();
        modifyChunk(channel, unsigned(phaseIncrement), phaseReset);
    }
}

void MalleoStretcher::Impl::readChunk(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    if (cd.draining) return;

    RingBuffer<float> &inbuf = *cd.inputBuffer;
    const int got = std::min(inbuf.readSpace(), int(m_aWindowSize));
    inbuf.peek(cd.floatWork, got);
    if (got < int(m_aWindowSize)) {
        // The last chunks see fewer samples than a window: the rest
        // is silence, not what the previous chunk left there.
        std::memset(cd.floatWork + got, 0, sizeof(float) * size_t(int(m_aWindowSize) - got));
    }
    inbuf.skip(int(m_increment));
    if (m_threaded) signalRoomIfWanted(channel);

    if (cd.chunkCount < m_attackGaps.size() && m_attackGaps[cd.chunkCount] != noAttackGap) {
        takeOutAttack(cd.floatWork, m_attackGaps[cd.chunkCount]);
    }
    analyseChunk(channel);
    if (m_channels > 1) measureChunk(channel);
}

bool MalleoStretcher::Impl::finishChunk(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];

    bool phaseReset = false;
    int phaseIncrement = 0, shiftIncrement = 0;
    getIncrements(channel, phaseIncrement, shiftIncrement, phaseReset);

    bool last = false;
    if (shiftIncrement <= int(m_aWindowSize)) {
        last = processChunkForChannel(channel, unsigned(phaseIncrement),
                                      unsigned(shiftIncrement), phaseReset);
    } else {
        processOverlongIncrement(channel, phaseIncrement, shiftIncrement, phaseReset, last);
    }

    ++cd.chunkCount;
    if (m_debugLevel > 2) {
        std::cerr << "channel " << channel << ": last = " << last
                  << ", chunkCount = " << cd.chunkCount << std::endl;
    }
    return last;
}

bool MalleoStretcher::Impl::meetOtherChannels()
{
    Barrier &barrier = *m_chunkBarrier;
    switch (barrier.arrive()) {
    case Barrier::Arrival::Last:
        shareAnalyses();
        barrier.release();
        return true;
    case Barrier::Arrival::Released:
        return true;
    case Barrier::Arrival::Abandoned:
        break;
    }
    return false;
}

void MalleoStretcher::Impl::processChunks(unsigned int channel, bool &any, bool &last)
{
    ProfilePoint profiler("MalleoStretcher::Impl::processChunks");

    ChannelState &cd = *m_channelStates[channel];
    any = false;
    last = false;

    while (!last) {
        if (!testInbufReadSpace(channel)) {
            if (m_debugLevel > 2) std::cerr << "processChunks: out of input" << std::endl;
            break;
        }
        any = true;

        readChunk(channel);
        // With more than one channel this runs on the channel's worker.
        // Every channel reaches each chunk and starts draining at the same
        // one: they all take the same input and the same increments.
        if (m_channels > 1 && !cd.draining && !meetOtherChannels()) return;
        last = finishChunk(channel);
    }
}

void MalleoStretcher::Impl::processChunksTogether(bool &any, bool &last)
{
    ProfilePoint profiler("MalleoStretcher::Impl::processChunks");

    any = false;
    last = false;

    while (!last) {
        // The channels take the same input: either all have a chunk or none.
        bool ready = true;
        for (unsigned int c = 0; c < m_channels; ++c) ready = testInbufReadSpace(c) && ready;
        if (!ready) {
            if (m_debugLevel > 2) std::cerr << "processChunks: out of input" << std::endl;
            break;
        }
        any = true;

        for (unsigned int c = 0; c < m_channels; ++c) readChunk(c);
        if (!m_channelStates[0]->draining) shareAnalyses();
        for (unsigned int c = 0; c < m_channels; ++c) last = finishChunk(c) || last;
    }
}

int MalleoStretcher::Impl::available()
{
    ProfilePoint profiler("MalleoStretcher::Impl::available");

    if (m_segments) return m_segments->available();

    if (m_threaded) {
        MutexLocker locker(&m_threadLock);
        if (m_channelStates.empty()) return 0;
    } else if (m_channelStates.empty()) {
        return 0;
    }

    if (!m_threaded) {
        for (unsigned int c = 0; c < m_channels; ++c) {
            ChannelState &cd = *m_channelStates[c];
            // A channel whose output is complete has nothing left to do.
            if (cd.totalInput.load() >= 0 && cd.inputBuffer->readSpace() > 0 &&
                !cd.outputComplete.load()) {
                if (m_debugLevel > 1) {
                    std::cerr << "calling processChunks(" << c << ") from available" << std::endl;
                }
                bool any = false, last = false;
                if (m_channels == 1) {
                    processChunks(c, any, last);
                } else {
                    // All channels at once; the first that qualifies finishes them all.
                    processChunksTogether(any, last);
                    break;
                }
            }
        }
    }

    unsigned int min = 0;
    bool allComplete = true;
    bool anyResampler = false;
    for (unsigned int c = 0; c < m_channels; ++c) {
        ChannelState &cd = *m_channelStates[c];
        // Completion first: once it is set, the ring holds all the output.
        const bool complete = cd.outputComplete.load();
        unsigned int r;
        {
            // A worker may be replacing the ring (see processChunkForChannel).
            MutexLocker locker(m_threaded ? &cd.outputLock : nullptr);
            r = unsigned(cd.outputBuffer->readSpace());
        }
        if (m_debugLevel > 2) {
            std::cerr << "available on channel " << c << ": " << r
                      << " (waiting: " << cd.inputBuffer->readSpace() << ")" << std::endl;
        }
        if (c == 0 || r < min) min = r;
        if (!complete) allComplete = false;
        if (cd.resampler) anyResampler = true;
    }

    if (min == 0 && allComplete) return -1;

    if (m_pitchScale != 1.0 && !anyResampler) {
        return int(std::floor(min / m_pitchScale));
    }
    return int(min);
}

} // namespace Vortel
