/*
 * Puts the movie service on one MediaDecoder per Movie. A DataReference holds a path already
 * checked to be a readable regular file, and newMovieFromDataReference opens the decoder on it.
 * The media handler and the extraction are structs inside the Movie that point back at its
 * decoder, so they live and die with it. Extraction needs setMovieActive(true) first and fixes the
 * channel count that the description, set and fill calls all check against.
 */
#include "MovieService.h"

#include "MediaDecoder.h"

#include <new>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Vortel {
namespace Platform {

struct DataReference {
    QByteArray path;
};

struct MovieAudioExtraction {
    MediaDecoder *decoder;
    std::uint32_t channels;
};

struct MediaHandler {
    MediaDecoder *decoder;
};

// The members are initialised in declaration order, so the decoder exists before handler and
// extraction take its address.
struct Movie {
    MediaDecoder decoder;
    MediaHandler handler {&decoder};
    MovieAudioExtraction extraction {&decoder, 0};
    bool active = false;
    bool extracting = false;
};

OSStatus movieServiceVersion(std::int32_t *version)
{
    *version = std::int32_t(avformat_version());
    return noError;
}

bool isSuitableMovieServiceVersion(std::int32_t version)
{
    // AV_VERSION_MAJOR takes the top field of the packed version, e.g. (61 << 16) | (3 << 8) | 100
    // gives 61.
    return AV_VERSION_MAJOR(unsigned(version)) == LIBAVFORMAT_VERSION_MAJOR;
}

void enterMovies()
{
}

OSStatus newDataReference(const QByteArray &localPath, DataReference **reference)
{
    *reference = nullptr;
    struct stat info;
    // stat follows symbolic links, and access checks read permission with the process's real user
    // and group ids.
    if (::stat(localPath.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(localPath.constData(), R_OK) != 0) {
        return fileNotReadable;
    }
    *reference = new (std::nothrow) DataReference {localPath};
    return *reference ? noError : outOfMemory;
}

void disposeDataReference(DataReference *reference)
{
    delete reference;
}

OSStatus newMovieFromDataReference(const DataReference *reference, Movie **movie)
{
    *movie = nullptr;
    if (!reference) return badState;
    Movie *m = new (std::nothrow) Movie;
    if (!m) return outOfMemory;
    // On failure the half-built Movie is deleted and the decoder's status is returned, with *movie
    // left null.
    OSStatus status = m->decoder.open(reference->path);
    if (status != noError) {
        delete m;
        return status;
    }
    *movie = m;
    return noError;
}

void disposeMovie(Movie *movie)
{
    delete movie;
}

MediaHandler *getSoundMediaHandler(Movie *movie)
{
    // A movie without an audio stream has no handler, so later protection queries get badState.
    if (!movie || !movie->decoder.hasAudioStream()) return nullptr;
    return &movie->handler;
}

OSStatus getProtectionProperty(MediaHandler *handler, bool *isProtected)
{
    if (!handler) return badState;
    *isProtected = handler->decoder->isProtected();
    return noError;
}

OSStatus setMovieActive(Movie *movie, bool active)
{
    if (!movie) return badState;
    movie->active = active;
    return noError;
}

OSStatus movieAudioExtractionBegin(Movie *movie, MovieAudioExtraction **extraction)
{
    *extraction = nullptr;
    // Nothing shown clears extracting, so a second begin on the same movie returns badState.
    if (!movie || !movie->active || movie->extracting) return badState;
    OSStatus status = movie->decoder.start();
    if (status != noError) return status;
    movie->extracting = true;
    // Captured once here; every later call compares buffers and formats with this count.
    movie->extraction.channels = std::uint32_t(movie->decoder.channelCount());
    *extraction = &movie->extraction;
    return noError;
}

OSStatus movieAudioExtractionGetDescription(MovieAudioExtraction *extraction,
                                            StreamDescription *d)
{
    if (!extraction) return badState;
    const std::uint32_t channels = extraction->channels;
    // What the extraction delivers by default: non-interleaved floats.
    *d = StreamDescription {};
    d->sampleRate = double(extraction->decoder->sampleRate());
    d->formatID = formatLinearPCM;
    d->formatFlags = formatFlagIsFloat | formatFlagIsPacked | formatFlagIsNonInterleaved;
    d->bytesPerPacket = 4;
    d->framesPerPacket = 1;
    // Non-interleaved: each buffer carries one channel, so a frame is one 4-byte float.
    d->bytesPerFrame = 4;
    d->channelsPerFrame = channels;
    d->bitsPerChannel = 32;
    return noError;
}

OSStatus movieAudioExtractionGetFrameCount(MovieAudioExtraction *extraction, std::int64_t *frames)
{
    *frames = -1;
    if (!extraction) return badState;
    *frames = extraction->decoder->frameCount();
    return noError;
}

OSStatus movieAudioExtractionSetDescription(MovieAudioExtraction *extraction,
                                            const StreamDescription &d)
{
    if (!extraction) return badState;
    const std::uint32_t channels = extraction->channels;
    if (d.formatID != formatLinearPCM ||
        (d.formatFlags & (formatFlagIsFloat | formatFlagIsNonInterleaved)) != formatFlagIsFloat ||
        d.bitsPerChannel != 32 || d.channelsPerFrame != channels ||
        d.bytesPerFrame != 4 * channels || !(d.sampleRate >= 1.0 && d.sampleRate < 2147483647.0)) {
        return unsupportedDataFormat;
    }
    // The rate is truncated, so 44100.7 asks for 44100.
    return extraction->decoder->setOutputRate(int(d.sampleRate));
}

OSStatus movieAudioExtractionFillBuffer(MovieAudioExtraction *extraction,
                                        std::uint32_t *frames, BufferList *buffers,
                                        std::uint32_t *flags)
{
    if (!extraction || !buffers || buffers->numberBuffers != 1 ||
        buffers->numberChannels != extraction->channels || extraction->channels == 0) {
        *frames = 0;
        return badState;
    }
    // For example, 4096 bytes of stereo floats hold 4096 / 8 = 512 frames.
    const std::uint64_t room = buffers->dataByteSize / (4ull * extraction->channels);
    if (*frames > room) *frames = std::uint32_t(room);
    OSStatus status = extraction->decoder->read(buffers->data, frames);
    // Flags are always cleared, whatever the read returned.
    if (flags) *flags = 0;
    return status;
}

}
}
