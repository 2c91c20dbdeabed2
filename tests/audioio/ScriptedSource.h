#pragma once

#include "audioio/ApplicationPlaybackSource.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

// A playback source for the device-layer tests: a deterministic stream whose
// rate and channel count the test can change while it plays, and which
// records what the target asked of it. The record is plain atomics so that it
// can live in memory shared with a forked child.
namespace AudioTest {

enum class Signal {
    Ramp,    // channel c, frame i: (c + 1) + (i % 4096) / 4096, exact in float
    Sine,    // 0.5 sin(2 pi 1000 i / rate) on every channel
    Constant // channel c: 0.1 (c + 1)
};

inline float rampSample(int channel, long frame)
{
    return float(channel + 1) + float(frame % 4096) / 4096.0f;
}

struct SourceRecord {
    std::atomic<int> fills{0};
    std::atomic<long> framesPulled{0};
    std::atomic<int> largestBufferCount{0};
    std::atomic<int> levelsReported{0};
    std::atomic<float> leftPeak{-1.0f};
    std::atomic<float> rightPeak{-1.0f};
    // The notifications, with the order they came in (1, 2, 3).
    std::atomic<int> blockSize{-1}, blockSizeOrder{0};
    std::atomic<int> sampleRate{-1}, sampleRateOrder{0};
    std::atomic<int> latency{-1}, latencyOrder{0};
    std::atomic<int> notifications{0};
    // A fill that got fewer arrays than the channel count asked just before.
    std::atomic<int> shortBufferTables{0};
};

class ScriptedSource : public Vortel::ApplicationPlaybackSource {
public:
    ScriptedSource(SourceRecord &record, int rate, int channels, Signal signal)
        : m_record(record), m_rate(rate), m_channels(channels), m_signal(signal) {}

    void setRate(int rate) { m_rate = rate; }
    void setChannels(int channels) { m_channels = channels; }
    // From the fill with this number on (counted from 1), deliver `channels`
    // channels regardless of what the last query answered: a file opened
    // between the target's query and its pull.
    void switchChannelsAtFill(int fill, int channels) { m_switchFill = fill; m_switchChannels = channels; }
    // Called at the start of every fill with its number (counted from 1).
    void onFill(std::function<void(int)> f) { m_onFill = std::move(f); }

    int getSourceSampleRate() const override { return m_rate; }
    int getSourceChannelCount() const override
    {
        m_lastAnswer = m_channels;
        return m_channels;
    }
    int getSourceLatency() const override { return 0; }

    void setTargetBlockSize(int frames) override { note(m_record.blockSize, m_record.blockSizeOrder, frames); }
    void setTargetSampleRate(int rate) override { note(m_record.sampleRate, m_record.sampleRateOrder, rate); }
    void setTargetPlayLatency(int frames) override { note(m_record.latency, m_record.latencyOrder, frames); }

    void fillPlaybackBuffers(int count, float *const *buffers, int bufferCount) override
    {
        const int fill = ++m_record.fills;
        if (m_onFill) m_onFill(fill);
        if (m_switchFill > 0 && fill >= m_switchFill) m_channels = m_switchChannels;
        if (bufferCount < m_lastAnswer) ++m_record.shortBufferTables;
        m_record.largestBufferCount = std::max(m_record.largestBufferCount.load(), bufferCount);

        const int channels = std::min(m_channels.load(), bufferCount);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < count; ++i) buffers[c][i] = sample(c, m_position + i);
        }
        m_position += count;
        m_record.framesPulled += count;
    }

    void setOutputLevels(float left, float right) override
    {
        m_record.leftPeak = left;
        m_record.rightPeak = right;
        ++m_record.levelsReported;
    }

    float sample(int channel, long frame) const
    {
        switch (m_signal) {
        case Signal::Ramp: return rampSample(channel, frame);
        case Signal::Sine: {
            const int rate = m_rate.load() > 0 ? m_rate.load() : 44100;
            return float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(frame) / double(rate)));
        }
        case Signal::Constant: return 0.1f * float(channel + 1);
        }
        return 0.0f;
    }

private:
    void note(std::atomic<int> &value, std::atomic<int> &order, int v)
    {
        value = v;
        order = ++m_record.notifications;
    }

    SourceRecord &m_record;
    std::atomic<int> m_rate;
    std::atomic<int> m_channels;
    mutable int m_lastAnswer = 0;
    Signal m_signal;
    long m_position = 0;
    int m_switchFill = 0;
    int m_switchChannels = 0;
    std::function<void(int)> m_onFill;
};

} // namespace AudioTest
