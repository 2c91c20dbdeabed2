/*
 * Creates an AAC file in MPEG-4 form through the extended audio-file service, written under the
 * temporary path a ReplacementFile provides, and feeds it float frames through a one-buffer list.
 * A write that fails sets m_failed and keeps the system's reason, so later writes throw that
 * reason and finishing discards the temporary file. finishFile disposes the file and commits it
 * over the target only when nothing failed; close and the destructor call it, while abandon
 * disposes and discards instead. Each clears the file pointer, so whichever runs first does the
 * work and the rest do nothing.
 */
#include "CoreAudioWriteStream.h"

#include "FileExceptions.h"
#include "ReplacementFile.h"
#include "StatusText.h"
#include "platform/ExtAudioFile.h"
#include "system/System.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <sys/stat.h>


namespace Vortel {

using namespace Platform;

struct CoreAudioWriteStream::D {
    // Reused: first for the file's AAC description, then for the float client description.
    StreamDescription format {};
    ExtAudioFile *file = nullptr;
    BufferList buffers {1, 0, 0, nullptr};
    OSStatus status = noError;
};

void CoreAudioWriteStream::fail(const QString &text)
{
    m_error = text;
    std::cerr << text << std::endl;
}

namespace {

// Why a folder cannot be looked up: it is missing, or no folder.
int folderError(const QByteArray &folder)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0) return errno;
    // A path that stat finds and that is a folder is still reported as missing, ENOENT, because
    // its lookup failed; any other existing path gives ENOTDIR.
    return S_ISDIR(st.st_mode) ? ENOENT : ENOTDIR;
}

}

void CoreAudioWriteStream::discardTemporary()
{
    // Before the replacement file exists there is nothing to discard.
    if (m_replacement) m_replacement->discard();
}

CoreAudioWriteStream::CoreAudioWriteStream(Target target)
    : AudioWriteStream(target), m_d(new D), m_replacement(nullptr), m_failed(false)
{
    // The catch frees the replacement and D on any throw, since a constructor that throws gets no
    // destructor call; failures after the file is created dispose it themselves before throwing.
    try {
        std::cerr << "CoreAudioWriteStream: file is " << m_path << ", channel count is "
                  << m_channelCount << ", sample rate " << m_sampleRate << std::endl;

        m_d->format = StreamDescription {};
        m_d->format.sampleRate = double(m_sampleRate);
        m_d->format.formatID = formatMPEG4AAC;
        m_d->format.channelsPerFrame = std::uint32_t(m_channelCount);
        m_d->status = audioFormatGetFormatInfo(&m_d->format);

        // No removal of an existing file here: it is replaced only when the
        // new one is complete.
        const QFileInfo info(m_path);
        FileReference folder;
        // The target's folder must pass both the service lookup and an isDir check.
        if (!getFileReference(QFile::encodeName(info.absolutePath()), &folder) ||
            !QFileInfo(info.absolutePath()).isDir()) {
            const int err = folderError(QFile::encodeName(info.absolutePath()));
            fail("CoreAudioWriteStream: Error looking up FS ref (directory not found?)");
            throw FailedToWriteFile(m_path, QString::fromLocal8Bit(std::strerror(err)));
        }
        m_replacement = new ReplacementFile(m_path);
        // The replacement file supplies the reason, which goes both to the log and to the
        // exception.
        if (!m_replacement->isReady()) {
            fail("CoreAudioWriteStream: Failed to create file: code " + codeText(ioFailure) + ": " +
                 m_replacement->reason());
            throw FailedToWriteFile(m_path, m_replacement->reason());
        }
        const QByteArray &writePath = m_replacement->writePath();
        const int slash = writePath.lastIndexOf('/');
        // For "/a/b.m4a" the folder is "/a" and the name "b.m4a"; for "/b.m4a" the slash is at 0,
        // so the folder is "/".
        const QByteArray writtenFolder = slash > 0 ? writePath.left(slash) : QByteArray("/");
        FileReference writeFolder;
        if (!getFileReference(writtenFolder, &writeFolder)) {
            const int err = folderError(writtenFolder);
            fail("CoreAudioWriteStream: Error looking up FS ref (directory not found?)");
            throw FailedToWriteFile(m_path, QString::fromLocal8Bit(std::strerror(err)));
        }

        QString reason;
        // The file is created in the temporary path's folder under the temporary name, decoded
        // from the local encoding and passed as UTF-8.
        m_d->status = extAudioFileCreateNew(writeFolder, QFile::decodeName(writePath.mid(slash + 1)).toUtf8(),
                                            fileTypeM4A, m_d->format, &m_d->file, &reason);
        if (m_d->status != noError) {
            m_d->file = nullptr;
            fail("CoreAudioWriteStream: Failed to create file: code " + codeText(m_d->status));
            throw FailedToWriteFile(m_path, reason);
        }

        // The client side is packed 32-bit float with the file's channel count, so
        // writeInterleaved can hand over the caller's frames as they are and the service encodes
        // them.
        m_d->format = StreamDescription {};
        m_d->format.sampleRate = double(m_sampleRate);
        m_d->format.formatID = formatLinearPCM;
        m_d->format.formatFlags = formatFlagIsFloat | formatFlagIsPacked;
        m_d->format.bytesPerPacket = std::uint32_t(4 * m_channelCount);
        m_d->format.framesPerPacket = 1;
        m_d->format.bytesPerFrame = std::uint32_t(4 * m_channelCount);
        m_d->format.channelsPerFrame = std::uint32_t(m_channelCount);
        m_d->format.bitsPerChannel = 32;
        m_d->status = extAudioFileSetClientFormat(m_d->file, m_d->format, sizeof(StreamDescription));
        if (m_d->status != noError) {
            fail("CoreAudioWriteStream: Error in setting client format: code " + codeText(m_d->status));
            extAudioFileDispose(m_d->file);
            m_d->file = nullptr;
            throw FileOperationFailed(m_path, "set client format");
        }

        // A zero-frame asynchronous write with no buffer; its failure is reported as being unable
        // to initialise writes.
        m_d->status = extAudioFileWriteAsync(m_d->file, 0, nullptr);
        if (m_d->status != noError) {
            fail("CoreAudioWriteStream: Error in initialising file writes: code " + codeText(m_d->status));
            extAudioFileDispose(m_d->file);
            m_d->file = nullptr;
            throw FileOperationFailed(m_path, "initialise file writes");
        }

        m_d->buffers.numberBuffers = 1;
        m_d->buffers.numberChannels = std::uint32_t(m_channelCount);
        m_d->buffers.dataByteSize = 0;
        m_d->buffers.data = nullptr;
    } catch (...) {
        delete m_replacement;
        m_replacement = nullptr;
        delete m_d;
        m_d = nullptr;
        throw;
    }
}

