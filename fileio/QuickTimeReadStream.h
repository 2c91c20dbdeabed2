#ifndef VORTEL_FILEIO_QUICKTIMEREADSTREAM_H
#define VORTEL_FILEIO_QUICKTIMEREADSTREAM_H

// The reader for every registered extension: decodes whatever the movie
// service opens into interleaved float frames at the file's own rate, and
// refuses copy-protected files. Created and deleted on the GUI thread, read
// on the file-reading thread.

#include "AudioReadStream.h"

#include <QString>

namespace Vortel {

class QuickTimeReadStream : public AudioReadStream
{
public:
    // Throws a file error, or FileDRMProtected, instead of returning a
    // reader that cannot read.
    explicit QuickTimeReadStream(QString path);
    ~QuickTimeReadStream() override;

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
