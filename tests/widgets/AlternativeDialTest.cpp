/*
 * Drives AlternativeDial through synthetic wheel, mouse and key events from TestEvents, and checks
 * its value, its valueChanged and stepped signals, its notch hit regions and its painting. The
 * Dial fixture makes sure the shared Qt test application exists and builds dials set up like the
 * main window's speed and pitch dials. Notch clicks need a grab first, because painting builds the
 * hit regions. A bare dial clamps to 0..100. Parameterised suites tabulate wheel deltas and drag
 * distances against the positions they move.
 */
#include "widgets/AlternativeDial.h"
#include "widgets/PlaySpeedRangeMapper.h"

#include "DialNotchPoint.h"
#include "WidgetEvents.h"
#include "support/QtTestApplication.h"

#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <vector>

using Vortel::AlternativeDial;
using Vortel::PlaySpeedRangeMapper;

namespace {

// Each test builds its own dial on the stack; the fixture holds no dial of its own.
class Dial : public ::testing::Test {
protected:
    // A widget cannot be made before a QApplication exists, so this runs before any dial is built.
    void SetUp() override { TestSupport::qtTestApplication(); }

    // The main window's speed dial.
    static void makeSpeedDial(AlternativeDial &dial)
    {
        dial.setMinimum(0);
        dial.setMaximum(200);
        dial.setValue(100);
        dial.setDefaultValue(100);
        dial.setSingleStep(1);
        dial.setPageStep(10);
        dial.setNotchesVisible(true);
        dial.setNotchesActive(true);
        dial.setFixedSize(140, 165);
        // Under this mapper position 100 reads 0, 150 reads 100 and 200 about 400, as later tests
        // check, so mappedValue differs from value.
        dial.setRangeMapper(new PlaySpeedRangeMapper(0, 200));
        dial.setTitle(QStringLiteral("SPEED"));
    }

    // The main window's pitch dial.
    static void makePitchDial(AlternativeDial &dial)
    {
        dial.setMinimum(-12);
        dial.setMaximum(12);
        dial.setValue(0);
        dial.setSingleStep(1);
        dial.setPageStep(1);
        dial.setFixedSize(140, 165);
        dial.setTitle(QStringLiteral("PITCH"));
        dial.setNotchLabelPositions({ -12, 0, 12 });
        // Major notches do not limit where a click can land: all 25 positions stay reachable.
        dial.setMajorNotches(std::set<int>{ -12, -8, -5, 0, 5, 8, 12 });
        dial.setNotchesVisible(true);
        dial.setNotchesActive(true);
    }

    static QPoint notchPoint(const AlternativeDial &dial, int position)
    {
        return TestEvents::dialNotchPoint(dial, position);
    }

    // The positions reachable by clicking each notch's spot in turn.
    static std::set<int> clickEveryNotch(AlternativeDial &dial, const std::set<int> &expected)
    {
        (void)dial.grab(); // painting builds the hit regions
        std::set<int> reached;
        for (int position : expected) {
            const QPoint at = notchPoint(dial, position);
            TestEvents::moveHeld(&dial, at, Qt::NoButton);
            TestEvents::click(&dial, at);
            // A click that lands on the wrong position shows up as a missing or extra member when
            // the set is compared with the expected one.
            reached.insert(dial.value());
        }
        return reached;
    }

    static std::set<int> steps(int from, int to, int step)
    {
        std::set<int> out;
        // Includes `to` when it falls on a step, e.g. steps(0, 200, 10) gives 21 values; the step
        // must be positive or the loop never ends.
        for (int p = from; p <= to; p += step) out.insert(p);
        return out;
    }
};

// The wheel delta sent, and the change of position it should cause.
struct WheelCase {
    int delta;
    int moved;
};

// Names a failing parameter by its delta in the test output.
void PrintTo(const WheelCase &c, std::ostream *os)
{
    *os << "delta " << c.delta;
}

class DialWheel : public Dial, public ::testing::WithParamInterface<WheelCase> {};

// The position moves by the delta divided by 100, truncated, but always at least one step in the
// delta's direction: 1999 gives 19 and 30 gives 1. Each event reports exactly once.
TEST_P(DialWheel, MovesByWholeHundredthsAtLeastOneStep)
{
    AlternativeDial dial;
    dial.setValue(50);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    EXPECT_TRUE(TestEvents::wheel(&dial, GetParam().delta));
    EXPECT_EQ(dial.value(), 50 + GetParam().moved);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 50 + GetParam().moved);
}

