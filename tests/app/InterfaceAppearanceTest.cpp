/*
 * Drives the main window through WindowFixture to check how it looks and sizes itself. Switching
 * to the second colour scheme and back must restore the exact stylesheet, icon size and icon
 * pixels, and the compact width. Opening and closing the extras panel widens the window and then
 * returns it to that width. The help dialog is built once and reused, the about and newer-version
 * boxes carry version text, small fonts scale down, and the window paints. DialogAnswerer gathers
 * the message boxes the window raises into boxes(), which the tests then inspect.
 */
#include "WindowTestSupport.h"

#include "support/QtTestApplication.h"

#include "widgets/ComboThing.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

// Converting to one fixed format lets QImage equality compare pixels whatever format the pixmap
// came out in.
QImage iconImage(const QIcon &icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(Appearance, NightThenDayRestoresTheDayLook)
{
    WindowFixture f;
    const int compact = f.ui().compactWidth();
    ASSERT_GT(compact, 0);
    EXPECT_EQ(f.window().width(), compact);
    // Taken before any switch, so that the return to scheme 0 can be compared string for string.
    const QString daySheet = qApp->styleSheet();
    const QImage dayPlay = iconImage(f.ui().playIcon(), 24);
    EXPECT_TRUE(daySheet.contains("QPushButton#more { margin-top: 0px; margin-bottom: 2px; }"));

    // One call must update the scheme index, the appearance combo, the saved setting, the
    // stylesheet and the icon size (22 px here).
    f.window().setStylesheet(1);
    EXPECT_EQ(f.ui().schemeIndex(), 1);
    EXPECT_EQ(f.ui().appearance()->currentIndex(), 1);
    EXPECT_EQ(QSettings().value("General/last-scheme").toInt(), 1);
    EXPECT_NE(qApp->styleSheet(), daySheet);
    EXPECT_EQ(f.ui().playButton()->iconSize(), QSize(22, 22));
    EXPECT_NE(iconImage(f.ui().playIcon(), 24), dayPlay);

    // Both the interface's icon and the button's own icon must match the day pixels again, so no
    // night rendering is left on either.
    f.window().setStylesheet(0);
    EXPECT_EQ(f.ui().schemeIndex(), 0);
    EXPECT_EQ(qApp->styleSheet(), daySheet);
    EXPECT_EQ(f.ui().playButton()->iconSize(), QSize(24, 24));
    EXPECT_EQ(iconImage(f.ui().playIcon(), 24), dayPlay);
    EXPECT_EQ(iconImage(f.ui().playButton()->icon(), 24), dayPlay);
    EXPECT_EQ(f.ui().compactWidth(), compact);
    EXPECT_EQ(f.window().width(), compact);
}

TEST(Appearance, ExtrasPanelOpensWiderAndClosesToTheCompactWidth)
{
    WindowFixture f;
    const int compact = f.ui().compactWidth();
    f.window().toggleExtras();
    EXPECT_FALSE(f.ui().extras()->isHidden());
    const int open = f.window().width();
    EXPECT_GT(open, compact);

    // A new scheme with the panel open keeps it open and refits.
    f.window().setStylesheet(1);
    EXPECT_FALSE(f.ui().extras()->isHidden());
    EXPECT_GT(f.window().width(), compact);

    // The expected width is read again here because the scheme change in between could have
    // refitted it.
    f.window().toggleExtras();
    EXPECT_TRUE(f.ui().extras()->isHidden());
    EXPECT_EQ(f.window().width(), f.ui().compactWidth());
}

TEST(Appearance, HelpGoesHomeAndBatchHelpShowsTheBatchPage)
{
    WindowFixture f;
    f.window().help();
    QDialog *dialog = f.ui().helpDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "help");
    EXPECT_EQ(dialog->windowTitle(), "Malleo - Help");
    EXPECT_TRUE(dialog->isVisible());
    auto *browser = dialog->findChild<QTextBrowser *>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().toString(), "qrc:/tavo-help/help-osx.html");
    EXPECT_FALSE(browser->toPlainText().isEmpty());
    EXPECT_TRUE(browser->openExternalLinks());

    f.window().helpBatch();
    EXPECT_EQ(browser->source().toString(), "qrc:/tavo-help/batch-osx.html");
    EXPECT_FALSE(browser->toPlainText().isEmpty());

    // After a resize and hide, help must bring back the same dialog object at its kept size and
    // move back from the batch page to the home page.
    dialog->resize(600, 500);
    dialog->hide();
    f.window().help();
    EXPECT_EQ(f.ui().helpDialog(), dialog);
    EXPECT_EQ(browser->source().toString(), "qrc:/tavo-help/help-osx.html");
    EXPECT_EQ(dialog->size(), QSize(600, 500));
}

