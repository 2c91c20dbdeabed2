// The phase vocoder proper: analysis, phase modification, formant shifting
// and synthesis of one chunk of one channel, and the planned increments.
// Runs on the thread that processes the channel.
// Audio thread: no allocation, no blocking.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"
#include "HarmonicEnvelope.h"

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
#include "platform/CpuFeatures.h"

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

// The first channel's share of the joint spectrum (see shareAnalyses).
__attribute__((target("avx2")))
void firstChannelAvx2(const double *mc, int n, double *magnitude, double *energy,
                      double *frequency)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d m = _mm256_loadu_pd(mc + i);
        _mm256_storeu_pd(magnitude + i, m);
        _mm256_storeu_pd(energy + i, _mm256_mul_pd(m, m));
        _mm256_storeu_pd(frequency + i, _mm256_setzero_pd());
    }
    for (; i < n; ++i) {
        magnitude[i] = mc[i];
        energy[i] = mc[i] * mc[i];
        frequency[i] = 0.0;
    }
}

// The magnitudes scaled in place, four at a time where AVX2 allows.
__attribute__((target("avx2")))
void scaleAvx2(double factor, double *values, int n)
{
    const __m256d f = _mm256_set1_pd(factor);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(values + i, _mm256_mul_pd(_mm256_loadu_pd(values + i), f));
    for (; i < n; ++i) values[i] *= factor;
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

// WithAdvances false: the deviations alone (advanceOut is not written but
// for the last few bins), for the joint spectrum, which needs no advance.
template <bool WithAdvances = true>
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
        if (WithAdvances) {
            _mm256_storeu_pd(advanceOut + i,
                             _mm256_mul_pd(_mm256_div_pd(_mm256_add_pd(omega, perr), vIncrement), vOut));
        }
    }
    computePhaseAdvancesSse2(phase + i, previous + i, omegas + i, n - i, increment, outIncrement,
                             perrOut + i, advanceOut + i);
}

void scaleValues(double factor, double *values, int n)
{
    if (CpuFeatures::avx2()) {
        scaleAvx2(factor, values, n);
        return;
    }
    Vector::multiplyConstant(factor, values, n);
}

void computePhaseAdvances(const double *phase, const double *previous, const double *omegas,
                          int n, double increment, double outIncrement,
                          double *perrOut, double *advanceOut)
{
    if (CpuFeatures::avx2()) {
        computePhaseAdvancesAvx2(phase, previous, omegas, n, increment, outIncrement,
                                 perrOut, advanceOut);
    } else {
        computePhaseAdvancesSse2(phase, previous, omegas, n, increment, outIncrement,
                                 perrOut, advanceOut);
    }
}

// Whether bin i is a local magnitude peak (a plateau counts once, at its
// lowest bin).
inline bool isPeak(const double *mag, int i, int top)
{
    const double below = (i == 0) ? -1.0 : mag[i - 1];
    const double above = (i == top) ? -1.0 : mag[i + 1];
    return (mag[i] > below) & (mag[i] >= above);
}

// markPeaks four bins at a time from a multiple of 4: their bits land in
// one word.
__attribute__((target("avx2")))
void markPeaksAvx2(const double *mag, int lo, int hi, int top, uint64_t *peaks)
{
    const int words = hi / 64 + 1;
    for (int w = lo / 64; w < words; ++w) peaks[w] = 0;
    int i = lo;
    for (; i <= hi && (i == 0 || (i & 3)); ++i) {
        peaks[i / 64] |= uint64_t(isPeak(mag, i, top)) << (i % 64);
    }
    for (; i + 3 <= hi && i + 4 <= top; i += 4) {
        const __m256d m = _mm256_loadu_pd(mag + i);
        const __m256d peak =
            _mm256_and_pd(_mm256_cmp_pd(m, _mm256_loadu_pd(mag + i - 1), _CMP_GT_OQ),
                          _mm256_cmp_pd(m, _mm256_loadu_pd(mag + i + 1), _CMP_GE_OQ));
        peaks[i / 64] |= uint64_t(_mm256_movemask_pd(peak)) << (i % 64);
    }
    for (; i <= hi; ++i) peaks[i / 64] |= uint64_t(isPeak(mag, i, top)) << (i % 64);
}

void markPeaksSse2(const double *mag, int lo, int hi, int top, uint64_t *peaks)
{
    const int words = hi / 64 + 1;
    for (int w = lo / 64; w < words; ++w) peaks[w] = 0;
    auto isPeak = [&](int i) { return Vortel::isPeak(mag, i, top); };
    int i = lo;
    for (; i <= hi && (i == 0 || (i & 1)); ++i) peaks[i / 64] |= uint64_t(isPeak(i)) << (i % 64);
    // Two bins at a time from an even bin, with both neighbours inside the
    // spectrum: the pair's bits land in one word.
    for (; i + 1 <= hi && i + 2 <= top; i += 2) {
        const __m128d m = _mm_loadu_pd(mag + i);
        const __m128d peak = _mm_and_pd(_mm_cmpgt_pd(m, _mm_loadu_pd(mag + i - 1)),
                                        _mm_cmpge_pd(m, _mm_loadu_pd(mag + i + 1)));
        peaks[i / 64] |= uint64_t(_mm_movemask_pd(peak)) << (i % 64);
    }
    for (; i <= hi; ++i) peaks[i / 64] |= uint64_t(isPeak(i)) << (i % 64);
}