INSTANTIATE_TEST_SUITE_P(Deltas, DialWheel, ::testing::Values(
    WheelCase{ 120, 1 }, WheelCase{ 240, 2 }, WheelCase{ 30, 1 }, WheelCase{ -30, -1 },
    WheelCase{ -120, -1 }, WheelCase{ -250, -2 }, WheelCase{ 1, 1 }, WheelCase{ 1999, 19 }));

// A bare dial's maximum is 100: a wheel of 480 cannot move it, yet valueChanged still fires once
// with 100.
TEST_F(Dial, WheelAtTheLimitStillReportsTheLimit)
{
    AlternativeDial dial;
    dial.setValue(100);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    TestEvents::wheel(&dial, 480);
    EXPECT_EQ(dial.value(), 100);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 100);
}

// A zero vertical delta, even with a horizontal one, is not accepted and moves nothing.
TEST_F(Dial, WheelWithoutVerticalDeltaIsIgnored)
{
    AlternativeDial dial;
    dial.setValue(50);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    EXPECT_FALSE(TestEvents::wheel(&dial, 0));
    EXPECT_FALSE(TestEvents::wheel(&dial, 0, 120));
    EXPECT_EQ(dial.value(), 50);
    EXPECT_EQ(changed.count(), 0);
}

// A page step of 10 over 0..200 puts a notch every 10 positions, and each click lands on its own
// notch.
TEST_F(Dial, SpeedDialHasTwentyOneClickableNotches)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    const std::set<int> notches = steps(0, 200, 10);
    ASSERT_EQ(notches.size(), 21u);
    EXPECT_EQ(clickEveryNotch(dial, notches), notches);
}

TEST_F(Dial, PitchDialHasTwentyFiveClickableNotches)
{
    AlternativeDial dial;
    makePitchDial(dial);
    const std::set<int> notches = steps(-12, 12, 1);
    ASSERT_EQ(notches.size(), 25u);
    EXPECT_EQ(clickEveryNotch(dial, notches), notches);
}

TEST_F(Dial, ClickOnANotchSetsItsPositionAndReports)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    (void)dial.grab();
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    TestEvents::moveHeld(&dial, notchPoint(dial, 150), Qt::NoButton);
    TestEvents::click(&dial, notchPoint(dial, 150));
    EXPECT_EQ(dial.value(), 150);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 150);
    // Position 150 reads 100 through the speed mapper.
    EXPECT_FLOAT_EQ(dial.mappedValue(), 100.f);
}

TEST_F(Dial, NotchesAreNotClickableWhileInactive)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    dial.setNotchesActive(false);
    (void)dial.grab();
    // With notches inactive the click at the notch leaves the value at 100.
    TestEvents::click(&dial, notchPoint(dial, 150));
    EXPECT_EQ(dial.value(), 100);
}

TEST_F(Dial, NewPageStepRebuildsTheNotchesAtTheNextPaint)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    (void)dial.grab();
    // The grab after the new step rebuilds the regions; without it the clicks would still hit the
    // old notches.
    dial.setPageStep(50);
    (void)dial.grab();
    EXPECT_EQ(clickEveryNotch(dial, { 0, 50, 100, 150, 200 }),
              (std::set<int>{ 0, 50, 100, 150, 200 }));
    // The old notch at 10 went with the old regions: its spot now lies in
    // the 22-degree target of the notch at 0.
    dial.setValue(100);
    TestEvents::moveHeld(&dial, notchPoint(dial, 10), Qt::NoButton);
    TestEvents::click(&dial, notchPoint(dial, 10));
    EXPECT_EQ(dial.value(), 0);
}

