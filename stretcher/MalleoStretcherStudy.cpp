// The offline study pass and the stretch plan made from it, on the caller's
// thread.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"
#include "StudySpectra.h"

// The element-wise loops here are left scalar at -O2 by GCC's "very cheap"
// vectorisation model; nothing here reassociates, so results are unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

#include "dsp/AudioCurveCalculator.h"
#include "dsp/CompoundAudioCurve.h"
#include "dsp/FFT.h"
#include "dsp/SilentAudioCurve.h"
#include "dsp/SincWindow.h"
#include "dsp/Window.h"
#include "stretcher/StretchCalculator.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace Vortel {

namespace {

// Whole windows of input the study waits for before it shares them out:
// a short input is not worth the helpers' start.
const size_t firstStudyRound = 256;

} // namespace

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

void MalleoStretcher::Impl::recordStudiedChunk(const float *magnitudes, const float *window, int got)
{
    const float df = m_phaseResetDetector->curveValueFloat(magnitudes, int(m_increment));
    const float sf = m_stretchDetector->curveValueFloat(magnitudes, int(m_increment));
    recordStudiedValues(df, sf, magnitudes, window, got);
}

void MalleoStretcher::Impl::recordStudiedValues(float df, float sf, const float *magnitudes, const float *window,
                                                int got)
{
    ChannelState &cd = *m_channelStates[0];
    const int windowSize = int(m_aWindowSize);
    m_phaseResetCurve.push_back(df);
    m_stretchCurve.push_back(sf);
    const bool silent = m_silenceDetector->curveValueFloat(magnitudes, int(m_increment)) > 0.f;
    m_silentChunks.push_back(silent);
    // Only a chunk that may become a hard peak needs to know where its
    // onset lies (the calculator takes none below 0.22).
    int onset = 0;
    if (df >= 0.2f) {
        if (!window) {
            // The chunk's raw input, from the front of the ring; the
            // magnitudes (in floatWork) are done with.
            cd.inputBuffer->peek(cd.floatWork, got);
            if (got < windowSize) {
                std::memset(cd.floatWork + got, 0, sizeof(float) * size_t(windowSize - got));
            }
            window = cd.floatWork;
        }
        onset = onsetOffset(window, windowSize);
    }
    m_onsetOffsets.push_back(onset);
    if (silent && m_debugLevel > 1) {
        std::cerr << "silence found at " << m_studyDuration << std::endl;
    }
    m_studyDuration += m_increment;
}

