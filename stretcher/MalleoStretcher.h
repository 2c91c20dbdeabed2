#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace Vortel {

// The time-stretcher: changes the duration of multichannel audio by a time
// ratio and its pitch by a pitch scale, independently. Offline use studies the
// whole input, then processes it again and retrieves the output; real-time use
// feeds blocks as getSamplesRequired asks and retrieves what is available.
// One caller at a time: no two operations may run concurrently on one object.
class MalleoStretcher {
public:
    // The option word, given at construction. Bits not listed mean nothing.
    enum Option : uint32_t {
        OptionRealtimeMode          = 0x00000001,
        OptionUniformStretch        = 0x00000010,
        OptionTransientsMidExcluded = 0x00000100,
        OptionTransientsIgnored     = 0x00000200,
        OptionDetectorType0         = 0x00000400,
        OptionDetectorType2         = 0x00000800,
        OptionPhaseUnlinked         = 0x00002000,
        OptionThreadsOff            = 0x00010000,
        OptionThreadsOn             = 0x00020000,
        // Threads only for a render that can be cut in time into stretches
        // run side by side; any other render stays on the caller's thread
        // (never the channel workers, which lose to it on a busy machine).
        OptionThreadsCutOnly        = 0x00040000,
        OptionWindowStandard        = 0x00000000,
        OptionWindowShort           = 0x00100000,
        OptionWindowLong            = 0x00200000,
        OptionDoubledWindows        = 0x00800000,
        OptionFormantPreserving     = 0x01000000,
        OptionPitchHigherQuality    = 0x02000000,
        OptionPitchStretchFirst     = 0x04000000,
        OptionCenterFocus           = 0x10000000
    };
    typedef uint32_t Options;

    // A channel count of 0 or above 256, or a sample rate too low for the
    // window sizes (below 118 Hz with the standard windows, 211 Hz with
    // OptionWindowShort, 71 Hz with OptionWindowLong), gives an
    // inert stretcher: one line on standard error, then process and study
    // take nothing, retrieve gives nothing and available() is -1. Throws
    // std::bad_alloc when memory runs out.
    MalleoStretcher(unsigned int sampleRate, unsigned int channels,
                    Options options = 0,
                    double initialTimeRatio = 1.0,
                    double initialPitchScale = 1.0);
    ~MalleoStretcher();
    MalleoStretcher(const MalleoStretcher &) = delete;
    MalleoStretcher &operator=(const MalleoStretcher &) = delete;

    void reset();

    void setTimeRatio(double ratio);
    void setPitchScale(double scale);
    double getTimeRatio() const;
    double getPitchScale() const;

    unsigned int getLatency() const;

    void setTransientsOption(Options options);
    void setDetectorOption(Options options);
    void setPhaseOption(Options options);
    void setFormantOption(Options options);
    void setPitchOption(Options options);

    void setExpectedInputDuration(unsigned int frames);
    void setMaxProcessSize(unsigned int frames);
    // Real time only: sizes every window, ring, work area and resampler
    // filter for any ratio and pitch scale within these bounds, so that a
    // later setTimeRatio or setPitchScale inside them allocates nothing on
    // the audio thread. Call it once, off that thread, after
    // setMaxProcessSize and before the first process; the stretcher keeps
    // its ratio and pitch scale. Offline it does nothing.
    void reserveRealtimeRange(double minRatio, double maxRatio, double minPitch, double maxPitch);
    void setKeyFrameMap(const std::map<unsigned int, unsigned int> &mapping);

    void study(const float *const *input, unsigned int frames, bool final);
    void calculateStretch();

    unsigned int getSamplesRequired() const;
    void process(const float *const *input, unsigned int frames, bool final);
    int available() const;
    unsigned int retrieve(float *const *output, unsigned int frames) const;

    // Stored and reported (0, 1, 2: 600, 1200, 12000 Hz at first); the
    // phases of neighbouring bins are linked by the spectrum's own peaks, so
    // nothing in the processing reads them any more.
    float getFrequencyCutoff(int index) const;
    void setFrequencyCutoff(int index, float hertz);

    unsigned int getInputIncrement() const;
    std::vector<int> getOutputIncrements() const;
    std::vector<float> getPhaseResetCurve() const;
    std::vector<int> getPeakChunks() const;

    unsigned int getChannelCount() const;

    void setDebugLevel(int level);
    static void setDefaultDebugLevel(int level);

    class Impl;

private:
    Impl *m_d;
};

} // namespace Vortel
