/*
 * Opens a file through the extended audio-file service, refuses shapes it cannot read, and has the
 * service convert what it decodes into packed 32-bit float frames at the file's channel count and
 * whole-number rate. All platform state sits in D, reached through m_d, which release frees
 * together with the open file. Reads go through the shared buffer-list loop: its fill step calls
 * the service, and its failure step records the error and throws.
 */
#include "CoreAudioReadStream.h"

#include "BufferListReading.h"
#include "FileExceptions.h"
#include "ReadableShape.h"
#include "StatusText.h"
#include "platform/ExtAudioFile.h"
#include "system/System.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iostream>
#include <limits>
#include <new>

namespace Vortel {

using namespace Platform;

struct CoreAudioReadStream::D {
    // Null until the open succeeds; release disposes it only when set.
    ExtAudioFile *file = nullptr;
    BufferList buffers {1, 0, 0, nullptr};
    OSStatus status = noError;
    StreamDescription format {};
};

// Keeps the message for errorText and logs it.
void CoreAudioReadStream::fail(const QString &text)
{
    m_error = text;
    std::cerr << text << std::endl;
}

void CoreAudioReadStream::release()
{
    // A second call finds m_d null and only zeroes the channel count.
    if (m_d && m_d->file) {
        extAudioFileDispose(m_d->file);
        m_d->file = nullptr;
    }
    m_channelCount = 0;
    delete m_d;
    m_d = nullptr;
}

CoreAudioReadStream::CoreAudioReadStream(QString path)
    : m_path(path), m_d(new D)
{
    // Every failure below throws. The catch disposes whatever was opened, because a constructor
    // that throws gets no destructor call.
    try {
        const QFileInfo info(m_path);
        if (!info.exists()) throw FileNotFound(m_path);

        FileReference reference;
        if (!getFileReference(QFile::encodeName(info.absoluteFilePath()), &reference)) {
            fail("CoreAudioReadStream: Error looking up FS ref (file not found?)");
            throw FileReadFailed(m_path);
        }

        m_d->status = extAudioFileOpen(reference, &m_d->file);
        // Copy protection is told apart from other open failures so the caller can report it as
        // such.
        if (m_d->status == protectedContent) {
            m_d->file = nullptr;
            throw AudioReadStream::FileDRMProtected(m_path);
        }
        if (m_d->status != noError) {
            m_d->file = nullptr;
            fail("CoreAudioReadStream: Error opening file: code " + codeText(m_d->status));
            throw InvalidFileFormat(m_path, "failed to open audio file");
        }
        // A success status with no file handle is still treated as a failed open.
        if (!m_d->file) {
            fail("CoreAudioReadStream: Failed to open file, but no error reported!");
            throw InvalidFileFormat(m_path, "failed to open audio file");
        }

        // The size filled in here is reused when the client format is set below.
        std::uint32_t size = sizeof(StreamDescription);
        m_d->status = extAudioFileGetDataFormat(m_d->file, &m_d->format, &size);
        if (m_d->status != noError) {
            const QString code = codeText(m_d->status);
            fail("CoreAudioReadStream: Error in getting basic description: code " + code);
            throw FileOperationFailed(m_path, "get basic description", code);
        }

        m_channelCount = m_d->format.channelsPerFrame;
        m_sampleRate = rateFromDouble(m_d->format.sampleRate);
        std::cerr << "CoreAudioReadStream: " << m_channelCount << " channels, "
                  << m_sampleRate << " Hz" << std::endl;

        // A non-empty reason means the channel count or rate cannot be read.
        const QString reason = unreadableShapeReason(m_channelCount, m_d->format.sampleRate);
        if (!reason.isEmpty()) {
            fail("CoreAudioReadStream: Refusing file: " + reason);
            throw InvalidFileFormat(m_path, reason);
        }

        // Only the encoding fields change; the file's channel count is kept, and the rate becomes
        // the whole-number rate reported by getSampleRate, so the delivered frames run at exactly
        // that rate.
        m_d->format.formatID = formatLinearPCM;
        m_d->format.formatFlags = formatFlagIsFloat | formatFlagIsPacked;
        m_d->format.bitsPerChannel = 32;
        m_d->format.sampleRate = double(m_sampleRate);
        m_d->format.bytesPerFrame = 4 * m_d->format.channelsPerFrame;
        m_d->format.bytesPerPacket = 4 * m_d->format.channelsPerFrame;
        m_d->format.framesPerPacket = 1;
        m_d->format.reserved = 0;
        m_d->status = extAudioFileSetClientFormat(m_d->file, m_d->format, size);
        if (m_d->status != noError) {
            const QString code = codeText(m_d->status);
            fail("CoreAudioReadStream: Error in setting client format: code " + code);
            throw FileOperationFailed(m_path, "set client format", code);
        }

        std::int64_t length = -1;
        // A failed length query leaves the frame count at -1.
        if (extAudioFileGetFrameCount(m_d->file, &length) == noError) m_frameCount = length;

        // One interleaved buffer carries all channels; the read loop sets its data pointer for
        // each part.
        m_d->buffers.numberBuffers = 1;
        m_d->buffers.numberChannels = std::uint32_t(m_channelCount);
        m_d->buffers.dataByteSize = 0;
        m_d->buffers.data = nullptr;
    } catch (...) {
        release();
        throw;
    }
}

CoreAudioReadStream::~CoreAudioReadStream()
{
    release();
}

QString CoreAudioReadStream::errorText() const
{
    return m_error;
}

size_t CoreAudioReadStream::readFrames(size_t count, float *interleaved)
{
    return readThroughBufferList(
        m_d->buffers, m_channelCount, count, interleaved, m_path,
        [&](std::uint32_t *frames) {
            // The status is kept in D as the last one seen.
            m_d->status = extAudioFileRead(m_d->file, frames, &m_d->buffers);
            return m_d->status;
        },
        [&](OSStatus status) {
            // Throws, so the read loop never continues past a decoder error.
            fail("CoreAudioReadStream: Error in decoder: code " + codeText(status));
            throw InvalidFileFormat(m_path, "error in decoder");
        });
}

}