bool MalleoStretcher::Impl::studyInRounds(const float *mono, unsigned int frames, bool final,
                                          const float *&feed, unsigned int &feedFrames)
{
    if (!m_threadsWanted || m_studySerial) return false;
    ChannelState &cd = *m_channelStates[0];
    RingBuffer<float> &inbuf = *cd.inputBuffer;
    if (!m_studyPooling) {
        // The input so far (the half window of silence before it) moves
        // from the ring to the pending input, and from now on the ring
        // holds only what the rounds leave at the end.
        m_studyPooling = true;
        m_studyPending.assign(size_t(inbuf.readSpace()), 0.f);
        if (!m_studyPending.empty()) inbuf.read(m_studyPending.data(), int(m_studyPending.size()));
        m_studyPendingStart = 0;
        // Room for two rounds and the largest block the caller announced.
        m_studyPending.reserve(2 * (firstStudyRound * 8 * m_increment + m_aWindowSize) + m_maxProcessSize);
    }
    if (frames > 0) m_studyPending.insert(m_studyPending.end(), mono, mono + frames);

    const size_t windowSize = m_aWindowSize;
    auto wholeChunks = [&]() -> size_t {
        const size_t have = m_studyPending.size() - m_studyPendingStart;
        return have >= windowSize ? (have - windowSize) / m_increment + 1 : 0;
    };
    if (!m_studySpectra && wholeChunks() >= firstStudyRound) {
        m_studySpectra = StudySpectra::create(*this);
        if (!m_studySpectra) m_studySerial = true;
    }
    if (m_studySpectra) {
        const size_t bins = m_studySpectra->bins();
        for (;;) {
            const size_t chunks = std::min(wholeChunks(), m_studySpectra->roundChunks());
            if (chunks == 0 || (!final && chunks < m_studySpectra->roundChunks())) break;
            m_studyMagnitudes.resize(chunks * bins);
            const float *at = m_studyPending.data() + m_studyPendingStart;
            StudySpectra &spectra = *m_studySpectra;
            spectra.compute(at, chunks, m_studyMagnitudes.data());
            // The round's first chunk follows the curves' history; the
            // others were valued on the helpers after the chunk before them,
            // and the history then takes the round's last spectrum.
            recordStudiedChunk(m_studyMagnitudes.data(), at, int(windowSize));
            for (size_t k = 1; k < chunks; ++k) {
                const float *magnitudes = m_studyMagnitudes.data() + k * bins;
                const float df = m_phaseResetDetector->valueFromMembers(spectra.percussive(k),
                                                                        spectra.highFrequency(k));
                const float sf = spectra.differenceMade()
                                     ? spectra.difference(k)
                                     : m_stretchDetector->curveValueFloat(magnitudes, int(m_increment));
                recordStudiedValues(df, sf, magnitudes, at + k * m_increment, int(windowSize));
            }
            if (chunks > 1) spectra.rememberLast(*m_phaseResetDetector, m_studyMagnitudes.data() + (chunks - 1) * bins);
            m_studyPendingStart += chunks * m_increment;
        }
        // What the rounds are done with goes: the rest (less than a round
        // and a window) moves to the front, where the next input follows
        // it without the buffer growing.
        if (m_studyPendingStart > 0) {
            m_studyPending.erase(m_studyPending.begin(), m_studyPending.begin() + long(m_studyPendingStart));
            m_studyPendingStart = 0;
        }
    }
    if (!final && !m_studySerial) return true;

    // The end (or no helpers after all): what is left goes to the ring, for
    // the study's own loop to take as it takes any input.
    m_studyTail.assign(m_studyPending.begin() + long(m_studyPendingStart), m_studyPending.end());
    std::vector<float>().swap(m_studyPending);
    m_studyPendingStart = 0;
    m_studySpectra.reset();
    m_studySerial = true;
    feed = m_studyTail.data();
    feedFrames = unsigned(m_studyTail.size());
    return false;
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
        if (m_channels == 2) {
            // The same sums, in a loop that runs several frames at a time.
            const float *const a = input[0];
            const float *const b = input[1];
            float *const mix = mixdown.data();
            for (unsigned int k = 0; k < frames; ++k) {
                float sum = 0.f;
                sum += a[k];
                sum += b[k];
                mix[k] = sum * factor;
            }
        } else {
            for (unsigned int k = 0; k < frames; ++k) {
                float sum = 0.f;
                for (unsigned int c = 0; c < m_channels; ++c) sum += input[c][k];
                mixdown[k] = sum * factor;
            }
        }
        mono = mixdown.data();
    }

    // With threads, whole windows are studied in rounds on several threads
    // (studyInRounds); what those leave at the end comes through here.
    const float *feed = mono;
    unsigned int feedFrames = frames;
    if (studyInRounds(mono, frames, final, feed, feedFrames)) return;

    const int windowSize = int(m_aWindowSize);
    unsigned int consumed = 0;

    // At least one pass, so that a final call without frames still studies
    // the tail.
    for (;;) {
        if (consumed < feedFrames) {
            const int writable = std::min(inbuf.writeSpace(), int(feedFrames - consumed));
            if (writable == 0) {
                std::cerr << "WARNING: writable == 0 (consumed = " << consumed
                          << ", samples = " << feedFrames << ")" << std::endl;
            } else {
                inbuf.write(feed + consumed, writable);
                consumed += unsigned(writable);
            }
        }

        // The half-window tail belongs to the end of the input: only once
        // every frame of this final call has gone into the ring.
        const bool atEnd = final && consumed == feedFrames;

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
            recordStudiedChunk(cd.floatWork, nullptr, got);
            inbuf.skip(int(m_increment));
        }

        if (consumed >= feedFrames) break;
    }

    if (final) {
        m_studyDuration += unsigned(inbuf.readSpace());
        if (m_studyDuration > m_aWindowSize / 2) {
            m_studyDuration -= m_aWindowSize / 2;
        }
    }
}

int MalleoStretcher::Impl::onsetOffset(const float *window, int windowSize)
{
    const int half = windowSize / 2;
    if (half < 1) return 0;
    return onsetAfter(window + half - 1, half);
}

int MalleoStretcher::Impl::onsetAfter(const float *before, int count, float *largestStep)
{
    // The onset is taken where the sample-to-sample step first reaches half
    // its largest value: the step ignores the low tones under a hit, and
    // the first such step is where a click or an attack begins.
    if (largestStep) *largestStep = 0.f;
    float largest = 0.f;
    for (int i = 1; i <= count; ++i) largest = std::max(largest, std::fabs(before[i] - before[i - 1]));
    if (largestStep) *largestStep = largest;
    if (!(largest > 0.f)) return 0;
    const float bar = 0.5f * largest;
    for (int i = 1; i <= count; ++i) {
        if (std::fabs(before[i] - before[i - 1]) >= bar) return i - 1;
    }
    return 0;
}