// Page steps below one are stored as 1.
TEST_F(Dial, PageStepIsKeptAtLeastOneAndMayExceedTheRange)
{
    AlternativeDial dial;
    dial.setFixedSize(140, 165);
    dial.setNotchesVisible(true);
    dial.setNotchesActive(true);
    for (int step : { 0, -5 }) {
        dial.setPageStep(step);
        EXPECT_EQ(dial.pageStep(), 1);
    }
    (void)dial.grab(); // 101 notches; a page step of 0 would never finish

    // Wider than the range: one interval, a single notch at the minimum.
    dial.setPageStep(1000);
    // The value starts away from 0, so a click that reaches 0 shows that the single notch moved
    // it.
    dial.setValue(60);
    EXPECT_EQ(clickEveryNotch(dial, { 0 }), std::set<int>{ 0 });
}

// The single step is kept as given, even 0 or negative; a wheel of 120 still moves exactly one
// position.
TEST_F(Dial, SingleStepIsStoredAsGivenAndMovesNothing)
{
    AlternativeDial dial;
    dial.setValue(50);
    for (int step : { 0, -3, 5 }) {
        dial.setSingleStep(step);
        EXPECT_EQ(dial.singleStep(), step);
    }
    TestEvents::wheel(&dial, 120);
    EXPECT_EQ(dial.value(), 51);
}

// A press and release at the same spot, with no movement between them, is no drag and reports
// nothing.
TEST_F(Dial, PressAndReleaseInPlaceChangesNothing)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    (void)dial.grab();
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    TestEvents::click(&dial, QPoint(70, 120));
    EXPECT_EQ(dial.value(), 100);
    EXPECT_EQ(changed.count(), 0);
}

// The double click only emits doubleClicked; the value stays at 100 and nothing else is reported.
TEST_F(Dial, DoubleClickOnlyReports)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    QSignalSpy doubled(&dial, &AlternativeDial::doubleClicked);
    TestEvents::doubleClick(&dial, QPoint(70, 120));
    EXPECT_EQ(doubled.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dial.value(), 100);
}

// The sweep is 140 * 3 / 2 = 210 pixels. Along it the value must never fall and must end at 200,
// reporting more than ten times on the way.
TEST_F(Dial, DragOfOneAndAHalfWidthsSweepsTheRange)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    dial.setValue(0);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);

    const QPoint start(10, 120);
    const int sweep = dial.width() * 3 / 2;
    TestEvents::press(&dial, start);
    int last = 0;
    for (int dx = 10; dx <= sweep; dx += 10) {
        TestEvents::moveHeld(&dial, start + QPoint(dx, 0));
        EXPECT_GE(dial.value(), last);
        last = dial.value();
    }
    EXPECT_EQ(dial.value(), 200);
    const int reports = changed.count();
    EXPECT_GT(reports, 10);
    EXPECT_EQ(changed.last().at(0).toInt(), 200);

    // Further right stays at the maximum and reports nothing more.
    TestEvents::moveHeld(&dial, start + QPoint(sweep + 100, 0));
    TestEvents::release(&dial, start + QPoint(sweep + 100, 0));
    EXPECT_EQ(dial.value(), 200);
    EXPECT_EQ(changed.count(), reports);

    // The drag ended at the release.
    TestEvents::moveHeld(&dial, start, Qt::NoButton);
    // A buttonless move after the release leaves the value where the drag put it.
    EXPECT_EQ(dial.value(), 200);
}

// Pixel offsets from the press point, and the expected change of position.
struct DragCase {
    int dx;
    int dy;
    int moved; // from the centre of the speed dial's range
};

void PrintTo(const DragCase &c, std::ostream *os)
{
    *os << "dx " << c.dx << " dy " << c.dy;
}

