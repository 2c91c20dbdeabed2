#pragma once

#include <memory>

namespace Vortel {

class ApplicationPlaybackSource;
class Resampler;

// Turns a playback source into the device's interleaved stereo output, one
// device block at a time: pulls frames, converts the source's rate to the
// device's when they differ, applies the output gain and reports the peaks.
// Converted frames beyond a block are kept for the next one, so every block
// is filled completely and the source is read as one continuous stream.
//
// One thread calls render (the device callback). It allocates only when the
// source's channel count or the block length grows past what it has, or when
// conversion starts or the channel count changes; it never throws, and blocks
// only to report a source rate it cannot convert (once per rate).
class PlaybackRenderer {
public:
    // blockFrames: the frames per call the device is expected to ask for (a
    // larger request is still served in full).
    PlaybackRenderer(ApplicationPlaybackSource *source, int deviceRate, int blockFrames);
    ~PlaybackRenderer();
    PlaybackRenderer(const PlaybackRenderer &) = delete;
    PlaybackRenderer &operator=(const PlaybackRenderer &) = delete;

    // Writes `frames` interleaved stereo frames to out.
    // Audio thread: no allocation in the steady state, no blocking.
    void render(float *out, int frames, float gain);

private:
    class ChannelBuffers;

    bool preparePullBuffers(int channels, int frames);
    bool prepareConversion(int channels, float ratio);
    void pullConverted(int channels, int frames, float ratio);
    void pullDirect(int channels, int frames);
    void writeOutput(float *out, int channels, int frames, float gain);
    void keepLeftover(int frames);

    ApplicationPlaybackSource *m_source;
    const int m_deviceRate;
    const int m_blockFrames;
    std::unique_ptr<Resampler> m_resampler;
    std::unique_ptr<ChannelBuffers> m_pull;  // frames ready to play, at the device's rate
    std::unique_ptr<ChannelBuffers> m_input; // the source's frames before conversion
    int m_pullFill;                          // frames waiting at the front of m_pull
    int m_refusedRate;                       // the last unplayable rate reported
};

} // namespace Vortel
