#ifndef VORTEL_PLATFORM_MEDIADECODER_H
#define VORTEL_PLATFORM_MEDIADECODER_H

// The one decoder core behind both reader services: opens a local file with
// FFmpeg (file protocol only, a fixed list of containers), finds its first
// enabled audio stream, tells whether that stream is copy-protected, and delivers
// interleaved 32-bit float frames, exactly as many as asked until the end.
// One thread at a time.

#include "AudioServiceTypes.h"

#include <QByteArray>

#include <cstdint>

namespace Vortel {
namespace Platform {

class MediaDecoder
{
public:
    MediaDecoder();
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder &) = delete;
    MediaDecoder &operator=(const MediaDecoder &) = delete;

    // Opens the file at a local 8-bit path and reads its header. A file whose
    // container has no enabled audio stream opens; hasAudioStream() then
    // says false.
    OSStatus open(const QByteArray &localPath);

    bool hasAudioStream() const;

    // True when the audio stream's sample entry is a protected one ('drms',
    // 'drmi') or its packets carry encryption data.
    bool isProtected() const;

    // Decodes up to the first frame, which fixes the channel count and rate.
    // A stream whose header has more than largestChannelCount channels
    // starts with the header's count and rate but never delivers a frame.
    OSStatus start();

    // Valid after start().
    int channelCount() const;
    int sampleRate() const;

    // The stream's length in frames at the output rate, as its container
    // states it (exact for WAV, AIFF and MPEG-4, an estimate at best for
    // others); -1 when it states none. Valid after start().
    std::int64_t frameCount() const;

    // Frames are delivered at this rate; the file's own rate by default.
    OSStatus setOutputRate(int rate);

    // Fills up to *frames interleaved frames; *frames becomes the number
    // delivered, fewer than asked only at the end, then 0.
    OSStatus read(float *interleaved, std::uint32_t *frames);

private:
    class Impl;
    Impl *m_d;
};

}
}

#endif