void MalleoStretcher::Impl::alignTransients(std::vector<int> &increments) const
{
    // A hard peak is found by the first chunk whose window reaches the
    // onset, and the reset chunk's frame carries the onset at its own offset
    // from the chunk's centre: placed where the plan puts the centre
    // (ratio times the centre's input time), the onset comes out early by
    // (ratio - 1) times that offset above a ratio of 1, late below it (a
    // click 24 ms early at ratio 2). The chunks before the peak take up the
    // difference, the ones after it give it back. Above a ratio of 1 the
    // chunks whose windows reach the onset before their centre also keep
    // their input length, so that the attack comes out as it went in and
    // nothing of the hit comes out ahead of it; the frames after them would
    // move the onset by more than they hold, and are analysed without the
    // attack where that is so (planAttackGaps).
    const size_t count = increments.size();
    if (count < 2 || m_increment == 0) return;
    const double ratio = getEffectiveRatio();
    const long long inc = m_increment;
    // Held until the onset reaches the chunks' centre (see
    // StretchCalculator::transientHoldChunks).
    const size_t span =
        StretchCalculator::transientHoldChunks(ratio, m_aWindowSize, m_fftSize, m_increment);

    std::vector<size_t> hard;
    for (const auto &peak : m_calculator->getLastCalculatedPeaks()) {
        if (peak.hard && peak.chunk > 0 && size_t(peak.chunk) < count) hard.push_back(peak.chunk);
    }
    if (hard.empty()) return;

    auto size = [&](size_t j) { return (long long)std::llabs((long long)increments[j]); };
    auto resize = [&](size_t j, long long v) {
        increments[j] = increments[j] < 0 ? -int(v) : int(v);
    };
    // Spreads amount over chunks a ... b, none below 1; returns what went.
    auto spread = [&](size_t a, size_t b, long long amount) -> long long {
        if (amount == 0 || a > b || b >= count) return 0;
        const long long n = (long long)(b - a + 1);
        if (amount > 0) {
            for (size_t j = a; j <= b; ++j) {
                const long long k = (long long)(j - a);
                resize(j, size(j) + amount / n + (k < amount % n ? 1 : 0));
            }
            return amount;
        }
        long long room = 0;
        for (size_t j = a; j <= b; ++j) room += size(j) - 1;
        const long long take = std::min(-amount, room);
        if (take <= 0) return 0;
        long long left = take;
        for (size_t j = a; j <= b && left > 0; ++j) {
            const long long cut = std::min(left, ((size(j) - 1) * take + room - 1) / room);
            resize(j, size(j) - cut);
            left -= cut;
        }
        return -(take - left);
    };

    long long total = 0;
    for (size_t j = 0; j < count; ++j) total += size(j);

    long long position = 0; // output position of chunk summedTo's frame
    size_t summedTo = 0;
    size_t firstFree = 1;
    for (size_t k = 0; k < hard.size(); ++k) {
        const size_t c = hard[k];
        const size_t next = (k + 1 < hard.size()) ? hard[k + 1] : count;
        if (c < firstFree) continue;
        while (summedTo < c) position += size(++summedTo);

        const double offset = (c < m_onsetOffsets.size()) ? double(m_onsetOffsets[c]) : 0.0;
        const long long wanted = std::llrint(ratio * (double(c) * double(inc) + offset) - offset);
        const long long moved = spread(firstFree, c, wanted - position);
        position += moved;

        const size_t held = std::min(std::min(c + span, next - 1), count - 1);
        long long excess = 0;
        if (ratio > 1.0) {
            for (size_t j = c + 1; j <= held; ++j) {
                if (size(j) > inc) {
                    excess += size(j) - inc;
                    resize(j, inc);
                }
            }
        }
        const size_t giveTo = std::min(next, count) - 1;
        spread(held + 1, giveTo, excess - moved);
        firstFree = held + 1;
    }

    // Whatever could not be given back where it was taken (a peak near the
    // end, or too little room) goes to the end, so that the output keeps
    // its planned length.
    long long now = 0;
    for (size_t j = 0; j < count; ++j) now += size(j);
    long long residual = total - now;
    if (residual < 0) residual -= spread(std::min(firstFree, count - 1), count - 1, residual);
    if (residual < 0) residual -= spread(1, count - 1, residual);
    if (residual > 0) resize(count - 1, size(count - 1) + residual);
}

