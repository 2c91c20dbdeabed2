// Real-time chunk increments: decided per chunk from its own spectrum, on the
// caller's (audio) thread.
// Audio thread: no allocation, no blocking.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"

#include "dsp/CompoundAudioCurve.h"
#include "dsp/MovingMedian.h"
#include "dsp/SilentAudioCurve.h"
#include "stretcher/StretchCalculator.h"
#include "stretcher/StretcherWindowSizes.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace Vortel {

bool MalleoStretcher::Impl::processOneChunk()
{
    ProfilePoint profiler("MalleoStretcher::Impl::processOneChunk");

    // The same for every channel, so that they stay aligned.
    int attack = 0;
    const bool takeOut = m_calculator->realtimeAttackToTakeOut(attack);
    for (unsigned int c = 0; c < m_channels; ++c) {
        if (!testInbufReadSpace(c)) {
            if (m_debugLevel > 2) std::cerr << "processOneChunk: out of input" << std::endl;
            return false;
        }
        ChannelState &cd = *m_channelStates[c];
        if (!cd.draining) {
            RingBuffer<float> &inbuf = *cd.inputBuffer;
            const int got = std::min(inbuf.readSpace(), int(m_aWindowSize));
            inbuf.peek(cd.floatWork, got);
            if (got < int(m_aWindowSize)) {
                std::memset(cd.floatWork + got, 0, sizeof(float) * size_t(int(m_aWindowSize) - got));
            }
            inbuf.skip(int(m_increment));
            if (takeOut) takeOutAttack(cd.floatWork, attack);
            analyseChunk(c);
            if (m_channels > 1) measureChunk(c);
        }
    }
    if (m_channels > 1 && !m_channelStates[0]->draining) shareAnalyses();

    bool phaseReset = false;
    int phaseIncrement = 0, shiftIncrement = 0;
    if (!getIncrements(0, phaseIncrement, shiftIncrement, phaseReset)) {
        calculateIncrements(phaseIncrement, shiftIncrement, phaseReset);
        // The first chunk has no previous phase to measure its advance
        // against: it starts from its own analysis phases, as offline.
        // Otherwise every bin starts from a guess, and unlinked bins of one
        // partial keep cancelling each other for as long as it sounds.
        if (m_channels > 0 && m_channelStates[0]->chunkCount == 0) phaseReset = true;
        // The first chunks' windows reach back into the half window of
        // silence put before the input: unlinked, the first chunk wholly
        // within the input starts afresh too, as offline.
        if ((m_options & OptionPhaseUnlinked) && m_channels > 0 && m_increment > 0 &&
            m_channelStates[0]->chunkCount == (m_aWindowSize / 2 + m_increment - 1) / m_increment) {
            phaseReset = true;
        }
    }

    bool last = false;
    if (m_transientAdvance > 0) {
        for (unsigned int c = 0; c < m_channels; ++c) advanceOutput(c, m_transientAdvance);
        m_transientAdvance = 0;
    }
    for (unsigned int c = 0; c < m_channels; ++c) {
        last = processChunkForChannel(c, unsigned(phaseIncrement), unsigned(shiftIncrement),
                                      phaseReset);
        ++m_channelStates[c]->chunkCount;
    }
    return last;
}

void MalleoStretcher::Impl::calculateIncrements(int &phaseIncrement, int &shiftIncrement,
                                                bool &phaseReset)
{
    ProfilePoint profiler("MalleoStretcher::Impl::calculateIncrements");

    phaseIncrement = shiftIncrement = int(m_increment);
    phaseReset = false;
    if (m_channels == 0) return;

    ChannelState &cd0 = *m_channelStates[0];
    for (unsigned int c = 1; c < m_channels; ++c) {
        if (m_channelStates[c]->chunkCount != cd0.chunkCount) {
            std::cerr << "ERROR: MalleoStretcher::Impl::calculateIncrements: Channels are not in sync"
                      << std::endl;
            return;
        }
    }

    const unsigned int bins = m_fftSize / 2 + 1;
    const double *spectrum = cd0.magnitude;
    if (m_channels > 1) {
        std::memset(m_summedSpectrum, 0, sizeof(double) * bins);
        for (unsigned int c = 0; c < m_channels; ++c) {
            const double *mag = m_channelStates[c]->magnitude;
            for (unsigned int i = 0; i < bins; ++i) m_summedSpectrum[i] += mag[i];
        }
        spectrum = m_summedSpectrum;
    }

    const float df = float(m_phaseResetDetector->curveValueDouble(spectrum, int(m_increment)));
    const bool silent = m_silenceDetector->curveValueDouble(spectrum, int(m_increment)) > 0.0;

    int increment = m_calculator->calculateSingle(getEffectiveRatio(), df, m_increment,
                                                  confirmOnset());
    // The stream's first chunk starts its sound, after the silence put
    // before the input: no transient to hold or to place.
    const bool first = cd0.chunkCount == 0;
    if (first) m_calculator->endTransientHold();

    if (m_recentPhaseResetValues.writeSpace() > 0) m_recentPhaseResetValues.write(&df, 1);
    if (m_recentIncrements.writeSpace() > 0) m_recentIncrements.write(&increment, 1);

    if (increment < 0) {
        increment = -increment;
        phaseReset = true;
        if (!first) {
            m_transientAdvance = m_calculator->placeTransient(getEffectiveRatio(),
                                                              double(transientOnset()));
        }
    }

    shiftIncrement = increment;
    phaseIncrement = (cd0.previousIncrement != 0) ? cd0.previousIncrement : increment;
    cd0.previousIncrement = shiftIncrement;

    if (silent) ++m_silentHistory;
    else m_silentHistory = 0;

    if (m_silentHistory >= int(m_aWindowSize / m_increment) && !phaseReset) {
        phaseReset = true;
        if (m_debugLevel > 1) {
            std::cerr << "calculateIncrements: phase reset on silence (silent history == "
                      << m_silentHistory << ")" << std::endl;
        }
    }
}

