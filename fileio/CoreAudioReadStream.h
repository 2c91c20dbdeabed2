#ifndef VORTEL_FILEIO_COREAUDIOREADSTREAM_H
#define VORTEL_FILEIO_COREAUDIOREADSTREAM_H

// The alternative reader, through the extended audio-file service: decodes
// a file into interleaved float frames at the file's rate, truncated to a
// whole number. Registered after the movie-service reader, so reachable by
// its URI only. Created and deleted on one thread, read on one thread.

#include "AudioReadStream.h"

#include <QString>

namespace Vortel {

class CoreAudioReadStream : public AudioReadStream
{
public:
    explicit CoreAudioReadStream(QString path);
    ~CoreAudioReadStream() override;

    QString errorText() const override;
    size_t readFrames(size_t count, float *interleaved) override;

    struct D;

private:
    void fail(const QString &text);
    void release();

    QString m_path;
    QString m_error;
    D *m_d;
};

}

#endif
