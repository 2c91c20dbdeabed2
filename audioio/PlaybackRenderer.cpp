#include "audioio/PlaybackRenderer.h"

#include "audioio/ApplicationPlaybackSource.h"
#include "dsp/Resampler.h"
#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <new>

namespace Vortel {

namespace {

constexpr int outputChannels = 2;

// Enough passes for the resampler to get past its initial filter delay even
// when a block is a single frame; a source that still yields too little is
// padded with silence rather than looping on the audio thread.
constexpr int maxConversionPasses = 64;

// Source rates from 1/32 to 32 times the device's are converted.
constexpr float maxConversionRatio = 32.0f;

} // namespace

// One aligned array per channel, zeroed when made, plus a second pointer
// table that addresses the arrays from a frame offset.
class PlaybackRenderer::ChannelBuffers {
public:
    ChannelBuffers(int channels, int frames)
        : m_channels(channels), m_frames(frames),
          m_data(allocateChannelPointers(channels)), m_offset(nullptr)
    {
        for (int c = 0; c < m_channels; ++c) m_data[c] = nullptr;
        try {
            m_offset = allocateChannelPointers(channels);
            for (int c = 0; c < m_channels; ++c) {
                m_data[c] = allocateAligned<float>(frames);
                Vector::zero(m_data[c], frames);
            }
        } catch (...) {
            release();
            throw;
        }
    }
    ~ChannelBuffers() { release(); }
    ChannelBuffers(const ChannelBuffers &) = delete;
    ChannelBuffers &operator=(const ChannelBuffers &) = delete;

    int channels() const { return m_channels; }
    int frames() const { return m_frames; }
    float *const *data() const { return m_data; }
    float *const *from(int frame)
    {
        for (int c = 0; c < m_channels; ++c) m_offset[c] = m_data[c] + frame;
        return m_offset;
    }

private:
    void release()
    {
        for (int c = 0; c < m_channels; ++c) freeAligned(m_data[c]);
        std::free(m_data);
        std::free(m_offset);
    }