TEST(Appearance, AboutShowsTheVersion)
{
    WindowFixture f;
    DialogAnswerer answerer;
    f.window().about();
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, "About This Program");
    EXPECT_TRUE(answerer.boxes()[0].text.contains("1.8"));
    // A leftover "%1" would mean the version was never substituted into the text.
    EXPECT_FALSE(answerer.boxes()[0].text.contains("%1"));
}

TEST(Appearance, NewerVersionNoticeIsShownOnceAndDoesNotBlock)
{
    WindowFixture f;
    f.window().show();
    f.window().newerVersionFound("2.0");
    auto notices = f.window().findChildren<QMessageBox *>("newerVersionNotice");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0]->isVisible());
    // The notice must be non-modal and leave no active modal widget, so it does not block the
    // window.
    EXPECT_EQ(notices[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(notices[0]->text().contains("2.0"));
    EXPECT_TRUE(notices[0]->text().contains("1.8"));

    // A second newer version must not stack a second notice.
    f.window().newerVersionFound("2.1");
    EXPECT_EQ(f.window().findChildren<QMessageBox *>("newerVersionNotice").size(), 1);
}

// pointSize is the starting size and scaled is the size expected after scaling.
struct FontCase {
    int pointSize;
    int scaled;
};

class SmallFont : public ::testing::TestWithParam<FontCase> {};

// The size is multiplied by four fifths and the fraction dropped, with 1 as the floor: 13 gives
// 10.4, so 10; 2 gives 1.6, so 1; 1 gives 0.8, which is raised to 1.
TEST_P(SmallFont, ScalesByFourFifthsAndNeverReachesZero)
{
    TestSupport::qtTestApplication();
    QLabel label;
    QFont font = label.font();
    font.setPointSize(GetParam().pointSize);
    label.setFont(font);
    TAVO::Interface::scaleWidgetFont(&label);
    EXPECT_EQ(label.font().pointSize(), GetParam().scaled);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallFont,
                         ::testing::Values(FontCase{ 1, 1 }, FontCase{ 2, 1 }, FontCase{ 9, 7 }, FontCase{ 10, 8 },
                                           FontCase{ 13, 10 }));

}

namespace {

// The window paints, empty and with a file, at the size its layout fixed.
TEST(Appearance, WindowRendersEmptyAndWithAFile)
{
    WindowTest::WindowFixture f;
    f.window().show();
    QCoreApplication::processEvents();
    const QImage empty = f.window().grab().toImage();
    // grab returns device pixels, so the image is the logical size times devicePixelRatio.
    EXPECT_EQ(empty.size(), f.window().size() * f.window().devicePixelRatio());

    const QString file = f.path("shown.wav");
    WindowTest::writeSineWav(file, 1.0);
    ASSERT_TRUE(f.openAndLoad(file));
    // Loading a file must change what is painted but not the size of the window.
    const QImage loaded = f.window().grab().toImage();
    EXPECT_EQ(loaded.size(), empty.size());
    EXPECT_NE(loaded, empty);
}

}
