// The phase vocoder proper: analysis, phase modification, formant shifting
// and synthesis of one chunk of one channel, and the planned increments.
// Runs on the thread that processes the channel.
// Audio thread: no allocation, no blocking.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"

// The element-wise loops here are left scalar at -O2 by GCC's "very cheap"
// vectorisation model; nothing here reassociates, so results are unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

#include "dsp/FFT.h"
#include "dsp/SincWindow.h"
#include "dsp/Window.h"
#include "platform/VectorOps.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

namespace Vortel {

namespace {

const double pi = 3.14159265358979323846;
const double twoPi = 2.0 * pi;

// The angle x - 2 pi k in (-pi, pi].
inline double princarg(double x)
{
    return x + pi + twoPi * std::floor(-(x + pi) / twoPi) + pi;
}

inline void addScaled(const float *__restrict src, float factor, float *__restrict srcDst, int n)
{
    for (int i = 0; i < n; ++i) srcDst[i] += factor * src[i];
}

// For bins 0 ... n - 1: the deviation of the measured phase advance from the
// bin's own frequency, wrapped into (-pi, pi], and the phase advance for an
// output increment, with exactly the operations of the scalar form
//   omega = omegas[i] (i increment 2 pi / fftSize)
//   perr = princarg(phase - (previous + omega))
//   advance = (omega + perr) / increment * outIncrement
void computePhaseAdvancesSse2(const double *phase, const double *previous, const double *omegas,
                          int n, double increment, double outIncrement,
                          double *perrOut, double *advanceOut)
{
    const __m128d vPi = _mm_set1_pd(pi);
    const __m128d vTwoPi = _mm_set1_pd(twoPi);
    const __m128d vIncrement = _mm_set1_pd(increment);
    const __m128d vOut = _mm_set1_pd(outIncrement);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d limit = _mm_set1_pd(2.0e9);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d omega = _mm_loadu_pd(omegas + i);
        const __m128d x = _mm_sub_pd(_mm_loadu_pd(phase + i),
                                     _mm_add_pd(_mm_loadu_pd(previous + i), omega));
        const __m128d xPi = _mm_add_pd(x, vPi);
        const __m128d y = _mm_div_pd(_mm_sub_pd(_mm_setzero_pd(), xPi), vTwoPi);
        // floor(y) by truncation, which is exact while |y| fits an int32;
        // phases never come near that, but fall back rather than be wrong.
        const __m128d absY = _mm_andnot_pd(_mm_set1_pd(-0.0), y);
        if (_mm_movemask_pd(_mm_cmpge_pd(absY, limit)) != 0) {
            for (int j = i; j < i + 2; ++j) {
                const double om = omegas[j];
                const double pe = princarg(phase[j] - (previous[j] + om));
                perrOut[j] = pe;
                advanceOut[j] = ((om + pe) / increment) * outIncrement;
            }
            continue;
        }
        __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(y));
        t = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, y), one));
        const __m128d perr = _mm_add_pd(_mm_add_pd(xPi, _mm_mul_pd(vTwoPi, t)), vPi);
        _mm_storeu_pd(perrOut + i, perr);
        _mm_storeu_pd(advanceOut + i,
                      _mm_mul_pd(_mm_div_pd(_mm_add_pd(omega, perr), vIncrement), vOut));
    }
    for (; i < n; ++i) {
        const double om = omegas[i];
        const double pe = princarg(phase[i] - (previous[i] + om));
        perrOut[i] = pe;
        advanceOut[i] = ((om + pe) / increment) * outIncrement;
    }
}

__attribute__((target("avx2")))
void computePhaseAdvancesAvx2(const double *phase, const double *previous, const double *omegas,
                              int n, double increment, double outIncrement,
                              double *perrOut, double *advanceOut)
{
    const __m256d vPi = _mm256_set1_pd(pi);
    const __m256d vTwoPi = _mm256_set1_pd(twoPi);
    const __m256d vIncrement = _mm256_set1_pd(increment);
    const __m256d vOut = _mm256_set1_pd(outIncrement);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d omega = _mm256_loadu_pd(omegas + i);
        const __m256d x = _mm256_sub_pd(_mm256_loadu_pd(phase + i),
                                        _mm256_add_pd(_mm256_loadu_pd(previous + i), omega));
        const __m256d xPi = _mm256_add_pd(x, vPi);
        const __m256d y = _mm256_div_pd(_mm256_sub_pd(_mm256_setzero_pd(), xPi), vTwoPi);
        const __m256d t = _mm256_floor_pd(y);
        const __m256d perr = _mm256_add_pd(_mm256_add_pd(xPi, _mm256_mul_pd(vTwoPi, t)), vPi);
        _mm256_storeu_pd(perrOut + i, perr);
        _mm256_storeu_pd(advanceOut + i,
                         _mm256_mul_pd(_mm256_div_pd(_mm256_add_pd(omega, perr), vIncrement), vOut));
    }
    computePhaseAdvancesSse2(phase + i, previous + i, omegas + i, n - i, increment, outIncrement,
                             perrOut + i, advanceOut + i);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

