/*
 * Implements the extended audio-file calls on a handle that holds either a decoder, for reading,
 * or an encoder, for writing, along with the channel count and rate fixed when the handle was
 * made. Reading starts with getFileReference and extAudioFileOpen, may set a client format to pick
 * the output rate, and then calls extAudioFileRead. Writing goes extAudioFileCreateNew, then
 * extAudioFileSetClientFormat at the file's own rate (required before any write), then
 * extAudioFileWrite, then extAudioFileDispose, which finishes the encoder and frees the handle.
 * Failures come back as status codes, and allocation uses nothrow.
 */
#include "ExtAudioFile.h"

#include "MediaDecoder.h"
#include "MediaEncoder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

namespace Vortel {
namespace Platform {

struct ExtAudioFile {
    std::unique_ptr<MediaDecoder> decoder;
    std::unique_ptr<MediaEncoder> encoder;
    // Client buffers in both directions must have exactly this many channels.
    std::uint32_t channels = 0;
    // For a writer, the client format's rate must equal this exactly.
    int rate = 0;
    // Set only by a successful extAudioFileSetClientFormat; extAudioFileWrite refuses to write
    // until then.
    bool clientFormatSet = false;
};

bool getFileReference(const QByteArray &localPath, FileReference *reference)
{
    struct stat info;
    // Fails for an empty path or one that stat cannot reach; the path may name a file or a folder.
    if (localPath.isEmpty() || ::stat(localPath.constData(), &info) != 0) return false;
    // Not made canonical: a path near the system's limit can name a folder
    // whose canonical path is past it.
    reference->path = localPath.startsWith('/') ? localPath
                                                : QFile::encodeName(QDir::currentPath()) + '/' + localPath;
    return true;
}

OSStatus extAudioFileOpen(const FileReference &reference, ExtAudioFile **file)
{
    *file = nullptr;
    // *file stays null on every failure, and the unique_ptr frees any partly built handle.
    std::unique_ptr<ExtAudioFile> f(new (std::nothrow) ExtAudioFile);
    if (!f) return outOfMemory;
    f->decoder.reset(new (std::nothrow) MediaDecoder);
    if (!f->decoder) return outOfMemory;
    OSStatus status = f->decoder->open(reference.path);
    // A protected file is refused before start is called.
    if (status == noError && f->decoder->isProtected()) status = protectedContent;
    if (status == noError) status = f->decoder->start();
    if (status != noError) return status;
    f->channels = std::uint32_t(f->decoder->channelCount());
    f->rate = f->decoder->sampleRate();
    *file = f.release();
    return noError;
}

OSStatus extAudioFileGetDataFormat(ExtAudioFile *file, StreamDescription *d, std::uint32_t *size)
{
    // A writer handle has no decoder and gets badState. *size must hold at least the 40-byte
    // record, and on success it is set to exactly that.
    if (!file || !file->decoder || !size || *size < sizeof(StreamDescription)) return badState;
    *d = StreamDescription {};
    d->sampleRate = double(file->rate);
    d->formatID = formatLinearPCM;
    // Describes non-interleaved floats whatever client format was set, because these fields report
    // the decoded file, not the client's view of it.
    d->formatFlags = formatFlagIsFloat | formatFlagIsPacked | formatFlagIsNonInterleaved;
    d->bytesPerPacket = 4;
    d->framesPerPacket = 1;
    d->bytesPerFrame = 4;
    d->channelsPerFrame = file->channels;
    d->bitsPerChannel = 32;
    *size = sizeof(StreamDescription);
    return noError;
}

namespace {

// Needs float, interleaved, 32-bit samples, one frame per packet and the handle's channel count;
// the packed flag is not checked. For 2 channels, both byte counts must be 8.
bool isPackedInterleavedFloat(const StreamDescription &d, std::uint32_t channels)
{
    return d.formatID == formatLinearPCM &&
           (d.formatFlags & (formatFlagIsFloat | formatFlagIsNonInterleaved)) == formatFlagIsFloat &&
           d.bitsPerChannel == 32 && d.channelsPerFrame == channels &&
           d.bytesPerFrame == 4 * channels && d.bytesPerPacket == 4 * channels &&
           d.framesPerPacket == 1;
}

}

OSStatus extAudioFileSetClientFormat(ExtAudioFile *file, const StreamDescription &d, std::uint32_t size)
{
    if (!file || size < sizeof(StreamDescription)) return badState;
    if (!isPackedInterleavedFloat(d, file->channels)) return unsupportedDataFormat;
    if (file->decoder) {
        // The range check comes before the int cast. NaN fails both comparisons and is refused.
        if (!(d.sampleRate >= 1.0 && d.sampleRate < 2147483647.0)) return unsupportedDataFormat;
        // A fractional rate is truncated: 44100.7 asks the decoder for 44100.
        OSStatus status = file->decoder->setOutputRate(int(d.sampleRate));
        if (status != noError) return status;
    } else if (d.sampleRate != double(file->rate)) {
        // The writer does not convert rates.
        return unsupportedDataFormat;
    }
    file->clientFormatSet = true;
    return noError;
}

OSStatus extAudioFileGetFrameCount(ExtAudioFile *file, std::int64_t *frames)
{
    *frames = -1;
    // *frames is set to -1 before this check, so a writer handle or null handle still leaves a
    // defined value.
    if (!file || !file->decoder) return badState;
    *frames = file->decoder->frameCount();
    return noError;
}

OSStatus extAudioFileRead(ExtAudioFile *file, std::uint32_t *frames, BufferList *buffers)
{
    // The zero-channel test guards the division that follows.
    if (!file || !file->decoder || !buffers || buffers->numberBuffers != 1 ||
        buffers->numberChannels != file->channels || file->channels == 0) {
        *frames = 0;
        return badState;
    }
    // Clamps the request to the buffer's room: 4096 bytes with 2 channels hold at most 512 frames.
    const std::uint64_t room = buffers->dataByteSize / (4ull * file->channels);
    if (*frames > room) *frames = std::uint32_t(room);
    return file->decoder->read(buffers->data, frames);
}

OSStatus audioFormatGetFormatInfo(StreamDescription *d)
{
    if (!d) return badState;
    // Only AAC is completed, with 1024 frames per packet and zero for the sizes a compressed
    // format does not fix. Any other code is refused and the record is left unchanged.
    if (d->formatID == formatMPEG4AAC) {
        d->framesPerPacket = 1024;
        d->bytesPerPacket = 0;
        d->bytesPerFrame = 0;
        d->bitsPerChannel = 0;
        return noError;
    }
    return unsupportedDataFormat;
}

OSStatus extAudioFileCreateNew(const FileReference &folder, const QByteArray &utf8Name,
                               std::uint32_t fileType, const StreamDescription &d,
                               ExtAudioFile **file, QString *reason)
{
    *file = nullptr;
    QString why;
    // The checks run in a lambda so that each failure sets why in one place, and *reason is copied
    // from why once, whatever the outcome.
    const OSStatus status = [&]() -> OSStatus {
        if (fileType != fileTypeM4A || d.formatID != formatMPEG4AAC) {
            why = "only AAC in an MPEG-4 audio file can be written";
            return unsupportedFileType;
        }
        if (utf8Name.isEmpty() || utf8Name.contains('/')) {
            why = "the file name is not valid";
            return fileNotReadable;
        }
        // The rate must be a whole number within int range: 44100.5 is refused, as is NaN.
        if (!(d.sampleRate >= 1.0 && d.sampleRate <= 2147483647.0) ||
            d.sampleRate != double(int(d.sampleRate))) {
            why = QString("the AAC encoder does not take a sample rate of %1 Hz").arg(d.sampleRate);
            return unsupportedDataFormat;
        }
        // The channel count is checked before the int cast, so very large counts never reach the
        // encoder's own check.
        if (d.channelsPerFrame > 65535) {
            why = QString("the AAC encoder does not take %1 channels").arg(d.channelsPerFrame);
            return unsupportedDataFormat;
        }
        const int rate = int(d.sampleRate);
        const int channels = int(d.channelsPerFrame);
        OSStatus result = MediaEncoder::checkFormat(rate, channels, &why);
        if (result != noError) return result;

        struct stat info;
        // A path that exists but is not a directory reports ENOTDIR's text.
        const int folderError =
            ::stat(folder.path.constData(), &info) != 0 ? errno : (S_ISDIR(info.st_mode) ? 0 : ENOTDIR);
        if (folderError) {
            why = QString::fromLocal8Bit(std::strerror(folderError));
            return fileNotReadable;
        }

        std::unique_ptr<ExtAudioFile> f(new (std::nothrow) ExtAudioFile);
        if (f) f->encoder.reset(new (std::nothrow) MediaEncoder);
        if (!f || !f->encoder) {
            why = QString::fromLocal8Bit(std::strerror(ENOMEM));
            return outOfMemory;
        }
        // The UTF-8 name is converted to the local 8-bit encoding before it is joined to the
        // folder path.
        const QByteArray path = folder.path + '/' + QFile::encodeName(QString::fromUtf8(utf8Name));
        result = f->encoder->create(path, rate, channels);
        if (result != noError) {
            why = f->encoder->failureReason();
            return result;
        }
        // Channels and rate are recorded only after create succeeds; on any earlier return the
        // unique_ptr frees the handle.
        f->channels = std::uint32_t(channels);
        f->rate = rate;
        *file = f.release();
        return noError;
    }();
    if (reason) *reason = why;
    return status;
}

OSStatus extAudioFileWriteAsync(ExtAudioFile *file, std::uint32_t frames, const BufferList *buffers)
{
    if (!file || !file->encoder || !file->encoder->isOpen()) return badState;
    // 0 frames with no buffers only checks that the encoder is open. Any other call is an ordinary
    // write.
    if (frames == 0 && !buffers) return noError;
    return extAudioFileWrite(file, frames, buffers);
}

OSStatus extAudioFileWrite(ExtAudioFile *file, std::uint32_t frames, const BufferList *buffers,
                           QString *reason)
{
    if (reason) reason->clear();
    if (!file || !file->encoder || !file->clientFormatSet || !buffers ||
        buffers->numberBuffers != 1 || buffers->numberChannels != file->channels ||
        std::uint64_t(frames) * 4ull * file->channels > buffers->dataByteSize) {
        if (reason) *reason = "the frames do not match the file's format";
        return badState;
    }
    const OSStatus status = file->encoder->write(buffers->data, frames);
    if (status != noError && reason) *reason = file->encoder->failureReason();
    return status;
}

OSStatus extAudioFileDispose(ExtAudioFile *file, QString *reason)
{
    if (reason) reason->clear();
    if (!file) return badState;
    OSStatus status = noError;
    // Finishing runs only for an encoder that is still open, so a reading handle is simply freed.
    if (file->encoder && file->encoder->isOpen()) {
        status = file->encoder->finish();
        if (status != noError && reason) *reason = file->encoder->failureReason();
    }
    // The handle is freed whatever finish returned, and must not be used afterwards.
    delete file;
    return status;
}

}
}
