#include "ReplacementFile.h"

#include "system/System.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vortel {

namespace {

// As many links as the system itself follows before it calls it a loop.
constexpr int largestLinkChain = 40;
// Attempts at a free temporary name: the counter N of ".NAME.PID-N.part"
// stays below 100, two digits at most.
constexpr int temporaryAttempts = 100;
// The longest path a system call takes: PATH_MAX counts the closing zero.
constexpr int largestPathBytes = PATH_MAX - 1;

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a save to `path` writes, the way writing through the path would
// find it: each link followed to the name it holds, relative to the link's
// folder, until a name that is no link or does not exist. 0, or the errno.
int followLinks(QByteArray path, QByteArray *final, struct stat *st, bool *exists)
{
    for (int links = 0;; ++links) {
        if (::lstat(path.constData(), st) != 0) {
            if (errno != ENOENT) return errno;
            *exists = false;
            *final = path;
            return 0;
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            *final = path;
            return 0;
        }
        if (links == largestLinkChain) return ELOOP;
        QByteArray to(int(st->st_size > 0 ? st->st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(path.constData(), to.data(), size_t(to.size()));
        if (n < 0) return errno;
        if (n >= to.size()) return ENAMETOOLONG; // the link grew meanwhile
        to.truncate(int(n));
        if (to.isEmpty()) return ENOENT;
        path = to.startsWith('/') ? to : folderOf(path) + '/' + to;
    }
}

QString notRegular(mode_t mode)
{
    if (S_ISFIFO(mode)) return QStringLiteral("it is a named pipe (FIFO), not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}

// Whether a name is one of our temporaries, ".NAME.PID-N.part", and whose.
bool temporaryOwner(const char *name, long *pid)
{
    static const char suffix[] = ".part";
    const size_t length = std::strlen(name);
    const size_t suffixLength = sizeof(suffix) - 1;
    if (length < 1 + 1 + 1 + 1 + 1 + suffixLength || name[0] != '.') return false;
    if (std::strcmp(name + length - suffixLength, suffix) != 0) return false;
    size_t i = length - suffixLength;
    const size_t counterEnd = i;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    if (i == counterEnd || i < 2 || name[i - 1] != '-') return false;
    const size_t pidEnd = i - 1;
    i = pidEnd;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    // The dot before the process id is not the leading one.
    if (i == pidEnd || pidEnd - i > 10 || i < 2 || name[i - 1] != '.') return false;
    long value = 0;
    for (size_t k = i; k < pidEnd; ++k) value = value * 10 + (name[k] - '0');
    *pid = value;
    return true;
}

// What our writers leave in a temporary: nothing yet (reserved), the start
// of a RIFF/WAVE file, or of an MPEG-4 file.
bool holdsOurStart(int fd)
{
    char head[12];
    ssize_t got = 0;
    while (got < ssize_t(sizeof(head))) {
        const ssize_t n = ::read(fd, head + got, sizeof(head) - size_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    if (got == 0) return true;
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return true;
    return got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

int removeLeftoversIn(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return 0; // a folder we may write to but not list
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    int removed = 0;
    const long self = long(::getpid());
    while (const dirent *entry = ::readdir(dir)) {
        long pid = 0;
        if (!temporaryOwner(entry->d_name, &pid)) continue;
        // Our own process's are in use; one that runs, or that we cannot
        // tell, may still be writing its own.
        if (pid == self || pid > INT_MAX || processStatus(int(pid)) != 1) continue;
        struct stat named;
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) continue;
        // Opened only as the regular file just seen: nothing here can wait.
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                          opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        const bool ours = same && holdsOurStart(fd);
        ::close(fd);
        if (ours && ::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}

ReplacementFile::ReplacementFile(const QString &target) : m_folder(-1), m_error(0)
{
    QByteArray path = QFile::encodeName(target);
    if (path.isEmpty()) {
        refuse(ENOENT);
        return;
    }
    // Made absolute without tidying "..": through links that would name
    // another folder than the system finds.
    if (!path.startsWith('/')) path = QFile::encodeName(QDir::currentPath()) + '/' + path;

    QByteArray file;
    struct stat st;
    bool exists = false;
    if (const int err = followLinks(path, &file, &st, &exists)) {
        refuse(err);
        return;
    }
    m_targetName = nameOf(file);
    if (exists && S_ISDIR(st.st_mode)) {
        refuse(EISDIR);
        return;
    }
    if (m_targetName.isEmpty() || m_targetName == "." || m_targetName == "..") {
        refuse(EISDIR);
        return;
    }
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            refuse(EINVAL, notRegular(st.st_mode));
            return;
        }
        // The rename would replace what writing in place may not touch; as
        // root every file is writable, so the mode speaks for itself.
        if ((st.st_mode & 0222) == 0) {
            refuse(EACCES, QStringLiteral("the file is write-protected"));
            return;
        }
        if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0) {
            refuse(errno);
            return;
        }
    }

    const QByteArray folder = folderOf(file);
    m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        refuse(errno);
        return;
    }
    removeLeftoversIn(m_folder);

    // The decorations must not push the name past the folder's limit on one
    // name, nor the path past the system's: keep only as much of the
    // target's name as leaves room.
    const QByteArray pid = QByteArray::number(qlonglong(::getpid()));
    const int decorations = 1 + 1 + pid.size() + 1 + 2 + 5; // ".", ".", PID, "-", N, ".part"
    long nameMax = ::fpathconf(m_folder, _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    int stemBytes = int(std::min<long>(nameMax, NAME_MAX)) - decorations;
    const int pathRoom = largestPathBytes - (folder.size() + 1) - decorations;
    const bool plainPath = pathRoom >= 0;
    if (plainPath) stemBytes = std::min(stemBytes, pathRoom);
    stemBytes = std::max(0, std::min(stemBytes, m_targetName.size()));
    // Cut between characters, not inside one.
    while (stemBytes > 0 && stemBytes < m_targetName.size() &&
           (static_cast<unsigned char>(m_targetName.at(stemBytes)) & 0xc0) == 0x80) {
        --stemBytes;
    }
    QByteArray stem = m_targetName.left(stemBytes);
    // Some writers hand the name on as text: bytes that would not come back
    // the same through it (not in the file system's encoding) give way.
    if (QFile::encodeName(QString::fromUtf8(QFile::decodeName(stem).toUtf8())) != stem) {
        for (char &c : stem) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '_';
        }
    }

    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const QByteArray name = '.' + stem + '.' + pid + '-' + QByteArray::number(attempt) + ".part";
        const int fd = ::openat(m_folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            refuse(errno);
            return;
        }
        ::close(fd);
        m_temporaryName = name;
        // Where the folder's own path leaves no room for any name, the
        // folder is reached through our handle on it instead.
        m_writePath = plainPath ? folder + '/' + name
                                : "/proc/self/fd/" + QByteArray::number(m_folder) + '/' + name;
        return;
    }
    refuse(EEXIST);
}

ReplacementFile::~ReplacementFile()
{
    discard();
    if (m_folder >= 0) ::close(m_folder);
}

void ReplacementFile::refuse(int error, const QString &reason)
{
    m_error = error;
    m_reason = reason;
}

QString ReplacementFile::reason() const
{
    if (!m_reason.isEmpty()) return m_reason;
    return m_error ? QString::fromLocal8Bit(std::strerror(m_error)) : QString();
}

bool ReplacementFile::commit()
{
    if (m_writePath.isEmpty()) return false;
    struct stat st;
    if (::fstatat(m_folder, m_targetName.constData(), &st, 0) == 0) {
        ::fchmodat(m_folder, m_temporaryName.constData(), st.st_mode & 07777, 0);
    }
    if (::renameat(m_folder, m_temporaryName.constData(), m_folder, m_targetName.constData()) != 0) {
        refuse(errno);
        discard();
        return false;
    }
    m_writePath.clear();
    m_temporaryName.clear();
    return true;
}

void ReplacementFile::discard()
{
    if (!m_temporaryName.isEmpty()) ::unlinkat(m_folder, m_temporaryName.constData(), 0);
    m_temporaryName.clear();
    m_writePath.clear();
}

}
