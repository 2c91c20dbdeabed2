#ifndef VORTEL_FILEIO_FILEEXCEPTIONS_H
#define VORTEL_FILEIO_FILEEXCEPTIONS_H

// The file-error exceptions: one class per failure of file input or output,
// each keeping the values it was given and a message composed once, in its
// constructor, as UTF-8 bytes that what() returns. Immutable once thrown.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <exception>

namespace Vortel {

class FileNotFound : virtual public std::exception
{
public:
    explicit FileNotFound(QString file) noexcept;
    ~FileNotFound() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_file;
    QByteArray m_message;
};

// With a reason (the system's or the encoder's), the message goes on with
// ": " and the reason; an empty reason adds nothing.
class FailedToWriteFile : virtual public std::exception
{
public:
    explicit FailedToWriteFile(QString file) noexcept;
    FailedToWriteFile(QString file, QString reason) noexcept;
    ~FailedToWriteFile() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_file;
    QString m_reason;
    QByteArray m_message;
};

class DirectoryCreationFailed : virtual public std::exception
{
public:
    explicit DirectoryCreationFailed(QString directory) noexcept;
    ~DirectoryCreationFailed() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_directory;
    QByteArray m_message;
};

class FileReadFailed : virtual public std::exception
{
public:
    explicit FileReadFailed(QString file) noexcept;
    ~FileReadFailed() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_file;
    QByteArray m_message;
};

class FileOperationFailed : virtual public std::exception
{
public:
    FileOperationFailed(QString file, QString operation) noexcept;
    FileOperationFailed(QString file, QString operation, QString errorText) noexcept;
    ~FileOperationFailed() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_file;
    QString m_operation;
    QString m_errorText;
    QByteArray m_message;
};

class FileExists : virtual public std::exception
{
public:
    explicit FileExists(QString file) noexcept;
    ~FileExists() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_file;
    QByteArray m_message;
};

class InvalidFileFormat : virtual public std::exception
{
public:
    InvalidFileFormat(QString file, QString reason) noexcept;
    ~InvalidFileFormat() noexcept override;
    const char *what() const noexcept override;
protected:
    QByteArray m_message;
};

class UnknownFileType : virtual public std::exception
{
public:
    explicit UnknownFileType(QString file) noexcept;
    ~UnknownFileType() noexcept override;
    const char *what() const noexcept override;
protected:
    QByteArray m_message;
};

class InsufficientMemory : virtual public std::exception
{
public:
    explicit InsufficientMemory(QString purpose) noexcept;
    ~InsufficientMemory() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_purpose;
    QByteArray m_message;
};

class InsufficientDiscSpace : virtual public std::exception
{
public:
    InsufficientDiscSpace(QString directory, size_t required, size_t available) noexcept;
    ~InsufficientDiscSpace() noexcept override;
    const char *what() const noexcept override;
protected:
    QString m_directory;
    size_t m_required;
    size_t m_available;
    QByteArray m_message;
};

}

#endif
