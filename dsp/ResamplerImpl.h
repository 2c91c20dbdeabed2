#pragma once

// The back-end interface behind Resampler; see Resampler.h for the contract of
// each operation.

namespace Vortel {

class ResamplerImpl {
public:
    virtual ~ResamplerImpl() {}
    virtual int resample(const float *const *in, float *const *out, int count, float ratio,
                         bool final) = 0;
    virtual int resampleInterleavedFrames(const float *in, float *out, int count, float ratio,
                                          bool final) = 0;
    virtual int getChannelCount() const = 0;
    virtual void reset() = 0;
};

} // namespace Vortel
