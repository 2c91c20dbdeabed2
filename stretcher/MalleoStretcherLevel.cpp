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
// passes of the analysed frame (restoreFrameEnergy); a frame that kept its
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

// windowedEnergySse (below) eight samples at a time: each lane of the
// eight-wide sums is the lane of one of its four-wide pair, so the sums are
// the same bit for bit.
__attribute__((target("avx2")))
int windowedEnergyAvx2(const float *frame, const float *window, int n, float *into,
                       float &energy, float &passed)
{
    __m256 e = _mm256_setzero_ps(), p = _mm256_setzero_ps();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 x = _mm256_loadu_ps(frame + j), w = _mm256_loadu_ps(window + j);
        const __m256 s = _mm256_mul_ps(x, x);
        const __m256 q = _mm256_mul_ps(s, _mm256_mul_ps(w, w));
        e = _mm256_add_ps(e, s);
        p = _mm256_add_ps(p, q);
        if (into) _mm256_storeu_ps(into + j, _mm256_add_ps(_mm256_loadu_ps(into + j), q));
    }
    energy = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(e), _mm256_extractf128_ps(e, 1)));
    passed = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1)));
    return j;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Four samples at a time in two sums, as the reductions are latency bound;
// returns where the scalar tail starts.
int windowedEnergySse(const float *frame, const float *window, int n, float *into,
                      float &energy, float &passed)
{
    __m128 e0 = _mm_setzero_ps(), e1 = _mm_setzero_ps();
    __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128 x0 = _mm_loadu_ps(frame + j), x1 = _mm_loadu_ps(frame + j + 4);
        const __m128 w0 = _mm_loadu_ps(window + j), w1 = _mm_loadu_ps(window + j + 4);
        const __m128 s0 = _mm_mul_ps(x0, x0), s1 = _mm_mul_ps(x1, x1);
        const __m128 q0 = _mm_mul_ps(s0, _mm_mul_ps(w0, w0));
        const __m128 q1 = _mm_mul_ps(s1, _mm_mul_ps(w1, w1));
        e0 = _mm_add_ps(e0, s0);
        e1 = _mm_add_ps(e1, s1);
        p0 = _mm_add_ps(p0, q0);
        p1 = _mm_add_ps(p1, q1);
        if (into) {
            _mm_storeu_ps(into + j, _mm_add_ps(_mm_loadu_ps(into + j), q0));
            _mm_storeu_ps(into + j + 4, _mm_add_ps(_mm_loadu_ps(into + j + 4), q1));
        }
    }
    energy = horizontalSum(_mm_add_ps(e0, e1));
    passed = horizontalSum(_mm_add_ps(p0, p1));
    return j;
}

// The energy of frame[0 ... n) and the part of it that the window passes,
// squared; with `into`, each sample's passed energy is also added there.
void windowedEnergy(const float *frame, const float *window, int n, float *into,
                    float &energy, float &passed)
{
    int j = haveAvx2() ? windowedEnergyAvx2(frame, window, n, into, energy, passed)
                       : windowedEnergySse(frame, window, n, into, energy, passed);
    for (; j < n; ++j) {
        const float e = frame[j] * frame[j];
        const float q = e * (window[j] * window[j]);
        energy += e;
        passed += q;
        if (into) into[j] += q;
    }
}

} // namespace

void MalleoStretcher::Impl::measureAnalysedFrame(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    // With windows longer than the FFT the frame is folded, then read back
    // cyclically through an interpolator: not this model.
    if (m_aWindowSize != m_fftSize || m_sWindowSize != m_fftSize) {
        cd.analysedWindowShare = 0.f;
        return;
    }
    // The share, and the analysed frame's energy where it lies under the
    // synthesis window, at the place in the accumulator where this chunk's
    // frame will be added.
    float energy = 0.f, passed = 0.f;
    // Only a squeezing or slight stretch balances the overlap-add (below).
    float *into = nullptr;
    if (balancesOverlap()) {
        makeLevelRoom(channel);
        into = cd.inputPowerAccumulator + cd.levelHead;
    }
    windowedEnergy(cd.floatWork, m_sWindow->values(), int(m_sWindowSize), into, energy,
                   passed);
    cd.analysedWindowShare = energy > 0.f ? passed / energy : 0.f;
}

void MalleoStretcher::Impl::restoreFrameEnergy(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    if (cd.frameUnchanged || !(cd.analysedWindowShare > 0.f)) return;
    if (m_sWindowSize != m_fftSize) return;

    float energy = 0.f, passed = 0.f;
    windowedEnergy(cd.floatWork, m_sWindow->values(), int(m_sWindowSize), nullptr, energy,
                   passed);
    const float share = energy > 0.f ? passed / energy : 0.f;
    if (!(share > 0.f) || share >= cd.analysedWindowShare) return;

    const float gain = std::min(std::sqrt(cd.analysedWindowShare / share), mostGain);
    float *const __restrict frame = cd.floatWork;
    const int n = int(m_sWindowSize);
    for (int j = 0; j < n; ++j) frame[j] *= gain;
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

} // namespace

