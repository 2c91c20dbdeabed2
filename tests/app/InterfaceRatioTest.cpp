#include "ShownWindow.h"

#include "fileio/FileioFixtures.h"

#include "app/SourceTempoMemory.h"
#include "app/TimeRatioRange.h"
#include "widgets/AlternativeDial.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

// Turns the dial as a user's drag does: the position changes, then the signal.
void turn(Vortel::AlternativeDial *dial, int position)
{
    dial->setValue(position);
    emit dial->valueChanged(position);
}

struct SpeedCase {
    int position;
    double ratio;
};

class SpeedDial : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedDial, PositionGivesRatioAndTheTargetTempoFollows)
{
    WindowFixture f;
    const SpeedCase c = GetParam();
    turn(f.ui().speedDial(), 150);
    turn(f.ui().speedDial(), c.position);
    EXPECT_NEAR(f.processor().getTimeRatio(), c.ratio, 1e-6);
    EXPECT_NEAR(f.ui().bpmTo()->value(), 120.0 / c.ratio, 0.05);
    EXPECT_EQ(f.ui().speedDial()->value(), c.position);
}

INSTANTIATE_TEST_SUITE_P(Ends, SpeedDial,
                         ::testing::Values(SpeedCase{ 0, 5.0 }, SpeedCase{ 100, 1.0 }, SpeedCase{ 200, 0.2 }));

TEST(RatioControls, TargetTempoSetsRatioDialAndDuration)
{
    WindowFixture f;
    const QString file = f.path("three.wav");
    WindowTest::writeSineWav(file, 3.0);
    ASSERT_TRUE(f.openAndLoad(file));
    EXPECT_EQ(f.ui().durFrom()->text(), "3.0000");
    EXPECT_DOUBLE_EQ(f.ui().durTo()->value(), 3.0);

    f.ui().bpmFrom()->setValue(120);
    f.ui().bpmTo()->setValue(240);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 0.5);
    EXPECT_FLOAT_EQ(f.ui().speedDial()->mappedValue(), 100.f);
    EXPECT_EQ(f.ui().speedDial()->value(), 150);
    EXPECT_DOUBLE_EQ(f.ui().durTo()->value(), 1.5);
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 120.0);
}

TEST(RatioControls, DurationBeforeAnyFileLeavesTheRatio)
{
    WindowFixture f;
    f.ui().durTo()->setValue(42);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 1.0);
}

TEST(RatioControls, RatioDialogSetsEveryControl)
{
    WindowFixture f;
    DialogAnswerer answerer;
    answerer.then(DialogAnswerer::enterDouble(2.0));
    f.window().speedDoubleClicked();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Set time scale ratio");
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 2.0);
    EXPECT_FLOAT_EQ(f.ui().speedDial()->mappedValue(), -100.f);
    EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), 60.0);
}

// A box that has to clamp shows its limit; the ratio the user chose stays.
TEST(RatioControls, DurationBoxThatClampsKeepsTheRatio)
{
    WindowFixture f;
    DialogAnswerer answerer;
    answerer.then(DialogAnswerer::enterDouble(10.0));
    f.window().speedDoubleClicked();
    ASSERT_DOUBLE_EQ(f.processor().getTimeRatio(), 10.0);

    // 1001 seconds at ratio 10 would last 10010 s, beyond the box's 9999.
    // The file's remembered source tempo is the one shown, so the estimate
    // changes no box either.
    const QString file = f.path("long.wav");
    WindowTest::writeSineWav(file, 1001.0, 2000);
    TAVO::SourceTempoMemory::setLastSourceTempo(file, 120);
    ASSERT_TRUE(f.openAndLoad(file));
    EXPECT_EQ(f.ui().durFrom()->text(), "1001.0000");
    EXPECT_DOUBLE_EQ(f.ui().durTo()->value(), 9999.0);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 10.0);
}

TEST(RatioControls, TargetTempoBoxThatClampsKeepsTheRatio)
{
    WindowFixture f;
    turn(f.ui().speedDial(), 200);
    ASSERT_NEAR(f.processor().getTimeRatio(), 0.2, 1e-6);
    const double ratio = f.processor().getTimeRatio();
    // 600 bpm at ratio 0.2 asks for 3000 bpm; the box stops at 2400.
    f.ui().bpmFrom()->setValue(600);
    EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), 2400.0);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), ratio);
}

// However short the target, the stretcher never sees a ratio it cannot take;
// the duration box then shows what will be heard.
TEST(RatioControls, TinyTargetDurationIsHeldInsideTheStretchersRange)
{
    WindowFixture f;
    const QString file = f.path("three.wav");
    WindowTest::writeSineWav(file, 3.0);
    ASSERT_TRUE(f.openAndLoad(file));

    f.ui().durTo()->setValue(0.01);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), TAVO::TimeRatioRange::minimum);
    EXPECT_NEAR(f.ui().durTo()->value(), 3.0 * TAVO::TimeRatioRange::minimum, 1e-4);

    // The tempo boxes' extremes lie inside the range.
    f.ui().bpmLock()->setChecked(true);
    f.ui().bpmTo()->setValue(2400);
    f.ui().bpmFrom()->setValue(10);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 10.0 / 2400.0);
    f.ui().bpmTo()->setValue(10);
    f.ui().bpmFrom()->setValue(600);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 60.0);
}

// The file's length is known from the open: a duration typed while it loads
// is taken against the whole file, not the part decoded so far.
class TypedDuration : public ShownWindow
{
protected:
    QString writeSilence(const QString &name, double seconds, int rate)
    {
        const QString path = f.path(name);
        FileioFixtures::writeWav(path, std::vector<float>(size_t(seconds * rate), 0.f), 1, rate);
        return path;
    }
};

TEST_F(TypedDuration, DurationTypedWhileLoadingIsTakenAgainstTheWholeFile)
{
    // Long enough to take a good tenth of a second to decode, so that the
    // typing is done while it is still read even on a busy machine.
    const QString path = writeSilence("long.wav", 1200.0, 8000);
    f.window().openFile(path);
    EXPECT_EQ(f.ui().durFrom()->text(), "1200.0000");
    EXPECT_DOUBLE_EQ(f.ui().durTo()->value(), 1200.0);
    enter(f.ui().durTo(), "600");
    ASSERT_EQ(f.processor().getStatus(), TAVO::Processor::StatusReading) << "decoded too fast to catch";
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 0.5);
    // The target tempo follows the ratio, also while loading.
    EXPECT_NEAR(f.ui().bpmTo()->value(), 2.0 * f.ui().bpmFrom()->value(), 0.05);

    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_EQ(f.ui().durFrom()->text(), "1200.0000");
    EXPECT_DOUBLE_EQ(f.ui().durTo()->value(), 600.0);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 0.5);
}

// A file cut short of the length its header states: once decoded, the
// boxes show what is there.
TEST_F(TypedDuration, DecodedLengthReplacesAStatedOneThatWasWrong)
{
    const QString path = writeSilence("cut.wav", 10.0, 8000);
    {
        QFile file(path);
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    f.window().openFile(path);
    EXPECT_FALSE(f.ui().durFrom()->text().isEmpty());
    ASSERT_TRUE(f.waitUntilLoaded());
    const double decoded = double(f.processor().getTotalFrames()) / 8000.0;
    EXPECT_LT(decoded, 6.0);
    EXPECT_EQ(f.ui().durFrom()->text(), QString::number(decoded, 'f', 4));
    EXPECT_NEAR(f.ui().durTo()->value(), decoded * f.processor().getTimeRatio(), 1e-4);
}

}
