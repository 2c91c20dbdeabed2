// A save that the target or the encoder refuses ends in the save failure box,
// with the reason in it, at once and without touching the target.

#include "WindowTestSupport.h"

#include "fileio/FileioFixtures.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

// One target the save must refuse: the test name, the file name inside the fixture's folder, the
// sample rate of the sine source, a step that puts something at the target path beforehand, and
// the reason the failure box must quote.
struct RefusedSave {
    const char *name;
    const char *file;
    int rate;
    std::function<void(const QString &path)> prepare;
    const char *reason;
};

// Lets gtest print a case by its name in failure messages.
std::ostream &operator<<(std::ostream &out, const RefusedSave &c) { return out << c.name; }

class SaveFailureBox : public ::testing::TestWithParam<RefusedSave> {};

TEST_P(SaveFailureBox, SaysWhyAndLeavesTheTargetAsItWas)
{
    const RefusedSave &c = GetParam();
    WindowFixture f;
    const QString source = f.path("source.wav");
    WindowTest::writeSineWav(source, 0.5, c.rate, 2);
    ASSERT_TRUE(f.openAndLoad(source));
    const QString path = f.path(c.file);
    c.prepare(path);
    // Inode, mode and size before the save, compared afterwards. A file written anew under the
    // same name would get a new inode even with an equal size, so the inode check shows the target
    // itself was not replaced.
    struct stat before;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);

    // The dialog's own question about the existing name, answered yes.
    DialogAnswerer answerer;
    // Answers are used in order: the file chooser gets the path, then the question about the
    // existing name gets Yes.
    answerer.then(DialogAnswerer::chooseFile(path));
    answerer.then(DialogAnswerer::press(QMessageBox::Yes));
    // The press is sent from the button itself, so the save runs within this call and both boxes
    // have come and gone by the next line.
    f.ui().saveButton()->setDown(true);
    QMetaObject::invokeMethod(f.ui().saveButton(), "pressed");

    // Box 0 is the question about the existing name and box 1 is the failure. Its text nests the
    // open failure inside the save failure, and both name the same path.
    ASSERT_EQ(answerer.boxes().size(), 2u);
    EXPECT_EQ(answerer.boxes()[1].title, "Could not save file");
    EXPECT_EQ(answerer.boxes()[1].text,
              QString("Could not save file \"%1\": Failed to open file \"%1\": %2").arg(path, c.reason));
    struct stat after;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    // The refusal must also end the save, not leave it in progress.
    EXPECT_FALSE(f.window().isSaving());
}

// Three refusals: a FIFO, an existing file made read-only, and an existing file that the AAC
// encoder refuses at 768000 Hz. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Targets, SaveFailureBox, ::testing::Values(
    RefusedSave{"Pipe", "pipe.wav", 44100,
                [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); },
                "it is a named pipe (FIFO), not a regular file"},
    RefusedSave{"WriteProtected", "kept.m4a", 44100,
                [](const QString &path) {
                    FileioFixtures::writeBytes(path, "the user's file");
                    // Mode 0444 takes write permission away from owner, group and others alike.
                    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
                },
                "the file is write-protected"},
    RefusedSave{"AacAt768kHz", "fast.m4a", 768000,
                [](const QString &path) { FileioFixtures::writeBytes(path, "the user's file"); },
                "the AAC encoder does not take a sample rate of 768000 Hz"}),
    [](const ::testing::TestParamInfo<RefusedSave> &i) { return std::string(i.param.name); });

}
