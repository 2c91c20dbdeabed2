#pragma once

#include "audioio/SystemPlaybackTarget.h"

#include <memory>

namespace Vortel {

class PlaybackRenderer;

// The playback target on PortAudio: a callback stream of stereo 32-bit float
// frames on the default output device, opened and started by the constructor
// and closed by the destructor. When opening fails the target stays not open.
// Construct and destroy on the GUI thread; process runs on PortAudio's thread.
class PortAudioPlaybackTarget : public SystemPlaybackTarget {
    Q_OBJECT

public:
    explicit PortAudioPlaybackTarget(ApplicationPlaybackSource *source);
    ~PortAudioPlaybackTarget() override;

    bool isTargetOpen() const override;
    double getStreamTime() const override;

    // Fills `frames` interleaved stereo frames of the device's output.
    // Audio thread: no allocation in the steady state, no blocking.
    void process(float *out, int frames);

private:
    bool open();

    void *m_stream;        // the open output stream; null when not open
    int m_bufferSize;      // frames per callback expected: the pull buffers' size
    int m_sampleRate;      // the stream's rate
    int m_latency;         // the stream's output latency, in frames
    int m_largestReported; // the largest oversized request reported so far
    // Pulls, converts and mixes; made once the stream's block size is known.
    std::unique_ptr<PlaybackRenderer> m_renderer;
};

} // namespace Vortel
