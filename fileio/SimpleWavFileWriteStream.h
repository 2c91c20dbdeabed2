#ifndef VORTEL_FILEIO_SIMPLEWAVFILEWRITESTREAM_H
#define VORTEL_FILEIO_SIMPLEWAVFILEWRITESTREAM_H

// Writes interleaved float frames as a RIFF/WAVE file of 24-bit
// little-endian PCM. The header goes out at opening with placeholder sizes
// that close() (or deletion) patches. The file is written under a temporary
// name in the target's folder and moved over the target only when finished
// without a failure, so a failed save keeps the user's earlier file. One
// thread at a time.

#include "AudioWriteStream.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace Vortel {

class ReplacementFile;

class SimpleWavFileWriteStream : public AudioWriteStream
{
public:
    // Throws FailedToWriteFile when the target is refused or the file cannot
    // be opened, and FileOperationFailed ("write") when its header cannot be
    // written, each with the system's reason.
    explicit SimpleWavFileWriteStream(Target target);
    ~SimpleWavFileWriteStream() override;

    QString errorText() const override;

    // Samples beyond [-1, 1] are clipped, NaN reads as -1. Throws
    // FileOperationFailed ("write") when the data cannot be written or
    // would take the file past the 4 GiB that its 32-bit sizes can say;
    // the save has then failed and its file is never put in place.
    void writeInterleaved(size_t count, const float *frames) override;

    void close() override;
    void abandon() override;

    static std::string littleEndianBytes(unsigned int value, int n);

private:
    void writeHeader();
    void failWrite(const QString &detail);
    bool finishFile(QString *failure);

    int m_bitDepth;
    QString m_error;
    QString m_reason; // the system's words for the failure, for the exceptions
    std::ofstream *m_file;
    std::unique_ptr<ReplacementFile> m_replacement;
    unsigned long long m_dataBytes;
    bool m_failed;
};

}

#endif
