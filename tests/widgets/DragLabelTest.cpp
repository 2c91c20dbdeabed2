#include "widgets/DragLabel.h"

#include "WidgetEvents.h"
#include "support/QtTestApplication.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using Vortel::DragLabel;

namespace {

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4;
}

// Points the temporary folder (TMPDIR) at a folder of the test's own, next to
// a "home" folder standing for the user's files; restores TMPDIR after.
class DragLabelFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::qtTestApplication();
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath("tmp"));
        ASSERT_TRUE(QDir(m_root.path()).mkpath("home"));
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", (m_root.path() + "/tmp").toLocal8Bit());
        ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(),
                  QDir(m_root.path() + "/tmp").canonicalPath());
    }

    void TearDown() override
    {
        if (m_hadTmp) qputenv("TMPDIR", m_oldTmp);
        else qunsetenv("TMPDIR");
    }

    QString tmp(const QString &name) const { return m_root.path() + "/tmp/" + name; }
    QString home(const QString &name) const { return m_root.path() + "/home/" + name; }

    // Presses at the left of the label and moves right by dx with the button
    // held; answers the drag it started, if any. (The offscreen platform
    // ends a drag at once, leaving the QDrag with the label.)
    static QDrag *pressAndMove(DragLabel &label, int dx)
    {
        const QPoint start(4, 8);
        TestEvents::press(&label, start);
        TestEvents::moveHeld(&label, start + QPoint(dx, 0));
        return label.findChild<QDrag *>();
    }

    QTemporaryDir m_root;
    bool m_hadTmp = false;
    QByteArray m_oldTmp;
};

TEST_F(DragLabelFiles, OffersATemporaryFileAsAFileUrlKeepingHashAndSpaces)
{
    const QString path = tmp("take #1 mix.wav");
    ASSERT_TRUE(writeFile(path));
    DragLabel label;
    label.resize(200, 16);
    ASSERT_TRUE(label.setFilePath(path));

    QDrag *drag = pressAndMove(label, QApplication::startDragDistance() + 2);
    ASSERT_NE(drag, nullptr);
    const QList<QUrl> urls = drag->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(urls.at(0).isLocalFile());
    EXPECT_EQ(urls.at(0).toLocalFile(), path);
    EXPECT_EQ(urls.at(0).fragment(), QString());
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::MoveAction);
}

TEST_F(DragLabelFiles, NoDragWithoutAPathOrBelowTheStartDistance)
{
    DragLabel empty;
    empty.resize(200, 16);
    EXPECT_EQ(pressAndMove(empty, 60), nullptr);

    ASSERT_TRUE(writeFile(tmp("out.wav")));
    DragLabel label;
    label.resize(200, 16);
    ASSERT_TRUE(label.setFilePath(tmp("out.wav")));
    EXPECT_EQ(pressAndMove(label, QApplication::startDragDistance() - 1), nullptr);

    // A move without the press, or after the release, starts nothing.
    TestEvents::release(&label, QPoint(4, 8));
    TestEvents::moveHeld(&label, QPoint(80, 8));
    EXPECT_EQ(label.findChild<QDrag *>(), nullptr);

    // A right-button press is no start either.
    TestEvents::press(&label, QPoint(4, 8), Qt::NoModifier, Qt::RightButton);
    TestEvents::moveHeld(&label, QPoint(80, 8), Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(label.findChild<QDrag *>(), nullptr);
}

TEST_F(DragLabelFiles, RefusesFilesOutsideTheTemporaryFolder)
{
    // The drop target may move what it is given: never a user's own file.
    ASSERT_TRUE(writeFile(home("song.wav")));
    ASSERT_TRUE(QFile::link(home("song.wav"), tmp("link.wav")));
    ASSERT_TRUE(writeFile(tmp("out.wav")));

    DragLabel label;
    label.resize(200, 16);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(label.setFilePath(home("song.wav")));
    EXPECT_FALSE(label.setFilePath(tmp("link.wav")));     // resolves outside
    EXPECT_FALSE(label.setFilePath(tmp("../home/song.wav")));
    EXPECT_FALSE(label.setFilePath(tmp("missing.wav")));
    EXPECT_FALSE(label.setFilePath(tmp("")));             // the folder itself
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("song.wav"), std::string::npos);
    EXPECT_EQ(label.filePath(), QString());
    EXPECT_EQ(pressAndMove(label, 60), nullptr);

    EXPECT_TRUE(label.setFilePath(tmp("out.wav")));
    EXPECT_TRUE(label.setFilePath(QString()));
    EXPECT_EQ(label.filePath(), QString());
}

TEST_F(DragLabelFiles, FileReplacedAfterHandingOverIsNotOffered)
{
    ASSERT_TRUE(writeFile(home("song.wav")));
    ASSERT_TRUE(writeFile(tmp("out.wav")));
    DragLabel label;
    label.resize(200, 16);
    ASSERT_TRUE(label.setFilePath(tmp("out.wav")));
    ASSERT_TRUE(QFile::remove(tmp("out.wav")));
    ASSERT_TRUE(QFile::link(home("song.wav"), tmp("out.wav")));
    EXPECT_EQ(pressAndMove(label, 60), nullptr);
}

}
