#ifndef VORTEL_PLATFORM_MOVIESERVICE_H
#define VORTEL_PLATFORM_MOVIESERVICE_H

// Stand-in for the platform's movie service as the movie-service reader
// uses it: open a file as a movie, find its sound, ask whether it is
// protected, and extract its audio as interleaved floats. Handles are used
// by one thread at a time.

#include "AudioServiceTypes.h"

#include <QByteArray>

#include <cstdint>

namespace Vortel {
namespace Platform {

struct DataReference;
struct Movie;
struct MediaHandler;
struct MovieAudioExtraction;

// The service's version. The back end is FFmpeg's libavformat: the version
// is its run-time major version, and a suitable one is the major version we
// were built against (its ABI changes with the major number).
OSStatus movieServiceVersion(std::int32_t *version);
bool isSuitableMovieServiceVersion(std::int32_t version);

void enterMovies();

// A reference to a readable regular file at a local 8-bit path.
OSStatus newDataReference(const QByteArray &localPath, DataReference **reference);
void disposeDataReference(DataReference *reference);

OSStatus newMovieFromDataReference(const DataReference *reference, Movie **movie);
void disposeMovie(Movie *movie);

// The media handler of the movie's first enabled sound track (not a
// commentary); null when it has none.
MediaHandler *getSoundMediaHandler(Movie *movie);

// The handler's protection flag; propertyNotSupported when it has none.
OSStatus getProtectionProperty(MediaHandler *handler, bool *isProtected);

OSStatus setMovieActive(Movie *movie, bool active);

// Begins decoding the movie's sound; the extraction lives with the movie.
OSStatus movieAudioExtractionBegin(Movie *movie, MovieAudioExtraction **extraction);

// The extraction's format: the decoded audio's channel count and rate.
OSStatus movieAudioExtractionGetDescription(MovieAudioExtraction *extraction,
                                            StreamDescription *description);

// The sound's length in frames at the extraction's rate as the file states
// it; -1 when it states none.
OSStatus movieAudioExtractionGetFrameCount(MovieAudioExtraction *extraction, std::int64_t *frames);

// Accepts packed interleaved 32-bit floats with the channel count read;
// a different rate makes the extraction convert.
OSStatus movieAudioExtractionSetDescription(MovieAudioExtraction *extraction,
                                            const StreamDescription &description);

// Fills the one buffer with up to *frames frames; *frames is set to the
// number delivered, short only at the end of the sound, then 0.
OSStatus movieAudioExtractionFillBuffer(MovieAudioExtraction *extraction,
                                        std::uint32_t *frames, BufferList *buffers,
                                        std::uint32_t *flags);

}
}

#endif
