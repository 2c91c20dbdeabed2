// The level of sound whose phases the vocoder moves apart (noise, the noisy
// part of drums), which came out 1 to 2.5 dB low at every ratio while tones
// kept theirs. Two things lose it, and each is made good where it happens:
//
// The window accumulator normalises the overlap-add for frames shaped like
// the windowed input, as a steady tone's are. A frame of noise is not, once
// its phases have been moved: its energy (which the magnitudes keep) spreads
// from the window's middle over the whole frame, even round its ends, and the
// synthesis window cuts away what lies near the ends. Each frame is raised
// until the synthesis window passes the same share of its energy as it
// passes of the analysed frame (takeSynthesisedFrame); a frame that kept its
// shape (a steady tone, an unchanged frame) is left as it is.
//
// Squeezed (below a ratio of 1), neighbouring frames come from input further
// apart than they overlap, and noise frames then add up in power, not in
// amplitude. Each chunk's output is taken as a coherent part and an
// incoherent part, told apart by the square of the overlap-add against the
// sum of the frames' squares:
//   sum A^2 = c W^2 + I,  sum P = c Q + I
// (W the coherent window sum, Q the sum of the squared windowed windows, c
// the coherent part's power, I what the incoherent part adds to both); the
// incoherent part is raised to the power its frames carried in, and the
// coherent part, a tone, is left as it is (balanceIncoherentLevel).
// Runs on the thread that processes the channel.
// Audio thread: no allocation, no blocking.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"

// The element-wise loops here are left scalar at -O2 by GCC's "very cheap"
// vectorisation model; nothing here reassociates, so results are unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

#include "dsp/Window.h"
#include "platform/VectorOps.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <immintrin.h>

namespace Vortel {

namespace {

// Never more than this: a frame whose energy has gone almost wholly to its
// ends is not made up from nothing. 6 dB covers the spread of white noise
// under a Hann window (about 2.5 dB) many times over.
const float mostGain = 2.f;

inline float horizontalSum(__m128 v)
{
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Each loop below comes in two forms that give the same floats: the sums
// are kept in two sets of four lanes (samples j ... j + 3 and j + 4 ...
// j + 7 of each block of eight), which is one eight-lane register with AVX
// and two four-lane ones without, and added up in the same order; the rest
// is sample by sample. Multiplications and additions are never fused.

// With Window, frame[0 ... n) is multiplied by `window` first. Then: the
// frame's energy and the part of it that the synthesis window passes, its
// square being `passing`; with Into, each sample's passed energy is also
// added to `into`. Folded into the pass that applies the analysis window, the
// measure costs a few instructions a sample more than the window alone.
template <bool Window, bool Into>
__attribute__((target("avx")))
void measureFrameAvx(float *frame, const float *window, const float *passing, int n, float *into,
                     float &energy, float &passed)
{
    __m256 e = _mm256_setzero_ps(), p = _mm256_setzero_ps();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 x = _mm256_loadu_ps(frame + j);
        if (Window) {
            x = _mm256_mul_ps(x, _mm256_loadu_ps(window + j));
            _mm256_storeu_ps(frame + j, x);
        }
        const __m256 s = _mm256_mul_ps(x, x);
        const __m256 q = _mm256_mul_ps(s, _mm256_loadu_ps(passing + j));
        e = _mm256_add_ps(e, s);
        p = _mm256_add_ps(p, q);
        if (Into) _mm256_storeu_ps(into + j, _mm256_add_ps(_mm256_loadu_ps(into + j), q));
    }
    energy = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(e), _mm256_extractf128_ps(e, 1)));
    passed = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1)));
    for (; j < n; ++j) {
        if (Window) frame[j] = frame[j] * window[j];
        const float s = frame[j] * frame[j];
        const float q = s * passing[j];
        energy += s;
        passed += q;
        if (Into) into[j] += q;
    }
}

