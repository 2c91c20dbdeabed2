// The Save dialog's two formats: WAV and MPEG-4 Audio, and the extension a
// name typed without one takes from the filter chosen.

#include "WindowTestSupport.h"

#include "fileio/FileioFixtures.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

// Types name into the save dialog with the filter chosen, as a user would.
DialogAnswerer::Answer chooseFileAs(const QString &name, const QString &filter, QStringList *offered)
{
    return [name, filter, offered](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog) return;
        *offered = dialog->nameFilters();
        dialog->selectNameFilter(filter);
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) edit->setText(name);
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

struct FilterCase {
    const char *label;
    const char *typed;
    const char *filter;
    const char *written;
};

class SaveFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SaveFilter, NameTakesTheChosenFiltersExtensionAndFormat)
{
    WindowFixture f;
    const QString source = f.path("source.wav");
    WindowTest::writeSineWav(source, 1.0, 44100, 2);
    ASSERT_TRUE(f.openAndLoad(source));

    QStringList offered;
    DialogAnswerer answerer;
    answerer.then(chooseFileAs(f.path(GetParam().typed), QString::fromLatin1(GetParam().filter), &offered));
    f.ui().saveButton()->setDown(true);
    QMetaObject::invokeMethod(f.ui().saveButton(), "pressed");

    EXPECT_EQ(offered, (QStringList{ "WAV Audio (*.wav)", "MPEG-4 Audio (*.m4a)" }));
    EXPECT_TRUE(answerer.boxes().empty());
    const QString written = f.path(GetParam().written);
    ASSERT_TRUE(QFile::exists(written)) << written.toStdString();
    for (const char *other : { "take1", "take1.wav", "take1.m4a", "take1.wav.m4a" }) {
        if (QString::fromLatin1(other) != GetParam().written) EXPECT_FALSE(QFile::exists(f.path(other))) << other;
    }
    const QByteArray head = FileioFixtures::readBytes(written).left(12);
    if (written.endsWith(".m4a")) {
        EXPECT_EQ(head.mid(4, 4), QByteArray("ftyp"));
    } else {
        EXPECT_EQ(head.left(4), QByteArray("RIFF"));
    }
    const FileioFixtures::Decoded saved = FileioFixtures::readAll(written);
    EXPECT_EQ(saved.channels, 2);
    EXPECT_NEAR(double(saved.frames.size() / 2), 44100, 4096);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveFilter,
    ::testing::Values(FilterCase{ "BareNameWithWav", "take1", "WAV Audio (*.wav)", "take1.wav" },
                      FilterCase{ "BareNameWithM4a", "take1", "MPEG-4 Audio (*.m4a)", "take1.m4a" },
                      // A typed extension decides, whatever the filter.
                      FilterCase{ "WavNameWithM4a", "take1.wav", "MPEG-4 Audio (*.m4a)", "take1.wav" },
                      FilterCase{ "M4aNameWithWav", "take1.m4a", "WAV Audio (*.wav)", "take1.m4a" }),
    [](const auto &info) { return std::string(info.param.label); });

}
