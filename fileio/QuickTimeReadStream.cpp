#include "QuickTimeReadStream.h"

#include "BufferListReading.h"
#include "FileExceptions.h"
#include "ReadableShape.h"
#include "platform/MovieService.h"
#include "system/System.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iostream>
#include <limits>
#include <new>

namespace Vortel {

using namespace Platform;

struct QuickTimeReadStream::D {
    MovieAudioExtraction *extraction = nullptr;
    BufferList buffers {1, 0, 0, nullptr};
    OSStatus status = noError;
    StreamDescription format {};
    Movie *movie = nullptr;
};

namespace {

QString withCode(const char *text, OSStatus status)
{
    return QString("%1%2").arg(QLatin1String(text)).arg(status);
}

}

void QuickTimeReadStream::fail(const QString &text)
{
    m_error = text;
    std::cerr << text << std::endl;
}

void QuickTimeReadStream::release()
{
    if (m_d && m_d->movie) {
        setMovieActive(m_d->movie, false);
        disposeMovie(m_d->movie);
        m_d->movie = nullptr;
    }
    delete m_d;
    m_d = nullptr;
}

QuickTimeReadStream::QuickTimeReadStream(QString path)
    : m_path(path), m_d(new D)
{
    try {
        const QFileInfo info(m_path);
        if (!info.exists()) throw FileNotFound(m_path);

        std::int32_t version = 0;
        m_d->status = movieServiceVersion(&version);
        if (m_d->status != noError || !isSuitableMovieServiceVersion(version)) {
            fail("QuickTimeReadStream: Failed to find a suitable version of QuickTime (version 7 or above required)");
            throw FileOperationFailed(m_path, "QuickTime initialise");
        }

        enterMovies();

        DataReference *reference = nullptr;
        m_d->status = newDataReference(QFile::encodeName(info.absoluteFilePath()), &reference);
        if (m_d->status != noError) {
            fail(withCode("QuickTimeReadStream: Error creating data reference: code ", m_d->status));
            throw FileReadFailed(m_path);
        }

        m_d->status = newMovieFromDataReference(reference, &m_d->movie);
        disposeDataReference(reference);
        if (m_d->status != noError) {
            fail(withCode("QuickTimeReadStream: Error creating new movie: code ", m_d->status));
            throw InvalidFileFormat(m_path, "error creating movie from fork");
        }

        bool isProtected = false;
        MediaHandler *handler = getSoundMediaHandler(m_d->movie);
        m_d->status = handler ? getProtectionProperty(handler, &isProtected) : 1;
        if (m_d->status != noError && m_d->status != propertyNotSupported) {
            fail(withCode("QuickTimeReadStream: Error checking for DRM in QuickTime decoder: code ", m_d->status));
            throw FileOperationFailed(m_path, "retrieve DRM status");
        }
        if (m_d->status == noError && isProtected) {
            throw AudioReadStream::FileDRMProtected(m_path);
        }

        if (!m_d->movie) {
            fail("QuickTimeReadStream: Error in decoder: Movie object not valid");
            throw FileOperationFailed(m_path, "retrieve QuickTime decoder");
        }

        m_d->status = setMovieActive(m_d->movie, true);
        if (m_d->status != noError) {
            fail(withCode("QuickTimeReadStream: Error in decoder activation: code ", m_d->status));
            throw FileOperationFailed(m_path, "activate QuickTime decoder");
        }

        m_d->status = movieAudioExtractionBegin(m_d->movie, &m_d->extraction);
        if (m_d->status == protectedContent) {
            // Encryption that shows only once decoding starts.
            throw AudioReadStream::FileDRMProtected(m_path);
        }
        if (m_d->status != noError) {
            fail(withCode("QuickTimeReadStream: Error in decoder extraction init: code ", m_d->status));
            throw FileOperationFailed(m_path, "initialise QuickTime decoder");
        }

        m_d->status = movieAudioExtractionGetDescription(m_d->extraction, &m_d->format);
        if (m_d->status != noError) {
            fail(withCode("QuickTimeReadStream: Error in decoder property get: code ", m_d->status));
            throw FileOperationFailed(m_path, "get decoder property");
        }

        m_channelCount = m_d->format.channelsPerFrame;
        m_sampleRate = rateFromDouble(m_d->format.sampleRate);

        const QString reason = unreadableShapeReason(m_channelCount, m_d->format.sampleRate);
        if (!reason.isEmpty()) {
            fail("QuickTimeReadStream: Refusing file: " + reason);
            throw InvalidFileFormat(m_path, reason);
        }

        m_d->format.formatFlags = formatFlagIsFloat | formatFlagIsPacked;
        m_d->format.bitsPerChannel = 32;
        m_d->format.bytesPerFrame = 4 * m_d->format.channelsPerFrame;
        m_d->format.bytesPerPacket = 4 * m_d->format.channelsPerFrame;
        m_d->status = movieAudioExtractionSetDescription(m_d->extraction, m_d->format);
        if (m_d->status != noError) {
            fail(withCode("QuickTimeReadStream: Error in decoder property set: code ", m_d->status));
            throw FileOperationFailed(m_path, "set decoder property");
        }

        std::int64_t length = -1;
        if (movieAudioExtractionGetFrameCount(m_d->extraction, &length) == noError) m_frameCount = length;

        m_d->buffers.numberBuffers = 1;
        m_d->buffers.numberChannels = std::uint32_t(m_channelCount);
        m_d->buffers.dataByteSize = 0;
        m_d->buffers.data = nullptr;
    } catch (...) {
        release();
        m_channelCount = 0;
        throw;
    }
}

QuickTimeReadStream::~QuickTimeReadStream()
{
    release();
}

QString QuickTimeReadStream::errorText() const
{
    return m_error;
}

size_t QuickTimeReadStream::readFrames(size_t count, float *interleaved)
{
    return readThroughBufferList(
        m_d->buffers, m_channelCount, count, interleaved, m_path,
        [&](std::uint32_t *frames) {
            std::uint32_t flags = 0;
            m_d->status = movieAudioExtractionFillBuffer(m_d->extraction, frames, &m_d->buffers, &flags);
            return m_d->status;
        },
        [&](OSStatus status) {
            fail(withCode("QuickTimeReadStream: Error in decoder: code ", status));
            throw InvalidFileFormat(m_path, "error in decoder");
        });
}

}