template <bool Window, bool Into>
void measureFrameSse(float *frame, const float *window, const float *passing, int n, float *into,
                     float &energy, float &passed)
{
    __m128 e0 = _mm_setzero_ps(), e1 = _mm_setzero_ps();
    __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m128 x0 = _mm_loadu_ps(frame + j), x1 = _mm_loadu_ps(frame + j + 4);
        if (Window) {
            x0 = _mm_mul_ps(x0, _mm_loadu_ps(window + j));
            x1 = _mm_mul_ps(x1, _mm_loadu_ps(window + j + 4));
            _mm_storeu_ps(frame + j, x0);
            _mm_storeu_ps(frame + j + 4, x1);
        }
        const __m128 s0 = _mm_mul_ps(x0, x0), s1 = _mm_mul_ps(x1, x1);
        const __m128 q0 = _mm_mul_ps(s0, _mm_loadu_ps(passing + j));
        const __m128 q1 = _mm_mul_ps(s1, _mm_loadu_ps(passing + j + 4));
        e0 = _mm_add_ps(e0, s0);
        e1 = _mm_add_ps(e1, s1);
        p0 = _mm_add_ps(p0, q0);
        p1 = _mm_add_ps(p1, q1);
        if (Into) {
            _mm_storeu_ps(into + j, _mm_add_ps(_mm_loadu_ps(into + j), q0));
            _mm_storeu_ps(into + j + 4, _mm_add_ps(_mm_loadu_ps(into + j + 4), q1));
        }
    }
    energy = horizontalSum(_mm_add_ps(e0, e1));
    passed = horizontalSum(_mm_add_ps(p0, p1));
    for (; j < n; ++j) {
        if (Window) frame[j] = frame[j] * window[j];
        const float s = frame[j] * frame[j];
        const float q = s * passing[j];
        energy += s;
        passed += q;
        if (Into) into[j] += q;
    }
}

template <bool Window, bool Into>
void measureFrame(float *frame, const float *window, const float *passing, int n, float *into,
                  float &energy, float &passed)
{
    if (CpuFeatures::avx()) {
        measureFrameAvx<Window, Into>(frame, window, passing, n, into, energy, passed);
    } else {
        measureFrameSse<Window, Into>(frame, window, passing, n, into, energy, passed);
    }
}

// The inverse transform's output `frame` into `out` with its halves
// exchanged (so that its centre comes back to the middle), measured on the
// way as measureFrame measures `out` afterwards would: the same sums in the
// same order, half being a multiple of eight.
__attribute__((target("avx")))
void takeHalvesAvx(const float *frame, float *out, const float *passing, int half, float &energy,
                   float &passed)
{
    __m256 e = _mm256_setzero_ps(), p = _mm256_setzero_ps();
    for (int part = 0; part < 2; ++part) {
        const float *const from = part == 0 ? frame + half : frame;
        float *const to = out + part * half;
        const float *const w = passing + part * half;
        for (int j = 0; j < half; j += 8) {
            const __m256 x = _mm256_loadu_ps(from + j);
            _mm256_storeu_ps(to + j, x);
            const __m256 sq = _mm256_mul_ps(x, x);
            e = _mm256_add_ps(e, sq);
            p = _mm256_add_ps(p, _mm256_mul_ps(sq, _mm256_loadu_ps(w + j)));
        }
    }
    energy = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(e), _mm256_extractf128_ps(e, 1)));
    passed = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1)));
}

// The synthesis of a frame: each sample raised by `gain` (with Raise),
// then windowed, f = frame * window, and added into `out`; with Power, f^2
// is also added into `power`. One pass in place of four.
template <bool Raise, bool Power>
__attribute__((target("avx")))
void addFrameAvx(const float *frame, float gain, const float *window, float factor, int n,
                 float *out, float *windowSum, float *power)
{
    const __m256 g = _mm256_set1_ps(gain), k = _mm256_set1_ps(factor);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 y = _mm256_loadu_ps(frame + j);
        if (Raise) y = _mm256_mul_ps(y, g);
        const __m256 w = _mm256_loadu_ps(window + j);
        const __m256 f = _mm256_mul_ps(y, w);
        _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_loadu_ps(out + j), f));
        _mm256_storeu_ps(windowSum + j,
                         _mm256_add_ps(_mm256_loadu_ps(windowSum + j), _mm256_mul_ps(w, k)));
        if (Power) {
            _mm256_storeu_ps(power + j, _mm256_add_ps(_mm256_loadu_ps(power + j), _mm256_mul_ps(f, f)));
        }
    }
    for (; j < n; ++j) {
        const float y = Raise ? frame[j] * gain : frame[j];
        const float f = y * window[j];
        out[j] = out[j] + f;
        windowSum[j] = windowSum[j] + window[j] * factor;
        if (Power) power[j] = power[j] + f * f;
    }
}

template <bool Raise, bool Power>
void addFrameScalar(const float *__restrict frame, float gain, const float *__restrict window,
                    float factor, int n, float *__restrict out, float *__restrict windowSum,
                    float *__restrict power)
{
    for (int j = 0; j < n; ++j) {
        const float y = Raise ? frame[j] * gain : frame[j];
        const float f = y * window[j];
        out[j] = out[j] + f;
        windowSum[j] = windowSum[j] + window[j] * factor;
        if (Power) power[j] = power[j] + f * f;
    }
}

