#ifndef VORTEL_FILEIO_REPLACEMENTFILE_H
#define VORTEL_FILEIO_REPLACEMENTFILE_H

// The writers' way to a target: the data goes to a hidden temporary file
// ".NAME.PID-N.part" in the target's folder, which is moved over the target
// only once complete, so a failed or abandoned save never costs the user the
// file that was there, and leaves nothing behind. One thread at a time.

#include <QByteArray>
#include <QString>

namespace Vortel {

class ReplacementFile
{
public:
    // Finds the file to write: through links to the file they name (also
    // where the last one dangles), refusing a target that is no regular
    // file or that writing in place would refuse (write-protected, no
    // permission, a read-only disc). Removes the temporaries that earlier
    // saves into the folder left when their process died, then reserves
    // this one's, created empty. Never opens the target, so a pipe or a
    // device there cannot make the save wait. The leftovers removed are our
    // own temporary names whose process is gone, regular files of this user
    // that hold the start of a file our writers make, or nothing.
    explicit ReplacementFile(const QString &target);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // False when the target is refused or no temporary file could be made;
    // error() then holds the errno and reason() says why in words.
    bool isReady() const { return !m_writePath.isEmpty(); }
    int error() const { return m_error; }
    QString reason() const;

    // Where to write: the temporary file. Within the system's limit on a
    // path, also where the target's own path is near it.
    const QByteArray &writePath() const { return m_writePath; }

    // Moves the complete file over the target, keeping an existing
    // target's permissions. False, with error() set and the temporary
    // removed, when the move fails.
    bool commit();

    // Gives up the data written: removes the temporary file.
    void discard();

private:
    void refuse(int error, const QString &reason = QString());

    int m_folder;               // the target's folder, open for the *at calls
    QByteArray m_targetName;    // the name in that folder
    QByteArray m_temporaryName;
    QByteArray m_writePath;
    int m_error;
    QString m_reason;
};

}

#endif