class DialDrag : public Dial, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DialDrag, MovementBelowThePressPointCountsForMore)
{
    AlternativeDial dial;
    makeSpeedDial(dial); // 140 wide: 210 pixels sweep 200 positions
    const QPoint start(70, 80);
    TestEvents::press(&dial, start);
    // One move and then the release; the value is checked after the release.
    TestEvents::moveHeld(&dial, start + QPoint(GetParam().dx, GetParam().dy));
    TestEvents::release(&dial, start + QPoint(GetParam().dx, GetParam().dy));
    EXPECT_EQ(dial.value(), 100 + GetParam().moved);
}

// 42 pixels are 200 * 42 / 210 = 40 positions; a purely vertical move only multiplies a zero
// distance, so { 0, 60 } stays put.
INSTANTIATE_TEST_SUITE_P(Distances, DialDrag, ::testing::Values(
    DragCase{ 42, 0, 40 }, DragCase{ -42, 0, -40 },
    DragCase{ 42, 33, 80 },    // 33 = a fifth of the height doubles the distance
    DragCase{ -42, 33, -80 },
    DragCase{ 42, -33, 40 },   // above the press point counts as level
    DragCase{ 0, 60, 0 }));

// Up to 6 pixels from the press the value holds; at 7 the drag starts.
TEST_F(Dial, DragStartsOnlyAfterSevenPixels)
{
    // With a long double-click interval only the distance can start the drag.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(100000);
    AlternativeDial dial;
    makeSpeedDial(dial);
    const QPoint start(70, 80);
    TestEvents::press(&dial, start);
    TestEvents::moveHeld(&dial, start + QPoint(6, 0));
    EXPECT_EQ(dial.value(), 100);
    TestEvents::moveHeld(&dial, start + QPoint(7, 0));
    EXPECT_EQ(dial.value(), 106); // 200 * 7 / 210, truncated
    // Once started, small moves count.
    TestEvents::moveHeld(&dial, start + QPoint(3, 0));
    // 200 * 3 / 210 = 2.86, truncated to 2.
    EXPECT_EQ(dial.value(), 102);
    TestEvents::release(&dial, start + QPoint(3, 0));
    // Resets the long interval so that later tests in this process keep their usual double-click
    // timing.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
}

// A control-click prints the values to stderr and moves to the default, which reads 0 through the
// mapper. A second control-click at the default prints nothing and reports nothing.
TEST_F(Dial, ControlClickResetsToTheDefaultOnce)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    dial.setValue(30);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);

    ::testing::internal::CaptureStderr();
    TestEvents::click(&dial, QPoint(70, 120), Qt::ControlModifier);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "m_value = 100, m_default = 100, min = 0, max = 200\n");
    EXPECT_EQ(dial.value(), 100);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FLOAT_EQ(dial.mappedValue(), 0.f);

    ::testing::internal::CaptureStderr();
    TestEvents::click(&dial, QPoint(70, 120), Qt::ControlModifier);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(changed.count(), 1);
}

// A bare dial's range is 0..100. setValue clamps into it and never emits valueChanged.
TEST_F(Dial, SetValueClampsAndNeverReports)
{
    AlternativeDial dial;
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    dial.setValue(40);
    EXPECT_EQ(dial.value(), 40);
    dial.setValue(1000);
    EXPECT_EQ(dial.value(), 100);
    dial.setValue(-1000);
    EXPECT_EQ(dial.value(), 0);
    EXPECT_EQ(changed.count(), 0);
}

