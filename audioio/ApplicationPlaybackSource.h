#pragma once

namespace Vortel {

// What the application offers the playback target: its sample rate and
// channel count, and frames on demand. The target calls the queries, the pull
// and setOutputLevels on the audio device's callback thread, so an
// implementation answers them without blocking or allocating; the three
// setTarget notifications come once, from the thread that creates the target.
class ApplicationPlaybackSource {
public:
    virtual ~ApplicationPlaybackSource();

    // Frames per second of the audio the source delivers; 0 when it has none.
    virtual int getSourceSampleRate() const = 0;

    // Channels of the audio the source delivers; 0 when it has none.
    virtual int getSourceChannelCount() const = 0;

    // Frames of latency the source adds of its own. The target never asks.
    virtual int getSourceLatency() const = 0;

    virtual void setTargetBlockSize(int frames) = 0;
    virtual void setTargetSampleRate(int framesPerSecond) = 0;
    virtual void setTargetPlayLatency(int frames) = 0;

    // Writes `count` frames into each of the first min(own channel count,
    // bufferCount) arrays of `buffers`, and never into more than bufferCount:
    // the source's channel count may change between the target's query and
    // this call (a new file opened during playback), and the target only has
    // the arrays it allocated for the count it last saw.
    virtual void fillPlaybackBuffers(int count, float *const *buffers, int bufferCount) = 0;

    // Peak absolute levels of the output just played, after the gain.
    virtual void setOutputLevels(float leftPeak, float rightPeak) = 0;

    // The device could not keep up. The target never calls it.
    virtual void audioProcessingOverload();
};

} // namespace Vortel