void computePhaseAdvances(const double *phase, const double *previous, const double *omegas,
                          int n, double increment, double outIncrement,
                          double *perrOut, double *advanceOut)
{
    if (haveAvx2()) {
        computePhaseAdvancesAvx2(phase, previous, omegas, n, increment, outIncrement,
                                 perrOut, advanceOut);
    } else {
        computePhaseAdvancesSse2(phase, previous, omegas, n, increment, outIncrement,
                                 perrOut, advanceOut);
    }
}

// For bins 0 ... n - 1: whether the bin may inherit from the bin above, as
// far as the two bins' deviations tell (same direction of change, and more
// unstable than the bin above).
void markCandidates(const double *deviation, const double *error, int n, uint8_t *candidate)
{
    const __m128d signMask = _mm_set1_pd(-0.0);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d d0 = _mm_loadu_pd(deviation + i);
        const __m128d d1 = _mm_loadu_pd(deviation + i + 1);
        const __m128d e0 = _mm_loadu_pd(error + i);
        const __m128d e1 = _mm_loadu_pd(error + i + 1);
        const __m128d dir0 = _mm_cmpgt_pd(d0, e0);
        const __m128d dir1 = _mm_cmpgt_pd(d1, e1);
        const __m128d sameDirection = _mm_xor_pd(_mm_xor_pd(dir0, dir1), _mm_castsi128_pd(_mm_set1_epi32(-1)));
        const __m128d in0 = _mm_andnot_pd(signMask, _mm_sub_pd(d0, e0));
        const __m128d in1 = _mm_andnot_pd(signMask, _mm_sub_pd(d1, e1));
        const int bits = _mm_movemask_pd(_mm_and_pd(sameDirection, _mm_cmpgt_pd(in0, in1)));
        candidate[i] = uint8_t(bits & 1);
        candidate[i + 1] = uint8_t((bits >> 1) & 1);
    }
    for (; i < n; ++i) {
        const double d0 = deviation[i], d1 = deviation[i + 1];
        const double e0 = error[i], e1 = error[i + 1];
        candidate[i] = uint8_t(((d0 > e0) == (d1 > e1)) &
                               (std::fabs(d0 - e0) > std::fabs(d1 - e1)));
    }
}

} // namespace

void MalleoStretcher::Impl::analyseChunk(unsigned int channel)
{
    ProfilePoint profiler("MalleoStretcher::Impl::analyseChunk");

    ChannelState &cd = *m_channelStates[channel];
    float *const fltbuf = cd.floatWork;
    double *const dblbuf = cd.doubleWork;
    const int fftSize = int(m_fftSize);
    const int half = fftSize / 2;

    if (m_aWindowSize > m_fftSize) {
        const float *f = m_aFilter->values();
        const int n = m_aFilter->getSize();
        Vector::multiply(f, fltbuf, n);
    }

    const float *w = m_aWindow->values();
    const int windowSize = m_aWindow->getSize();
    Vector::multiply(w, fltbuf, windowSize);

    if (windowSize == fftSize) {
        // Swap halves so that the window's centre lands on sample 0.
        Vector::convert(fltbuf + half, dblbuf, half);
        Vector::convert(fltbuf, dblbuf + half, half);
    } else {
        std::memset(dblbuf, 0, sizeof(double) * size_t(fftSize));
        int k = fftSize - windowSize / 2;
        while (k < 0) k += fftSize;
        for (int j = 0; j < windowSize; ++j) {
            dblbuf[k] += double(fltbuf[j]);
            if (++k == fftSize) k = 0;
        }
    }

    cd.currentFft->forwardPolar(dblbuf, cd.magnitude, cd.phase);
}

