#pragma once

#include <QObject>

#include <atomic>

namespace Vortel {

class ApplicationPlaybackSource;

// The playback side of the audio device layer: an output stream fed by an
// ApplicationPlaybackSource. Created through AudioFactory on the GUI thread;
// the output gain may be set from any thread while the stream runs.
class SystemPlaybackTarget : public QObject {
    Q_OBJECT

public:
    explicit SystemPlaybackTarget(ApplicationPlaybackSource *source);
    ~SystemPlaybackTarget() override;

    virtual bool isTargetOpen() const = 0;
    virtual bool isReady() const;

    // Seconds on the stream's clock; 0.0 without a stream.
    virtual double getStreamTime() const = 0;

    float getOutputGain() const { return m_outputGain.load(std::memory_order_relaxed); }

public slots:
    // The multiplier applied to every output sample (1.0 at the start).
    virtual void setOutputGain(float gain);

protected:
    ApplicationPlaybackSource *m_source; // not owned, may be null
    // Written by the GUI thread, read by the callback in the middle of a block.
    std::atomic<float> m_outputGain;
};

} // namespace Vortel
