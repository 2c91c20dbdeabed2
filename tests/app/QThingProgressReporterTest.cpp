#include "app/QThingProgressReporter.h"
#include "support/QtTestApplication.h"

#include <QProgressBar>
#include <QProgressDialog>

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

}
