#ifndef VORTEL_PLATFORM_EXTAUDIOFILE_H
#define VORTEL_PLATFORM_EXTAUDIOFILE_H

// Stand-in for the platform's extended audio-file service as the
// audio-file-service reader and the AAC writer use it: file references,
// reading any supported file as interleaved floats, and creating an
// MPEG-4 AAC file fed with interleaved floats. One thread per handle.

#include "AudioServiceTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Vortel {
namespace Platform {

struct ExtAudioFile;

// A reference to an existing file or folder, by its absolute local path as
// given (links and ".." left for the system to follow, as it would).
struct FileReference {
    QByteArray path;
};

// False when nothing exists at the local 8-bit path.
bool getFileReference(const QByteArray &localPath, FileReference *reference);

// Opens a regular file for reading.
OSStatus extAudioFileOpen(const FileReference &reference, ExtAudioFile **file);

// The file's data format: its channel count and rate (those of the
// decoded audio).
OSStatus extAudioFileGetDataFormat(ExtAudioFile *file, StreamDescription *description,
                                   std::uint32_t *size);

// Packed interleaved 32-bit floats with the file's channel count, at any
// rate: the service converts from the file's.
OSStatus extAudioFileSetClientFormat(ExtAudioFile *file, const StreamDescription &description,
                                     std::uint32_t size);

// Reads up to *frames frames into the one buffer; *frames becomes the
// number read, 0 at the end.
// The file's length in frames at the client rate as the file states it; -1
// when it states none.
OSStatus extAudioFileGetFrameCount(ExtAudioFile *file, std::int64_t *frames);

OSStatus extAudioFileRead(ExtAudioFile *file, std::uint32_t *frames, BufferList *buffers);

// Completes a description from its format code, rate and channel count.
OSStatus audioFormatGetFormatInfo(StreamDescription *description);

// Creates a new file, replacing one of the same name, in the folder. Only
// fileTypeM4A with formatMPEG4AAC at the encoder's rates and channel counts.
// On failure *reason, when given, says why: the system's words (the errno's
// text) or the encoder's.
OSStatus extAudioFileCreateNew(const FileReference &folder, const QByteArray &utf8Name,
                               std::uint32_t fileType, const StreamDescription &description,
                               ExtAudioFile **file, QString *reason = nullptr);

// With 0 frames and no buffers: prepares writing.
OSStatus extAudioFileWriteAsync(ExtAudioFile *file, std::uint32_t frames,
                                const BufferList *buffers);

// Encodes and writes the frames of the one buffer; *reason as above.
OSStatus extAudioFileWrite(ExtAudioFile *file, std::uint32_t frames, const BufferList *buffers,
                           QString *reason = nullptr);

// Closes the file; a written file is completed first. The status tells
// whether completing it succeeded; *reason as above.
OSStatus extAudioFileDispose(ExtAudioFile *file, QString *reason = nullptr);

}
}

#endif
