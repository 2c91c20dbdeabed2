#ifndef VORTEL_FILEIO_BUFFERLISTREADING_H
#define VORTEL_FILEIO_BUFFERLISTREADING_H

// The read loop both platform readers share: a request is filled through a
// one-buffer list in parts whose byte size fits the list's 32-bit field.
// Runs on the reading thread of its stream.

#include "AudioReadStream.h"
#include "platform/AudioServiceTypes.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace Vortel {

// fill(&frames) asks the platform service for up to frames frames into the
// list and returns its status; fail(status) reports a decoder error and
// throws. Returns the frames read: fewer than count only at the end.
// Encryption that first shows here, well into the stream, is the file's
// copy protection: FileDRMProtected for path, as at opening.
template <typename Fill, typename Fail>
std::size_t readThroughBufferList(Platform::BufferList &buffers, std::size_t channels, std::size_t count,
                                  float *interleaved, const QString &path, Fill fill, Fail fail)
{
    if (channels == 0 || count == 0) return 0;

    const std::size_t maxFrames =
        std::max<std::size_t>(1, std::numeric_limits<std::uint32_t>::max() / (4 * channels));
    std::size_t done = 0;
    while (done < count) {
        const std::size_t part = std::min(count - done, maxFrames);
        std::uint32_t frames = std::uint32_t(part);
        buffers.data = interleaved + done * channels;
        buffers.dataByteSize = std::uint32_t(part * channels * 4);
        const Platform::OSStatus status = fill(&frames);
        buffers.data = nullptr;
        if (status == Platform::outOfMemory) {
            // Running out of memory is not a damaged file: the caller says
            // "File too large" for it.
            throw std::bad_alloc();
        }
        if (status == Platform::protectedContent) throw AudioReadStream::FileDRMProtected(path);
        if (status != Platform::noError) fail(status);
        done += frames;
        if (frames < part) break;
    }
    return done;
}

} // namespace Vortel

#endif
