#pragma once

// The tempo estimator wired as the application runs it: FixedTempoEstimator
// inside our frequency-domain adapter, inside the host SDK's buffering adapter,
// inside its channel adapter, fed interleaved blocks of 2048 frames with step
// 2048. Header-only, so that tests and benchmarks can both use it.

#include "dsp/FixedTempoEstimator.h"
#include "dsp/VampPluginInputDomainAdapter.h"

#include <vamp-hostsdk/PluginBufferingAdapter.h>
#include <vamp-hostsdk/PluginChannelAdapter.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace TestSupport {

class TempoChain {
public:
    static constexpr int blockFrames = 2048;

    struct Result {
        Vamp::Plugin::FeatureSet features;
        // Index of the block whose process call returned the candidates, or -1
        // when they came from getRemainingFeatures (or never came).
        int reportingBlock = -1;

        bool hasEstimate() const
        {
            auto it = features.find(0);
            return it != features.end() && !it->second.empty() && !it->second[0].values.empty();
        }
        float estimate() const { return features.at(0)[0].values[0]; }
        std::vector<float> candidates() const
        {
            auto it = features.find(1);
            if (it == features.end() || it->second.empty()) return {};
            return it->second[0].values;
        }
    };

    TempoChain(float rate, int channels) :
        m_rate(rate),
        m_channels(channels),
        m_plugin(new Vamp::HostExt::PluginChannelAdapter(
            new Vamp::HostExt::PluginBufferingAdapter(
                new Vortel::VampPluginInputDomainAdapter(
                    new Vortel::FixedTempoEstimator(rate)))))
    {
    }

    bool initialise() { return m_plugin->initialise(m_channels, blockFrames, blockFrames); }
    void reset() { m_plugin->reset(); }
    Vamp::HostExt::PluginChannelAdapter &plugin() { return *m_plugin; }

    // Feeds the interleaved frames block by block (the last one padded with
    // silence) until a block returns candidates; otherwise asks for the
    // remaining features. Block timestamps count from frame 0.
    Result run(const std::vector<float> &interleaved)
    {
        Result result;
        const int frames = int(interleaved.size()) / m_channels;
        std::vector<float> block(size_t(blockFrames) * m_channels);
        for (int b = 0; b * blockFrames < frames; ++b) {
            const int start = b * blockFrames;
            const int n = std::min(blockFrames, frames - start);
            std::fill(block.begin(), block.end(), 0.f);
            std::copy(interleaved.begin() + size_t(start) * m_channels,
                      interleaved.begin() + size_t(start + n) * m_channels, block.begin());
            result.features = m_plugin->processInterleaved(
                block.data(),
                Vamp::RealTime::frame2RealTime(long(start), (unsigned int)(m_rate + 0.5f)));
            if (hasCandidates(result.features)) {
                result.reportingBlock = b;
                return result;
            }
        }
        result.features = m_plugin->getRemainingFeatures();
        return result;
    }

    static bool hasCandidates(const Vamp::Plugin::FeatureSet &features)
    {
        auto it = features.find(1);
        return it != features.end() && !it->second.empty();
    }

private:
    float m_rate;
    int m_channels;
    std::unique_ptr<Vamp::HostExt::PluginChannelAdapter> m_plugin;
};

} // namespace TestSupport