template <bool Raise, bool Power>
void addFrame(const float *frame, float gain, const float *window, float factor, int n,
              float *out, float *windowSum, float *power)
{
    if (CpuFeatures::avx()) {
        addFrameAvx<Raise, Power>(frame, gain, window, factor, n, out, windowSum, power);
    } else {
        addFrameScalar<Raise, Power>(frame, gain, window, factor, n, out, windowSum, power);
    }
}

} // namespace

void MalleoStretcher::Impl::windowAnalysedFrame(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    float *const frame = cd.floatWork;
    const float *const window = m_aWindow->values();
    const int n = m_aWindow->getSize();
    // With windows longer than the FFT the frame is folded, then read back
    // cyclically through an interpolator: not this model.
    if (m_aWindowSize != m_fftSize || m_sWindowSize != m_fftSize) {
        Vector::multiply(window, frame, n);
        cd.analysedWindowShare = 0.f;
        return;
    }
    // The share, and the analysed frame's energy where it lies under the
    // synthesis window, at the place in the accumulator where this chunk's
    // frame will be added. Only a squeezing or slight stretch balances the
    // overlap-add (below).
    float energy = 0.f, passed = 0.f;
    const float *const passing = m_sWindowSquared;
    if (balancesOverlap()) {
        measureFrame<true, true>(frame, window, passing, n, cd.inputPowerAccumulator, energy,
                                 passed);
    } else {
        measureFrame<true, false>(frame, window, passing, n, nullptr, energy, passed);
    }
    cd.analysedWindowShare = energy > 0.f ? passed / energy : 0.f;
}

float MalleoStretcher::Impl::takeSynthesisedFrame(unsigned int channel, const float *frame)
{
    ChannelState &cd = *m_channelStates[channel];
    float *const out = cd.floatWork;
    const int n = int(m_fftSize), half = n / 2;
    if (!(cd.analysedWindowShare > 0.f) || m_sWindowSize != m_fftSize) {
        Vector::copy(frame + half, out, half);
        Vector::copy(frame, out + half, half);
        return 1.f;
    }
    float energy = 0.f, passed = 0.f;
    if (CpuFeatures::avx() && half % 8 == 0) {
        takeHalvesAvx(frame, out, m_sWindowSquared, half, energy, passed);
    } else {
        Vector::copy(frame + half, out, half);
        Vector::copy(frame, out + half, half);
        measureFrame<false, false>(out, nullptr, m_sWindowSquared, n, nullptr, energy, passed);
    }
    const float share = energy > 0.f ? passed / energy : 0.f;
    if (!(share > 0.f) || share >= cd.analysedWindowShare) return 1.f;
    return std::min(std::sqrt(cd.analysedWindowShare / share), mostGain);
}

void MalleoStretcher::Impl::addSynthesisedFrame(unsigned int channel, float gain)
{
    ChannelState &cd = *m_channelStates[channel];
    float *const frame = cd.floatWork;
    const float *const window = m_sWindow->values();
    const int n = int(m_sWindowSize);
    if (m_sWindowSize != m_fftSize) {
        Vector::multiply(window, frame, n);
        Vector::add(frame, cd.accumulator, n);
        return;
    }
    // A frame whose phases were moved is raised, and (when the overlap-add
    // is balanced) its power noted, as it is windowed and added; the window
    // goes into the window sum beside it. floatWork
    // is done with afterwards: it keeps the unwindowed frame.
    const bool raise = gain != 1.f;
    float *power = nullptr;
    if (cd.analysedWindowShare > 0.f && m_aWindowSize == m_fftSize && balancesOverlap()) {
        power = cd.powerAccumulator;
    }
    float *const out = cd.accumulator;
    // The window itself goes into the window sum in the same pass.
    float *const windowSum = cd.windowAccumulator;
    const float factor = 1.5f * m_aWindow->getArea();
    if (raise && power) {
        addFrame<true, true>(frame, gain, window, factor, n, out, windowSum, power);
    } else if (raise) {
        addFrame<true, false>(frame, gain, window, factor, n, out, windowSum, nullptr);
    } else if (power) {
        addFrame<false, true>(frame, gain, window, factor, n, out, windowSum, power);
    } else {
        addFrame<false, false>(frame, gain, window, factor, n, out, windowSum, nullptr);
    }
}

} // namespace Vortel

