#ifndef VORTEL_FILEIO_AUDIOREADSTREAM_H
#define VORTEL_FILEIO_AUDIOREADSTREAM_H

// Abstract reader of an audio file: a subclass opens and decodes it, and this
// base delivers interleaved 32-bit float frames at the file's rate or, once an
// output rate is set, converted to that rate. Created and deleted on one
// thread, read on one (possibly other) thread, never two at once.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <exception>

namespace Vortel {

class Resampler;
template <typename T> class RingBuffer;
template <typename T, typename P> class ThingFactory;

class AudioReadStream
{
public:
    // Refusal of a copy-protected file. Its message is in the local 8-bit
    // encoding, unlike the file errors.
    class FileDRMProtected : virtual public std::exception
    {
    public:
        explicit FileDRMProtected(QString file) noexcept;
        ~FileDRMProtected() noexcept override;
        const char *what() const noexcept override;
    protected:
        QString m_file;
        QByteArray m_message;
    };

    virtual ~AudioReadStream();

    virtual QString errorText() const { return QString(); }

    // Up to count frames at the file's rate; fewer only at the end of the
    // file. With no channels or a count of 0: 0, the array untouched.
    virtual size_t readFrames(size_t count, float *interleaved) = 0;

    size_t getChannelCount() const { return m_channelCount; }
    size_t getSampleRate() const { return m_sampleRate; }
    // The file's length in frames at its own rate as the file states it,
    // known before anything is decoded; -1 when it states none. What
    // decoding delivers may differ (a damaged or truncated file, an
    // estimated length).
    long long getFrameCount() const { return m_frameCount; }

    // 0, or the file's own rate, means no conversion.
    void setOutputSampleRate(size_t rate) { m_outputSampleRate = rate; }

    // Whole frames at the output rate; fewer than count only at the end.
    size_t readInterleaved(size_t count, float *interleaved);

    AudioReadStream(const AudioReadStream &) = delete;
    AudioReadStream &operator=(const AudioReadStream &) = delete;

protected:
    AudioReadStream();

    size_t m_channelCount;
    size_t m_sampleRate;
    size_t m_outputSampleRate;
    long long m_frameCount;
    Resampler *m_resampler;
    RingBuffer<float> *m_buffer;
};

// Fills the read factory with the readers, in their fixed order; called once,
// by the factory, on its first use.
void registerThingBuilders(ThingFactory<AudioReadStream, QString> &factory);

}

#endif
