#ifndef VORTEL_PLATFORM_MEDIAENCODER_H
#define VORTEL_PLATFORM_MEDIAENCODER_H

// The encoder core behind the audio-file service's writing side: AAC from
// FFmpeg's native "aac" encoder in an MPEG-4 audio file ("ipod" muxer),
// fed with interleaved 32-bit float frames. One thread at a time.

#include "AudioServiceTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Vortel {
namespace Platform {

class MediaEncoder
{
public:
    MediaEncoder();
    ~MediaEncoder();
    MediaEncoder(const MediaEncoder &) = delete;
    MediaEncoder &operator=(const MediaEncoder &) = delete;

    // unsupportedDataFormat unless the encoder takes this rate and count;
    // then *reason, when given, says which it refuses.
    static OSStatus checkFormat(int sampleRate, int channelCount, QString *reason = nullptr);

    // Creates (or truncates) the file at a local 8-bit path and writes the
    // container's header.
    OSStatus create(const QByteArray &localPath, int sampleRate, int channelCount);

    // Encodes frames as they come; partial encoder frames wait for more.
    // A NaN sample is encoded as 0, an infinity as +-1.
    OSStatus write(const float *interleaved, std::uint32_t frames);

    // Encodes what waits, writes the trailer and closes the file. Any
    // failure here means the file is incomplete.
    OSStatus finish();

    bool isOpen() const;

    // Why the last call failed, in the words of the system (the errno's
    // text) or of the encoder; empty after success.
    QString failureReason() const;

private:
    class Impl;
    Impl *m_d;
};

}
}

#endif