// Without a mapper, 7.9 truncates to position 7 and nothing is reported. With the speed mapper, 50
// lands on position 135, is reported, and is kept as the mapped value.
TEST_F(Dial, MappedValueReportsOnlyWithAMapper)
{
    AlternativeDial plain;
    QSignalSpy plainChanged(&plain, &AlternativeDial::valueChanged);
    plain.setMappedValue(7.9f);
    EXPECT_EQ(plain.value(), 7);
    EXPECT_FLOAT_EQ(plain.mappedValue(), 7.f);
    EXPECT_EQ(plainChanged.count(), 0);

    AlternativeDial speed;
    makeSpeedDial(speed);
    QSignalSpy speedChanged(&speed, &AlternativeDial::valueChanged);
    speed.setMappedValue(50.f);
    EXPECT_EQ(speed.value(), 135);
    ASSERT_EQ(speedChanged.count(), 1);
    EXPECT_EQ(speedChanged.at(0).at(0).toInt(), 135);
    // The value given is kept, not replaced by position 135's own value.
    EXPECT_FLOAT_EQ(speed.mappedValue(), 50.f);

    // Beyond the range the dial goes to its nearest end.
    speed.setMappedValue(1000.f);
    EXPECT_EQ(speed.value(), 200);
    speed.setMappedValue(-1000.f);
    EXPECT_EQ(speed.value(), 0);
}

// A maximum set below the minimum pulls the minimum to one below it, and a minimum set above the
// maximum pushes the maximum to one above it; the value is clamped each time. At INT_MAX and
// INT_MIN only a strict order can be checked.
TEST_F(Dial, RangeLimitsPushEachOther)
{
    AlternativeDial dial;
    dial.setValue(50);
    dial.setMaximum(-5);
    EXPECT_EQ(dial.maximum(), -5);
    EXPECT_EQ(dial.minimum(), -6);
    EXPECT_EQ(dial.value(), -5);
    dial.setMinimum(10);
    EXPECT_EQ(dial.minimum(), 10);
    EXPECT_EQ(dial.maximum(), 11);
    EXPECT_EQ(dial.value(), 10);
    // At the ends of int the other limit has nowhere to go.
    dial.setMinimum(INT_MAX);
    EXPECT_LT(dial.minimum(), dial.maximum());
    dial.setMaximum(INT_MIN);
    EXPECT_LT(dial.minimum(), dial.maximum());
}

// Position 200 reads about 400. Narrowing the range to 150 clamps the position, and the mapped
// value follows it to 100 instead of staying at 400.
TEST_F(Dial, NarrowedRangeKeepsTheMappedValueInStep)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    dial.setValue(200);
    EXPECT_NEAR(dial.mappedValue(), 400.f, 1e-3);
    dial.setMaximum(150);
    EXPECT_EQ(dial.value(), 150);
    EXPECT_FLOAT_EQ(dial.mappedValue(), 100.f);
}

// setDefaultValue moves and reports the position only while the user has not moved it. After a
// wheel move it changes defaultValue alone.
TEST_F(Dial, DefaultMovesThePositionOnlyUntilTheUserMovesIt)
{
    AlternativeDial dial;
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    dial.setDefaultValue(30);
    EXPECT_EQ(dial.value(), 30);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 30);

    TestEvents::wheel(&dial, 120);
    EXPECT_EQ(dial.value(), 31);
    changed.clear();
    dial.setDefaultValue(60);
    EXPECT_EQ(dial.defaultValue(), 60);
    EXPECT_EQ(dial.value(), 31);
    EXPECT_EQ(changed.count(), 0);
}

// The mapped default 100 goes back through the mapper to position 150, which becomes both the
// default and the value.
TEST_F(Dial, DefaultMappedValueSetsTheDefaultPosition)
{
    AlternativeDial dial;
    dial.setMaximum(200);
    dial.setRangeMapper(new PlaySpeedRangeMapper(0, 200));
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    dial.setDefaultMappedValue(100.f);
    EXPECT_EQ(dial.defaultValue(), 150);
    EXPECT_EQ(dial.value(), 150);
    EXPECT_EQ(changed.count(), 1);
}

// With the speed mapper, labels show mapped values (position 100 reads "0%"); the pitch dial has
// no mapper and labels its positions as they are.
TEST_F(Dial, NotchLabelsFromPositions)
{
    AlternativeDial speed;
    makeSpeedDial(speed);
    speed.setNotchLabelPositions({ 0, 100, 125, 150 });
    const QMap<int, QString> expected{ { 0, "-400" }, { 100, "0%" }, { 125, "25" },
                                       { 150, "100" } };
    EXPECT_EQ(speed.notchLabels(), expected);

    AlternativeDial pitch;
    makePitchDial(pitch);
    const QMap<int, QString> pitchLabels{ { -12, "-12" }, { 0, "0" }, { 12, "12" } };
    EXPECT_EQ(pitch.notchLabels(), pitchLabels);
}

