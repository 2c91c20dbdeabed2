#include "ExtAudioFile.h"

#include "MediaDecoder.h"
#include "MediaEncoder.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <new>

#include <sys/stat.h>

namespace Vortel {
namespace Platform {

struct ExtAudioFile {
    std::unique_ptr<MediaDecoder> decoder;
    std::unique_ptr<MediaEncoder> encoder;
    std::uint32_t channels = 0;
    int rate = 0;
    bool clientFormatSet = false;
};

bool getFileReference(const QByteArray &localPath, FileReference *reference)
{
    struct stat info;
    if (localPath.isEmpty() || ::stat(localPath.constData(), &info) != 0) return false;
    const QString canonical = QFileInfo(QFile::decodeName(localPath)).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    reference->path = QFile::encodeName(canonical);
    return true;
}

OSStatus extAudioFileOpen(const FileReference &reference, ExtAudioFile **file)
{
    *file = nullptr;
    std::unique_ptr<ExtAudioFile> f(new (std::nothrow) ExtAudioFile);
    if (!f) return outOfMemory;
    f->decoder.reset(new (std::nothrow) MediaDecoder);
    if (!f->decoder) return outOfMemory;
    OSStatus status = f->decoder->open(reference.path);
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
    if (!file || !file->decoder || !size || *size < sizeof(StreamDescription)) return badState;
    *d = StreamDescription {};
    d->sampleRate = double(file->rate);
    d->formatID = formatLinearPCM;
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
        if (!(d.sampleRate >= 1.0 && d.sampleRate < 2147483647.0)) return unsupportedDataFormat;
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
    if (!file || !file->decoder) return badState;
    *frames = file->decoder->frameCount();
    return noError;
}

OSStatus extAudioFileRead(ExtAudioFile *file, std::uint32_t *frames, BufferList *buffers)
{
    if (!file || !file->decoder || !buffers || buffers->numberBuffers != 1 ||
        buffers->numberChannels != file->channels || file->channels == 0) {
        *frames = 0;
        return badState;
    }
    const std::uint64_t room = buffers->dataByteSize / (4ull * file->channels);
    if (*frames > room) *frames = std::uint32_t(room);
    return file->decoder->read(buffers->data, frames);
}

OSStatus audioFormatGetFormatInfo(StreamDescription *d)
{
    if (!d) return badState;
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
                               ExtAudioFile **file)
{
    *file = nullptr;
    if (fileType != fileTypeM4A || d.formatID != formatMPEG4AAC) return unsupportedFileType;
    if (utf8Name.isEmpty() || utf8Name.contains('/')) return fileNotReadable;
    if (!(d.sampleRate >= 1.0 && d.sampleRate <= 2147483647.0) ||
        d.sampleRate != double(int(d.sampleRate)) || d.channelsPerFrame > 65535) {
        return unsupportedDataFormat;
    }
    const int rate = int(d.sampleRate);
    const int channels = int(d.channelsPerFrame);
    OSStatus status = MediaEncoder::checkFormat(rate, channels);
    if (status != noError) return status;

    struct stat info;
    if (::stat(folder.path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return fileNotReadable;

    std::unique_ptr<ExtAudioFile> f(new (std::nothrow) ExtAudioFile);
    if (!f) return outOfMemory;
    f->encoder.reset(new (std::nothrow) MediaEncoder);
    if (!f->encoder) return outOfMemory;
    const QByteArray path = folder.path + '/' + QFile::encodeName(QString::fromUtf8(utf8Name));
    status = f->encoder->create(path, rate, channels);
    if (status != noError) return status;
    f->channels = std::uint32_t(channels);
    f->rate = rate;
    *file = f.release();
    return noError;
}

OSStatus extAudioFileWriteAsync(ExtAudioFile *file, std::uint32_t frames, const BufferList *buffers)
{
    if (!file || !file->encoder || !file->encoder->isOpen()) return badState;
    if (frames == 0 && !buffers) return noError;
    return extAudioFileWrite(file, frames, buffers);
}

OSStatus extAudioFileWrite(ExtAudioFile *file, std::uint32_t frames, const BufferList *buffers)
{
    if (!file || !file->encoder || !file->clientFormatSet || !buffers ||
        buffers->numberBuffers != 1 || buffers->numberChannels != file->channels) {
        return badState;
    }
    if (std::uint64_t(frames) * 4ull * file->channels > buffers->dataByteSize) return badState;
    return file->encoder->write(buffers->data, frames);
}

OSStatus extAudioFileDispose(ExtAudioFile *file)
{
    if (!file) return badState;
    OSStatus status = noError;
    if (file->encoder && file->encoder->isOpen()) status = file->encoder->finish();
    delete file;
    return status;
}

}
}