// The joint spectrum's element-wise steps, four bins at a time where AVX2
// allows, each element with the operations of the scalar form:
// offset += frequency * factor, and phase = analysis + offset.
__attribute__((target("avx2")))
void advanceOffsetsAvx2(const double *frequency, double factor, int n, double *offset)
{
    const __m256d f = _mm256_set1_pd(factor);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_pd(offset + i, _mm256_add_pd(_mm256_loadu_pd(offset + i),
                                                   _mm256_mul_pd(_mm256_loadu_pd(frequency + i), f)));
    }
    for (; i < n; ++i) offset[i] += frequency[i] * factor;
}

__attribute__((target("avx2")))
void addOffsetsAvx2(const double *analysis, const double *offset, int n, double *phase)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_pd(phase + i, _mm256_add_pd(_mm256_loadu_pd(analysis + i),
                                                  _mm256_loadu_pd(offset + i)));
    }
    for (; i < n; ++i) phase[i] = analysis[i] + offset[i];
}

// Marks the local magnitude peaks among bins lo ... hi as bits of `peaks`
// (bit i of word i / 64). Neighbours outside the range still decide what is
// a peak.
void markPeaks(const double *mag, int lo, int hi, int top, uint64_t *peaks)
{
    if (CpuFeatures::avx2()) {
        markPeaksAvx2(mag, lo, hi, top, peaks);
        return;
    }
    markPeaksSse2(mag, lo, hi, top, peaks);
}

void advanceOffsets(const double *frequency, double factor, int n, double *offset)
{
    if (CpuFeatures::avx2()) {
        advanceOffsetsAvx2(frequency, factor, n, offset);
        return;
    }
    for (int i = 0; i < n; ++i) offset[i] += frequency[i] * factor;
}

void addOffsets(const double *analysis, const double *offset, int n, double *phase)
{
    if (CpuFeatures::avx2()) {
        addOffsetsAvx2(analysis, offset, n, phase);
        return;
    }
    for (int i = 0; i < n; ++i) phase[i] = analysis[i] + offset[i];
}

// Identity phase locking of bins a ... b to their nearest peak p: a bin that
// belongs to the peak's partial (its measured advance lies within `halfBin`
// of the peak's) takes the peak's output-minus-analysis phase offset, so
// that the bins of one partial keep the phase relation the analysis gave
// them. Other bins keep the phase they have. Returns the bins locked.
// Whether a bin belongs depends on the signal: as a branch it mispredicts,
// so both phases are formed and one is selected by mask.
// With Offsets, `phase` holds the offsets themselves (output minus analysis
// phase, as the channels of a joint spectrum keep them) and a bin that
// belongs takes the peak's; analysisPhase is not read.
template <bool Offsets>
inline int lockRun(const double *analysisPhase, const double *measured, int a, int b, int p,
                   double halfBin, double *phase)
{
    const __m128d peakMeasured = _mm_set1_pd(measured[p]);
    const __m128d offset = _mm_set1_pd(Offsets ? phase[p] : phase[p] - analysisPhase[p]);
    const __m128d limit = _mm_set1_pd(halfBin);
    const __m128d signMask = _mm_set1_pd(-0.0);
    int locked = 0;
    int i = a;
    for (; i + 1 <= b; i += 2) {
        const __m128d distance = _mm_andnot_pd(
            signMask, _mm_sub_pd(_mm_loadu_pd(measured + i), peakMeasured));
        const __m128d belongs = _mm_cmplt_pd(distance, limit);
        __m128d lockedPhase = offset;
        if (!Offsets) lockedPhase = _mm_add_pd(_mm_loadu_pd(analysisPhase + i), offset);
        const __m128d own = _mm_loadu_pd(phase + i);
        _mm_storeu_pd(phase + i, _mm_or_pd(_mm_and_pd(belongs, lockedPhase),
                                           _mm_andnot_pd(belongs, own)));
        const int bits = _mm_movemask_pd(belongs);
        locked += (bits & 1) + (bits >> 1);
    }
    if (i <= b) {
        const __m128d distance = _mm_andnot_pd(
            signMask, _mm_sub_sd(_mm_load_sd(measured + i), peakMeasured));
        const __m128d belongs = _mm_cmplt_sd(distance, limit);
        __m128d lockedPhase = offset;
        if (!Offsets) lockedPhase = _mm_add_sd(_mm_load_sd(analysisPhase + i), offset);
        const __m128d own = _mm_load_sd(phase + i);
        _mm_store_sd(phase + i, _mm_or_pd(_mm_and_pd(belongs, lockedPhase),
                                          _mm_andnot_pd(belongs, own)));
        locked += _mm_movemask_pd(belongs) & 1;
    }
    return locked;
}

// Calls run(a, b, p) for each stretch a ... b of bins of lo ... hi (peaks
// left out) whose nearest peak is p; ties go to the louder peak. Returns the
// sum of what run returns.
template <typename Run>
inline int forEachRun(const double *mag, const uint64_t *peaks, int lo, int hi, Run run)
{
    int total = 0;
    int previous = -1;
    const int words = hi / 64 + 1;
    for (int w = lo / 64; w < words; ++w) {
        uint64_t bits = peaks[w];
        while (bits != 0) {
            const int p = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            if (previous < 0) {
                total += run(lo, p - 1, p);
            } else {
                // The bins between two peaks go to the nearer; a bin half
                // way goes to the louder.
                const int gap = p - previous;
                int lastLeft = previous + (gap - 1) / 2;
                // Without a branch: the gap's parity and the louder peak
                // follow the signal, and as a branch mispredicted at about
                // every other peak.
                lastLeft += int((gap % 2 == 0) & (mag[previous] >= mag[p]));
                total += run(previous + 1, lastLeft, previous);
                total += run(lastLeft + 1, p - 1, p);
            }
            previous = p;
        }
    }
    if (previous >= 0) total += run(previous + 1, hi, previous);
    return total;
}

