#ifndef VORTEL_FILEIO_AUDIOWRITESTREAM_H
#define VORTEL_FILEIO_AUDIOWRITESTREAM_H

// Abstract writer of interleaved 32-bit float frames to an audio file, built
// by the write factory from a Target. A writer is used by one thread at a time.
// close() finishes the file and reports a failure; deleting a writer that was
// not closed finishes it too, but can then only print what went wrong. The
// writers put a file in place of an existing one only when it is finished
// without a failure: once a write has thrown, closing or deleting the writer
// removes the new data and leaves the earlier file as it was.

#include <QString>

#include <cstddef>

namespace Vortel {

template <typename T, typename P> class ThingFactory;

class AudioWriteStream
{
public:
    struct Target {
        Target() : channelCount(0), sampleRate(0) {}
        Target(QString p, size_t channels, size_t rate)
            : path(p), channelCount(channels), sampleRate(rate) {}
        QString path;
        size_t channelCount;
        size_t sampleRate;
    };

    virtual ~AudioWriteStream();

    virtual QString errorText() const { return QString(); }

    // Appends count frames of channelCount samples each.
    virtual void writeInterleaved(size_t count, const float *frames) = 0;

    // Completes the file on disc. Throws FileOperationFailed (operation
    // "write") when that fails; calling it again does nothing.
    virtual void close() {}

    // Gives the file up, for a save that failed outside the writer: what
    // was written goes, and an earlier file of that name stays as it was.
    // Closing or deleting the writer afterwards does nothing more.
    virtual void abandon() {}

    AudioWriteStream(const AudioWriteStream &) = delete;
    AudioWriteStream &operator=(const AudioWriteStream &) = delete;

protected:
    explicit AudioWriteStream(Target target);

    QString m_path;
    size_t m_channelCount;
    size_t m_sampleRate;
};

// Fills the write factory with the writers, in their fixed order; called
// once, by the factory, on its first use.
void registerThingBuilders(ThingFactory<AudioWriteStream, AudioWriteStream::Target> &factory);

}

#endif