const int MalleoStretcher::Impl::noAttackGap = std::numeric_limits<int>::min();

std::vector<int> MalleoStretcher::Impl::planAttackGaps(const std::vector<int> &increments) const
{
    const size_t count = increments.size();
    std::vector<int> gaps(count, noAttackGap);
    if (m_increment == 0) return gaps;
    const long long inc = m_increment;
    const long long lead = (long long)m_calculator->attackLead();
    const long long longest = (long long)m_calculator->longestAttack();

    std::vector<size_t> hard;
    for (const auto &peak : m_calculator->getLastCalculatedPeaks()) {
        if (peak.hard && peak.chunk > 0 && size_t(peak.chunk) < count) hard.push_back(peak.chunk);
    }
    for (size_t k = 0; k < hard.size(); ++k) {
        const size_t c = hard[k];
        const size_t next = (k + 1 < hard.size()) ? hard[k + 1] : count;
        const long long offset = (c < m_onsetOffsets.size()) ? m_onsetOffsets[c] : 0;
        // Chunk j's frame comes the next chunk's planned increment before
        // chunk j + 1's, as alignTransients counts them.
        long long moved = 0;
        for (size_t j = c + 1; j < next; ++j) {
            moved += std::llabs((long long)increments[j]);
            const long long onsetAt = offset - (long long)(j - c) * inc;
            if (onsetAt + (long long)(m_aWindowSize / 2 + lead + longest) <= 0) break;
            int onset = 0;
            if (StretchCalculator::attackToTakeOut(onsetAt, offset - moved, m_aWindowSize, m_fftSize,
                                                   lead, longest, onset)) {
                gaps[j] = onset;
            }
        }
    }
    return gaps;
}

int MalleoStretcher::Impl::attackLength(const float *window, int onset) const
{
    // The attack lasts while the sample-to-sample step, in power over
    // 0.25 ms, stays within 40 dB of its height just after the onset and
    // above four times what it was before the attack (the sound the hit
    // falls on): a click ends at once, a beater's or a stick's ringing in a
    // few milliseconds, a hit of noise at the longest attack.
    const int size = int(m_aWindowSize);
    const int lead = int(m_calculator->attackLead());
    const int longest = int(m_calculator->longestAttack());
    const int smooth = lead;
    auto step = [&](int i) -> double {
        if (i < 1 || i >= size) return 0.0;
        const double d = double(window[i]) - double(window[i - 1]);
        return d * d;
    };
    double before = 0.0;
    const int beforeFrom = onset - lead - 8 * lead;
    for (int i = beforeFrom; i < onset - lead; ++i) before += step(i);
    before /= double(8 * lead);

    // The power over `smooth` steps from i on.
    auto power = [&](int i) {
        double sum = 0.0;
        for (int k = i; k < i + smooth; ++k) sum += step(k);
        return sum;
    };
    double height = 0.0;
    int peak = onset;
    for (int i = onset; i < onset + 2 * lead; ++i) {
        const double p = power(i);
        if (p > height) {
            height = p;
            peak = i;
        }
    }
    const double bar = std::max(height * 1e-4, 4.0 * before * double(smooth));
    for (int i = peak; i < onset + longest; ++i) {
        if (power(i) < bar) return std::max(lead, i + smooth / 2 - onset);
    }
    return longest;
}

void MalleoStretcher::Impl::takeOutAttack(float *window, int onset) const
{
    const int size = int(m_aWindowSize);
    const int lead = int(m_calculator->attackLead());
    const int length = attackLength(window, onset);
    for (int i = std::max(0, onset - lead); i < std::min(size, onset + length); ++i) window[i] = 0.f;
    // Raised-cosine fades over the lead on either side.
    for (int i = 0; i < lead; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(M_PI * (double(i) + 0.5) / double(lead)));
        const int before = onset - lead - 1 - i, after = onset + length + i;
        if (before >= 0 && before < size) window[before] *= g;
        if (after >= 0 && after < size) window[after] *= g;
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

    alignTransients(increments);
    const std::vector<int> gaps = planAttackGaps(increments);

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
    // Kept alongside, chunk for chunk, whatever came before.
    m_attackGaps.resize(m_outputIncrements.size() - increments.size(), noAttackGap);
    m_attackGaps.insert(m_attackGaps.end(), gaps.begin(), gaps.end());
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