namespace Vortel {

namespace {

// The share of the sums of earlier chunks kept at each chunk: the estimate
// settles over a few chunks and follows an onset at once, since the sums are
// energies and a loud chunk outweighs the quiet ones before it.
const double keepEarlier = 0.6;

// The most an incoherent part is raised: the largest overlap any window
// setting uses (eight frames) gives sqrt(8).
const double mostOverlapGain = 3.0;

// Up to this effective ratio noise frames lose some of their level in the
// overlap-add (0.1 dB at 1.25, 1 dB at 0.5).
const double balancedRatios = 1.5;

enum LevelSum { SumA, SumP, SumQ, SumW, SumR, SumIn, SumW1, LevelSumCount };

// out[j] times a gain going from `from` by `step` a sample, the first
// sample taking from + step: in double, four samples at a time with AVX.
__attribute__((target("avx")))
void rampAvx(float *out, int count, double from, double step)
{
    const __m256d vFrom = _mm256_set1_pd(from), vStep = _mm256_set1_pd(step);
    __m256d index = _mm256_setr_pd(1.0, 2.0, 3.0, 4.0);
    const __m256d four = _mm256_set1_pd(4.0);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256d gain = _mm256_add_pd(vFrom, _mm256_mul_pd(vStep, index));
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(out + j));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(_mm256_mul_pd(x, gain)));
        index = _mm256_add_pd(index, four);
    }
    for (; j < count; ++j) out[j] = float(double(out[j]) * (from + step * double(j + 1)));
}

// Over a chunk's count samples of normalised output `out` and window
// accumulator `w`: the sums balanceIncoherentLevel keeps (but for the two
// that follow from the window sum), eight samples at a time with AVX. The
// frames' power and the input's, read here for the last time, are zeroed.
__attribute__((target("avx")))
void chunkSumsAvx(const float *out, const float *w, float *power, float *input, int count,
                  double *sums)
{
    __m256 acc[LevelSumCount];
    for (__m256 &v : acc) v = _mm256_setzero_ps();
    const __m256 zero = _mm256_setzero_ps();
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 wj = _mm256_loadu_ps(w + j);
        const __m256 aj = _mm256_mul_ps(_mm256_loadu_ps(out + j), wj);
        acc[SumA] = _mm256_add_ps(acc[SumA], _mm256_mul_ps(aj, aj));
        acc[SumW] = _mm256_add_ps(acc[SumW], _mm256_mul_ps(wj, wj));
        acc[SumW1] = _mm256_add_ps(acc[SumW1], wj);
        acc[SumP] = _mm256_add_ps(acc[SumP], _mm256_loadu_ps(power + j));
        acc[SumIn] = _mm256_add_ps(acc[SumIn], _mm256_loadu_ps(input + j));
        _mm256_storeu_ps(power + j, zero);
        _mm256_storeu_ps(input + j, zero);
    }
    for (int k : { SumA, SumW, SumW1, SumP, SumIn }) {
        sums[k] = double(horizontalSum(
            _mm_add_ps(_mm256_castps256_ps128(acc[k]), _mm256_extractf128_ps(acc[k], 1))));
    }
    for (; j < count; ++j) {
        const double a = double(out[j]) * double(w[j]);
        sums[SumA] += a * a;
        sums[SumW] += double(w[j]) * double(w[j]);
        sums[SumW1] += double(w[j]);
        sums[SumP] += double(power[j]);
        sums[SumIn] += double(input[j]);
        power[j] = input[j] = 0.f;
    }
}

void chunkSums(const float *out, const float *w, float *power, float *input, int count,
               double *sums)
{
    if (CpuFeatures::avx()) {
        chunkSumsAvx(out, w, power, input, count, sums);
        return;
    }
    __m128 acc[LevelSumCount];
    for (__m128 &v : acc) v = _mm_setzero_ps();
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128 wj = _mm_loadu_ps(w + j);
        const __m128 aj = _mm_mul_ps(_mm_loadu_ps(out + j), wj);
        acc[SumA] = _mm_add_ps(acc[SumA], _mm_mul_ps(aj, aj));
        acc[SumW] = _mm_add_ps(acc[SumW], _mm_mul_ps(wj, wj));
        acc[SumW1] = _mm_add_ps(acc[SumW1], wj);
        acc[SumP] = _mm_add_ps(acc[SumP], _mm_loadu_ps(power + j));
        acc[SumIn] = _mm_add_ps(acc[SumIn], _mm_loadu_ps(input + j));
    }
    for (int k : { SumA, SumW, SumW1, SumP, SumIn }) sums[k] = double(horizontalSum(acc[k]));
    for (; j < count; ++j) {
        const double a = double(out[j]) * double(w[j]);
        sums[SumA] += a * a;
        sums[SumW] += double(w[j]) * double(w[j]);
        sums[SumW1] += double(w[j]);
        sums[SumP] += double(power[j]);
        sums[SumIn] += double(input[j]);
    }
    std::memset(power, 0, sizeof(float) * size_t(count));
    std::memset(input, 0, sizeof(float) * size_t(count));
}