CoreAudioWriteStream::~CoreAudioWriteStream()
{
    // Kept so that a failure already reported by a write is not logged again; the destructor
    // cannot throw, so it can only record and print.
    const bool earlier = m_failed;
    QString failure, detail;
    if (m_d && m_d->file && !finishFile(&failure, &detail) && !earlier) {
        fail(failure);
    }
    delete m_replacement;
    delete m_d;
}

QString CoreAudioWriteStream::errorText() const
{
    return m_error;
}

void CoreAudioWriteStream::writeInterleaved(size_t count, const float *frames)
{
    if (count == 0) return;
    // After close or abandon the file pointer is null.
    if (!m_d->file) {
        throw FileOperationFailed(m_path, "write", "the file is already closed");
    }
    // Once a write has failed, every later write throws the same reason.
    if (m_failed) throw FileOperationFailed(m_path, "write", m_reason);

    // The buffer's byte size is 32-bit: hand very long blocks over in parts.
    const size_t largest = std::max<size_t>(1, 0x7fffffffu / (4 * std::max<size_t>(1, m_channelCount)));
    for (size_t done = 0; done < count; ) {
        const size_t part = std::min(largest, count - done);
        // The list takes a non-const pointer, but the frames are only read; the pointer is cleared
        // after each part.
        m_d->buffers.data = const_cast<float *>(frames + done * m_channelCount);
        m_d->buffers.dataByteSize = std::uint32_t(part * m_channelCount * 4);
        QString reason;
        m_d->status = extAudioFileWrite(m_d->file, std::uint32_t(part), &m_d->buffers, &reason);
        m_d->buffers.data = nullptr;
        // An I/O failure is reported as "write" and any other status as "encode"; both stop the
        // stream for good.
        if (m_d->status == ioFailure) {
            m_failed = true;
            m_reason = reason;
            fail("CoreAudioWriteStream: Error in writing file: code " + codeText(m_d->status));
            throw FileOperationFailed(m_path, "write", reason);
        }
        if (m_d->status != noError) {
            m_failed = true;
            m_reason = reason;
            fail("CoreAudioWriteStream: Error in encoder: code " + codeText(m_d->status));
            throw FileOperationFailed(m_path, "encode", reason);
        }
        done += part;
    }
}

bool CoreAudioWriteStream::finishFile(QString *failure, QString *detail)
{
    std::cerr << "CoreAudioWriteStream::~CoreAudioWriteStream: disposing" << std::endl;
    QString reason;
    // The file is disposed whatever happened before, and the pointer is cleared so close, abandon
    // and the destructor find nothing left to finish.
    m_d->status = extAudioFileDispose(m_d->file, &reason);
    m_d->file = nullptr;
    if (m_failed) {
        // The data is incomplete: never put it in place of the old file.
        discardTemporary();
        *failure = m_error;
        *detail = m_reason;
        return false;
    }
    // A failed dispose also leaves the output incomplete, so the temporary file goes, and the
    // service's reason is appended to the message when it gave one.
    if (m_d->status != noError) {
        discardTemporary();
        *detail = reason;
        *failure = "CoreAudioWriteStream: Error in finishing file: code " + codeText(m_d->status);
        if (!reason.isEmpty()) *failure += ": " + reason;
        return false;
    }
    // Only a complete file with no earlier failure reaches the commit that puts it over the
    // target.
    if (!m_replacement->commit()) {
        *detail = m_replacement->reason();
        *failure = "CoreAudioWriteStream: Error in replacing file: " + *detail;
        return false;
    }
    return true;
}

void CoreAudioWriteStream::close()
{
    // A second close, or one after abandon, finds no file and returns.
    if (!m_d || !m_d->file) return;
    const bool earlier = m_failed;
    QString failure, detail;
    if (!finishFile(&failure, &detail)) {
        if (!earlier) fail(failure);
        // The exception carries the system's detail; the full message went to fail only if no
        // write had reported a failure before.
        throw FileOperationFailed(m_path, "write", detail);
    }
}

void CoreAudioWriteStream::abandon()
{
    if (!m_d || !m_d->file) return;
    // Disposing finishes the encoder's output, into the temporary file only.
    m_failed = true;
    m_d->status = extAudioFileDispose(m_d->file);
    m_d->file = nullptr;
    discardTemporary();
}

}
