#include "app/QThingProgressReporter.h"
#include "support/QtTestApplication.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(QThingProgressReporter, DrivesABar)
{
    TestSupport::qtTestApplication();
    QProgressBar bar;
    TAVO::QThingProgressReporter reporter(&bar);
    reporter.setProgress(25, 100);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.value(), 25);
    EXPECT_FALSE(reporter.isCancelled());
    reporter.cancel();
    EXPECT_TRUE(reporter.isCancelled());
}

// The dialog's Cancel is seen at the next report, and stays seen.
TEST(QThingProgressReporter, SeesTheDialogsCancelAtTheNextReport)
{
    TestSupport::qtTestApplication();
    QProgressDialog dialog("Saving", "Cancel", 0, 10);
    TAVO::QThingProgressReporter reporter(&dialog);
    reporter.setProgress(8, 100);
    EXPECT_EQ(dialog.maximum(), 100);
    EXPECT_EQ(dialog.value(), 8);
    EXPECT_FALSE(reporter.isCancelled());
    dialog.cancel();
    EXPECT_FALSE(reporter.isCancelled());
    reporter.setProgress(17, 100);
    EXPECT_TRUE(reporter.isCancelled());
    dialog.reset();
    reporter.setProgress(25, 100);
    EXPECT_TRUE(reporter.isCancelled());
}

// While the input is still read the dialog says so, with how much is in,
// and the event loop runs: a click on Cancel ends the wait at once and is
// seen. The next report puts the dialog's own text back.
TEST(QThingProgressReporter, WaitForInputSaysSoAndCancelEndsTheWait)
{
    TestSupport::qtTestApplication();
    QProgressDialog dialog("Saving the new audio file", "Cancel", 0, 100);
    dialog.show();
    TAVO::QThingProgressReporter reporter(&dialog);
    QString shown;
    QTimer::singleShot(0, [&] {
        shown = dialog.labelText();
        auto *button = dialog.findChild<QPushButton *>();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    reporter.waitForInput(3.5, 120000);
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_TRUE(shown.contains("The file is still being read: 3.5 seconds so far")) << shown.toStdString();
    EXPECT_TRUE(reporter.isCancelled());
    reporter.setProgress(1, 100);
    EXPECT_EQ(dialog.labelText(), "Saving the new audio file");
}

TEST(QThingProgressReporter, WaitForInputTurnsTheBarBusy)
{
    TestSupport::qtTestApplication();
    QProgressBar bar;
    TAVO::QThingProgressReporter reporter(&bar);
    reporter.waitForInput(1.0, 1);
    EXPECT_EQ(bar.maximum(), 0);
    EXPECT_FALSE(reporter.isCancelled());
    reporter.setProgress(5, 100);
    EXPECT_EQ(bar.maximum(), 100);
}

}