// lockRun for runs of up to 4 bins, the common case, always over 4 bins
// from a with the bins past b masked out: a loop whose length follows the
// run mispredicts on most runs. The arrays must reach 4 bins past the run's
// start; the bins past b are written back unchanged.
template <bool Offsets>
__attribute__((target("avx2")))
inline int lockShortRunAvx2(const double *analysisPhase, const double *measured, int a, int b,
                            int p, double halfBin, double *phase)
{
    const __m256d peakMeasured = _mm256_set1_pd(measured[p]);
    const __m256d offset = _mm256_set1_pd(Offsets ? phase[p] : phase[p] - analysisPhase[p]);
    const __m256i inRun = _mm256_cmpgt_epi64(_mm256_set1_epi64x(b - a + 1),
                                             _mm256_setr_epi64x(0, 1, 2, 3));
    const __m256d distance = _mm256_andnot_pd(
        _mm256_set1_pd(-0.0), _mm256_sub_pd(_mm256_loadu_pd(measured + a), peakMeasured));
    const __m256d belongs = _mm256_and_pd(
        _mm256_cmp_pd(distance, _mm256_set1_pd(halfBin), _CMP_LT_OQ), _mm256_castsi256_pd(inRun));
    __m256d lockedPhase = offset;
    if (!Offsets) lockedPhase = _mm256_add_pd(_mm256_loadu_pd(analysisPhase + a), offset);
    _mm256_storeu_pd(phase + a,
                     _mm256_blendv_pd(_mm256_loadu_pd(phase + a), lockedPhase, belongs));
    return __builtin_popcount(unsigned(_mm256_movemask_pd(belongs)));
}

// As forEachRun, but once per peak p, over the whole stretch a ... b of
// lo ... hi whose nearest peak is p, p itself included: half the calls.
template <typename Run>
inline int forEachPeakSpan(const double *mag, const uint64_t *peaks, int lo, int hi, Run run)
{
    int total = 0;
    int previous = -1, start = lo;
    const int words = hi / 64 + 1;
    for (int w = lo / 64; w < words; ++w) {
        uint64_t bits = peaks[w];
        while (bits != 0) {
            const int p = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            if (previous >= 0) {
                const int gap = p - previous;
                int lastLeft = previous + (gap - 1) / 2;
                // Without a branch: the gap's parity and the louder peak
                // follow the signal, and as a branch mispredicted at about
                // every other peak.
                lastLeft += int((gap % 2 == 0) & (mag[previous] >= mag[p]));
                total += run(start, lastLeft, previous);
                start = lastLeft + 1;
            }
            previous = p;
        }
    }
    if (previous >= 0) total += run(start, hi, previous);
    return total;
}

// Offsets locked to each peak over its whole span, the peak included: it
// takes its own offset, which leaves it as it is. Spans of up to 8 bins,
// nearly all of them, go as two masked blocks of 4 (see lockShortRunAvx2).
__attribute__((target("avx2")))
inline int lockSpanAvx2(const double *measured, int a, int b, int p, double halfBin, double *phase)
{
    const __m256d peakMeasured = _mm256_set1_pd(measured[p]);
    const __m256d offset = _mm256_set1_pd(phase[p]);
    const __m256d limit = _mm256_set1_pd(halfBin);
    const __m256d signMask = _mm256_set1_pd(-0.0);
    const __m256i length = _mm256_set1_epi64x(b - a + 1);
    int locked = 0;
    for (int k = 0; k < 8; k += 4) {
        const __m256i inRun = _mm256_cmpgt_epi64(length, _mm256_setr_epi64x(k, k + 1, k + 2, k + 3));
        const __m256d distance = _mm256_andnot_pd(
            signMask, _mm256_sub_pd(_mm256_loadu_pd(measured + a + k), peakMeasured));
        const __m256d belongs = _mm256_and_pd(_mm256_cmp_pd(distance, limit, _CMP_LT_OQ),
                                              _mm256_castsi256_pd(inRun));
        _mm256_storeu_pd(phase + a + k,
                         _mm256_blendv_pd(_mm256_loadu_pd(phase + a + k), offset, belongs));
        locked += __builtin_popcount(unsigned(_mm256_movemask_pd(belongs)));
    }
    return locked - 1;
}

template <bool Offsets>
__attribute__((target("avx2")))
int lockToPeaksAvx2(const double *mag, const double *analysisPhase, const double *measured,
                    const uint64_t *peaks, int lo, int hi, int top, double halfBin,
                    double *phase)
{
    if (Offsets) {
        return forEachPeakSpan(mag, peaks, lo, hi, [=](int a, int b, int p) {
            if (b - a < 8 && a + 8 <= top + 1) {
                return lockSpanAvx2(measured, a, b, p, halfBin, phase);
            }
            return lockRun<true>(nullptr, measured, a, p - 1, p, halfBin, phase) +
                   lockRun<true>(nullptr, measured, p + 1, b, p, halfBin, phase);
        });
    }
    return forEachRun(mag, peaks, lo, hi, [=](int a, int b, int p) {
        if (b - a < 4 && a + 4 <= top + 1) {
            return lockShortRunAvx2<Offsets>(analysisPhase, measured, a, b, p, halfBin, phase);
        }
        return lockRun<Offsets>(analysisPhase, measured, a, b, p, halfBin, phase);
    });
}