    int m_channels;
    int m_frames;
    float **m_data;
    float **m_offset;
};

PlaybackRenderer::PlaybackRenderer(ApplicationPlaybackSource *source, int deviceRate, int blockFrames)
    : m_source(source), m_deviceRate(deviceRate), m_blockFrames(blockFrames), m_pullFill(0),
      m_refusedRate(0)
{
}

PlaybackRenderer::~PlaybackRenderer() = default;

void PlaybackRenderer::render(float *out, int frames, float gain)
{
    if (frames <= 0) return;
    const int channels = m_source ? m_source->getSourceChannelCount() : 0;
    if (channels <= 0) {
        // Nothing to play, and nothing is asked of the source.
        Vector::zero(out, frames * outputChannels);
        return;
    }

    const int rate = m_source->getSourceSampleRate();
    const bool convert = rate > 0 && rate != m_deviceRate;
    const float ratio = convert ? float(m_deviceRate) / float(rate) : 1.0f;
    if (convert && (ratio > maxConversionRatio || ratio < 1.0f / maxConversionRatio)) {
        // No audio file has such a rate; converting it would need blocks of
        // millions of frames. Say so once, and play nothing.
        if (rate != m_refusedRate) {
            m_refusedRate = rate;
            std::cerr << "WARNING: PlaybackRenderer: Source sample rate " << rate
                      << " is too far from the device's " << m_deviceRate << "; playing silence" << std::endl;
        }
        Vector::zero(out, frames * outputChannels);
        return;
    }

    // A converting pass may overshoot the block by up to one pull's worth of
    // output beyond what was wanted; that overshoot is kept for the next block.
    const int headroom = convert ? int(std::ceil(ratio)) + 2 : 0;
    if (!preparePullBuffers(channels, std::max(m_blockFrames, frames) + headroom)
        || (convert && !prepareConversion(channels, ratio))) {
        Vector::zero(out, frames * outputChannels);
        return;
    }

    if (convert) pullConverted(channels, frames, ratio);
    else pullDirect(channels, frames);

    writeOutput(out, channels, frames, gain);
    keepLeftover(frames);
}

bool PlaybackRenderer::preparePullBuffers(int channels, int frames)
{
    if (m_pull && m_pull->channels() == channels && m_pull->frames() >= frames) return true;
    try {
        auto grown = std::make_unique<ChannelBuffers>(channels, frames);
        if (m_pull && m_pull->channels() == channels) {
            // Longer blocks than before: the frames already converted still
            // belong to the stream.
            for (int c = 0; c < channels; ++c) {
                Vector::copy(m_pull->data()[c], grown->data()[c], m_pullFill);
            }
        } else {
            // Another channel layout (another file): what was waiting is of
            // the old one.
            m_pullFill = 0;
        }
        m_pull = std::move(grown);
        return true;
    } catch (const std::bad_alloc &) {
        m_pull.reset();
        m_pullFill = 0;
        return false;
    }
}

bool PlaybackRenderer::prepareConversion(int channels, float ratio)
{
    try {
        if (m_resampler && m_resampler->getChannelCount() != channels) m_resampler.reset();
        if (!m_resampler) {
            m_resampler = std::make_unique<Resampler>(1, channels, 0, 0);
        }
        const int inputFrames = int(m_pull->frames() / ratio) + 1;
        if (!m_input || m_input->channels() != channels || m_input->frames() != inputFrames) {
            m_input.reset();
            m_input = std::make_unique<ChannelBuffers>(channels, inputFrames);
        }
        return true;
    } catch (...) {
        // Out of memory, or the converter could not be set up: play silence
        // for this block and try again at the next.
        m_resampler.reset();
        m_input.reset();
        return false;
    }
}

void PlaybackRenderer::pullConverted(int channels, int frames, float ratio)
{
    for (int pass = 0; pass < maxConversionPasses && m_pullFill < frames; ++pass) {
        const int wanted = frames - m_pullFill;
        const int count = std::clamp(int(std::ceil(wanted / ratio)), 1, m_input->frames());
        m_source->fillPlaybackBuffers(count, m_input->data(), channels);
        m_pullFill += m_resampler->resample(m_input->data(), m_pull->from(m_pullFill),
                                            count, ratio, false);
    }
    if (m_pullFill < frames) {
        for (int c = 0; c < channels; ++c) {
            Vector::zero(m_pull->data()[c] + m_pullFill, frames - m_pullFill);
        }
        m_pullFill = frames;
    }
}

void PlaybackRenderer::pullDirect(int channels, int frames)
{
    if (m_pullFill >= frames) return;
    // Frames left over from an earlier conversion play first.
    m_source->fillPlaybackBuffers(frames - m_pullFill, m_pull->from(m_pullFill), channels);
    m_pullFill = frames;
}

void PlaybackRenderer::writeOutput(float *out, int channels, int frames, float gain)
{
    float peaks[outputChannels] = {0.0f, 0.0f};
    for (int k = 0; k < outputChannels; ++k) {
        // Mono plays on both sides; channels past the second are not played.
        const float *in = k < channels ? m_pull->data()[k] : (channels == 1 ? m_pull->data()[0] : nullptr);
        float peak = 0.0f;
        if (in) {
            for (int i = 0; i < frames; ++i) {
                const float value = in[i] * gain;
                out[i * outputChannels + k] = value;
                peak = std::max(peak, std::fabs(value));
            }
        } else {
            for (int i = 0; i < frames; ++i) out[i * outputChannels + k] = 0.0f;
        }
        peaks[k] = peak;
    }
    m_source->setOutputLevels(peaks[0], peaks[1]);
}

void PlaybackRenderer::keepLeftover(int frames)
{
    const int leftover = m_pullFill - frames;
    if (leftover > 0) {
        for (int c = 0; c < m_pull->channels(); ++c) {
            Vector::move(m_pull->data()[c] + frames, m_pull->data()[c], leftover);
        }
    }
    m_pullFill = std::max(leftover, 0);
}

} // namespace Vortel
