#pragma once

// Converts a stream of float samples so that every input frame yields `ratio`
// output frames, the ratio free to change from one call to the next. One
// object belongs to one thread at a time (a stretcher's processing thread, a
// read stream's caller, the device callback); it takes no lock.

namespace Vortel {

class ResamplerImpl;

class Resampler {
public:
    // Thrown when the conversion back end cannot be created.
    enum Exception { ImplementationError = 0 };

    // How the caller will use the ratio. RatioMayChange (playback, file
    // rates) runs on speexdsp, whose ratio changes cost little. RatioFixed
    // (a save, whose pitch is set once) runs on a precomputed polyphase
    // filter: several times cheaper per frame and cleaner (100 dB stop
    // band), but a ratio change rebuilds its table, allocating.
    enum RatioUse { RatioMayChange = 0, RatioFixed = 1 };

    // quality: 0 (best), 1 or 2; any other value aborts the process (the
    // fixed-ratio filter is the same at every quality).
    // maxBufferSize: the largest count the caller will pass (0 when there is
    // no bound); multi-channel objects allocate their work buffers for it now.
    Resampler(int quality, int channels, int maxBufferSize = 0, int debugLevel = 0,
              RatioUse use = RatioMayChange);
    ~Resampler();

    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Counts are frames per channel; each output must have room for
    // ceil(count * ratio) frames. Returns the frames written per channel. A
    // ratio that is not a positive finite number is refused with a line on
    // standard error: the current ratio stays and nothing is converted.
    // `final` is accepted and ignored: nothing is flushed at the end.
    // Audio thread: allocates only when the ratio changes (inside the back
    // end) or when a multi-channel count exceeds every earlier one.
    int resample(const float *const *in, float *const *out, int count, float ratio,
                 bool final = false);
    int resampleInterleavedFrames(const float *in, float *out, int count, float ratio,
                                  bool final = false);

    int getChannelCount() const;

    // Clears the filter history so that the next call starts from silence;
    // the current ratio stays.
    void reset();

private:
    ResamplerImpl *m_d;
    int m_method;
};

} // namespace Vortel