void MalleoStretcher::Impl::modifyChunk(unsigned int channel, unsigned int outputIncrement,
                                        bool phaseReset)
{
    ProfilePoint profiler("MalleoStretcher::Impl::modifyChunk");

    ChannelState &cd = *m_channelStates[channel];

    if (phaseReset && m_debugLevel > 1) {
        std::cerr << "phase reset: leaving phases unmodified" << std::endl;
    }

    const bool unchanged = cd.frameUnchanged && outputIncrement == m_increment;

    const unsigned int fftSize = m_fftSize;
    const int half = int(fftSize / 2);
    const double rateRecip = 1.0 / double(m_sampleRate);

    const int midLow = int(lrint(double(150u * fftSize) * rateRecip));
    const int midHigh = int(lrint(double(1000u * fftSize) * rateRecip));

    float f0 = m_cutoffLow;
    float f1 = m_cutoffMid;
    float f2 = m_cutoffHigh;

    const bool unlinked = (m_options & OptionPhaseUnlinked) != 0;
    const bool midExcluded = (m_options & OptionTransientsMidExcluded) != 0;

    if (!unlinked) {
        const float r = float(getEffectiveRatio());
        if (r > 1.f) {
            const float rm1 = r - 1.f;
            const float g = 600.f + 1200.f * (rm1 * rm1 * rm1);
            const float f0p = (g > f0) ? g : f0;
            const float f1p = f1 * (1.f / f0) * f0p;
            const float f2p = (1.f / f0) * f2 * f0p;
            f0 = f0p;
            f1 = f1p;
            f2 = f2p;
        }
    }

    // The cutoffs grow with the cube of the ratio: above an effective ratio
    // of about 210 the bin they name no longer fits an int, and a wrapped,
    // negative limit would send the zone walk below bin 0. A limit past the
    // top bin means the same as the top bin.
    auto binLimit = [&](float hertz) {
        const double bin = double(float(fftSize) * hertz) * rateRecip;
        return bin < double(half) ? int(lrint(bin)) : half;
    };
    int limit0 = binLimit(f0);
    int limit1 = binLimit(f1);
    int limit2 = binLimit(f2);
    limit1 = std::max(limit1, limit0);
    limit2 = std::max(limit2, limit1);

    double prevInstability = 0.0;
    bool prevDirection = false;
    int distance = 0;
    int distanceTotal = 0;
    bool fullReset = phaseReset;

    const double increment = double(m_increment);
    const double outIncrement = double(outputIncrement);

    // First, for every bin, the phase deviation and the advance: no bin
    // depends on another here, so this runs several bins at a time. The
    // work buffer is free between analysis and synthesis.
    double *const deviation = cd.doubleWork;
    double *const advances = cd.doubleWork + (half + 1);
    computePhaseAdvances(cd.phase, cd.previousPhase, m_binFrequencies, half + 1, increment,
                         outIncrement, deviation, advances);

    // Then the inheritance, which runs from the top bin down. Each bin's
    // choice depends only on cheap state carried from the bin above, but an
    // inheriting bin's phase depends on the phase just given to the bin
    // above: a long floating-point chain. So the choices are made first,
    // every bin gets its own advance (or its reset phase) in a flat pass,
    // and only the inheriting bins are then revisited, top down. The
    // arithmetic of each value is exactly that of a single pass.
    int32_t *const inheriting = reinterpret_cast<int32_t *>(cd.doubleWork + 2 * (half + 1));
    int inheritCount = 0;

    if (!phaseReset) {
        // Without a reset every bin's predecessor is the bin just above, so
        // the comparisons with it need no carried state.
        uint8_t *const candidate = reinterpret_cast<uint8_t *>(cd.binScratch);
        const double *const error = cd.phaseError;
        markCandidates(deviation, error, half, candidate);
        candidate[half] = 0;
        if (midExcluded) {
            if (midLow >= 0 && midLow <= half) candidate[midLow] = 0;
            if (midHigh >= 0 && midHigh <= half) candidate[midHigh] = 0;
        }
        Vector::copy(deviation, cd.phaseError, half + 1);

        if (!unlinked) {
            // Three zones of constant run limit; bins at or below the lowest
            // limit never inherit. At high ratios the limits move past the
            // top bin.
            const int top2 = std::min(limit2, half);
            const int top1 = std::min(limit1, half);
            const int top0 = std::min(limit0, half);
            const int zoneTop[3] = { half, top2, top1 };
            const int zoneBottom[3] = { top2, top1, top0 };
            const int zoneLimit[3] = { 8, 3, 1 };
            for (int z = 0; z < 3; ++z) {
                const int maxDistance = zoneLimit[z];
                // Masks rather than conditionals: the choice is data
                // dependent, and GCC turns the conditional form into a
                // branch that mispredicts about every other bin.
                for (int i = zoneTop[z]; i > zoneBottom[z]; --i) {
                    const int inherit = int(candidate[i] != 0) & int(distance < maxDistance);
                    const int mask = -inherit;
                    inheriting[inheritCount] = i * 16 + distance;
                    inheritCount += inherit;
                    distanceTotal += distance & mask;
                    distance = (distance + 1) & mask;
                }
            }
        }
    } else {
        for (int i = half; i >= 0; --i) {
            bool resetThis = phaseReset;
            if (midExcluded && phaseReset && i > midLow && i < midHigh) {
                resetThis = false;
                fullReset = false;
            }
            if (resetThis) {
                cd.phaseError[i] = 0.0;
                distance = 0;
                continue;
            }

            const int maxDistance = (i <= limit0) ? 0 : (i <= limit1) ? 1 : (i <= limit2) ? 3 : 8;
            const double perr = deviation[i];
            const double instability = std::fabs(perr - cd.phaseError[i]);
            const bool direction = perr > cd.phaseError[i];

            const bool inherit = (!unlinked) &
                (distance < maxDistance) &
                (i != half) &
                !(midExcluded & ((i == midLow) | (i == midHigh))) &
                (direction == prevDirection) &
                (instability > prevInstability);

            // Bin and distance packed into one exact integer.
            inheriting[inheritCount] = i * 16 + distance;
            inheritCount += inherit ? 1 : 0;
            distanceTotal += inherit ? distance : 0;
            distance = inherit ? distance + 1 : 0;

            prevInstability = instability;
            prevDirection = direction;
            cd.phaseError[i] = perr;
        }
    }

    // Own advance, or the analysis phase itself where the phase is reset.
    double *const outputPhase = cd.outputPhase;
    const double *const analysisPhase = cd.phase;
    if (!phaseReset) {
        for (int i = 0; i <= half; ++i) outputPhase[i] += advances[i];
    } else {
        for (int i = 0; i <= half; ++i) {
            const bool resetThis = !(midExcluded && i > midLow && i < midHigh);
            outputPhase[i] = resetThis ? analysisPhase[i] : outputPhase[i] + advances[i];
        }
    }

    for (int k = 0; k < inheritCount; ++k) {
        const int packed = inheriting[k];
        const int i = packed >> 4;
        const int d = packed & 15;
        const double inherited = outputPhase[i + 1] - analysisPhase[i + 1];
        outputPhase[i] = analysisPhase[i] + (d * advances[i] + inherited * (8 - d)) * 0.125;
    }

    Vector::copy(cd.phase, cd.previousPhase, half + 1);
    Vector::copy(outputPhase, cd.phase, half + 1);

    if (m_debugLevel > 2) {
        std::cerr << "mean inheritance distance = " << double(distanceTotal) / half << std::endl;
    }

    cd.frameUnchanged = unchanged || fullReset;
    if (cd.frameUnchanged && m_debugLevel > 1) {
        std::cerr << "frame unchanged on channel " << channel << std::endl;
    }
}

