#ifndef VORTEL_FILEIO_REPLACEMENTFILE_H
#define VORTEL_FILEIO_REPLACEMENTFILE_H

// The writers' way to a target: the data goes to a hidden temporary file in
// the target's folder, which is moved over the target only once complete,
// so a failed or abandoned save never costs the user the file that was
// there, and leaves nothing behind. One thread at a time.

#include <QByteArray>
#include <QString>

namespace Vortel {

class ReplacementFile
{
public:
    // Reserves the temporary name, created empty with the usual permissions.
    // A target that exists but is no regular file (a device, a pipe) is
    // written in place: there is nothing to keep, and it must stay what it is.
    explicit ReplacementFile(const QString &target);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // False when no temporary file could be made (a missing or read-only
    // folder); error() then holds the errno.
    bool isReady() const { return !m_writePath.isEmpty(); }
    int error() const { return m_error; }

    // Where to write: the temporary file, or the target itself in place.
    const QByteArray &writePath() const { return m_writePath; }

    // Moves the complete file over the target, keeping an existing
    // target's permissions. False, with error() set and the temporary
    // removed, when the move fails.
    bool commit();

    // Gives up the data written: removes the temporary file.
    void discard();

private:
    QByteArray m_targetPath;
    QByteArray m_writePath;
    bool m_inPlace;
    int m_error;
};

}

#endif
