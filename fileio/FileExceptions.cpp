/*
 * Builds each file exception's message once, at construction, as UTF-8 bytes kept in the
 * exception, so what() only returns a pointer into them. A local composer streams the pieces in
 * order into a string and converts the whole at the end. An optional reason or error text follows
 * a colon only when it is not empty.
 */
#include "FileExceptions.h"

#include <QTextStream>

namespace Vortel {

namespace {

// Every message is put together the same way: the pieces in order through a
// text stream, then the whole as UTF-8, so any file name survives intact.
class Composer
{
public:
    // m_text is declared before m_stream, so the string exists when the stream is bound to it.
    Composer() : m_stream(&m_text, QIODevice::ReadWrite) {}
    template <typename T> Composer &operator<<(const T &piece)
    {
        m_stream << piece;
        return *this;
    }
    QByteArray utf8()
    {
        // Flushing first makes every streamed piece reach m_text before it is converted.
        m_stream.flush();
        return m_text.toUtf8();
    }
private:
    QString m_text;
    QTextStream m_stream;
};

}

FileNotFound::FileNotFound(QString file) noexcept : m_file(file)
{
    // For "/a.wav" the message reads: File "/a.wav" not found.
    m_message = (Composer() << "File \"" << m_file << "\" not found").utf8();
}
FileNotFound::~FileNotFound() noexcept {}
const char *FileNotFound::what() const noexcept { return m_message.constData(); }

// Delegates with an empty reason, so the message ends after the quoted name.
FailedToWriteFile::FailedToWriteFile(QString file) noexcept : FailedToWriteFile(file, QString(""))
{
}

FailedToWriteFile::FailedToWriteFile(QString file, QString reason) noexcept : m_file(file), m_reason(reason)
{
    Composer c;
    c << "Failed to open file \"" << m_file << "\"";
    // With reason "Permission denied" for "/a.m4a" the message is: Failed to open file "/a.m4a":
    // Permission denied.
    if (m_reason != QString("")) c << ": " << m_reason;
    m_message = c.utf8();
}
FailedToWriteFile::~FailedToWriteFile() noexcept {}
const char *FailedToWriteFile::what() const noexcept { return m_message.constData(); }

DirectoryCreationFailed::DirectoryCreationFailed(QString directory) noexcept : m_directory(directory)
{
    m_message = (Composer() << "Directory creation failed for \"" << m_directory << "\"").utf8();
}
DirectoryCreationFailed::~DirectoryCreationFailed() noexcept {}
const char *DirectoryCreationFailed::what() const noexcept { return m_message.constData(); }

FileReadFailed::FileReadFailed(QString file) noexcept : m_file(file)
{
    m_message = (Composer() << "File read failed for \"" << m_file << "\"").utf8();
}
FileReadFailed::~FileReadFailed() noexcept {}
const char *FileReadFailed::what() const noexcept { return m_message.constData(); }

FileOperationFailed::FileOperationFailed(QString file, QString operation) noexcept
    : FileOperationFailed(file, operation, QString(""))
{
}

FileOperationFailed::FileOperationFailed(QString file, QString operation, QString errorText) noexcept
    : m_file(file), m_operation(operation), m_errorText(errorText)
{
    Composer c;
    // For operation "write" and text "disk full" on "/a.m4a": File write failed for "/a.m4a": disk
    // full.
    c << "File " << m_operation << " failed for \"" << m_file << "\"";
    // A null string compares equal to the empty one and adds nothing.
    if (m_errorText != QString("")) c << ": " << m_errorText;
    m_message = c.utf8();
}
FileOperationFailed::~FileOperationFailed() noexcept {}
const char *FileOperationFailed::what() const noexcept { return m_message.constData(); }

FileExists::FileExists(QString file) noexcept : m_file(file)
{
    m_message = (Composer() << "File \"" << m_file << "\" already exists").utf8();
}
FileExists::~FileExists() noexcept {}
const char *FileExists::what() const noexcept { return m_message.constData(); }

InvalidFileFormat::InvalidFileFormat(QString file, QString reason) noexcept
{
    // Only the message is kept, not the file or the reason, and the colon appears even when the
    // reason is empty.
    m_message = (Composer() << "Invalid file format for file \"" << file << "\": " << reason).utf8();
}
InvalidFileFormat::~InvalidFileFormat() noexcept {}
const char *InvalidFileFormat::what() const noexcept { return m_message.constData(); }

UnknownFileType::UnknownFileType(QString file) noexcept
{
    m_message = (Composer() << "Unknown file type for file \"" << file << "\"").utf8();
}
UnknownFileType::~UnknownFileType() noexcept {}
const char *UnknownFileType::what() const noexcept { return m_message.constData(); }

InsufficientMemory::InsufficientMemory(QString purpose) noexcept : m_purpose(purpose)
{
    // The purpose is put straight after "for", so it should read as a noun phrase.
    m_message = (Composer() << "Not enough memory available for " << m_purpose).utf8();
}
InsufficientMemory::~InsufficientMemory() noexcept {}
const char *InsufficientMemory::what() const noexcept { return m_message.constData(); }

InsufficientDiscSpace::InsufficientDiscSpace(QString directory, size_t required, size_t available) noexcept
    : m_directory(directory), m_required(required), m_available(available)
{
    // The sizes are cast to qulonglong so the text stream prints them as plain integers.
    m_message = (Composer() << "Not enough space available in \"" << m_directory
                            << "\": need " << qulonglong(m_required)
                            << ", have " << qulonglong(m_available)).utf8();
}
InsufficientDiscSpace::~InsufficientDiscSpace() noexcept {}
const char *InsufficientDiscSpace::what() const noexcept { return m_message.constData(); }

}
