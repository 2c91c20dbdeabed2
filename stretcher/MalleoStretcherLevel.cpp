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

#include "dsp/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vortel {

namespace {

// Never more than this: a frame whose energy has gone almost wholly to its
// ends is not made up from nothing. 6 dB covers the spread of white noise
// under a Hann window (about 2.5 dB) many times over.
const float mostGain = 2.f;

// The share of the energy of frame[0 ... n) that the window passes.
float windowShare(const float *frame, const float *window, int n)
{
    float energy = 0.f, passed = 0.f;
    for (int j = 0; j < n; ++j) {
        const float e = frame[j] * frame[j];
        energy += e;
        passed += e * (window[j] * window[j]);
    }
    return energy > 0.f ? passed / energy : 0.f;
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
    const float *const frame = cd.floatWork;
    const float *const ws = m_sWindow->values();
    float *const inputPower = cd.inputPowerAccumulator;
    const int n = int(m_sWindowSize);
    float energy = 0.f, passed = 0.f;
    for (int j = 0; j < n; ++j) {
        const float e = frame[j] * frame[j];
        const float p = e * (ws[j] * ws[j]);
        energy += e;
        passed += p;
        inputPower[j] += p;
    }
    cd.analysedWindowShare = energy > 0.f ? passed / energy : 0.f;
}

void MalleoStretcher::Impl::restoreFrameEnergy(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    if (cd.frameUnchanged || !(cd.analysedWindowShare > 0.f)) return;
    if (m_sWindowSize != m_fftSize) return;

    float *const frame = cd.floatWork;
    const int n = int(m_sWindowSize);
    const float share = windowShare(frame, m_sWindow->values(), n);
    if (!(share > 0.f) || share >= cd.analysedWindowShare) return;

    const float gain = std::min(std::sqrt(cd.analysedWindowShare / share), mostGain);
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

enum LevelSum { SumA, SumP, SumQ, SumW, SumR, SumIn, LevelSumCount };

} // namespace

void MalleoStretcher::Impl::accumulateFramePower(unsigned int channel)
{
    ChannelState &cd = *m_channelStates[channel];
    if (!(cd.analysedWindowShare > 0.f) || m_sWindowSize != m_fftSize ||
        m_aWindowSize != m_fftSize) {
        return;
    }

    const int n = int(m_sWindowSize);
    const float *const u = cd.floatWork;
    const float *const wa = m_aWindow->values();
    const float *const ws = m_sWindow->values();
    float *const power = cd.powerAccumulator;
    float *const coherent = cd.coherentPowerAccumulator;
    float *const spreadSum = cd.spreadAccumulator;

    // An incoherent frame of the input's power s adds s times the spread sum
    // to the power sum; the synthesis window passes the analysed frame's
    // share of its energy (restoreFrameEnergy saw to that). (Scaled by the
    // analysis window's energy over the synthesis window's, which is 1: of
    // one size, both are the same window.)
    const float spread = cd.analysedWindowShare;
    for (int j = 0; j < n; ++j) {
        const float f = u[j] * ws[j];
        const float c = wa[j] * ws[j];
        power[j] += f * f;
        coherent[j] += c * c;
        spreadSum[j] += spread * ws[j] * ws[j];
    }
}

void MalleoStretcher::Impl::balanceIncoherentLevel(unsigned int channel, int count)
{
    if (m_sWindowSize != m_fftSize || m_aWindowSize != m_fftSize || count <= 0) return;

    ChannelState &cd = *m_channelStates[channel];
    float *const out = cd.accumulator;
    const float *const w = cd.windowAccumulator;
    float *const arrays[] = { cd.powerAccumulator, cd.coherentPowerAccumulator,
                              cd.spreadAccumulator, cd.inputPowerAccumulator };

    double sums[LevelSumCount] = {};
    for (int j = 0; j < count; ++j) {
        const double a = double(out[j]) * double(w[j]);
        sums[SumA] += a * a;
        sums[SumW] += double(w[j]) * double(w[j]);
        sums[SumP] += double(arrays[0][j]);
        sums[SumQ] += double(arrays[1][j]);
        sums[SumR] += double(arrays[2][j]);
        sums[SumIn] += double(arrays[3][j]);
    }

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

    const int size = int(m_sWindowSize);
    const int keep = std::max(size - count, 0);
    for (float *a : arrays) {
        std::memmove(a, a + count, sizeof(float) * size_t(keep));
        std::memset(a + keep, 0, sizeof(float) * size_t(size - keep));
    }
}

} // namespace Vortel