bool MalleoStretcher::Impl::confirmOnset()
{
    const double percussive = m_phaseResetDetector->getLastPercussive();
    const double highFrequency = m_phaseResetDetector->getLastHighFrequency();
    // Against the past only: a chunk's own value must not raise its bar.
    const bool percussiveOnset = percussive > 0.35 &&
                                 percussive > m_percussiveHistory->get() + 0.1;
    // A run of high-frequency rises ending marks a soft onset, and noise
    // makes such runs: the content must also be well above its usual level.
    const bool softOnset = m_phaseResetDetector->lastWasSoftOnset() &&
                           highFrequency > 1.2 * m_highFrequencyHistory->get();
    m_percussiveHistory->push(percussive);
    m_highFrequencyHistory->push(highFrequency);
    return percussiveOnset || softOnset;
}

int MalleoStretcher::Impl::transientOnset()
{
    // The later half of the chunk's window is still in the input rings, the
    // increment just skipped before it. The onset of the channel with the
    // sharpest step stands for all: the channels must stay aligned.
    const int half = int(m_aWindowSize / 2);
    const int skipped = int(m_increment);
    const int from = half - skipped - 1;
    const int needed = int(m_aWindowSize) - skipped;
    if (from < 0 || unsigned(needed) > m_midSideBufferSize) return 0;
    float sharpest = -1.f;
    int onset = 0;
    for (unsigned int c = 0; c < m_channels; ++c) {
        RingBuffer<float> &inbuf = *m_channelStates[c]->inputBuffer;
        if (inbuf.readSpace() < needed) continue;
        inbuf.peek(m_midSideBuffer, needed);
        float step = 0.f;
        const int at = onsetAfter(m_midSideBuffer + from, half, &step);
        if (step > sharpest) {
            sharpest = step;
            onset = at;
        }
    }
    return onset;
}

void MalleoStretcher::Impl::advanceOutput(unsigned int channel, int frames)
{
    ChannelState &cd = *m_channelStates[channel];
    if (cd.draining) return;
    while (frames > 0) {
        const int piece = std::min(frames, int(m_sWindowSize));
        int needed = piece;
        if (m_pitchScale != 1.0) needed = int(std::ceil(piece / m_pitchScale)) + 1;
        makeOutputRoom(channel, needed);
        writeChunk(channel, unsigned(piece), false);
        frames -= piece;
    }
}

unsigned int MalleoStretcher::Impl::getSamplesRequired() const
{
    ProfilePoint profiler("MalleoStretcher::Impl::getSamplesRequired");

    unsigned int required = 0;
    for (unsigned int c = 0; c < m_channels; ++c) {
        const ChannelState &cd = *m_channelStates[c];
        const unsigned int rs = unsigned(cd.inputBuffer->readSpace());
        const unsigned int ws = unsigned(cd.outputBuffer->readSpace());
        if (m_debugLevel > 2) {
            std::cerr << "getSamplesRequired: ws = " << ws << ", rs = " << rs
                      << ", m_aWindowSize = " << m_aWindowSize << std::endl;
        }
        if (required == 0 && ws == 0) required = m_increment;
        if (rs < m_aWindowSize && !cd.draining) {
            if (cd.totalInput.load() == -1) {
                required = std::max(required, m_aWindowSize - rs);
            } else if (rs == 0) {
                required = std::max(required, m_aWindowSize);
            }
        }
    }
    return required;
}

} // namespace Vortel

