#pragma once

// The polyphase back end of Resampler (Resamplers::D_Polyphase), for a ratio
// that stays fixed for a whole stream, as in a save: the history of each
// channel's input, run through a PolyphaseFilter designed once for the ratio.
// Output k stands at input time k / ratio exactly (the time is computed from
// the output count in double precision, never accumulated), so no pitch or
// length error builds up over a long file.
//
// A change of ratio is accepted, but may design a new filter (about a
// millisecond, with allocation and a lock): a stream whose ratio moves
// belongs on the Speex back end. The filter is taken at the first
// conversion call, not at construction, so that a stream that starts at its
// own ratio takes one filter only; resamplers at one ratio share its
// design. Same threading rules as Resampler.

#include "dsp/PolyphaseFilter.h"
#include "dsp/ResamplerImpl.h"

#include <cstdint>
#include <memory>

namespace Vortel {
namespace Resamplers {

class D_Polyphase : public ResamplerImpl {
public:
    D_Polyphase(int channels, int maxBufferSize, int debugLevel);
    ~D_Polyphase() override;

    D_Polyphase(const D_Polyphase &) = delete;
    D_Polyphase &operator=(const D_Polyphase &) = delete;

    int resample(const float *const *in, float *const *out, int count, float ratio,
                 bool final) override;
    int resampleInterleavedFrames(const float *in, float *out, int count, float ratio,
                                  bool final) override;
    int getChannelCount() const override { return m_channels; }
    void reset() override;

    // Filter taps per output at a ratio (a multiple of 8).
    static int tapsFor(float ratio) { return PolyphaseFilter::tapsFor(ratio); }

private:
    struct FloatDeleter {
        void operator()(float *p) const;
    };
    typedef std::unique_ptr<float[], FloatDeleter> Floats;

    bool setRatio(float ratio);
    // Room in every channel's history for `frames` more input frames.
    void reserve(int frames);
    // Outputs that the history allows now, up to the limit.
    int ready(int limit) const;
    void produce(float *const *out, int stride, int count);
    // Drops the input that no later output reaches.
    void discard();
    // Makes sure the history reaches back as far as the next output needs
    // (after a ratio change widens the filter, or at the start).
    void extendBack();

    int m_channels;
    int m_debugLevel;
    float m_ratio;
    bool m_haveRefused;
    float m_refusedRatio;

    std::shared_ptr<const PolyphaseFilter> m_filter; // for m_ratio; null until first used
    int m_half;    // the filter's reach on each side, known before it is designed
    double m_step; // input frames per output frame

    // Output k of the current ratio stands at input time m_origin + k * m_step.
    double m_origin;
    int64_t m_produced;

    // Per channel, input frames from absolute index m_base on.
    std::unique_ptr<Floats[]> m_history;
    int m_capacity;
    int m_fill;
    int64_t m_base;
    std::unique_ptr<float *[]> m_outPointers;
};

} // namespace Resamplers
} // namespace Vortel
