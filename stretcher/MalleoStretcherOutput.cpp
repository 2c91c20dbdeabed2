// Moving samples into and out of the phase vocoder: taking input into the
// channels' rings, overlap-add output with its normalisation, resampling for
// pitch, the offline start skip and end trim, and retrieval.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"
#include "OfflineSegments.h"

// The element-wise loops here are left scalar at -O2 by GCC's "very cheap"
// vectorisation model; nothing here reassociates, so results are unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

#include "dsp/Resampler.h"
#include "system/MutexLocker.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

namespace Vortel {

namespace {

// The planned output length of a channel whose total input is not known yet.
const unsigned int noPlannedLength = 0xffffffffu;

inline void normalise(float *__restrict accumulator, const float *__restrict windowSum, int n)
{
    for (int i = 0; i < n; ++i) {
        const float w = windowSum[i];
        accumulator[i] = (w != 0.f) ? accumulator[i] / w : accumulator[i];
    }
}

// Writes what the output ring takes, saying so when it takes less.
unsigned int writeToRing(RingBuffer<float> &to, const float *from, unsigned int qty)
{
    const unsigned int written = unsigned(to.write(from, int(qty)));
    if (written < qty) {
        std::cerr << "WARNING: MalleoStretcher::Impl::writeOutput: "
                  << "Buffer overrun on output: wrote " << written << " of " << qty
                  << " samples" << std::endl;
    }
    return written;
}

// The most frames the resampler writes for count input frames at ratio: it
// rounds the product up in single precision, which can be one more than the
// exact quotient.
unsigned int resamplerLimit(unsigned int count, float ratio)
{
    return unsigned(std::ceil(float(count) * ratio));
}

} // namespace

void MalleoStretcher::Impl::prepareMidSide(bool side, const float *const *input,
                                           unsigned int offset, unsigned int count,
                                           float *out) const
{
    const float *l = input[0] + offset;
    const float *r = input[1] + offset;
    if (side) {
        for (unsigned int i = 0; i < count; ++i) out[i] = (l[i] - r[i]) * 0.5f;
    } else {
        for (unsigned int i = 0; i < count; ++i) out[i] = (l[i] + r[i]) * 0.5f;
    }
}

unsigned int MalleoStretcher::Impl::consumeChannel(unsigned int channel,
                                                   const float *const *input,
                                                   unsigned int offset, unsigned int samples,
                                                   bool final)
{
    ProfilePoint profiler("MalleoStretcher::Impl::consumeChannel");

    // Nothing to take (a final call may come without frames, and then
    // without arrays).
    if (samples == 0) return 0;

    ChannelState &cd = *m_channelStates[channel];
    RingBuffer<float> &inbuf = *cd.inputBuffer;

    const int writable = inbuf.writeSpace();
    const bool resampling = m_realtime && resamplesBeforeStretch();
    const bool midSide = (m_options & OptionCenterFocus) && m_channels >= 2 && channel <= 1;

    if (resampling && cd.resampler) {
        const double recip = 1.0 / m_pitchScale;
        // Mid and side are made in pieces of the work buffer, each rounded
        // up on its own.
        auto mostResampled = [&](unsigned int n) {
            if (!midSide) return resamplerLimit(n, float(recip));
            const unsigned int whole = n / m_midSideBufferSize;
            return whole * resamplerLimit(m_midSideBufferSize, float(recip)) +
                   resamplerLimit(n % m_midSideBufferSize, float(recip));
        };
        if (mostResampled(samples) > unsigned(writable)) {
            // Take only as much as the ring can hold once resampled, however
            // the resampler rounds: what it writes beyond the room would be
            // lost with its input already gone.
            samples = unsigned(std::floor(m_pitchScale * writable));
            while (samples > 0 && mostResampled(samples) > unsigned(writable)) --samples;
            if (samples == 0) return 0;
        }

        const unsigned int pieces = midSide ?
            (samples + m_midSideBufferSize - 1) / m_midSideBufferSize : 1;
        const unsigned int out = std::max(mostResampled(samples),
                                          unsigned(std::ceil(samples * recip)) + pieces);
        if (cd.resampleBufferSize < int(out)) {
            std::cerr << "WARNING: MalleoStretcher::Impl::consumeChannel: resizing resampler "
                         "buffer from " << cd.resampleBufferSize << " to " << out << std::endl;
            cd.setResampleBufferSize(out);
        }

        int produced = 0;
        if (midSide) {
            unsigned int done = 0;
            while (done < samples) {
                const unsigned int n = std::min(samples - done, m_midSideBufferSize);
                prepareMidSide(channel == 1, input, offset + done, n, m_midSideBuffer);
                const float *src = m_midSideBuffer;
                float *dst = cd.resampleBuffer + produced;
                produced += cd.resampler->resample(&src, &dst, int(n), float(recip), final);
                done += n;
            }
        } else {
            const float *src = input[channel] + offset;
            float *dst = cd.resampleBuffer;
            produced = cd.resampler->resample(&src, &dst, int(samples), float(recip), final);
        }

        // Sized above to fit; the bound stays as a guard.
        const int toWrite = std::min(produced, writable);
        if (toWrite > 0) inbuf.write(cd.resampleBuffer, toWrite);
        cd.inputCount += samples;
        return samples;
    }

    const unsigned int n = std::min(samples, unsigned(writable));
    if (n == 0) return 0;
    if (midSide) {
        prepareMidSide(channel == 1, input, offset, n, m_midSideBuffer);
        inbuf.write(m_midSideBuffer, int(n));
    } else {
        inbuf.write(input[channel] + offset, int(n));
    }
    cd.inputCount += n;
    return n;
}

bool MalleoStretcher::Impl::testInbufReadSpace(unsigned int channel)
{
    ProfilePoint profiler("MalleoStretcher::Impl::testInbufReadSpace");

    ChannelState &cd = *m_channelStates[channel];
    // The total first: once it is known, the ring holds all the input.
    const int totalInput = cd.totalInput.load();
    const unsigned int rs = unsigned(cd.inputBuffer->readSpace());

    if (rs >= m_aWindowSize || cd.draining) return true;

    if (totalInput != -1) {
        if (rs > 0) {
            if (rs < m_aWindowSize / 2) {
                if (m_debugLevel > 1) {
                    std::cerr << "read space = " << rs << ", setting draining true" << std::endl;
                }
                cd.draining = true;
            }
            return true;
        }
        if (m_debugLevel > 1) std::cerr << "read space = 0, giving up" << std::endl;
        return false;
    }

    if (!m_threaded && m_debugLevel > 1) {
        std::cerr << "WARNING: MalleoStretcher: read space < chunk size (" << rs << " < "
                  << m_aWindowSize << ") when not all input written, on processChunks for channel "
                  << channel << std::endl;
    }
    return false;
}

bool MalleoStretcher::Impl::processChunkForChannel(unsigned int channel,
                                                   unsigned int phaseIncrement,
                                                   unsigned int shiftIncrement,
                                                   bool phaseReset)
{
    ProfilePoint profiler("MalleoStretcher::Impl::processChunkForChannel");

    ChannelState &cd = *m_channelStates[channel];

    if (phaseReset && m_debugLevel > 1) {
        std::cerr << "processChunkForChannel: phase reset found, incrs " << phaseIncrement << ":"
                  << shiftIncrement << std::endl;
    }

    bool last = false;

    if (!cd.draining) {
        modifyChunk(channel, phaseIncrement, phaseReset);
        synthesiseChunk(channel, shiftIncrement);
        if (m_debugLevel > 2 && phaseReset) {
            for (int i = 0; i < 10; ++i) cd.accumulator[i] = 1.2f - 1.2f * float(i % 3);
        }
    } else {
        if (m_debugLevel > 1) {
            std::cerr << "draining: accumulator fill = " << cd.accumulatorFill
                      << " (shiftIncrement = " << shiftIncrement << ")" << std::endl;
        }
        if (shiftIncrement == 0) {
            std::cerr << "WARNING: draining: shiftIncrement == 0, can't handle that in this "
                         "context: setting to " << m_increment << std::endl;
            shiftIncrement = m_increment;
        }
        if (int(shiftIncrement) < cd.accumulatorFill) {
            last = false;
        } else {
            if (m_debugLevel > 1) {
                std::cerr << "reducing shift increment from " << shiftIncrement << " to "
                          << cd.accumulatorFill << " and marking as last" << std::endl;
            }
            shiftIncrement = unsigned(cd.accumulatorFill);
            last = true;
        }
    }

    // Room for what the chunk writes: when resampled, as much as the
    // resampler may write, which its rounding can put a frame above the
    // quotient.
    int needed = int(shiftIncrement);
    if (m_pitchScale != 1.0) {
        needed = std::max(int(shiftIncrement / m_pitchScale) + 1,
                          int(resamplerLimit(shiftIncrement, float(1.0 / m_pitchScale))));
    }
    makeOutputRoom(channel, needed);

    writeChunk(channel, shiftIncrement, last);
    return last;
}

void MalleoStretcher::Impl::makeOutputRoom(unsigned int channel, int needed)
{
    ChannelState &cd = *m_channelStates[channel];
    const int ws = cd.outputBuffer->writeSpace();
    if (ws < needed) {
        if (m_debugLevel > 0) {
            std::cerr << "Buffer overrun on output for channel " << channel << std::endl;
        }
        // Rare, and it allocates: the ring is grown so that this chunk fits,
        // and at least twofold. A caller that retrieves nothing for a while
        // would otherwise have the ring regrown, copied and its predecessor
        // held by the deleter at every chunk: memory and copying that grow
        // with the square of the output.
        RingBuffer<float> *old = cd.outputBuffer;
        const int fits = old->getSize() + (needed - ws);
        const int doubled = old->getSize() > 0x3fffffff ? fits : 2 * old->getSize();
        RingBuffer<float> *ring = new RingBuffer<float>(std::max(fits, doubled));
        {
            // A worker replaces the ring while the caller may be retrieving
            // from it: without the lock the caller could read samples that
            // have already been copied over (and read them twice), or read
            // the pointer while it changes.
            MutexLocker locker(m_threaded ? &cd.outputLock : nullptr);
            const int unread = old->readSpace();
            std::vector<float> copy(size_t(std::max(unread, 1)));
            if (unread > 0) {
                old->peek(copy.data(), unread);
                ring->write(copy.data(), unread);
            }
            cd.outputBuffer = ring;
        }
        // Deleting a large buffer does not belong on the processing thread.
        m_deleter.hold(old);
    }
}

void MalleoStretcher::Impl::writeChunk(unsigned int channel, unsigned int shiftIncrement,
                                       bool last)
{
    ProfilePoint profiler("MalleoStretcher::Impl::writeChunk");

    ChannelState &cd = *m_channelStates[channel];
    float *const accumulator = cd.accumulator;
    float *const windowAccumulator = cd.windowAccumulator;
    const int sWindowSize = int(m_sWindowSize);
    const int d = std::min(int(shiftIncrement), sWindowSize);

    if (m_debugLevel > 2) {
        std::cerr << "writeChunk(" << channel << ", " << shiftIncrement << ", " << last << ")"
                  << std::endl;
    }

    // Where no window reaches (two windows that only touch, or the flushed
    // tail) the window sum is 0 and so is the accumulator: keep the 0 rather
    // than make a NaN of it.
    normalise(accumulator, windowAccumulator, d);
    balanceIncoherentLevel(channel, d);

    // Known once the final block is in; an empty input plans no output.
    const int totalInput = cd.totalInput.load();
    const unsigned int theoreticalOut =
        (totalInput >= 0) ? unsigned(lrint(totalInput * m_timeRatio)) : noPlannedLength;

    const bool resampledBefore = m_realtime && resamplesBeforeStretch();
    const bool resampleAfter = !resampledBefore &&
        (m_pitchScale != 1.0 || (m_options & OptionPitchStretchFirst)) && cd.resampler;

    if (resampleAfter) {
        const float ratio = float(1.0 / m_pitchScale);
        // The resampler may write ceil(d * ratio) frames with the ratio in
        // single precision, which can be one more than the exact quotient
        // (d = 27 at pitch scale 0.9 gives 31, not 30).
        const unsigned int need = std::max(unsigned(std::ceil(d / m_pitchScale)),
                                           unsigned(std::ceil(float(d) * ratio)));
        if (cd.resampleBufferSize < int(need)) {
            std::cerr << "WARNING: MalleoStretcher::Impl::writeChunk: resizing resampler buffer "
                         "from " << cd.resampleBufferSize << " to " << need << std::endl;
            cd.setResampleBufferSize(need);
        }
        const float *src = accumulator;
        float *dst = cd.resampleBuffer;
        const int n = cd.resampler->resample(&src, &dst, d, ratio, last);
        writeOutput(*cd.outputBuffer, cd.resampleBuffer, unsigned(n), cd.outCount,
                    theoreticalOut);
    } else {
        writeOutput(*cd.outputBuffer, accumulator, unsigned(d), cd.outCount, theoreticalOut);
    }

    cd.advanceAccumulators(d, sWindowSize);

    if (last && resampleAfter && theoreticalOut != noPlannedLength) {
        // The resampler holds back its filter's delay and nothing follows
        // the last chunk: push silence through (the accumulator is all
        // zeros now) until the planned length is reached, or a short input
        // would come out short by that delay.
        const int fit = int(std::floor((cd.resampleBufferSize - 1) * m_pitchScale));
        const int block = std::max(1, std::min(sWindowSize, fit));
        for (int pass = 0; pass < 16 && cd.outCount < startSkip() + theoreticalOut; ++pass) {
            const float *src = cd.accumulator;
            float *dst = cd.resampleBuffer;
            makeOutputRoom(channel, int(resamplerLimit(unsigned(block), float(1.0 / m_pitchScale))));
            const int n = cd.resampler->resample(&src, &dst, block, float(1.0 / m_pitchScale), true);
            writeOutput(*cd.outputBuffer, cd.resampleBuffer, unsigned(n), cd.outCount,
                        theoreticalOut);
        }
    }

    if (d < cd.accumulatorFill) {
        cd.accumulatorFill -= d;
    } else {
        cd.accumulatorFill = 0;
        if (cd.draining) {
            if (m_debugLevel > 1) {
                std::cerr << "MalleoStretcher::Impl::processChunks: setting outputComplete to true"
                          << std::endl;
            }
            cd.outputComplete = true;
        }
    }
}

unsigned int MalleoStretcher::Impl::startSkip() const
{
    // The latency of the offline stretch: this much output comes before the
    // first input sample and is dropped.
    if (m_realtime) {
        // Resampled before the stretch, the output lags the input by half
        // the synthesis window, not by the half analysis window over the
        // pitch scale that is reported: above a pitch scale of 1 the
        // difference is dropped here (below it, prefillChannels pads).
        const double lag = double(m_sWindowSize / 2) - double(m_aWindowSize / 2) / m_pitchScale;
        return (resamplesBeforeStretch() && lag > 0.0) ? unsigned(std::lrint(lag)) : 0u;
    }
    return unsigned(lrintf(float(double(m_sWindowSize / 2) / m_pitchScale)));
}

void MalleoStretcher::Impl::writeOutput(RingBuffer<float> &to, const float *from,
                                        unsigned int qty, unsigned int &outCount,
                                        unsigned int theoreticalOut)
{
    ProfilePoint profiler("MalleoStretcher::Impl::writeOutput");

    const unsigned int startSkip = this->startSkip();

    if (outCount > startSkip) {
        if (theoreticalOut != noPlannedLength) {
            if (m_debugLevel > 1) {
                std::cerr << "theoreticalOut = " << theoreticalOut << ", outCount = " << outCount
                          << ", startSkip = " << startSkip << ", qty = " << qty << std::endl;
            }
            const unsigned int written = outCount - startSkip;
            if (written + qty > theoreticalOut) {
                qty = (theoreticalOut > written) ? theoreticalOut - written : 0;
                if (m_debugLevel > 1) std::cerr << "reduce qty to " << qty << std::endl;
            }
        }
        if (m_debugLevel > 2) std::cerr << "writing " << qty << std::endl;
        outCount += writeToRing(to, from, qty);
        return;
    }

    if (startSkip >= outCount + qty) {
        if (m_debugLevel > 1) {
            std::cerr << "qty = " << qty << ", startSkip = " << startSkip
                      << ", outCount = " << outCount << ", discarding" << std::endl;
        }
        outCount += qty;
        return;
    }

    const unsigned int off = startSkip - outCount;
    unsigned int n = qty - off;
    // The planned length applies here too, or a short input would come out
    // with the whole of this block.
    if (theoreticalOut != noPlannedLength && n > theoreticalOut) n = theoreticalOut;
    if (m_debugLevel > 1) {
        std::cerr << "qty = " << qty << ", startSkip = " << startSkip
                  << ", outCount = " << outCount << ", writing " << n
                  << " from start offset " << off << std::endl;
    }
    outCount += off + writeToRing(to, from + off, n);
}

unsigned int MalleoStretcher::Impl::retrieve(float *const *output, unsigned int samples)
{
    ProfilePoint profiler("MalleoStretcher::Impl::retrieve");

    if (m_segments) return m_segments->retrieve(output, samples);

    // Take the same count from every channel, the smallest any can give, so
    // that the channels stay aligned.
    unsigned int got = samples;
    for (unsigned int c = 0; c < m_channels; ++c) {
        ChannelState &cd = *m_channelStates[c];
        MutexLocker locker(m_threaded ? &cd.outputLock : nullptr);
        const unsigned int rs = unsigned(cd.outputBuffer->readSpace());
        if (rs < got) {
            if (c > 0 && m_debugLevel > 0) {
                std::cerr << "MalleoStretcher::Impl::retrieve: WARNING: channel imbalance detected"
                          << std::endl;
            }
            got = rs;
        }
    }
    if (got == 0) return 0;

    for (unsigned int c = 0; c < m_channels; ++c) {
        // A ring replaced since the count above holds at least as much.
        ChannelState &cd = *m_channelStates[c];
        MutexLocker locker(m_threaded ? &cd.outputLock : nullptr);
        cd.outputBuffer->read(output[c], int(got));
    }

    if ((m_options & OptionCenterFocus) && m_channels > 1) {
        float *l = output[0];
        float *r = output[1];
        for (unsigned int i = 0; i < got; ++i) {
            const float a = l[i];
            const float b = r[i];
            l[i] = a + b;
            r[i] = a - b;
        }
    }
    return got;
}

} // namespace Vortel