bool MalleoStretcher::Impl::balancesOverlap() const
{
    return getEffectiveRatio() < balancedRatios;
}

void MalleoStretcher::Impl::accumulateFramePower(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    if (!(cd.analysedWindowShare > 0.f) || m_sWindowSize != m_fftSize ||
        m_aWindowSize != m_fftSize || !(balancesOverlap())) {
        return;
    }

    const int n = int(m_sWindowSize);
    const float *const u = cd.floatWork;
    const float *const ws = m_sWindow->values();
    makeLevelRoom(channel);
    float *const power = cd.powerAccumulator + cd.levelHead;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 f = _mm_mul_ps(_mm_loadu_ps(u + j), _mm_loadu_ps(ws + j));
        _mm_storeu_ps(power + j, _mm_add_ps(_mm_loadu_ps(power + j), _mm_mul_ps(f, f)));
    }
    for (; j < n; ++j) {
        const float f = u[j] * ws[j];
        power[j] += f * f;
    }
}

void MalleoStretcher::Impl::balanceIncoherentLevel(unsigned int channel, int count)
{
    if (m_sWindowSize != m_fftSize || m_aWindowSize != m_fftSize || count <= 0) return;

    ChannelState &cd = *m_channelStates[channel];
    float *const out = cd.accumulator;
    const float *const w = cd.windowAccumulator;
    makeLevelRoom(channel);
    float *const arrays[] = { cd.powerAccumulator + cd.levelHead,
                              cd.inputPowerAccumulator + cd.levelHead };

    // Stretched further, each frame's neighbours come from input that
    // overlaps nearly as much as they do or more, and noise frames still add
    // up in phase: nothing to balance, and the sums are not kept, which saves
    // their cost. Live, the ratio may move across the limit: the gain then
    // returns to 1 and the sums start again when it comes back.
    if (!(balancesOverlap())) {
        if (cd.levelGain != 1.0 || cd.levelSums[SumW] != 0.0) {
            const double from = cd.levelGain;
            const double step = (1.0 - from) / double(count);
            for (int j = 0; j < count; ++j) {
                out[j] = float(double(out[j]) * (from + step * double(j + 1)));
            }
            cd.levelGain = 1.0;
            for (double &v : cd.levelSums) v = 0.0;
            std::memset(cd.powerAccumulator, 0, sizeof(float) * cd.size());
            std::memset(cd.inputPowerAccumulator, 0, sizeof(float) * cd.size());
            cd.levelHead = 0;
        }
        return;
    }

    double sums[LevelSumCount] = {};
    {
        __m128 acc[LevelSumCount];
        for (__m128 &v : acc) v = _mm_setzero_ps();
        int j = 0;
        for (; j + 4 <= count; j += 4) {
            const __m128 wj = _mm_loadu_ps(w + j);
            const __m128 aj = _mm_mul_ps(_mm_loadu_ps(out + j), wj);
            acc[SumA] = _mm_add_ps(acc[SumA], _mm_mul_ps(aj, aj));
            acc[SumW] = _mm_add_ps(acc[SumW], _mm_mul_ps(wj, wj));
            acc[SumW1] = _mm_add_ps(acc[SumW1], wj);
            acc[SumP] = _mm_add_ps(acc[SumP], _mm_loadu_ps(arrays[0] + j));
            acc[SumIn] = _mm_add_ps(acc[SumIn], _mm_loadu_ps(arrays[1] + j));
        }
        for (int k = 0; k < LevelSumCount; ++k) sums[k] = double(horizontalSum(acc[k]));
        for (; j < count; ++j) {
            const double a = double(out[j]) * double(w[j]);
            sums[SumA] += a * a;
            sums[SumW] += double(w[j]) * double(w[j]);
            sums[SumW1] += double(w[j]);
            sums[SumP] += double(arrays[0][j]);
            sums[SumIn] += double(arrays[1][j]);
        }
    }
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
        const double step = (gain - from) / double(count);
        for (int j = 0; j < count; ++j) out[j] = float(double(out[j]) * (from + step * double(j + 1)));
    }
    cd.levelGain = gain;

    // What has been written out leaves the sums; they move on past it.
    for (float *a : arrays) std::memset(a, 0, sizeof(float) * size_t(count));
    cd.levelHead += count;
}

void MalleoStretcher::Impl::makeLevelRoom(unsigned int channel)
{
    // The sums move on by an offset at every chunk instead of being moved
    // back, and are moved back to the start only when a frame would no
    // longer fit after the offset (everything outside the window after the
    // offset is zero).
    ChannelState &cd = *m_channelStates[channel];
    const int n = int(cd.size());
    const int head = cd.levelHead;
    if (head + int(m_sWindowSize) <= n) return;
    for (float *a : {cd.powerAccumulator, cd.inputPowerAccumulator}) {
        std::memmove(a, a + head, sizeof(float) * size_t(n - head));
        std::memset(a + (n - head), 0, sizeof(float) * size_t(head));
    }
    cd.levelHead = 0;
}

} // namespace Vortel