// Locks every bin of lo ... hi but the peaks to its nearest peak. `measured`
// holds each bin's measured advance over one input increment. Returns the
// bins locked. With Offsets, `phase` holds output-minus-analysis offsets
// and analysisPhase may be null.
template <bool Offsets>
int lockToPeaks(const double *mag, const double *analysisPhase, const double *measured,
                const uint64_t *peaks, int lo, int hi, int top, double halfBin,
                double *phase)
{
    if (CpuFeatures::avx2()) {
        return lockToPeaksAvx2<Offsets>(mag, analysisPhase, measured, peaks, lo, hi, top,
                                        halfBin, phase);
    }
    return forEachRun(mag, peaks, lo, hi, [=](int a, int b, int p) {
        return lockRun<Offsets>(analysisPhase, measured, a, b, p, halfBin, phase);
    });
}

// The joint spectrum's offsets locked to their peaks as lockToPeaks<true>
// locks them, with the same comparisons, but written into `locked` (bins
// lo ... hi) and not in place. In place, every span read back the blocks the
// span before had just stored, straddling them, which the processor cannot
// forward from its store buffer; here each span only reads the unlocked
// offsets, and stores its block whole: the lanes past its end hold unlocked
// offsets until the next span, which starts there, stores over them.
__attribute__((target("avx2")))
inline int lockSpanInto(const double *measured, const double *offset, int a, int b, int p, int top,
                        double halfBin, double *locked)
{
    const int length = b - a + 1;
    if (length <= 8 && a + 8 <= top + 1) {
        const __m256d peakMeasured = _mm256_set1_pd(measured[p]);
        const __m256d peakOffset = _mm256_set1_pd(offset[p]);
        const __m256d limit = _mm256_set1_pd(halfBin);
        const __m256d signMask = _mm256_set1_pd(-0.0);
        const __m256i lengths = _mm256_set1_epi64x(length);
        const __m256i inFirst = _mm256_cmpgt_epi64(lengths, _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256i inSecond = _mm256_cmpgt_epi64(lengths, _mm256_setr_epi64x(4, 5, 6, 7));
        const __m256d first = _mm256_and_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(signMask, _mm256_sub_pd(_mm256_loadu_pd(measured + a),
                                                                   peakMeasured)),
                          limit, _CMP_LT_OQ),
            _mm256_castsi256_pd(inFirst));
        const __m256d second = _mm256_and_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(signMask, _mm256_sub_pd(_mm256_loadu_pd(measured + a + 4),
                                                                   peakMeasured)),
                          limit, _CMP_LT_OQ),
            _mm256_castsi256_pd(inSecond));
        _mm256_storeu_pd(locked + a, _mm256_blendv_pd(_mm256_loadu_pd(offset + a), peakOffset, first));
        _mm256_storeu_pd(locked + a + 4,
                         _mm256_blendv_pd(_mm256_loadu_pd(offset + a + 4), peakOffset, second));
        return __builtin_popcount(unsigned(_mm256_movemask_pd(first)) |
                                  (unsigned(_mm256_movemask_pd(second)) << 4)) - 1;
    }
    int count = -1;
    for (int i = a; i <= b; ++i) {
        const bool belongs = std::fabs(measured[i] - measured[p]) < halfBin;
        locked[i] = belongs ? offset[p] : offset[i];
        count += belongs;
    }
    return count;
}

__attribute__((target("avx2")))
int lockOffsetsAvx2(const double *mag, const double *measured, const uint64_t *peaks, int lo,
                    int hi, int top, double halfBin, const double *offset, double *locked)
{
    int total = 0;
    int previous = -1, start = lo;
    const int words = hi / 64 + 1;
    for (int w = lo / 64; w < words; ++w) {
        uint64_t bits = peaks[w];
        while (bits != 0) {
            const int p = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            if (previous >= 0) {
                // As forEachPeakSpan: the nearer peak, at a tie the louder.
                const int gap = p - previous;
                int lastLeft = previous + (gap - 1) / 2;
                // Without a branch: the gap's parity and the louder peak
                // follow the signal, and as a branch mispredicted at about
                // every other peak.
                lastLeft += int((gap % 2 == 0) & (mag[previous] >= mag[p]));
                total += lockSpanInto(measured, offset, start, lastLeft, previous, top, halfBin,
                                      locked);
                start = lastLeft + 1;
            }
            previous = p;
        }
    }
    if (previous >= 0) {
        total += lockSpanInto(measured, offset, start, hi, previous, top, halfBin, locked);
    } else {
        std::memcpy(locked + lo, offset + lo, sizeof(double) * size_t(hi - lo + 1));
    }
    return total;
}

// phase = analysis + locked and offset = locked, in one pass.
__attribute__((target("avx2")))
void takeOffsetsAvx2(const double *analysis, const double *locked, int n, double *offset,
                     double *phase)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d o = _mm256_loadu_pd(locked + i);
        _mm256_storeu_pd(offset + i, o);
        _mm256_storeu_pd(phase + i, _mm256_add_pd(_mm256_loadu_pd(analysis + i), o));
    }
    for (; i < n; ++i) {
        offset[i] = locked[i];
        phase[i] = analysis[i] + locked[i];
    }
}

// One channel's share of the joint spectrum, bin by bin from bin i.
inline void addChannelFrom(int i, const double *mc, const double *e, const double *e0, int n,
                           double *magnitude, double *energy, double *frequency)
{
    for (; i < n; ++i) {
        double d = e[i] - e0[i];
        d -= (d > pi) ? twoPi : 0.0;
        d += (d < -pi) ? twoPi : 0.0;
        const double w = mc[i] * mc[i];
        magnitude[i] += mc[i];
        energy[i] += w;
        frequency[i] += w * d;
    }
}

