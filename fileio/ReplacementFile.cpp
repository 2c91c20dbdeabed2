#include "ReplacementFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vortel {

namespace {

// A fresh hidden name next to the target. The decorations must not push a
// name that is valid for the target past the folder's limit on one name
// (255 bytes on the usual file systems): keep only as much of the target's
// name as leaves room.
QByteArray reserveTemporary(const QString &folder, const QString &fileName, int *error)
{
    constexpr int largestStemBytes = 200;
    QString stem = fileName;
    while (QFile::encodeName(stem).size() > largestStemBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.at(stem.size() - 1).isHighSurrogate()) stem.chop(1);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QString(".%1.%2-%3.part").arg(stem).arg(::getpid()).arg(attempt);
        const QByteArray path = QFile::encodeName(folder + '/' + name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    *error = errno;
    return QByteArray();
}

}

ReplacementFile::ReplacementFile(const QString &target) : m_inPlace(false), m_error(0)
{
    QFileInfo info(target);
    // Through a link, the file it names is the one to replace.
    if (info.isSymLink() && info.exists()) info = QFileInfo(info.canonicalFilePath());
    m_targetPath = QFile::encodeName(info.absoluteFilePath());

    struct stat st;
    if (::stat(m_targetPath.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            m_error = EISDIR;
            return;
        }
        m_inPlace = true;
        m_writePath = m_targetPath;
        return;
    }
    m_writePath = reserveTemporary(info.absolutePath(), info.fileName(), &m_error);
}

ReplacementFile::~ReplacementFile()
{
    discard();
}

bool ReplacementFile::commit()
{
    if (m_writePath.isEmpty()) return false;
    if (m_inPlace) {
        m_writePath.clear();
        return true;
    }
    struct stat st;
    if (::stat(m_targetPath.constData(), &st) == 0) {
        ::chmod(m_writePath.constData(), st.st_mode & 07777);
    }
    if (::rename(m_writePath.constData(), m_targetPath.constData()) != 0) {
        m_error = errno;
        discard();
        return false;
    }
    m_writePath.clear();
    return true;
}

void ReplacementFile::discard()
{
    if (!m_writePath.isEmpty() && !m_inPlace) ::unlink(m_writePath.constData());
    m_writePath.clear();
}

}
