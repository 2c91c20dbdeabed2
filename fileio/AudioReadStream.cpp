/*
 * Delivers a reader's frames either straight from the subclass's readFrames or, when an output
 * rate differs from the file's, through a resampler whose output collects in a ring buffer until a
 * request can be met. The converter and the buffer are created on the first converted read and
 * live until the stream is deleted. When one pass produces more than the buffer can take, the
 * buffer is replaced by a larger one. File-rate input passes through scratch buffers that exist
 * for one pass only.
 */
#include "AudioReadStream.h"

#include "dsp/Resampler.h"
#include "dsp/RingBuffer.h"
#include "system/Allocators.h"
#include "system/System.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

namespace Vortel {

namespace {

// Aligned scratch buffer owned for one pass.
class ScratchBuffer
{
public:
    // Frees its aligned block when the pass ends, also when readFrames or the resampler throws.
    explicit ScratchBuffer(size_t n) : m_data(allocateAligned<float>(int(n))) {}
    ~ScratchBuffer() { freeAligned(m_data); }
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;
    float *data() { return m_data; }
private:
    float *m_data;
};

}

AudioReadStream::FileDRMProtected::FileDRMProtected(QString file) noexcept : m_file(file)
{
    // Each construction logs the refusal, so every throw of it shows on standard error.
    std::cerr << "ERROR: File is DRM protected: " << m_file << std::endl;
    m_message = QString("File \"%1\" is protected by DRM").arg(m_file).toLocal8Bit();
}

AudioReadStream::FileDRMProtected::~FileDRMProtected() noexcept {}

const char *AudioReadStream::FileDRMProtected::what() const noexcept
{
    // Points into m_message, so it stays valid as long as the exception object does.
    return m_message.constData();
}

AudioReadStream::AudioReadStream()
    : m_channelCount(0), m_sampleRate(0), m_outputSampleRate(0), m_frameCount(-1),
      m_resampler(nullptr), m_buffer(nullptr)
{
}

AudioReadStream::~AudioReadStream()
{
    // Both are still null when no converted read ever happened.
    delete m_resampler;
    delete m_buffer;
}

size_t AudioReadStream::readInterleaved(size_t count, float *interleaved)
{
    // Passes straight through when there is no rate to convert to or no channels.
    if (m_outputSampleRate == 0 || m_outputSampleRate == m_sampleRate || m_channelCount == 0) {
        return readFrames(count, interleaved);
    }
    if (count == 0) return 0;
    // The converter and the ring buffer count in int.
    if (count > size_t(std::numeric_limits<int>::max() / 4) / m_channelCount) throw std::bad_alloc();
    const size_t samples = count * m_channelCount;
    if (!m_resampler) {
        m_resampler = new Resampler(0, int(m_channelCount), 0, 0);
        m_buffer = new RingBuffer<float>(int(samples * 2 + 1));
    }

    bool ended = false;
    // Fills until one request's samples are buffered or the file ends. At 44100 Hz into 48000 Hz
    // with count 1024, ratio is 1.0884, want is ceil(940.8) = 941 input frames, and outFrames is
    // max(1025, ceil(1024.2)) = 1025.
    while (size_t(m_buffer->readSpace()) < samples && !ended) {
        const float ratio = float(m_outputSampleRate) / float(m_sampleRate);
        float wantf = std::ceil(float(count) / ratio);
        // The negated test also catches NaN; a file rate of 0 gives an infinite ratio, so want
        // becomes 0 and the loop stops.
        if (!(wantf > 0.f)) wantf = 0.f;
        const size_t want = size_t(wantf);
        if (want == 0) break;
        const size_t limit = size_t(std::ceil(double(ratio) * double(want)));
        const size_t outFrames = std::max(count + 1, limit);
        // A file rate far above the output rate asks for a vast input pass;
        // past what an int counts it could only be cut short, so refuse it.
        const size_t largestSamples = size_t(std::numeric_limits<int>::max());
        if (want > largestSamples / m_channelCount || outFrames > largestSamples / m_channelCount) {
            throw std::bad_alloc();
        }
        ScratchBuffer in(want * m_channelCount);
        ScratchBuffer out(outFrames * m_channelCount);
        const size_t got = readFrames(want, in.data());
        // A short read marks the end of the input, and the resampler is told this is its last
        // block.
        ended = (got < want);
        if (got > 0) {
            const int produced = m_resampler->resampleInterleavedFrames(
                in.data(), out.data(), int(got), ratio, ended);
            const int producedSamples = produced * int(m_channelCount);
            if (m_buffer->writeSpace() < producedSamples) {
                // Grow rather than drop: a later call may ask for more
                // frames than the first one sized the buffer for.
                const int held = m_buffer->readSpace();
                RingBuffer<float> *bigger = new RingBuffer<float>(producedSamples + held + 1);
                // Moves the held samples over one by one in order, so nothing already buffered is
                // lost or reordered.
                for (int i = 0; i < held; ++i) {
                    const float v = m_buffer->readOne();
                    bigger->write(&v, 1);
                }
                delete m_buffer;
                m_buffer = bigger;
            }
            m_buffer->write(out.data(), producedSamples);
        }
    }

    const int got = m_buffer->read(interleaved, int(samples));
    // Fewer samples than asked come back only once the input has ended; the division yields whole
    // frames.
    return size_t(got) / m_channelCount;
}

}