void MalleoStretcher::Impl::formantShiftChunk(unsigned int channel)
{
    ProfilePoint profiler("MalleoStretcher::Impl::formantShiftChunk");

    ChannelState &cd = *m_channelStates[channel];
    double *const mag = cd.magnitude;
    double *const envelope = cd.spectralEnvelope;
    double *const dblbuf = cd.doubleWork;
    const int fftSize = int(m_fftSize);
    const int half = fftSize / 2;

    cd.currentFft->inverseCepstral(mag, dblbuf);

    // Keep the first cutoff cepstral coefficients. At least two, or a rate
    // below 700 Hz would make the cutoff 0 and index before the buffer.
    int cutoff = int(m_sampleRate / 700);
    cutoff = std::max(cutoff, 2);
    cutoff = std::min(cutoff, fftSize);

    dblbuf[0] *= 0.5;
    dblbuf[cutoff - 1] *= 0.5;
    for (int i = cutoff; i < fftSize; ++i) dblbuf[i] = 0.0;
    const double scale = 1.0 / double(fftSize);
    for (int i = 0; i < cutoff; ++i) dblbuf[i] *= scale;

    cd.currentFft->forward(dblbuf, envelope, nullptr);
    for (int i = 0; i <= half; ++i) envelope[i] = std::exp(envelope[i]);

    for (int i = 0; i <= half; ++i) mag[i] /= envelope[i];

    const double s = m_pitchScale;
    if (s <= 1.0) {
        for (int j = half - 1; j >= 0; --j) {
            envelope[j] = envelope[lrint(j * s)];
        }
    } else {
        for (int j = 0; j <= half; ++j) {
            const long t = lrint(j * s);
            envelope[j] = (t > half) ? 0.0 : envelope[t];
        }
    }

    for (int i = 0; i <= half; ++i) mag[i] *= envelope[i];

    cd.frameUnchanged = false;
}

