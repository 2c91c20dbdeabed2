/*
 * Checks how DraggableProgressBar turns pointer positions into the proportion it reports. The
 * cases fit (x − 4) / (width − 8), a 4-pixel margin at each end. Presses left of the inner area
 * report 0, and presses past its right end are reported unclamped. Every kind of mouse event
 * reports through pressed alone, a busy bar reports nothing, wheel events are swallowed, and a bar
 * text replaces the percentage while it is non-empty.
 */
#include "widgets/DraggableProgressBar.h"

#include "WidgetEvents.h"
#include "support/QtTestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using Vortel::DraggableProgressBar;

namespace {

struct ClickCase {
    int width;
    int x;
    float proportion;
};

// Lets googletest name a failing case by its position and width rather than printing a byte dump.
void PrintTo(const ClickCase &c, std::ostream *os)
{
    *os << "x " << c.x << " of " << c.width << " pixels";
}

class ProgressBarClicks : public ::testing::TestWithParam<ClickCase> {
protected:
    void SetUp() override { TestSupport::qtTestApplication(); }
};

TEST_P(ProgressBarClicks, ReportTheProportionUnderThePointer)
{
    DraggableProgressBar bar;
    // A non-empty range is needed, since a 0..0 busy bar reports no presses.
    bar.setRange(0, 1000);
    bar.resize(GetParam().width, 20);
    // Guards the arithmetic: if the widget ended up at a different width, every expected
    // proportion would shift.
    ASSERT_EQ(bar.width(), GetParam().width);
    QSignalSpy pressed(&bar, &DraggableProgressBar::pressed);
    TestEvents::press(&bar, QPoint(GetParam().x, 10));
    ASSERT_EQ(pressed.count(), 1);
    const float got = pressed.at(0).at(0).toFloat();
    EXPECT_FALSE(std::isnan(got));
    EXPECT_NEAR(got, GetParam().proportion, 1e-4);
}

// For width 208 the inner width is 200: x 104 gives 100 / 200 = 0.5, and x 206 gives 202 / 200,
// just above 1.
INSTANTIATE_TEST_SUITE_P(Positions, ProgressBarClicks, ::testing::Values(
    ClickCase{ 208, 4, 0.f }, ClickCase{ 208, 104, 0.5f }, ClickCase{ 208, 204, 1.f },
    ClickCase{ 208, 0, 0.f }, ClickCase{ 208, -30, 0.f },
    ClickCase{ 208, 206, 202.f / 200.f }, // past the end: the owner clamps
    // No inner width: the ends only, never infinite or NaN.
    ClickCase{ 8, 4, 0.f }, ClickCase{ 8, 6, 1.f }, ClickCase{ 6, 5, 0.f },
    ClickCase{ 1, 0, 0.f }, ClickCase{ 1, 3, 0.f }));

class ProgressBar : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::qtTestApplication(); }
};

// Press, move, release and double-click at x 54, 104, 154 and 204 give (50, 100, 150, 200) / 200.
TEST_F(ProgressBar, EveryMouseEventReportsThroughPressedOnly)
{
    DraggableProgressBar bar;
    bar.setRange(0, 100);
    bar.resize(208, 20);
    QSignalSpy pressed(&bar, &DraggableProgressBar::pressed);
    QSignalSpy clicked(&bar, &DraggableProgressBar::clicked);
    QSignalSpy dragged(&bar, &DraggableProgressBar::dragged);
    QSignalSpy doubled(&bar, &DraggableProgressBar::doubleClicked);

    TestEvents::press(&bar, QPoint(54, 10));
    TestEvents::moveHeld(&bar, QPoint(104, 10));
    TestEvents::release(&bar, QPoint(154, 10));
    TestEvents::mouse(&bar, QEvent::MouseButtonDblClick, QPoint(204, 10), Qt::LeftButton,
                      Qt::LeftButton);
    ASSERT_EQ(pressed.count(), 4);
    const float expected[] = { 0.25f, 0.5f, 0.75f, 1.f };
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(pressed.at(i).at(0).toFloat(), expected[i]) << i;
    }
    EXPECT_EQ(clicked.count() + dragged.count() + doubled.count(), 0);
}

TEST_F(ProgressBar, BusyBarReportsNothing)
{
    DraggableProgressBar bar;
    // A 0..0 range is Qt's busy indicator.
    bar.setRange(0, 0);
    bar.resize(208, 20);
    QSignalSpy pressed(&bar, &DraggableProgressBar::pressed);
    TestEvents::click(&bar, QPoint(104, 10));
    TestEvents::moveHeld(&bar, QPoint(150, 10));
    EXPECT_EQ(pressed.count(), 0);

    // Any other range reports, also one that ends at 0.
    bar.setRange(-10, 0);
    TestEvents::press(&bar, QPoint(104, 10));
    EXPECT_EQ(pressed.count(), 1);
}

TEST_F(ProgressBar, WheelIsTakenAndChangesNothing)
{
    DraggableProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(40);
    QSignalSpy pressed(&bar, &DraggableProgressBar::pressed);
    QSignalSpy changed(&bar, &DraggableProgressBar::valueChanged);
    // A true result stands for the bar taking the wheel event, while its value stays put.
    EXPECT_TRUE(TestEvents::wheel(&bar, 120));
    EXPECT_TRUE(TestEvents::wheel(&bar, -240));
    EXPECT_EQ(bar.value(), 40);
    EXPECT_EQ(pressed.count() + changed.count(), 0);
}

TEST_F(ProgressBar, BarTextReplacesThePercentageWhileSet)
{
    DraggableProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(50);
    // With no bar text set, the default percentage format shows.
    EXPECT_EQ(bar.text(), QStringLiteral("50%"));
    bar.setBarText(QStringLiteral("Loading..."));
    EXPECT_EQ(bar.text(), QStringLiteral("Loading..."));
    bar.setBarText(QString());
    EXPECT_EQ(bar.text(), QStringLiteral("50%"));
}

}
