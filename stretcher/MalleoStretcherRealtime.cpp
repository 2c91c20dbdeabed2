// Real-time chunk increments: decided per chunk from its own spectrum, on the
// caller's (audio) thread.
// Audio thread: no allocation, no blocking.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"

#include "dsp/CompoundAudioCurve.h"
#include "dsp/MovingMedian.h"
#include "dsp/SilentAudioCurve.h"
#include "stretcher/StretchCalculator.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace Vortel {

bool MalleoStretcher::Impl::processOneChunk()
{
    ProfilePoint profiler("MalleoStretcher::Impl::processOneChunk");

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
    }

    bool last = false;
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

    if (m_recentPhaseResetValues.writeSpace() > 0) m_recentPhaseResetValues.write(&df, 1);
    if (m_recentIncrements.writeSpace() > 0) m_recentIncrements.write(&increment, 1);

    if (increment < 0) {
        increment = -increment;
        phaseReset = true;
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