void MalleoStretcher::Impl::synthesiseChunk(unsigned int channel, unsigned int shiftIncrement)
{
    ProfilePoint profiler("MalleoStretcher::Impl::synthesiseChunk");

    if ((m_options & OptionFormantPreserving) && m_pitchScale != 1.0) {
        formantShiftChunk(channel);
    }

    ChannelState &cd = *m_channelStates[channel];
    float *const fltbuf = cd.floatWork;
    double *const dblbuf = cd.doubleWork;
    float *const accumulator = cd.accumulator;
    float *const windowAccumulator = cd.windowAccumulator;

    const int fftSize = int(m_fftSize);
    const int half = fftSize / 2;
    const int sWindowSize = int(m_sWindowSize);

    if (!cd.frameUnchanged) {
        const float scale = 1.f / float(fftSize);
        Vector::multiplyConstant(double(scale), cd.magnitude, half + 1);

        cd.currentFft->inversePolar(cd.magnitude, cd.phase, dblbuf);

        if (fftSize == sWindowSize) {
            // The narrowing saturates at the largest float.
            Vector::convert(dblbuf + half, fltbuf, half);
            Vector::convert(dblbuf, fltbuf + half, half);
        } else {
            std::memset(fltbuf, 0, sizeof(float) * size_t(sWindowSize));
            int k = fftSize - sWindowSize / 2;
            while (k < 0) k += fftSize;
            for (int j = 0; j < sWindowSize; ++j) {
                fltbuf[j] += float(dblbuf[k]);
                if (++k == fftSize) k = 0;
            }
        }
    }

    if (fftSize < sWindowSize) {
        // A zero increment would give a period of 0 and a table of NaNs.
        const int period = std::max(2 * int(shiftIncrement), 1);
        if (period != cd.interpolatorPeriod) {
            float *const table = cd.interpolator;
            const int c = sWindowSize / 2;
            const float recip = 1.f / float(period);
            table[c] = 1.f;
            for (int j = 1; j < c; ++j) {
                const float x = float(j) * 6.2831855f * recip;
                table[c + j] = float(std::sin(double(x)) / double(x));
            }
            for (int k = 0; k < sWindowSize - c - 1; ++k) {
                table[c - 1 - k] = table[c + 1 + k];
            }
            const float x0 = (float(c) * 6.2831855f) / float(period);
            table[0] = float(std::sin(double(x0)) / double(x0));
            cd.interpolatorPeriod = period;
        }
        Vector::multiply(cd.interpolator, fltbuf, sWindowSize);
    }

    const float *sw = m_sWindow->values();
    Vector::multiply(sw, fltbuf, sWindowSize);

    Vector::add(fltbuf, accumulator, sWindowSize);
    cd.accumulatorFill = sWindowSize;

    if (fftSize < sWindowSize) {
        Vector::copy(cd.interpolator, fltbuf, sWindowSize);
        Vector::multiply(sw, fltbuf, sWindowSize);
        Vector::add(fltbuf, windowAccumulator, sWindowSize);
    } else {
        const float factor = 1.5f * m_aWindow->getArea();
        addScaled(sw, factor, windowAccumulator, sWindowSize);
    }
}

bool MalleoStretcher::Impl::getIncrements(unsigned int channel, int &phaseIncrement,
                                          int &shiftIncrement, bool &phaseReset)
{
    ProfilePoint profiler("MalleoStretcher::Impl::getIncrements");

    if (channel >= m_channels) {
        phaseIncrement = shiftIncrement = int(m_increment);
        phaseReset = false;
        return false;
    }

    ChannelState &cd = *m_channelStates[channel];
    const size_t planned = m_outputIncrements.size();
    bool gotData = true;

    if (cd.chunkCount < planned) {
        const size_t k = cd.chunkCount;
        phaseIncrement = m_outputIncrements[k];
        shiftIncrement = (k + 1 < planned) ? m_outputIncrements[k + 1] : m_outputIncrements[k];
    } else if (planned == 0) {
        phaseIncrement = shiftIncrement = int(m_increment);
        phaseReset = false;
        return false;
    } else {
        cd.chunkCount = uint32_t(planned - 1);
        phaseIncrement = shiftIncrement = m_outputIncrements[planned - 1];
        gotData = false;
    }

    if (phaseIncrement < 0) {
        phaseIncrement = -phaseIncrement;
        phaseReset = true;
    }
    if (shiftIncrement < 0) shiftIncrement = -shiftIncrement;

    if (cd.chunkCount == 0) phaseReset = true;

    return gotData;
}

} // namespace Vortel
