// Odd save targets, for both writers: what is no regular file, what may not
// be written, links, paths near the system's limit, the leftovers of saves
// that died, and the reasons a failed save gives.

#include "FileioFixtures.h"

#include "fileio/CoreAudioWriteStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/SimpleWavFileWriteStream.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace FileioFixtures;
using TestSupport::runInChild;

namespace {

const int toneFrames = 4410;

std::unique_ptr<Vortel::AudioWriteStream> makeWriter(const QString &path, size_t rate = 44100)
{
    const Vortel::AudioWriteStream::Target target(path, 2, rate);
    if (path.endsWith(".m4a")) return std::unique_ptr<Vortel::AudioWriteStream>(new Vortel::CoreAudioWriteStream(target));
    return std::unique_ptr<Vortel::AudioWriteStream>(new Vortel::SimpleWavFileWriteStream(target));
}

// Saves a short stereo tone; the message of what the save threw, or "" when
// it succeeded.
std::string save(const QString &path, size_t rate = 44100, int frames = toneFrames)
{
    const std::vector<float> tone = sineFrames(frames, 2, int(rate));
    ::testing::internal::CaptureStderr();
    std::string failure;
    try {
        std::unique_ptr<Vortel::AudioWriteStream> w = makeWriter(path, rate);
        w->writeInterleaved(size_t(frames), tone.data());
        w->close();
    } catch (const std::exception &e) {
        failure = e.what();
    }
    ::testing::internal::GetCapturedStderr();
    return failure;
}

std::string openRefusal(const QString &path, const QString &reason)
{
    return "Failed to open file \"" + path.toStdString() + "\": " + reason.toStdString();
}

// Both writers, by the extension of the name saved.
class SaveTarget : public ::testing::TestWithParam<const char *>
{
protected:
    QString name(const QString &stem) const { return stem + "." + GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Writers, SaveTarget, ::testing::Values("wav", "m4a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

TEST_P(SaveTarget, APipeIsRefusedAtOnceAndNothingWaitsOnIt)
{
    TempFolder dir;
    const QString path = dir.path(name("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    // A reader keeps an open for writing from blocking, so that a save that
    // wrongly writes into the pipe fails here instead of hanging.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(save(path), openRefusal(path, "it is a named pipe (FIFO), not a regular file"));
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "the save wrote into the pipe";
    ::close(reader);
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(dir), QStringList {name("pipe")});
}

TEST_P(SaveTarget, DevicesSocketsAndFoldersAreRefusedAndStayWhatTheyAre)
{
    TempFolder dir;
    // Devices through links: the file a link names is the target.
    const QString null = dir.path(name("null")), full = dir.path(name("full"));
    ASSERT_TRUE(QFile::link("/dev/null", null));
    ASSERT_TRUE(QFile::link("/dev/full", full));
    EXPECT_EQ(save(null), openRefusal(null, "it is a device, not a regular file"));
    EXPECT_EQ(save(full), openRefusal(full, "it is a device, not a regular file"));

    const QString socketPath = dir.path(name("sock"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray local = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(local.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    EXPECT_EQ(save(socketPath), openRefusal(socketPath, "it is a socket, not a regular file"));
    ::close(sock);

    const QString folder = dir.path(name("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(save(folder), openRefusal(folder, std::strerror(EISDIR)));

    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(QFileInfo(null).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir("/dev").entryList({".null.*", ".full.*"}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty());
    EXPECT_EQ(entries(dir), (QStringList {name("folder"), name("full"), name("null"), name("sock")}));
}

TEST_P(SaveTarget, AWriteProtectedFileIsRefusedAndKept)
{
    // As root too, where writing in place would succeed: the mode says it.
    TempFolder dir;
    const QString path = dir.path(name("kept"));
    writeBytes(path, "the user's protected file");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_EQ(save(path), openRefusal(path, "the file is write-protected"));
    EXPECT_EQ(readBytes(path), "the user's protected file");
    EXPECT_EQ(entries(dir), QStringList {name("kept")});

    // Writable again, it is replaced and keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_EQ(save(path), "");
    EXPECT_EQ(readAll(path).frames.size(), 2u * toneFrames);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(SaveTarget, ADanglingLinkGetsItsFileCreatedAndStaysALink)
{
    TempFolder dir;
    ASSERT_TRUE(QDir().mkdir(dir.path("music")));
    // Relative, as most links are: resolved from the link's own folder,
    // through a second link.
    const QString link = dir.path(name("link")), hop = dir.path(name("music/hop"));
    ASSERT_EQ(::symlink(QFile::encodeName(name("music/hop")).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(name("song")).constData(), QFile::encodeName(hop).constData()), 0);
    EXPECT_EQ(save(link), "");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(hop).isSymLink());
    const QString song = dir.path("music/" + name("song"));
    EXPECT_EQ(readAll(song).frames.size(), 2u * toneFrames);
    EXPECT_EQ(entries(dir), (QStringList {name("link"), "music"}));
    EXPECT_EQ(QDir(dir.path("music")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList {name("hop"), name("song")}));

    // Where the link points into a missing folder, the system says so.
    const QString lost = dir.path(name("lost"));
    ASSERT_TRUE(QFile::link(dir.path("gone/" + name("x")), lost));
    EXPECT_EQ(save(lost), openRefusal(lost, std::strerror(ENOENT)));
}

TEST_P(SaveTarget, ALinkLoopIsRefusedWithItsReason)
{
    TempFolder dir;
    const QString a = dir.path(name("a")), b = dir.path(name("b"));
    ASSERT_TRUE(QFile::link(b, a));
    ASSERT_TRUE(QFile::link(a, b));
    EXPECT_EQ(save(a), openRefusal(a, std::strerror(ELOOP)));
    EXPECT_TRUE(QFileInfo(a).isSymLink());
    EXPECT_TRUE(QFileInfo(b).isSymLink());
    EXPECT_EQ(entries(dir), (QStringList {name("a"), name("b")}));
}

// A folder made of nested long names whose path, with a name of `nameBytes`
// bytes, is exactly as long as a path can be.
QString folderForPathOf(const TempFolder &dir, int nameBytes)
{
    const int want = PATH_MAX - 1 - nameBytes - 1;
    QString folder = dir.root();
    while (QFile::encodeName(folder).size() < want) {
        const int left = want - QFile::encodeName(folder).size() - 1;
        folder += '/' + QString(std::min(left, 200), 'd');
        if (!QDir().mkdir(folder)) return QString();
    }
    return folder;
}

TEST_P(SaveTarget, APathAtTheSystemsLimitIsSaved)
{
    TempFolder dir;
    // A short name leaves no room for any temporary's decorations in the
    // plain path; a long one can be shortened.
    for (const int stemBytes : {1, 60}) {
        const QString file = name(QString(stemBytes, 'n'));
        const QString folder = folderForPathOf(dir, QFile::encodeName(file).size());
        ASSERT_FALSE(folder.isEmpty());
        const QString path = folder + '/' + file;
        ASSERT_EQ(QFile::encodeName(path).size(), PATH_MAX - 1);
        EXPECT_EQ(save(path), "") << stemBytes;
        EXPECT_EQ(readAll(path).frames.size(), 2u * toneFrames) << stemBytes;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList {file});
        // Replaced in place, too.
        EXPECT_EQ(save(path, 44100, 100), "");
        EXPECT_EQ(readAll(path).frames.size(), 2u * 100u);
        ASSERT_TRUE(QDir(dir.root() + '/' + QString(200, 'd')).removeRecursively());
    }
}

TEST(SaveLeftovers, ASaveRemovesOnlyOurOwnTemporariesOfProcessesThatDied)
{
    TempFolder dir;
    // Saves cut off by their process's death: no destructor, no close.
    const std::vector<float> tone = sineFrames(44100, 2, 44100);
    std::vector<QString> dead;
    for (const char *leftover : {"killed.wav", "killed.m4a"}) {
        const QString path = dir.path(leftover);
        const TestSupport::ChildOutcome child = runInChild([&]() -> std::string {
            Vortel::AudioWriteStream *w = makeWriter(path).release();
            w->writeInterleaved(44100, tone.data());
            _exit(0);
        });
        ASSERT_EQ(child.exitStatus, 0);
        dead.push_back(QString(".%1.%2-0.part").arg(leftover).arg(child.pid));
        ASSERT_TRUE(QFile::exists(dir.path(dead.back()))) << entries(dir).join(",").toStdString();
    }
    const pid_t gone = runInChild([] { return std::string(); }).pid;
    const QString empty = QString("..%1-7.part").arg(gone); // reserved, nothing written yet
    writeBytes(dir.path(empty), "");
    dead.push_back(empty);

    // What must stay: another program's file of that shape, the temporaries
    // of processes that run (our own, our parent's), another user's, one
    // that is no regular file, names of another shape, another folder's.
    const QByteArray riff = readBytes(dir.path(dead[0])).left(64);
    QStringList kept;
    auto keep = [&](const QString &entry, const QByteArray &bytes) {
        writeBytes(dir.path(entry), bytes);
        kept << entry;
    };
    keep(QString(".notes.txt.%1-0.part").arg(gone), "some other program's data");
    keep(QString(".mine.wav.%1-0.part").arg(::getpid()), riff);
    keep(QString(".parent.wav.%1-0.part").arg(::getppid()), riff);
    keep(QString("visible.wav.%1-0.part").arg(gone), riff);
    keep(QString(".odd.wav.%1-x.part").arg(gone), riff);
    keep(QString(".odd.wav.%1-0.partial").arg(gone), riff);
    if (::geteuid() == 0) {
        keep(QString(".theirs.wav.%1-0.part").arg(gone), riff);
        ASSERT_EQ(::chown(QFile::encodeName(dir.path(kept.last())).constData(), 65534, 65534), 0);
    }
    const QString linked = QString(".linked.wav.%1-0.part").arg(gone);
    ASSERT_TRUE(QFile::link(dir.path(dead[0]), dir.path(linked)));
    kept << linked;
    ASSERT_TRUE(QDir().mkdir(dir.path("sub")));
    const QString elsewhere = QString("sub/.other.wav.%1-0.part").arg(gone);
    writeBytes(dir.path(elsewhere), riff);

    for (const char *ext : {"wav", "m4a"}) {
        QStringList before = entries(dir);
        EXPECT_EQ(save(dir.path(QString("new.") + ext)), "");
        QStringList expected = kept;
        expected << "new.wav" << "sub";
        if (QString(ext) == "m4a") expected << "new.m4a";
        expected.sort();
        EXPECT_EQ(entries(dir), expected) << "before: " << before.join(",").toStdString();
    }
    EXPECT_TRUE(QFile::exists(dir.path(elsewhere)));
    // The link's file is gone, the dangling link kept.
    EXPECT_TRUE(QFileInfo(dir.path(linked)).isSymLink());
}

// Save failures in the child, where its user, mounts or disc can change.
struct ReasonCase {
    const char *name;
    const char *file;      // saved into the folder "target" of the test's folder
    bool existing;         // an old file of that name is there first
    enum Setting { ReadOnlyDisc, NoPermission, FullDisc } setting;
    const char *reason;    // what the message ends with
    bool writeFails;       // the failure comes from writing, not opening
};

std::ostream &operator<<(std::ostream &out, const ReasonCase &c) { return out << c.name; }

class SaveFailureReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(SaveFailureReason, SaysTheSystemsOwnReason)
{
    const ReasonCase c = GetParam();
    TempFolder dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.root()).constData(), 0755), 0);
    const QString folder = dir.path("target"), path = folder + '/' + c.file;
    ASSERT_TRUE(QDir().mkdir(folder));
    if (c.existing) writeBytes(path, "the user's old file");
    if (c.setting == ReasonCase::NoPermission) {
        // Not our file, in a folder open to all, or our file in a folder we may not write.
        if (c.existing && ::geteuid() != 0) GTEST_SKIP() << "needs root to make a file we may not write";
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.existing ? 0777 : 0555), 0);
        if (c.existing) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
    }

    const TestSupport::ChildOutcome child = runInChild([&]() -> std::string {
        const QByteArray local = QFile::encodeName(folder);
        switch (c.setting) {
        case ReasonCase::ReadOnlyDisc:
            if (!TestSupport::enterPrivateMounts()) return "skip";
            if (::mount(local.constData(), local.constData(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, local.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                return "skip";
            }
            break;
        case ReasonCase::FullDisc:
            if (!TestSupport::enterPrivateMounts()) return "skip";
            if (::mount("tmpfs", local.constData(), "tmpfs", 0, "size=64k") != 0) return "skip";
            break;
        case ReasonCase::NoPermission:
            // As root, only another user meets the permission bits.
            if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
                return "skip";
            }
            break;
        }
        // Long enough to fill the small disc in either format.
        const std::string message = save(path, 44100, c.setting == ReasonCase::FullDisc ? 441000 : 4410);
        const QStringList left =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return message + "\n" + left.join(",").toStdString();
    });
    ASSERT_EQ(child.exitStatus, 0) << child.text;
    if (child.text == "skip") GTEST_SKIP() << "the system gives this process no mounts or users of its own";
    // The message, then what the folder held afterwards: the old file only.
    const std::string expected = (c.writeFails ? "File write failed for \"" : "Failed to open file \"") +
                                 path.toStdString() + "\": " + c.reason + "\n" + (c.existing ? c.file : "");
    EXPECT_EQ(child.text, expected);
    if (c.existing) {
        EXPECT_EQ(readBytes(path), "the user's old file");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailureReason, ::testing::Values(
    ReasonCase{"ReadOnlyDiscNewWav", "new.wav", false, ReasonCase::ReadOnlyDisc, "Read-only file system", false},
    ReasonCase{"ReadOnlyDiscNewM4a", "new.m4a", false, ReasonCase::ReadOnlyDisc, "Read-only file system", false},
    ReasonCase{"ReadOnlyDiscOldWav", "old.wav", true, ReasonCase::ReadOnlyDisc, "Read-only file system", false},
    ReasonCase{"ReadOnlyDiscOldM4a", "old.m4a", true, ReasonCase::ReadOnlyDisc, "Read-only file system", false},
    ReasonCase{"NoPermissionFolderWav", "new.wav", false, ReasonCase::NoPermission, "Permission denied", false},
    ReasonCase{"NoPermissionFolderM4a", "new.m4a", false, ReasonCase::NoPermission, "Permission denied", false},
    ReasonCase{"NoPermissionFileWav", "old.wav", true, ReasonCase::NoPermission, "Permission denied", false},
    ReasonCase{"NoPermissionFileM4a", "old.m4a", true, ReasonCase::NoPermission, "Permission denied", false},
    ReasonCase{"FullDiscWav", "new.wav", false, ReasonCase::FullDisc, "No space left on device", true},
    ReasonCase{"FullDiscM4a", "new.m4a", false, ReasonCase::FullDisc, "No space left on device", true}),
    [](const ::testing::TestParamInfo<ReasonCase> &i) { return std::string(i.param.name); });

}