namespace Vortel {

void MalleoStretcher::Impl::reserveRealtimeRange(double minRatio, double maxRatio,
                                                 double minPitch, double maxPitch)
{
    if (!m_realtime) return;
    if (!(minRatio > 0.0) || !(maxRatio >= minRatio) || !(minPitch > 0.0) || !(maxPitch >= minPitch)) {
        return;
    }
    const double ratio = m_requestedTimeRatio;
    const double pitch = m_requestedPitchScale;
    const double reportedRatio = m_reportedTimeRatio;
    const double reportedPitch = m_reportedPitchScale;
    const bool haveReported = m_haveReported;

    std::vector<double> pitches;
    auto addPitch = [&](double p) {
        if (p >= minPitch && p <= maxPitch) pitches.push_back(p);
    };
    // The resampler's filter grows with the downsampling factor and is
    // longest just short of each doubling, where speexdsp halves its
    // oversampling only once the factor is past it: semitone steps over the
    // range, those points, and the ends.
    for (int k = -96; k <= 96; ++k) addPitch(std::pow(2.0, k / 12.0));
    for (double p : { 1.99, 3.98, 7.96, 15.9, 0.9999, 1.0001 }) addPitch(p);
    addPitch(minPitch);
    addPitch(maxPitch);

    std::vector<double> ratios;
    for (double r = minRatio; r < maxRatio; r *= std::sqrt(2.0)) ratios.push_back(r);
    ratios.push_back(maxRatio);
    std::vector<double> ratioPitches;
    for (double p : { minPitch, 0.9999, 1.0, 1.0001, maxPitch }) {
        if (p >= minPitch && p <= maxPitch) ratioPitches.push_back(p);
    }

    // Every window size the sweep meets is built first, quietly: a window
    // built by a live reconfigure is worth a warning, one built here is not.
    unsigned int smallest = 0, largest = 0;
    auto visit = [&](double r, double p) {
        StretcherSizeInput in;
        in.timeRatio = r;
        in.pitchScale = p;
        in.options = m_options;
        in.realtime = true;
        in.threaded = false;
        in.baseFftSize = m_baseFftSize;
        in.rateFactor = m_rateFactor;
        in.expectedInputDuration = m_expectedInputDuration;
        in.maxProcessSize = m_maxProcessSize;
        in.debugLevel = 0;
        in.reportAdjustments = false;
        std::ostringstream quiet;
        const StretcherSizes out = computeStretcherSizes(in, quiet);
        for (unsigned int size : { out.aWindowSize, out.sWindowSize }) {
            if (smallest == 0 || size < smallest) smallest = size;
            largest = std::max(largest, size);
        }
    };
    for (double r : ratios) {
        for (double p : ratioPitches) visit(r, p);
    }
    for (double p : pitches) visit(1.0, p);
    for (unsigned int size = smallest; size != 0 && size <= largest; size *= 2) buildWindows(size, false);

    // The output rings. The size rules ask for room for sixteen times a
    // whole block stretched at the slowest ratio, 139 MB of address space
    // at 64 for a stereo stretcher that a live caller, who retrieves after
    // each process call, never fills. What one call can leave there at most
    // is its input stretched, plus the output of a chunk or two at the
    // lowest pitch: twice that, and the rule stands aside from now on (a
    // caller that overruns it still gets room, see makeOutputRoom).
    const double perCall = maxRatio * double(std::max(m_maxProcessSize, largest)) +
                           4.0 * double(largest) / minPitch;
    const unsigned int outbuf = unsigned(std::min(2.0 * perCall, double(0x3fffffff)));
    for (ChannelState *c : m_channelStates) c->setOutbufSize(outbuf);
    m_outbufReserved = true;

    // Each request as the setters make it, with the adjustments it needs
    // counted as reported already.
    auto request = [&](double r, double p) {
        m_reportedTimeRatio = r;
        m_reportedPitchScale = m_requestedPitchScale;
        m_haveReported = true;
        setTimeRatio(r);
        m_reportedPitchScale = p;
        setPitchScale(p);
    };
    for (double r : ratios) {
        for (double p : ratioPitches) request(r, p);
    }
    for (double p : pitches) request(1.0, p);

    m_reportedTimeRatio = ratio;
    m_reportedPitchScale = pitch;
    m_haveReported = true;
    setTimeRatio(ratio);
    setPitchScale(pitch);
    m_reportedTimeRatio = reportedRatio;
    m_reportedPitchScale = reportedPitch;
    m_haveReported = haveReported;
}

} // namespace Vortel
