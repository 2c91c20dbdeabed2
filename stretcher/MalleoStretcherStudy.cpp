// The offline study pass and the stretch plan made from it, on the caller's
// thread.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"

#include "dsp/AudioCurveCalculator.h"
#include "dsp/CompoundAudioCurve.h"
#include "dsp/FFT.h"
#include "dsp/SilentAudioCurve.h"
#include "dsp/SincWindow.h"
#include "dsp/Window.h"
#include "stretcher/StretchCalculator.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace Vortel {

void MalleoStretcher::Impl::foldIntoFft(float *work, float *temp) const
{
    // A window longer than the FFT is time-aliased into it, centred on the
    // start of the FFT frame.
    const int fftSize = int(m_fftSize);
    const int windowSize = int(m_aWindowSize);
    std::memset(temp, 0, sizeof(float) * size_t(fftSize));
    int j = fftSize - windowSize / 2;
    while (j < 0) j += fftSize;
    for (int i = 0; i < windowSize; ++i) {
        temp[j] += work[i];
        if (++j == fftSize) j = 0;
    }
    std::memcpy(work, temp, sizeof(float) * size_t(fftSize));
}

void MalleoStretcher::Impl::study(const float *const *input, unsigned int frames, bool final)
{
    ProfilePoint profiler("MalleoStretcher::Impl::study");

    if (m_realtime) {
        if (m_debugLevel > 1) {
            std::cerr << "MalleoStretcher::Impl::study: Not meaningful in realtime mode"
                      << std::endl;
        }
        return;
    }
    if (m_mode == Processing || m_mode == Finished) {
        std::cerr << "MalleoStretcher::Impl::study: Cannot study after processing" << std::endl;
        return;
    }
    m_mode = Studying;

    ChannelState &cd = *m_channelStates[0];
    RingBuffer<float> &inbuf = *cd.inputBuffer;

    // A final call may come without frames, and then without arrays.
    std::vector<float> mixdown;
    const float *mono = frames > 0 ? input[0] : nullptr;
    if (m_channels > 1 && frames > 0) {
        mixdown.resize(frames);
        const float factor = 1.f / float(m_channels);
        for (unsigned int k = 0; k < frames; ++k) {
            float sum = 0.f;
            for (unsigned int c = 0; c < m_channels; ++c) sum += input[c][k];
            mixdown[k] = sum * factor;
        }
        mono = mixdown.data();
    }

    const int windowSize = int(m_aWindowSize);
    unsigned int consumed = 0;

    // At least one pass, so that a final call without frames still studies
    // the tail.
    for (;;) {
        if (consumed < frames) {
            const int writable = std::min(inbuf.writeSpace(), int(frames - consumed));
            if (writable == 0) {
                std::cerr << "WARNING: writable == 0 (consumed = " << consumed
                          << ", samples = " << frames << ")" << std::endl;
            } else {
                inbuf.write(mono + consumed, writable);
                consumed += unsigned(writable);
            }
        }

        // The half-window tail belongs to the end of the input: only once
        // every frame of this final call has gone into the ring.
        const bool atEnd = final && consumed == frames;

        for (;;) {
            const int rs = inbuf.readSpace();
            if (!(rs >= windowSize || (atEnd && rs >= windowSize / 2 && rs > 0))) break;

            const int got = std::min(windowSize, rs);
            inbuf.peek(cd.accumulator, got);
            if (got < windowSize) {
                std::memset(cd.accumulator + got, 0, sizeof(float) * size_t(windowSize - got));
            }

            if (m_aWindowSize == m_fftSize) {
                const float *w = m_aWindow->values();
                for (int i = 0; i < windowSize; ++i) cd.accumulator[i] *= w[i];
            } else {
                const float *f = m_aFilter->values();
                const float *w = m_aWindow->values();
                for (int i = 0; i < windowSize; ++i) cd.accumulator[i] *= f[i];
                for (int i = 0; i < windowSize; ++i) cd.accumulator[i] *= w[i];
                foldIntoFft(cd.accumulator, cd.floatWork);
            }

            m_studyFft->forwardMagnitude(cd.accumulator, cd.floatWork);

            const float df = m_phaseResetDetector->curveValueFloat(cd.floatWork, int(m_increment));
            m_phaseResetCurve.push_back(df);
            const float sf = m_stretchDetector->curveValueFloat(cd.floatWork, int(m_increment));
            m_stretchCurve.push_back(sf);
            const bool silent =
                m_silenceDetector->curveValueFloat(cd.floatWork, int(m_increment)) > 0.f;
            m_silentChunks.push_back(silent);
            if (silent && m_debugLevel > 1) {
                std::cerr << "silence found at " << m_studyDuration << std::endl;
            }

            m_studyDuration += m_increment;
            inbuf.skip(int(m_increment));
        }

        if (consumed >= frames) break;
    }

    if (final) {
        m_studyDuration += unsigned(inbuf.readSpace());
        if (m_studyDuration > m_aWindowSize / 2) {
            m_studyDuration -= m_aWindowSize / 2;
        }
    }
}

