#include "dsp/SpeexResampler.h"

#include "dsp/Resampler.h"
#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>

namespace Vortel {
namespace Resamplers {

namespace {

const uint32_t nominalRate = 48000;

int speexQualityFor(int quality)
{
    switch (quality) {
    case 0: return 10;
    case 1: return 4;
    default: return 0;
    }
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// speexdsp's own text, with the code: its table does not know every code it
// returns (an overflow reads as "Unknown error").
struct SpeexError {
    int code;
};

std::ostream &operator<<(std::ostream &out, SpeexError e)
{
    return out << speex_resampler_strerror(e.code) << " (error " << e.code << ")";
}

} // namespace

D_Speex::D_Speex(int quality, int channels, int maxBufferSize, int debugLevel) :
    m_state(nullptr),
    m_inbuf(nullptr),
    m_outbuf(nullptr),
    m_channels(channels),
    m_inbufCapacity(0),
    m_outbufCapacity(0),
    m_ratio(1.f),
    m_skipZerosPending(true),
    m_debugLevel(debugLevel),
    m_num(1),
    m_den(1),
    m_refusedRatio(0.f),
    m_haveRefused(false),
    m_processFailed(false),
    m_held(nullptr),
    m_heldFrames(0),
    m_heldCapacity(0)
{
    const int speexQuality = speexQualityFor(quality);
    if (m_debugLevel > 0) {
        std::cerr << "Resampler::Resampler: using Speex implementation with q = " << speexQuality
                  << std::endl;
    }

    int err = RESAMPLER_ERR_SUCCESS;
    m_state = channels > 0
        ? speex_resampler_init_frac(spx_uint32_t(channels), 1, 1, nominalRate, nominalRate,
                                    speexQuality, &err)
        : nullptr;
    if (err != RESAMPLER_ERR_SUCCESS || !m_state) {
        if (m_state) speex_resampler_destroy(m_state);
        std::cerr << "Resampler::Resampler: failed to create Speex resampler" << std::endl;
        throw Resampler::ImplementationError;
    }

    try {
        reserveHeld(m_ratio);
        // A call that meets its output limit early holds back what is left
        // of its input, up to a whole call's worth: room for that now, so
        // that the audio thread never grows it.
        if (maxBufferSize > 0) reserveHeldFrames(maxBufferSize);
        if (maxBufferSize > 0 && channels > 1) {
            m_inbuf = allocateAligned<float>(maxBufferSize * channels);
            m_inbufCapacity = maxBufferSize * channels;
            m_outbuf = allocateAligned<float>(maxBufferSize * channels * 2);
            m_outbufCapacity = maxBufferSize * channels * 2;
        }
    } catch (...) {
        freeAligned(m_held);
        freeAligned(m_inbuf);
        speex_resampler_destroy(m_state);
        throw;
    }
}

D_Speex::~D_Speex()
{
    speex_resampler_destroy(m_state);
    freeAligned(m_inbuf);
    freeAligned(m_outbuf);
    freeAligned(m_held);
}

void D_Speex::reserveHeld(float ratio)
{
    // A call stops short of its input only when the output limit (the
    // ratio times the count, rounded up) comes a frame or so before the
    // input runs out, which leaves about one output frame's worth of input:
    // 1 / ratio frames. A call whose output the held frames already fill
    // holds back its whole input, which is then as short as that. Four
    // times the larger of the two covers both with room to spare.
    const double perOutputFrame = std::ceil(1.0 / double(ratio));
    const double wanted = 4.0 * (std::min(perOutputFrame, 1.0e6) + 2.0);
    reserveHeldFrames(int(wanted));
}

void D_Speex::reserveHeldFrames(int frames)
{
    if (frames <= m_heldCapacity) return;
    float *grown = allocateAligned<float>(frames * m_channels); // throws, leaving the old
    if (m_heldFrames > 0) Vector::copy(m_held, grown, m_heldFrames * m_channels);
    freeAligned(m_held);
    m_held = grown;
    m_heldCapacity = frames;
}

void D_Speex::holdBack(const float *in, int frames)
{
    if (frames <= 0) return;
    if (m_heldFrames + frames > m_heldCapacity) {
        // Beyond what any ratio needs (see reserveHeld): make room rather
        // than lose input.
        const int needed = m_heldFrames + frames;
        float *grown = allocateAligned<float>(needed * m_channels);
        if (m_heldFrames > 0) Vector::copy(m_held, grown, m_heldFrames * m_channels);
        freeAligned(m_held);
        m_held = grown;
        m_heldCapacity = needed;
    }
    Vector::copy(in, m_held + m_heldFrames * m_channels, frames * m_channels);
    m_heldFrames += frames;
}

void D_Speex::dropHeld(int frames)
{
    if (frames >= m_heldFrames) {
        m_heldFrames = 0;
        return;
    }
    std::memmove(m_held, m_held + frames * m_channels,
                 sizeof(float) * size_t((m_heldFrames - frames) * m_channels));
    m_heldFrames -= frames;
}

void D_Speex::bestFraction(float x, uint32_t limit, uint32_t &p, uint32_t &q)
{
    typedef unsigned long long U;
    typedef unsigned __int128 W;

    if (!(x * float(limit) > 1.f)) { // also catches x <= 1 / limit
        p = 1;
        q = limit;
        return;
    }
    if (x >= float(limit)) {
        p = limit;
        q = 1;
        return;
    }

    // The float exactly as n / d: a 24-bit mantissa times a power of two.
    int exponent = 0;
    const float mantissa = std::frexp(x, &exponent);
    U n = U(std::ldexp(double(mantissa), 24));
    U d = 1;
    const int shift = exponent - 24;
    if (shift >= 0) n <<= shift;
    else d <<= -shift;

    // Convergents h/k of n/d, stopping before a term exceeds the limit.
    U h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    U num = n, den = d;
    while (den != 0) {
        const U a = num / den;
        const U h2 = a * h1 + h0;
        const U k2 = a * k1 + k0;
        if (h2 > limit || k2 > limit) {
            // The largest semiconvergent that fits may be closer than the
            // last convergent.
            U t = a;
            if (h1 > 0) t = std::min(t, (limit - h0) / h1);
            if (k1 > 0) t = std::min(t, (limit - k0) / k1);
            if (t > 0) {
                const U hs = t * h1 + h0, ks = t * k1 + k0;
                // |hs/ks - n/d| < |h1/k1 - n/d|, cross-multiplied.
                const W es = hs * W(d) > n * W(ks) ? hs * W(d) - n * W(ks) : n * W(ks) - hs * W(d);
                const W ec = h1 * W(d) > n * W(k1) ? h1 * W(d) - n * W(k1) : n * W(k1) - h1 * W(d);
                if (es * k1 < ec * ks) {
                    h1 = hs;
                    k1 = ks;
                }
            }
            break;
        }
        h0 = h1; h1 = h2;
        k0 = k1; k1 = k2;
        const U r = num - a * den;
        num = den;
        den = r;
    }
    p = uint32_t(h1);
    q = uint32_t(k1);
}

bool D_Speex::setRatio(float ratio)
{
    if (!(ratio > 0.f) || !std::isfinite(ratio)) {
        if (!m_haveRefused || !sameBits(ratio, m_refusedRatio)) {
            std::cerr << "D_Speex: refusing ratio " << ratio << ", keeping ratio " << m_ratio
                      << std::endl;
            m_refusedRatio = ratio;
            m_haveRefused = true;
        }
        return false;
    }
    if (ratio == m_ratio) return true;
    if (m_haveRefused && sameBits(ratio, m_refusedRatio)) {
        // speexdsp refused it before; carry on at the current ratio.
        return true;
    }

    // Output frames per input frame is den / num.
    uint32_t den = 1, num = 1;
    bestFraction(ratio, largestTerm, den, num);

    if (m_debugLevel > 1) {
        std::cerr << "D_Speex: Desired ratio " << ratio << ", requesting ratio " << den << "/"
                  << num << " = " << float(double(den) / double(num)) << std::endl;
    }

    int err = speex_resampler_set_rate_frac(m_state, num, den, nominalRate, nominalRate);
    if (err != RESAMPLER_ERR_SUCCESS) {
        std::cerr << "D_Speex: failed to set ratio " << den << "/" << num << " for " << ratio
                  << ": " << SpeexError{err} << "; keeping ratio " << m_ratio << std::endl;
        m_refusedRatio = ratio;
        m_haveRefused = true;
        // A refused change may leave the state half changed: go back to the
        // fraction that worked, clearing the history if that is refused too.
        err = speex_resampler_set_rate_frac(m_state, m_num, m_den, nominalRate, nominalRate);
        if (err != RESAMPLER_ERR_SUCCESS) {
            speex_resampler_reset_mem(m_state);
            err = speex_resampler_set_rate_frac(m_state, m_num, m_den, nominalRate, nominalRate);
        }
        if (err != RESAMPLER_ERR_SUCCESS) {
            std::cerr << "D_Speex: failed to restore ratio " << m_den << "/" << m_num << ": "
                      << SpeexError{err} << std::endl;
        }
        return true;
    }

    spx_uint32_t gotNum = 0, gotDen = 0;
    speex_resampler_get_ratio(m_state, &gotNum, &gotDen);
    if (m_debugLevel > 1) {
        std::cerr << "D_Speex: Desired ratio " << ratio << ", got ratio " << gotDen << "/"
                  << gotNum << " = " << float(double(gotDen) / double(gotNum)) << std::endl;
    }

    reserveHeld(ratio);
    m_num = num;
    m_den = den;
    m_ratio = ratio;
    m_haveRefused = false; // a refused ratio asked for again later is tried again

    if (m_skipZerosPending) {
        err = speex_resampler_skip_zeros(m_state);
        if (err != RESAMPLER_ERR_SUCCESS) {
            std::cerr << "D_Speex: failed to skip initial zeros: " << SpeexError{err} << std::endl;
        }
        m_skipZerosPending = false;
    }
    return true;
}

int D_Speex::outputLimit(int count, float ratio) const
{
    // The product in single precision, as the callers size their outputs.
    const float frames = std::ceil(ratio * float(count));
    if (!(frames > 0.f)) return 0;
    if (frames >= float(INT_MAX)) return INT_MAX;
    return int(frames);
}

int D_Speex::convert(const float *in, float *out, int count, int limit, int &consumed)
{
    spx_uint32_t inLength = spx_uint32_t(count);
    spx_uint32_t outLength = spx_uint32_t(limit);
    const int err = speex_resampler_process_interleaved_float(m_state, in, &inLength, out,
                                                              &outLength);
    if (err != RESAMPLER_ERR_SUCCESS) {
        if (!m_processFailed) {
            std::cerr << "D_Speex: resampling failed: " << SpeexError{err} << std::endl;
            m_processFailed = true;
        }
        // Holding back input that speexdsp refuses would only pile it up.
        consumed = count;
    } else {
        m_processFailed = false;
        consumed = int(inLength);
    }
    return int(outLength);
}

int D_Speex::process(const float *in, float *out, int count, int limit)
{
    int written = 0;
    if (m_heldFrames > 0) {
        int consumed = 0;
        written = convert(m_held, out, m_heldFrames, limit, consumed);
        dropHeld(consumed);
        if (m_heldFrames > 0) {
            // The output is full already: this call's input waits too.
            holdBack(in, count);
            return written;
        }
    }
    int consumed = 0;
    written += convert(in, out + size_t(written) * size_t(m_channels), count, limit - written,
                       consumed);
    if (consumed < count) {
        holdBack(in + size_t(consumed) * size_t(m_channels), count - consumed);
    }
    return written;
}

int D_Speex::resampleInterleavedFrames(const float *in, float *out, int count, float ratio,
                                       bool)
{
    if (!setRatio(ratio)) return 0;
    if (count <= 0) return 0;
    const int limit = outputLimit(count, ratio);
    if (limit == 0) return 0;
    return process(in, out, count, limit);
}

int D_Speex::resample(const float *const *in, float *const *out, int count, float ratio, bool)
{
    if (!setRatio(ratio)) return 0;
    if (count <= 0) return 0;
    const int limit = outputLimit(count, ratio);
    if (limit == 0) return 0;

    if (m_channels == 1) {
        return process(in[0], out[0], count, limit);
    }

    if (count > INT_MAX / m_channels || limit > INT_MAX / m_channels) return 0;
    const int inNeeded = count * m_channels;
    const int outNeeded = limit * m_channels;
    if (inNeeded > m_inbufCapacity) {
        float *grown = allocateAligned<float>(inNeeded); // throws, leaving the old buffer
        if (m_inbuf) Vector::copy(m_inbuf, grown, m_inbufCapacity);
        freeAligned(m_inbuf);
        m_inbuf = grown;
        m_inbufCapacity = inNeeded;
    }
    if (outNeeded > m_outbufCapacity) {
        float *grown = allocateAligned<float>(outNeeded);
        if (m_outbuf) Vector::copy(m_outbuf, grown, m_outbufCapacity);
        freeAligned(m_outbuf);
        m_outbuf = grown;
        m_outbufCapacity = outNeeded;
    }

    Vector::interleave(in, m_channels, count, m_inbuf);
    const int written = process(m_inbuf, m_outbuf, count, limit);
    Vector::deinterleave(m_outbuf, m_channels, written, out);
    return written;
}

void D_Speex::reset()
{
    m_heldFrames = 0;
    int err = speex_resampler_reset_mem(m_state);
    if (err != RESAMPLER_ERR_SUCCESS) {
        std::cerr << "D_Speex: failed to clear the filter memory: " << SpeexError{err} << std::endl;
    }
    // Clearing the memory brings the filter's delay back: skip it again, or
    // a reset object runs the filter's delay later than a new one (32 frames
    // in a stretcher at a pitch other than 1). Before the first ratio the
    // skip is still to come.
    if (!m_skipZerosPending) {
        err = speex_resampler_skip_zeros(m_state);
        if (err != RESAMPLER_ERR_SUCCESS) {
            std::cerr << "D_Speex: failed to skip initial zeros: " << SpeexError{err} << std::endl;
        }
    }
}

} // namespace Resamplers
} // namespace Vortel
