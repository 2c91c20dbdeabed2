#pragma once

// The Speex back end of Resampler (Resamplers::D_Speex): speexdsp's resampler
// driven at a nominal 48000 Hz in and out and steered only through its
// fractional ratio. Same threading rules as Resampler.

#include "dsp/ResamplerImpl.h"

#include <cstdint>

struct SpeexResamplerState_;

namespace Vortel {
namespace Resamplers {

class D_Speex : public ResamplerImpl {
public:
    // quality 0, 1 or 2 maps to Speex quality 10, 4 or 0. Throws
    // Resampler::Exception when speexdsp cannot create its state.
    D_Speex(int quality, int channels, int maxBufferSize, int debugLevel);
    ~D_Speex() override;

    D_Speex(const D_Speex &) = delete;
    D_Speex &operator=(const D_Speex &) = delete;

    int resample(const float *const *in, float *const *out, int count, float ratio,
                 bool final) override;
    int resampleInterleavedFrames(const float *in, float *out, int count, float ratio,
                                  bool final) override;
    int getChannelCount() const override { return m_channels; }
    void reset() override;

    // The largest numerator and denominator requested of speexdsp. It keeps
    // its phase as a fraction of the denominator in 32 bits: a ratio change
    // rescales that phase by old and new denominator, and the filter length
    // is scaled by the numerator, so with terms above 16 bits many ratios
    // are refused as overflow (the state then left half changed), above all
    // in mid-stream. At this bound no change is refused, and every ratio is
    // met to within 1 / (2 * largestTerm) of itself (under 8 parts in a
    // million, 0.014 cents of pitch); simple fractions exactly.
    static const uint32_t largestTerm = (1u << 16) - 1;

    // The fraction p / q nearest to x with 1 <= p, q <= limit, by continued
    // fractions (convergents and the last admissible semiconvergent), in
    // exact integer arithmetic on the float's value. x must be positive and
    // finite; values beyond the range give limit / 1 or 1 / limit.
    static void bestFraction(float x, uint32_t limit, uint32_t &p, uint32_t &q);

private:
    // False when the ratio was refused; the current ratio then stays.
    bool setRatio(float ratio);
    int outputLimit(int count, float ratio) const;
    // Converts interleaved input, the frames held back from earlier calls
    // first; what speexdsp leaves unconsumed (its output limit reached) is
    // held back for the next call, so that no input frame is lost.
    int process(const float *in, float *out, int count, int limit);
    // One speexdsp call: returns frames written, sets the frames consumed.
    int convert(const float *in, float *out, int count, int limit, int &consumed);
    void holdBack(const float *in, int frames);
    void dropHeld(int frames);
    // Room for what a call at this ratio can leave unconsumed; allocates
    // only when more is needed than before.
    void reserveHeld(float ratio);
    void reserveHeldFrames(int frames);

    SpeexResamplerState_ *m_state;
    float *m_inbuf;
    float *m_outbuf;
    int m_channels;
    int m_inbufCapacity;
    int m_outbufCapacity;
    float m_ratio;
    bool m_skipZerosPending;
    int m_debugLevel;

    // The fraction speexdsp runs at (numerator: input side).
    uint32_t m_num;
    uint32_t m_den;
    // The last ratio refused or failed, so that a caller repeating it is told
    // once and speexdsp is not asked again on every call.
    float m_refusedRatio;
    bool m_haveRefused;
    bool m_processFailed;

    // Input frames (interleaved) that speexdsp did not consume yet.
    float *m_held;
    int m_heldFrames;
    int m_heldCapacity; // frames
};

} // namespace Resamplers
} // namespace Vortel