// With a 165-high dial the hub is at (70, 101). The corner near the bottom left gives the
// background colour once the background image is cleared.
TEST_F(Dial, PointerIsDrawnAtTheCentreAndSkippedWithoutItsImage)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    dial.setBackground(QImage());
    const QImage drawn = dial.grab().toImage();
    const QFontMetrics metrics(dial.font());
    const QPoint hub(dial.width() / 2, int(1.2 * dial.height() / 2.0 + 2.0));
    const QColor background = drawn.pixelColor(2, dial.height() - 2);
    EXPECT_NE(drawn.pixelColor(hub), background);

    dial.setPointerImage(QImage());
    const QImage bare = dial.grab().toImage();
    EXPECT_EQ(bare.pixelColor(hub), background);
}

// The steps of every user move, for owners whose scale is wider than the
// dial's range.
std::vector<int> stepsOf(const QSignalSpy &spy)
{
    // Keeps the first argument of each emission, which is the step.
    std::vector<int> out;
    for (const QList<QVariant> &args : spy) out.push_back(args.at(0).toInt());
    return out;
}

// At the ends the position holds but each wheel or key move still reports its full step;
// valueChanged fires for all four moves at 12 as well.
TEST_F(Dial, WheelAndKeyStepsAreReportedAlsoAtTheEnds)
{
    AlternativeDial dial;
    makePitchDial(dial);
    dial.setValue(11);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    QSignalSpy stepped(&dial, &AlternativeDial::stepped);
    TestEvents::wheel(&dial, 120);
    TestEvents::wheel(&dial, 120);
    EXPECT_EQ(dial.value(), 12);
    QTest::keyClick(&dial, Qt::Key_Up);
    QTest::keyClick(&dial, Qt::Key_Right);
    EXPECT_EQ(dial.value(), 12);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ 1, 1, 1, 1 }));

    dial.setValue(-11);
    stepped.clear();
    QTest::keyClick(&dial, Qt::Key_Down);
    QTest::keyClick(&dial, Qt::Key_Left);
    TestEvents::wheel(&dial, -240);
    EXPECT_EQ(dial.value(), -12);
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ -1, -1, -2 }));
}

// PageUp and PageDown move by the page step of 10, the arrow keys by one, and the mapped value
// follows the mapper at each new position.
TEST_F(Dial, PageKeysMoveByThePageStep)
{
    AlternativeDial dial;
    makeSpeedDial(dial);
    QSignalSpy stepped(&dial, &AlternativeDial::stepped);
    QTest::keyClick(&dial, Qt::Key_PageUp);
    EXPECT_EQ(dial.value(), 110);
    QTest::keyClick(&dial, Qt::Key_PageDown);
    QTest::keyClick(&dial, Qt::Key_PageDown);
    EXPECT_EQ(dial.value(), 90);
    QTest::keyClick(&dial, Qt::Key_Up);
    EXPECT_EQ(dial.value(), 91);
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ 10, -10, -10, 1 }));
    EXPECT_FLOAT_EQ(dial.mappedValue(), PlaySpeedRangeMapper(0, 200).positionToValue(91));

    // Other keys are not the dial's.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&dial, &other);
    // The key is left unaccepted, so it goes on to the dial's parent.
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(dial.value(), 91);
}