void ramp(float *out, int count, double from, double step)
{
    if (CpuFeatures::avx()) {
        rampAvx(out, count, from, step);
        return;
    }
    for (int j = 0; j < count; ++j) out[j] = float(double(out[j]) * (from + step * double(j + 1)));
}

} // namespace

bool MalleoStretcher::Impl::balancesOverlap() const
{
    // At a ratio of 1 the frames overlap as the input they came from did,
    // and noise adds up in the overlap-add as it did there.
    const double ratio = getEffectiveRatio();
    return ratio < balancedRatios && ratio != 1.0;
}

void MalleoStretcher::Impl::balanceIncoherentLevel(unsigned int channel, int count)
{
    if (m_sWindowSize != m_fftSize || m_aWindowSize != m_fftSize || count <= 0) return;

    ChannelState &cd = *m_channelStates[channel];
    float *const out = cd.accumulator;
    const float *const w = cd.windowAccumulator;
    float *const arrays[] = { cd.powerAccumulator, cd.inputPowerAccumulator };

    // Stretched further, each frame's neighbours come from input that
    // overlaps nearly as much as they do or more, and noise frames still add
    // up in phase: nothing to balance, and the sums are not kept, which saves
    // their cost. Live, the ratio may move across the limit: the gain then
    // returns to 1 and the sums start again when it comes back.
    if (!(balancesOverlap())) {
        if (cd.levelGain != 1.0 || cd.levelSums[SumW] != 0.0) {
            const double from = cd.levelGain;
            ramp(out, count, from, (1.0 - from) / double(count));
            cd.levelGain = 1.0;
            for (double &v : cd.levelSums) v = 0.0;
            // Frames reach no further than the record's size from here;
            // what has been written out is zero already.
            for (float *a : arrays) std::memset(a, 0, sizeof(float) * cd.size());
        }
        return;
    }

    double sums[LevelSumCount] = {};
    chunkSums(out, w, arrays[0], arrays[1], count, sums);
    // The window sums need no arrays of their own: of Hann windows that
    // overlap by five or more, the sum of the squared windowed windows (the
    // power of frames that are the windowed input) is 35/48 of the window
    // accumulator (which holds 3/8 of the frames per sample), and the sum of
    // the squared synthesis windows is the accumulator itself.
    sums[SumQ] = sums[SumW1] * (35.0 / 48.0);
    sums[SumR] = sums[SumW1] * double(cd.analysedWindowShare);

    double *const kept = cd.levelSums;
    for (int k = 0; k < LevelSumCount; ++k) kept[k] = keepEarlier * kept[k] + sums[k];

    double gain = cd.levelGain;
    const double sa = kept[SumA], sp = kept[SumP], sq = kept[SumQ], sw = kept[SumW];
    const double sr = kept[SumR];
    if (sa > 1e-20 && sw > 0.0 && sr > 0.0) {
        // The coherent part's power, within what the output holds at all.
        double c = (sw - sq > 1e-6 * sw) ? (sa - sp) / (sw - sq) : 0.0;
        c = std::min(std::max(c, 0.0), sa / sw);
        const double incoherent = std::max(sp - c * sq, 0.0);
        // The incoherent part is raised to the power its frames carried in,
        // but never above what the input holds at this place: the frames
        // that reach an onset ahead carry its energy, and the echo of it
        // they leave before it (incoherent too) is not to be raised to that.
        const double atPlace = (sq > 0.0) ? std::max(kept[SumIn] - c * sq, 0.0) / sq : 0.0;
        // Power wanted over power given out (the overlap-add over W).
        const double wanted = c + std::min(incoherent / sr, atPlace);
        const double given = sa / sw;
        gain = std::min(std::max(std::sqrt(wanted / given), 1.0), mostOverlapGain);
    }

    // From the last chunk's gain to this one's across the chunk, so that the
    // gain never steps.
    const double from = cd.levelGain;
    if (gain != 1.0 || from != 1.0) {
        ramp(out, count, from, (gain - from) / double(count));
    }
    cd.levelGain = gain;

    // What has been written out has left the sums (chunkSums zeroed it);
    // they move on past it with the accumulator.
}

} // namespace Vortel
