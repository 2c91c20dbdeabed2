#ifndef VORTEL_FILEIO_COREAUDIOWRITESTREAM_H
#define VORTEL_FILEIO_COREAUDIOWRITESTREAM_H

// Writes interleaved float frames as AAC in an MPEG-4 audio file through the
// extended audio-file service. The file is written under a temporary name in
// the same folder and renamed over the target only once complete, so a
// failure never costs the user an existing file. One thread at a time.

#include "AudioWriteStream.h"

namespace Vortel {

class ReplacementFile;

class CoreAudioWriteStream : public AudioWriteStream
{
public:
    // Throws FailedToWriteFile (folder missing, target refused, file not
    // creatable, a rate or channel count the encoder does not take) or
    // FileOperationFailed, each with the system's or the encoder's reason.
    explicit CoreAudioWriteStream(Target target);
    ~CoreAudioWriteStream() override;

    QString errorText() const override;

    // A NaN sample is saved as 0 and an infinity as +-1, as the WAV writer
    // keeps its file too. Throws FileOperationFailed: "encode" when the
    // encoder refuses the frames, "write" when they cannot be written.
    void writeInterleaved(size_t count, const float *frames) override;

    // Completes the file and moves it into place; FileOperationFailed
    // ("write") when that fails, the earlier file then left untouched.
    void close() override;
    void abandon() override;

    struct D;

private:
    void fail(const QString &text);
    void discardTemporary();
    bool finishFile(QString *failure, QString *detail);

    QString m_error;
    QString m_reason; // the system's or the encoder's words for the failure
    D *m_d;
    ReplacementFile *m_replacement;
    bool m_failed;
};

}

#endif
