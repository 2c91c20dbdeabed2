#pragma once

// One channel's buffers and phase-vocoder state inside the stretcher. Built,
// resized, reset and destroyed on the caller's thread; during processing it
// is touched only by the thread that processes its channel.

#include "MalleoStretcherImpl.h"

#include "system/Mutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

namespace Vortel {

class FFT;
class Resampler;

class MalleoStretcher::Impl::ChannelState {
public:
    // sizes: every FFT size the record may be asked for; windowSize: the
    // larger of the two window sizes.
    ChannelState(const std::set<unsigned int> &sizes, unsigned int windowSize,
                 unsigned int fftSize, unsigned int outbufSize);
    ~ChannelState();
    ChannelState(const ChannelState &) = delete;
    ChannelState &operator=(const ChannelState &) = delete;

    void reset();
    void setSizes(unsigned int windowSize, unsigned int fftSize);
    void setOutbufSize(unsigned int outbufSize);
    void setResampleBufferSize(unsigned int size);

    // The record's time-domain length n; per-bin arrays hold n / 2 + 1.
    unsigned int size() const { return m_size; }

    RingBuffer<float> *inputBuffer;
    RingBuffer<float> *outputBuffer;

    double *magnitude;
    double *phase;
    double *previousPhase;
    // The wrapped deviation of each bin's measured phase advance from its
    // expected one; with more than one channel measured right after
    // analysis, for the joint spectrum.
    double *phaseError;
    // Alone: each bin's running output phase. With more than one channel:
    // the bin's output phase less its analysis phase, an offset that every
    // channel holds alike.
    double *outputPhase;

    // The overlap-add sums of the output still being assembled, from its
    // next sample on: the frame and window sums. They, and the level sums
    // below, point into longer arrays (the stores) and move on through them
    // together as output is written, rather than being moved back at every
    // chunk; everything in the arrays outside the record's size from them
    // on is zero.
    float *accumulator;
    int accumulatorFill;
    float *windowAccumulator;
    float *accumulatorStore;
    float *windowAccumulatorStore;
    // Drops the first `count` samples of the frame and window sums (written
    // out), so that the sums start after them, with zeros coming in at the
    // end of the window of `window` samples. The level sums move on with
    // them; the level balance zeroes what it has read of those itself.
    void advanceAccumulators(int count, int window);
    float *interpolator;
    int interpolatorPeriod;
    // The share of the analysed frame's energy that falls under the
    // synthesis window (MalleoStretcherLevel.cpp); 0 when not measured.
    float analysedWindowShare;
    // Beside the overlap-add, what tells frames that add up in phase from
    // frames that add up in power: the sum of the frames' squares, and of
    // the analysed frames' squares (where the input's energy lies).
    // Sample 0 of each lies where sample 0 of the accumulator does.
    float *powerAccumulator;
    float *inputPowerAccumulator;
    float *powerAccumulatorStore;
    float *inputPowerAccumulatorStore;
    // Those sums over the chunks written lately, decaying, and the gain the
    // last chunk ended with.
    double levelSums[7];
    double levelGain;

    float *floatWork;
    double *doubleWork;
    double *spectralEnvelope;
    // Per-bin scratch of phase locking (which bins are magnitude peaks).
    double *binScratch;

    // Copies of one analysis (spectrum, phase state and windowed input) so
    // that an overlong increment can synthesise every piece from the same
    // chunk: synthesis scales the magnitudes, formant shifting rewrites them,
    // phase modification replaces the phases and the phase state.
    double *savedMagnitude;
    double *savedPhase;
    double *savedPreviousPhase;
    double *savedPhaseError;
    double *savedOutputPhase;
    float *savedFloatWork;

    bool frameUnchanged;
    int previousIncrement;
    uint32_t chunkCount;
    uint32_t inputCount;
    // Shared between the caller and a channel's worker: the caller sets the
    // total after the last input is in the ring, the worker marks the output
    // complete after the last output is in its ring. Each side reads the
    // flag before the ring, so that a set flag means the ring is final.
    std::atomic<int> totalInput;
    uint32_t outCount;
    std::atomic<bool> draining;
    std::atomic<bool> outputComplete;

    // Held by a worker while it replaces outputBuffer with a larger ring, and
    // by the caller around each look at the ring (available, retrieve), so
    // that the caller never reads a ring that is being replaced. Used only
    // when the stretcher has worker threads.
    Mutex outputLock;

    FFT *currentFft;
    std::map<unsigned int, FFT *> fftsBySize;

    Resampler *resampler;
    float *resampleBuffer;
    int resampleBufferSize;

private:
    void allocateArrays(unsigned int n);
    void freeArrays();
    FFT *fftFor(unsigned int fftSize);
    // Moves the sums back to the start of their arrays, `extent` samples
    // of them (the rest is zero).
    void rebaseAccumulators(unsigned int extent);
    // Points every moving sum at `head` in its store.
    void pointSumsAt(unsigned int head);

    unsigned int m_size;
    // Where the sums start in their arrays, and the arrays' length.
    unsigned int m_accumulatorHead;
    unsigned int m_accumulatorLength;
};

} // namespace Vortel