// The joint spectrum's two element-wise passes (see shareAnalyses), four
// bins at a time where the processor has AVX2, with the same operations in
// the same order as the scalar forms, so the results are the same; as
// branches, the wraps mispredict on every other bin of a noisy spectrum.
__attribute__((target("avx2")))
void addChannelAvx2(const double *mc, const double *e, const double *e0, int n,
                    double *magnitude, double *energy, double *frequency)
{
    const __m256d vPi = _mm256_set1_pd(pi), vMinusPi = _mm256_set1_pd(-pi);
    const __m256d vTwoPi = _mm256_set1_pd(twoPi);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d d = _mm256_sub_pd(_mm256_loadu_pd(e + i), _mm256_loadu_pd(e0 + i));
        d = _mm256_sub_pd(d, _mm256_and_pd(_mm256_cmp_pd(d, vPi, _CMP_GT_OQ), vTwoPi));
        d = _mm256_add_pd(d, _mm256_and_pd(_mm256_cmp_pd(d, vMinusPi, _CMP_LT_OQ), vTwoPi));
        const __m256d m = _mm256_loadu_pd(mc + i);
        const __m256d w = _mm256_mul_pd(m, m);
        _mm256_storeu_pd(magnitude + i, _mm256_add_pd(_mm256_loadu_pd(magnitude + i), m));
        _mm256_storeu_pd(energy + i, _mm256_add_pd(_mm256_loadu_pd(energy + i), w));
        _mm256_storeu_pd(frequency + i,
                         _mm256_add_pd(_mm256_loadu_pd(frequency + i), _mm256_mul_pd(w, d)));
    }
    addChannelFrom(i, mc, e, e0, n, magnitude, energy, frequency);
}

inline double jointFrequency(double e0, double energy, double frequency, double binFrequency)
{
    double deviation = e0 + ((energy > 0.0) ? frequency / energy : 0.0);
    deviation -= (deviation > pi) ? twoPi : 0.0;
    deviation += (deviation <= -pi) ? twoPi : 0.0;
    return binFrequency + deviation;
}

__attribute__((target("avx2")))
void jointFrequencyAvx2(const double *e0, const double *energy, const double *binFrequency, int n,
                        double *frequency)
{
    const __m256d vPi = _mm256_set1_pd(pi), vMinusPi = _mm256_set1_pd(-pi);
    const __m256d vTwoPi = _mm256_set1_pd(twoPi);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d en = _mm256_loadu_pd(energy + i);
        // A bin without energy divides 0 by 0; the mask drops it.
        const __m256d share = _mm256_and_pd(
            _mm256_cmp_pd(en, _mm256_setzero_pd(), _CMP_GT_OQ),
            _mm256_div_pd(_mm256_loadu_pd(frequency + i), en));
        __m256d deviation = _mm256_add_pd(_mm256_loadu_pd(e0 + i), share);
        deviation = _mm256_sub_pd(deviation,
                                  _mm256_and_pd(_mm256_cmp_pd(deviation, vPi, _CMP_GT_OQ), vTwoPi));
        deviation = _mm256_add_pd(deviation,
                                  _mm256_and_pd(_mm256_cmp_pd(deviation, vMinusPi, _CMP_LE_OQ), vTwoPi));
        _mm256_storeu_pd(frequency + i, _mm256_add_pd(_mm256_loadu_pd(binFrequency + i), deviation));
    }
    for (; i < n; ++i) frequency[i] = jointFrequency(e0[i], energy[i], frequency[i], binFrequency[i]);
}

} // namespace

void MalleoStretcher::Impl::analyseChunk(unsigned int channel)
{
    ProfilePoint profiler("MalleoStretcher::Impl::analyseChunk");

    ChannelState &cd = *m_channelStates[channel];
    float *const fltbuf = cd.floatWork;
    // The transform runs in single precision (twice the width of the polar
    // conversions, and a cheaper FFT), on the front of the double work
    // buffer, which is free until the phases are modified; the spectrum
    // comes back in double, where the phases are accumulated.
    float *const frame = reinterpret_cast<float *>(cd.doubleWork);
    const int fftSize = int(m_fftSize);
    const int half = fftSize / 2;

    if (m_aWindowSize > m_fftSize) {
        const float *f = m_aFilter->values();
        const int n = m_aFilter->getSize();
        Vector::multiply(f, fltbuf, n);
    }

    const int windowSize = m_aWindow->getSize();
    const bool swapped = windowSize == fftSize;
    windowAnalysedFrame(channel);
    if (swapped) {
        // Swap halves so that the window's centre lands on sample 0.
        Vector::copy(fltbuf + half, frame, half);
        Vector::copy(fltbuf, frame + half, half);
    }

    if (!swapped) {
        std::memset(frame, 0, sizeof(float) * size_t(fftSize));
        int k = fftSize - windowSize / 2;
        while (k < 0) k += fftSize;
        for (int j = 0; j < windowSize; ++j) {
            frame[k] += fltbuf[j];
            if (++k == fftSize) k = 0;
        }
    }

    cd.currentFft->forwardPolar(frame, cd.magnitude, cd.phase);
}

void MalleoStretcher::Impl::measureChunk(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    const int bins = int(m_fftSize / 2) + 1;
    // Where the advances come out too (the tail, or without AVX2), they
    // land in the work buffer and are not used.
    if (CpuFeatures::avx2()) {
        computePhaseAdvancesAvx2<false>(cd.phase, cd.previousPhase, m_binFrequencies, bins,
                                        double(m_increment), double(m_increment), cd.phaseError,
                                        cd.doubleWork);
        return;
    }
    computePhaseAdvances(cd.phase, cd.previousPhase, m_binFrequencies, bins, double(m_increment),
                         double(m_increment), cd.phaseError, cd.doubleWork);
}

