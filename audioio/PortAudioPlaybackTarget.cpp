#include "audioio/PortAudioPlaybackTarget.h"

#include "audioio/ApplicationPlaybackSource.h"
#include "audioio/PlaybackRenderer.h"
#include "system/System.h"

#include <portaudio.h>

#include <algorithm>
#include <iostream>

namespace Vortel {

namespace {

constexpr int outputChannels = 2;
constexpr int defaultSampleRate = 44100;
constexpr int fallbackBlockFrames = 1024;
// Every change on the dials is heard after the output latency: ask for what
// the device itself recommends for steady playback, never more than a tenth
// of a second. The pull's work is bounded well within a period at that.
constexpr double largestLatencySeconds = 0.1;
constexpr double fallbackLatencySeconds = 0.05;

int streamCallback(const void *, void *output, unsigned long frames,
                   const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *target)
{
    // An exception must not unwind into PortAudio's thread: a source that
    // throws is heard as one silent block.
    try {
        static_cast<PortAudioPlaybackTarget *>(target)->process(static_cast<float *>(output), int(frames));
    } catch (...) {
        std::fill(static_cast<float *>(output), static_cast<float *>(output) + frames * outputChannels, 0.0f);
    }
    return paContinue;
}

} // namespace

PortAudioPlaybackTarget::PortAudioPlaybackTarget(ApplicationPlaybackSource *source)
    : SystemPlaybackTarget(source),
      m_stream(nullptr), m_bufferSize(0), m_sampleRate(0), m_latency(0), m_largestReported(0)
{
    if (!open()) return;
    if (m_source) {
        m_source->setTargetBlockSize(m_bufferSize);
        m_source->setTargetSampleRate(m_sampleRate);
        m_source->setTargetPlayLatency(m_latency);
    }
}

bool PortAudioPlaybackTarget::open()
{
    PaError err = Pa_Initialize();
    if (err != paNoError) {
        std::cerr << "ERROR: PortAudioPlaybackTarget: Failed to initialize PortAudio" << std::endl;
        return false;
    }

    const int sourceRate = m_source ? m_source->getSourceSampleRate() : 0;
    m_sampleRate = sourceRate > 0 ? sourceRate : defaultSampleRate;
    std::cerr << "Sample rate: " << m_sampleRate << std::endl;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    std::cerr << "device: " << device << std::endl;

    PaStreamParameters output;
    output.device = device;
    output.channelCount = outputChannels;
    output.sampleFormat = paFloat32;
    const PaDeviceInfo *deviceInfo = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    const double recommended = deviceInfo ? deviceInfo->defaultHighOutputLatency : fallbackLatencySeconds;
    output.suggestedLatency = recommended > 0.0 ? std::min(recommended, largestLatencySeconds)
                                                : fallbackLatencySeconds;
    output.hostApiSpecificStreamInfo = nullptr;

    PaStream *stream = nullptr;
    err = Pa_OpenStream(&stream, nullptr, &output, m_sampleRate, paFramesPerBufferUnspecified,
                        paNoFlag, &streamCallback, this);
    if (err != paNoError) {
        m_bufferSize = fallbackBlockFrames;
        err = Pa_OpenStream(&stream, nullptr, &output, m_sampleRate, m_bufferSize,
                            paNoFlag, &streamCallback, this);
    }
    if (err != paNoError) {
        std::cerr << "ERROR: PortAudioPlaybackTarget: Failed to open PortAudio stream: "
                  << Pa_GetErrorText(err) << std::endl;
        Pa_Terminate();
        return false;
    }

    const PaStreamInfo *info = Pa_GetStreamInfo(stream);
    m_latency = info ? int(m_sampleRate * info->outputLatency + 0.001) : 0;
    if (m_bufferSize == 0) m_bufferSize = m_latency > 0 ? m_latency : fallbackBlockFrames;

    // Everything the callback needs exists before the stream starts.
    m_renderer = std::make_unique<PlaybackRenderer>(m_source, m_sampleRate, m_bufferSize);
    m_stream = stream;

    err = Pa_StartStream(stream);
    if (err != paNoError) {
        std::cerr << "ERROR: PortAudioPlaybackTarget: Failed to start PortAudio stream" << std::endl;
        Pa_CloseStream(stream);
        m_stream = nullptr;
        // Not open means silent, whoever calls process.
        m_renderer.reset();
        Pa_Terminate();
        return false;
    }
    return true;
}

PortAudioPlaybackTarget::~PortAudioPlaybackTarget()
{
    if (m_stream) {
        // Closing an active stream stops it: no callback runs after this.
        if (Pa_CloseStream(m_stream) != paNoError) {
            std::cerr << "ERROR: PortAudioPlaybackTarget: Failed to close PortAudio stream" << std::endl;
        }
        m_stream = nullptr;
        Pa_Terminate();
    }
}

bool PortAudioPlaybackTarget::isTargetOpen() const
{
    return m_stream != nullptr;
}

double PortAudioPlaybackTarget::getStreamTime() const
{
    return m_stream ? Pa_GetStreamTime(m_stream) : 0.0;
}

void PortAudioPlaybackTarget::process(float *out, int frames)
{
    // Tiny values left in filter and stretcher state must not fall into the
    // processor's slow denormal path on this thread.
    enableDenormalsAsZero();

    if (frames > m_bufferSize && frames > m_largestReported) {
        // Reported once per new size: printing on every block would stall the
        // stream.
        m_largestReported = frames;
        std::cerr << "PortAudioPlaybackTarget::process: nframes = " << frames
                  << " against buffer size " << m_bufferSize << std::endl;
    }
    if (!m_renderer) {
        // Not open: nothing was set up to play.
        std::fill(out, out + frames * outputChannels, 0.0f);
        return;
    }
    m_renderer->render(out, frames, getOutputGain());
}

} // namespace Vortel