// A click on the notch where the dial already stands reports no step. Going from 12 to 5 reports
// -7, and the control-click to 0 reports -5; its stderr line is captured and thrown away.
TEST_F(Dial, NotchClickAndControlClickReportTheirSteps)
{
    AlternativeDial dial;
    makePitchDial(dial);
    dial.setValue(12);
    (void)dial.grab();
    QSignalSpy stepped(&dial, &AlternativeDial::stepped);
    TestEvents::moveHeld(&dial, notchPoint(dial, 12), Qt::NoButton);
    TestEvents::click(&dial, notchPoint(dial, 12));
    EXPECT_TRUE(stepped.isEmpty()) << "a click where the dial stands moves nothing";
    TestEvents::moveHeld(&dial, notchPoint(dial, 5), Qt::NoButton);
    TestEvents::click(&dial, notchPoint(dial, 5));
    EXPECT_EQ(dial.value(), 5);
    ::testing::internal::CaptureStderr();
    TestEvents::click(&dial, QPoint(70, 120), Qt::ControlModifier);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dial.value(), 0);
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ -7, -5 }));
}

// An owner that puts the dial somewhere else while it is dragged (the pitch
// dial crossing an octave) still gets each step of the drag once.
TEST_F(Dial, DragStepsFollowTheDragsOwnPath)
{
    AlternativeDial dial;
    // 9 pixels are 24 * 9 / 210 = 1.03, one position, per move.
    makePitchDial(dial); // 140 wide: 210 pixels sweep 24 positions
    dial.setValue(1);
    QSignalSpy stepped(&dial, &AlternativeDial::stepped);
    QObject::connect(&dial, &AlternativeDial::stepped, [&dial](int) {
        // When the drag reaches 0, the owner jumps the dial to 12.
        if (dial.value() == 0) dial.setValue(12);
    });
    const QPoint start(70, 80);
    TestEvents::press(&dial, start);
    for (int dx = -9; dx >= -27; dx -= 9) TestEvents::moveHeld(&dial, start + QPoint(dx, 0));
    TestEvents::release(&dial, start + QPoint(-27, 0));
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ -1, -1, -1 }));
    // The drag takes its position from the press value plus the distance, not from the owner's
    // jump: 1 - 3 = -2, one step reported per move.
    EXPECT_EQ(dial.value(), -2);

    // A drag that only comes back to where the owner put the dial still
    // counts its steps.
    dial.setValue(3);
    stepped.clear();
    TestEvents::press(&dial, start);
    TestEvents::moveHeld(&dial, start + QPoint(18, 0));
    // 24 * 18 / 210 = 2.06 truncates to 2, so 3 becomes 5.
    EXPECT_EQ(dial.value(), 5);
    dial.setValue(6);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    TestEvents::moveHeld(&dial, start + QPoint(27, 0));
    // The drag's next position, 3 + 3 = 6, equals where the owner put the dial, so no valueChanged
    // fires, yet the step is still reported.
    EXPECT_EQ(changed.count(), 0);
    TestEvents::release(&dial, start + QPoint(27, 0));
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ 2, 1 }));
    EXPECT_EQ(dial.value(), 6);
}

// From 11, drags to 12, 13 and 14 are clamped to 12. valueChanged fires only for the first move,
// but each of the three moves reports a step of 1.
TEST_F(Dial, DragStepsGoOnPastTheEndsWhileThePositionHolds)
{
    AlternativeDial dial;
    makePitchDial(dial);
    dial.setValue(11);
    QSignalSpy changed(&dial, &AlternativeDial::valueChanged);
    QSignalSpy stepped(&dial, &AlternativeDial::stepped);
    const QPoint start(70, 80);
    TestEvents::press(&dial, start);
    for (int dx = 9; dx <= 27; dx += 9) TestEvents::moveHeld(&dial, start + QPoint(dx, 0));
    TestEvents::release(&dial, start + QPoint(27, 0));
    EXPECT_EQ(dial.value(), 12);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stepsOf(stepped), (std::vector<int>{ 1, 1, 1 }));
}

TEST_F(Dial, TakesTheFocusForItsKeys)
{
    AlternativeDial dial;
    // StrongFocus lets the dial take the focus by tab or click, which its key handling needs.
    EXPECT_EQ(dial.focusPolicy(), Qt::StrongFocus);
}

}