void MalleoStretcher::Impl::calculateStretch()
{
    ProfilePoint profiler("MalleoStretcher::Impl::calculateStretch");

    unsigned int duration = m_studyDuration;
    if (!m_realtime && m_expectedInputDuration != 0 && m_expectedInputDuration != duration) {
        std::cerr << "MalleoStretcher: WARNING: Actual study() duration differs from duration "
                     "set by setExpectedInputDuration (" << duration << " vs "
                  << m_expectedInputDuration << ", diff = "
                  << (long long)m_expectedInputDuration - (long long)duration
                  << "), using the latter for calculation" << std::endl;
        duration = m_expectedInputDuration;
    }

    std::vector<int> increments = m_calculator->calculate(getEffectiveRatio(), duration,
                                                          m_phaseResetCurve, m_stretchCurve);

    const unsigned int silentNeeded = m_aWindowSize / m_increment;
    unsigned int history = 0;
    for (size_t i = 0; i < increments.size() && i < m_silentChunks.size(); ++i) {
        if (m_silentChunks[i]) ++history;
        else history = 0;
        if (history >= silentNeeded && increments[i] >= 0) {
            increments[i] = -increments[i];
            if (m_debugLevel > 1) {
                std::cerr << "phase reset on silence (silent history == " << history << ")"
                          << std::endl;
            }
        }
    }

    if (m_outputIncrements.empty()) {
        m_outputIncrements = increments;
    } else {
        m_outputIncrements.insert(m_outputIncrements.end(), increments.begin(), increments.end());
    }
}

void MalleoStretcher::Impl::setKeyFrameMap(const std::map<unsigned int, unsigned int> &mapping)
{
    if (m_realtime) {
        std::cerr << "MalleoStretcher::Impl::setKeyFrameMap: Cannot specify key frame map in RT mode"
                  << std::endl;
        return;
    }
    if (m_mode == Processing) {
        std::cerr << "MalleoStretcher::Impl::setKeyFrameMap: Cannot specify key frame map after "
                     "process() has begun" << std::endl;
        return;
    }
    m_keyFrameMap.clear();
    for (const auto &entry : mapping) m_keyFrameMap[entry.first] = entry.second;
    m_calculator->setKeyFrameMap(m_keyFrameMap);
}

std::vector<int> MalleoStretcher::Impl::getOutputIncrements() const
{
    if (!m_realtime) return m_outputIncrements;
    std::vector<int> increments;
    while (m_recentIncrements.readSpace() > 0) {
        increments.push_back(m_recentIncrements.readOne());
    }
    return increments;
}

std::vector<float> MalleoStretcher::Impl::getPhaseResetCurve() const
{
    if (!m_realtime) return m_phaseResetCurve;
    std::vector<float> values;
    while (m_recentPhaseResetValues.readSpace() > 0) {
        values.push_back(m_recentPhaseResetValues.readOne());
    }
    return values;
}

std::vector<int> MalleoStretcher::Impl::getPeakChunks() const
{
    std::vector<int> chunks;
    if (m_realtime) return chunks;
    for (const auto &peak : m_calculator->getLastCalculatedPeaks()) chunks.push_back(int(peak.chunk));
    return chunks;
}

} // namespace Vortel