void MalleoStretcher::Impl::shareAnalyses()
{
    ProfilePoint profiler("MalleoStretcher::Impl::shareAnalyses");
    m_jointOffsetIncrement = -1;

    const int bins = int(m_fftSize / 2) + 1;
    double *const magnitude = m_jointMagnitude;
    double *const frequency = m_jointFrequency;
    const double *const binFrequency = m_binFrequencies;
    const ChannelState &first = *m_channelStates[0];

    // Each bin's frequency is the channels' measurements averaged by their
    // energies in the bin. (Taking the louder channel's alone biases it
    // wherever two sources share a bin in different mixtures, as mid and
    // side always do: which channel is louder depends on the sources'
    // relative phase, and so does the measurement. Weighting by magnitude
    // instead of energy gives a channel's leakage from a tone bins away
    // enough say to pull the tone's own bins apart.) Measured phases lie in
    // (-pi, pi]: a channel's deviation from the first channel's is taken
    // the short way round, and the mean is brought back into that range.
    const double *const e0 = first.phaseError;
    double *const energy = m_jointEnergy;
    if (CpuFeatures::avx2()) {
        firstChannelAvx2(first.magnitude, bins, magnitude, energy, frequency);
    } else {
        for (int i = 0; i < bins; ++i) {
            magnitude[i] = first.magnitude[i];
            energy[i] = first.magnitude[i] * first.magnitude[i];
            frequency[i] = 0.0;
        }
    }
    for (unsigned int c = 1; c < m_channels; ++c) {
        const double *const mc = m_channelStates[c]->magnitude;
        const double *const e = m_channelStates[c]->phaseError;
        if (CpuFeatures::avx2()) {
            addChannelAvx2(mc, e, e0, bins, magnitude, energy, frequency);
            continue;
        }
        addChannelFrom(0, mc, e, e0, bins, magnitude, energy, frequency);
    }
    // Back into (-pi, pi]: the deviation is the principal value, and one
    // turn more would be a frequency a whole number of bins away.
    if (CpuFeatures::avx2()) {
        jointFrequencyAvx2(e0, energy, binFrequency, bins, frequency);
        return;
    }
    for (int i = 0; i < bins; ++i) {
        frequency[i] = jointFrequency(e0[i], energy[i], frequency[i], binFrequency[i]);
    }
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

    const bool unlinked = (m_options & OptionPhaseUnlinked) != 0;
    // The first chunk has no earlier phase for any band to carry on from:
    // it starts from its analysis phases everywhere. (A band that carried
    // on would start from the phase 0 of the reset record, and with centre
    // focus mid and side would come out alike there, the side channel's
    // sign lost.)
    const bool midExcluded = (m_options & OptionTransientsMidExcluded) != 0 &&
                             !(phaseReset && cd.chunkCount == 0);

    const double increment = double(m_increment);
    const double outIncrement = double(outputIncrement);

    bool fullReset = phaseReset;
    // The band (lockLow ... lockHigh) whose phases carry on, to be locked.
    int lockLow = 0, lockHigh = half;
    if (phaseReset) {
        if (midExcluded && midHigh - midLow > 1) fullReset = false;
        lockLow = std::max(midLow + 1, 0);
        lockHigh = std::min(midHigh - 1, half);
        if (!midExcluded) lockHigh = lockLow - 1;
    }
    // Neighbouring bins lie 2 pi increment / fftSize apart.
    const double halfBin = pi * increment / double(fftSize);
    int locked = 0;

    if (m_channels > 1) {
        // The channels of one spectrum share each bin's phase advance, so
        // that what the input has in common stays common: every channel
        // keeps its own analysis phase plus an offset that is the same in
        // all of them (kept by each channel in outputPhase, equal in all
        // by construction). Advanced on their own, the channels' phases
        // drift apart and the stereo image falls apart with them.
        double *const offset = cd.outputPhase;
        const double *const frequency = m_jointFrequency;
        // Over the output increment the bin turns by its frequency times
        // the output increment; the analysis phase has turned by it times
        // the input increment already.
        const double beyond = (outIncrement - increment) / increment;
        // One thread runs the channels in turn: channel 0 has just formed
        // the same offsets from the same state (an overlong increment's
        // pieces, each with its own increment, are formed afresh).
        const bool formed = !m_threaded && channel > 0 &&
                            m_jointOffsetIncrement == long(outputIncrement) &&
                            m_jointOffsetReset == phaseReset;
        if (formed) {
            Vector::copy(m_channelStates[0]->outputPhase, offset, half + 1);
        } else if (!phaseReset) {
            advanceOffsets(frequency, beyond, half + 1, offset);
        } else {
            // A reset bin takes each channel's own analysis phase.
            for (int i = 0; i <= half; ++i) {
                const bool resetThis = !(midExcluded && i > midLow && i < midHigh);
                offset[i] = resetThis ? 0.0 : offset[i] + frequency[i] * beyond;
            }
        }
        // The real first and last bins take no offset (see the single
        // channel's case below).
        if (!formed) {
            offset[0] = 0.0;
            offset[half] = 0.0;
        }
        // Locked out of place where AVX2 allows, into the work buffer (free
        // between analysis and synthesis), then taken back as the phases are
        // formed.
        const bool locking = !formed && !unlinked && lockHigh >= lockLow;
        const bool outOfPlace = locking && CpuFeatures::avx2();
        double *const lockedOffset = cd.doubleWork;
        if (locking) {
            uint64_t *const peaks = reinterpret_cast<uint64_t *>(cd.binScratch);
            markPeaks(m_jointMagnitude, lockLow, lockHigh, half, peaks);
            if (outOfPlace) {
                locked = lockOffsetsAvx2(m_jointMagnitude, frequency, peaks, lockLow, lockHigh,
                                         half, halfBin, offset, lockedOffset);
            } else {
                locked = lockToPeaks<true>(m_jointMagnitude, nullptr, frequency, peaks, lockLow,
                                           lockHigh, half, halfBin, offset);
            }
        }
        if (channel == 0) {
            m_jointOffsetIncrement = long(outputIncrement);
            m_jointOffsetReset = phaseReset;
        }
        // The analysis phases become the previous ones by exchanging the
        // arrays (they are alike in every respect) rather than copying.
        std::swap(cd.phase, cd.previousPhase);
        double *const phase = cd.phase;
        const double *const analysis = cd.previousPhase;
        if (outOfPlace) {
            addOffsets(analysis, offset, lockLow, phase);
            takeOffsetsAvx2(analysis + lockLow, lockedOffset + lockLow, lockHigh - lockLow + 1,
                            offset + lockLow, phase + lockLow);
            addOffsets(analysis + lockHigh + 1, offset + lockHigh + 1, half - lockHigh,
                       phase + lockHigh + 1);
        } else {
            addOffsets(analysis, offset, half + 1, phase);
        }
    } else {
        // First, for every bin, the phase deviation and the advance: no bin
        // depends on another here, so this runs several bins at a time. The
        // work buffer is free between analysis and synthesis.
        double *const deviation = cd.doubleWork;
        double *const advances = cd.doubleWork + (half + 1);
        computePhaseAdvances(cd.phase, cd.previousPhase, m_binFrequencies, half + 1, increment,
                             outIncrement, deviation, advances);

        // Every bin that is not reset advances by its own measured frequency;
        // a reset bin takes its analysis phase.
        double *const outputPhase = cd.outputPhase;
        const double *const analysisPhase = cd.phase;
        if (!phaseReset) {
            Vector::copy(deviation, cd.phaseError, half + 1);
            for (int i = 0; i <= half; ++i) outputPhase[i] += advances[i];
        } else {
            for (int i = 0; i <= half; ++i) {
                const bool resetThis = !(midExcluded && i > midLow && i < midHigh);
                cd.phaseError[i] = resetThis ? 0.0 : deviation[i];
                outputPhase[i] = resetThis ? analysisPhase[i] : outputPhase[i] + advances[i];
            }
        }

        // The first and last bins of a real signal's spectrum are real: a
        // phase there is only a sign, and the transform back keeps only the
        // cosine of whatever phase they are given. Advanced like the others,
        // the sign of a frame's mean (the whole of a wave slower than a bin,
        // which holds most of pink noise's energy) flips by pi times the
        // ratio and is turned to a random angle, and half its energy goes.
        // They follow the input's sign, as a slow wave stretched does, and
        // the bins locked to a peak there keep their analysis phases with it.
        outputPhase[0] = analysisPhase[0];
        outputPhase[half] = analysisPhase[half];

        // Linked phases: the bins of each partial follow its peak. Left to
        // itself a bin's phase drifts against its neighbours' wherever its own
        // measurement is weak, and two bins of one partial then cancel.
        if (!unlinked && lockHigh >= lockLow) {
            uint64_t *const peaks = reinterpret_cast<uint64_t *>(cd.binScratch);
            markPeaks(cd.magnitude, lockLow, lockHigh, half, peaks);
            // The measured advance over one input increment, in place of the
            // deviation (copied to the phase error above).
            double *const measured = deviation;
            for (int i = lockLow; i <= lockHigh; ++i) measured[i] = m_binFrequencies[i] + deviation[i];
            locked = lockToPeaks<false>(cd.magnitude, analysisPhase, measured, peaks, lockLow,
                                        lockHigh, half, halfBin, outputPhase);
        }

        std::swap(cd.phase, cd.previousPhase);
        Vector::copy(outputPhase, cd.phase, half + 1);
    }

    if (m_debugLevel > 2) {
        std::cerr << "bins locked to their peaks = " << locked << " of " << half + 1 << std::endl;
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

    // The log spectrum drawn through its harmonic peaks (the offset is the
    // one the plain cepstrum took, so that silence stays finite).
    Vector::copy(mag, envelope, half + 1);
    Vector::addConstant(0.000001, envelope, half + 1);
    Vector::ln(envelope, half + 1);
    joinHarmonicPeaks(envelope, half + 1, dblbuf);

    // Its cepstrum, liftered, back to a smooth log envelope, in single
    // precision as analysis and synthesis are: the envelope's values lie
    // within tens of nepers, where a float's rounding is a millionth of a
    // decibel, and the transforms take half the time. The work buffer holds
    // the cepstrum in its first fftSize floats and the spectrum after them.
    float *const cepstrum = reinterpret_cast<float *>(dblbuf);
    float *const logEnvelope = cepstrum + fftSize;
    Vector::convert(envelope, logEnvelope, half + 1);
    cd.currentFft->inverse(logEnvelope, nullptr, cepstrum);

    // Resampled before the stretch, the frame holds the spectrum scaled by
    // the pitch already (a shift down packs the same envelope into fewer
    // bins), so the same smoothing takes 1 / s times the coefficients; the
    // envelope then comes out as it does with the resampler after.
    const double s = m_pitchScale;
    const bool shiftedAlready = m_realtime && resamplesBeforeStretch();

    // Keep the first cutoff cepstral coefficients. At least two, or a rate
    // below 700 Hz would make the cutoff 0 and index before the buffer; at
    // most half the transform, which the folding below assumes.
    int cutoff = int(m_sampleRate / 700);
    if (shiftedAlready) cutoff = int(Vector::roundToLong(cutoff / s));
    cutoff = std::max(cutoff, 2);
    cutoff = std::min(cutoff, half);

    // The real cepstrum is even; folding its negative half onto the positive
    // one keeps c0 whole and doubles c1 .. c(cutoff - 1). Anything less
    // rebuilds only part of the log envelope (halving the lower coefficients
    // gives the square root of the envelope, and half the formant shift).
    const double scale = 1.0 / double(fftSize);
    cepstrum[0] = float(cepstrum[0] * scale);
    // The lifter's raised cosine goes through the vector cosine a block at a
    // time (the cutoff grows with the rate, and resampled first as the pitch
    // falls).
    double lifter[64];
    for (int first = 1; first < cutoff; first += 64) {
        const int count = std::min(64, cutoff - first);
        for (int k = 0; k < count; ++k) lifter[k] = pi * double(first + k) / double(cutoff);
        Vector::cos(lifter, count);
        for (int k = 0; k < count; ++k) {
            cepstrum[first + k] = float(cepstrum[first + k] * (2.0 * scale * (0.5 + 0.5 * lifter[k])));
        }
    }
    std::memset(cepstrum + cutoff, 0, sizeof(float) * size_t(fftSize - cutoff));

    cd.currentFft->forward(cepstrum, logEnvelope, nullptr);
    Vector::exp(logEnvelope, half + 1);
    Vector::convert(logEnvelope, envelope, half + 1);

    Vector::divide(envelope, mag, half + 1);
    // The envelope as it was, to bound the gain below (the cepstrum is done
    // with the work buffer).
    Vector::copy(envelope, dblbuf, half + 1);

    // Where there is no envelope to move in, a bin keeps its own (its
    // magnitude is left as it is). Resampled before the stretch, the
    // spectrum is shifted already: shifted down, above the pitch scale times
    // the top bin it holds nothing but the resampler's leakage, which the
    // envelope from below would raise by tens of dB (a square wave at pitch
    // 0.42 came out with ten times its peak); shifted up, the top of the
    // frame is the resampler's roll-off, which moved down would cut the
    // highest partials by up to 60 dB. Either way only the resampler's pass
    // band (flat to 0.85 of its top) is a source. Shifted up after the
    // stretch, the top of the envelope has no source at all, which zeroed
    // the highest part of the sound.
    const double passBand = 0.85;
    if (s <= 1.0) {
        const int top = shiftedAlready ? int(Vector::roundToLong(half * s * passBand)) : half;
        for (int j = std::min(half - 1, top); j >= 0; --j) {
            envelope[j] = envelope[Vector::roundToLong(j * s)];
        }
    } else {
        const long top = shiftedAlready ? Vector::roundToLong(half * passBand) : half;
        for (int j = 0; j <= half; ++j) {
            const long t = Vector::roundToLong(j * s);
            if (t <= top) envelope[j] = envelope[t];
        }
    }

    // A bin is raised by at most 20 dB: more is never a formant but the
    // envelope of a band with nothing in it (above the top of the sound, or
    // of the resampler's pass band) being lifted to that of the band below,
    // which turns leakage into level (a tone with harmonics to 7 kHz came
    // out 2 dB louder shifted down, 16 dB resampled first).
    const double most = 10.0;
    for (int i = 0; i <= half; ++i) mag[i] *= std::min(envelope[i], most * dblbuf[i]);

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
    // Single precision from here, as in analysis: the output phases are
    // reduced in double before they are narrowed.
    float *const frame = reinterpret_cast<float *>(cd.doubleWork);
    const int fftSize = int(m_fftSize);
    const int half = fftSize / 2;
    const int sWindowSize = int(m_sWindowSize);

    // A frame whose phases were moved may need raising (see
    // MalleoStretcherLevel.cpp).
    float gain = 1.f;
    if (!cd.frameUnchanged) {
        const float scale = 1.f / float(fftSize);
        scaleValues(double(scale), cd.magnitude, half + 1);

        cd.currentFft->inversePolar(cd.magnitude, cd.phase, frame);

        if (fftSize == sWindowSize) {
            gain = takeSynthesisedFrame(channel, frame);
        } else {
            std::memset(fltbuf, 0, sizeof(float) * size_t(sWindowSize));
            int k = fftSize - sWindowSize / 2;
            while (k < 0) k += fftSize;
            for (int j = 0; j < sWindowSize; ++j) {
                fltbuf[j] += frame[k];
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

    // The frame through the synthesis window into the accumulator (and the
    // window into its sum, where the transform is the window's length).
    // floatWork is not needed windowed after this: a chunk broken into
    // pieces restores it for each.
    addSynthesisedFrame(channel, gain);
    cd.accumulatorFill = sWindowSize;

    if (fftSize < sWindowSize) {
        const float *sw = m_sWindow->values();
        Vector::copy(cd.interpolator, fltbuf, sWindowSize);
        Vector::multiply(sw, fltbuf, sWindowSize);
        Vector::add(fltbuf, cd.windowAccumulator, sWindowSize);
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
    // The first chunks' windows reach back into the silence put before the
    // input, so the advances measured over them are those of a tone just
    // starting, not of the tone. Unlinked, every bin would carry its own
    // error on for as long as the tone lasts and the bins of one partial
    // would cancel (a steady tone stretched threefold lost 5 dB): the first
    // chunk whose window lies wholly in the input starts afresh as well.
    if ((m_options & OptionPhaseUnlinked) && m_increment > 0 &&
        cd.chunkCount == (m_aWindowSize / 2 + m_increment - 1) / m_increment) {
        phaseReset = true;
    }

    return gotData;
}

} // namespace Vortel
