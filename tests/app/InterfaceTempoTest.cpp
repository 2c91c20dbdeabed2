/*
 * Tests the window's tempo controls: the candidate tempi found for a loaded file, the bpm menu
 * built from them, the lock that decides whether a new source tempo moves the target tempo or the
 * time ratio, the source tempo remembered per file in settings, and the tap tempo button. The
 * helpers write silent WAV files, so the candidates come from the file length alone; they also
 * read the menu's entries and wait out the menu's delayed update. The processor's time ratio is
 * the source tempo over the target tempo, so 120 to 150 bpm gives 0.8. The tap tests replace the
 * window's clock with a plain variable, so every tap lands at an exact millisecond.
 */
#include "ShownWindow.h"

#include "app/SourceTempoMemory.h"
#include "app/TempoCandidates.h"
#include "fileio/FileioFixtures.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

using WindowTest::WindowFixture;

QString writeSilence(WindowFixture &f, const QString &name, double seconds, int rate = 44100)
{
    const QString path = f.path(name);
    // Mono zero samples, seconds × rate of them; 4.0 s at 44100 Hz gives 176400.
    FileioFixtures::writeWav(path, std::vector<float>(size_t(seconds * rate), 0.f), 1, rate);
    return path;
}

QStringList menuTexts(WindowFixture &f)
{
    QStringList texts;
    for (QAction *action : f.ui().bpmMenu()->actions()) texts << action->text();
    return texts;
}

// Returns the first menu action whose text matches exactly, or nullptr.
QAction *menuEntry(WindowFixture &f, const QString &text)
{
    for (QAction *action : f.ui().bpmMenu()->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

void settle()
{
    // The menu follows a new source tempo after a short delay.
    WindowTest::waitFor([] { return false; }, 40);
}

// A silent file gives the estimator nothing; the file's own length does:
// 4 seconds is one beat at 15 bpm, and 120 (eight beats) is nearest 128.
TEST(Tempo, FourSecondFileOffersItsLoopTempiWith120Best)
{
    WindowFixture f;
    ASSERT_TRUE(f.openAndLoad(writeSilence(f, "four.wav", 4.0)));
    const std::set<float> &values = f.ui().candidates().values();
    for (float tempo : { 15.f, 30.f, 60.f, 120.f }) EXPECT_EQ(values.count(tempo), 1u) << tempo;
    // 120 bpm, eight beats in the four seconds, is the one chosen and put into the source tempo
    // box.
    EXPECT_FLOAT_EQ(f.ui().candidates().myEstimate(), 120.f);
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 120.0);
    EXPECT_TRUE(f.ui().bpmMenuButton()->isEnabled());

    const QStringList texts = menuTexts(f);
    // Entries are shown with one decimal, with the current, half and double tempi marked.
    EXPECT_TRUE(texts.contains("120.0 (current)")) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains("60.0 (half)"));
    EXPECT_TRUE(texts.contains("240.0 (double)"));
    EXPECT_TRUE(texts.contains("15.0"));
}

TEST(Tempo, OpeningAgainEstimatesAgain)
{
    WindowFixture f;
    const QString path = writeSilence(f, "again.wav", 4.0);
    ASSERT_TRUE(f.openAndLoad(path));
    // Opening the same path again clears the candidates and disables the menu until the new load
    // ends.
    f.window().openFile(path);
    EXPECT_TRUE(f.ui().candidates().isEmpty());
    EXPECT_FALSE(f.ui().bpmMenuButton()->isEnabled());
    EXPECT_TRUE(f.ui().bpmMenu()->actions().isEmpty());
    ASSERT_TRUE(f.waitUntilLoaded());
    EXPECT_FALSE(f.ui().candidates().isEmpty());
}

// Past 40 seconds of decoded audio the estimate need not wait for the rest.
TEST(Tempo, LongFileIsEstimatedWhileStillLoading)
{
    WindowFixture f;
    const int rate = 2000;
    const QString path = writeSilence(f, "long.wav", 1200.0, rate);
    f.window().openFile(path);
    // The number of blocks in 40 s, worked out as four times the whole blocks in 10 s; with a
    // block size of 1024 at 2000 Hz that is 4 × 19 = 76.
    const int fortySeconds = 4 * ((rate * 10) / f.processor().getBlockSize());
    // Polls until decoding ends or more than forty seconds of blocks are in.
    while (f.processor().getStatus() == TAVO::Processor::StatusReading
           && f.processor().getBlockCount() <= fortySeconds) {
        QThread::usleep(200);
    }
    ASSERT_EQ(f.processor().getStatus(), TAVO::Processor::StatusReading) << "decoded too fast to catch";
    // Runs the window's periodic handler now instead of waiting for its timer.
    f.window().timerElapsed();
    EXPECT_FALSE(f.ui().candidates().isEmpty());
    const std::set<float> early = f.ui().candidates().values();
    ASSERT_TRUE(f.waitUntilLoaded());
    // The candidates found part way stay the same once the whole file is read.
    EXPECT_EQ(f.ui().candidates().values(), early);
}

// `target` and `ratio` are the target tempo and time ratio expected after the half entry is
// chosen.
struct LockCase {
    bool locked;
    double target;
    double ratio;
};

class HalfTempoFromTheMenu : public ::testing::TestWithParam<LockCase> {};

TEST_P(HalfTempoFromTheMenu, LockDecidesWhetherTargetOrRatioStays)
{
    WindowFixture f;
    ASSERT_TRUE(f.openAndLoad(writeSilence(f, "four.wav", 4.0)));
    f.ui().bpmLock()->setChecked(GetParam().locked);
    QAction *half = menuEntry(f, "60.0 (half)");
    ASSERT_NE(half, nullptr) << menuTexts(f).join(", ").toStdString();
    // From a source of 120: with the lock on, the target stays at 120 and the ratio becomes 60 /
    // 120 = 0.5; with it off, the ratio stays at 1.0 and the target follows down to 60.
    half->trigger();
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 60.0);
    EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), GetParam().target);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), GetParam().ratio);
    settle();
    // After the delay the menu is labelled around the new source tempo of 60.
    EXPECT_NE(menuEntry(f, "60.0 (current)"), nullptr);
    EXPECT_NE(menuEntry(f, "120.0 (double)"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lock, HalfTempoFromTheMenu,
                         ::testing::Values(LockCase{ true, 120.0, 0.5 }, LockCase{ false, 60.0, 1.0 }));

// With the lock on, a new file's source tempo keeps the target tempo and
// moves the ratio; with it off, the ratio stays and the target follows.
TEST(Tempo, LockDecidesWhatANewFilesTempoMoves)
{
    WindowFixture f;
    f.ui().bpmFrom()->setValue(100);
    f.ui().bpmLock()->setChecked(true);
    ASSERT_TRUE(f.openAndLoad(writeSilence(f, "locked.wav", 4.0)));
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 120.0);
    EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), 100.0);
    // With the lock on, the file's 120 replaces the source tempo of 100 while the target stays at
    // 100, so the ratio becomes 120 / 100 = 1.2.
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 1.2);

    f.ui().bpmLock()->setChecked(false);
    // With the lock off, this load keeps the ratio at 1.2, so typing 60 below gives a target of 60
    // / 1.2 = 50.
    ASSERT_TRUE(f.openAndLoad(writeSilence(f, "unlocked.wav", 4.0)));
    f.ui().bpmFrom()->setValue(60);
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 1.2);
    EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), 50.0);
}

TEST(Tempo, SourceTempoIsRememberedByPathAndByFileUrl)
{
    WindowFixture f;
    const QString path = writeSilence(f, "remembered.wav", 4.0);
    ASSERT_TRUE(f.openAndLoad(path));
    f.ui().bpmFrom()->setValue(93.5);
    QSettings settings;
    // The tempo is stored under the "Last Source Tempo" group with the key made from the path.
    EXPECT_DOUBLE_EQ(settings.value("Last Source Tempo/" + TAVO::SourceTempoMemory::keyFor(path)).toDouble(), 93.5);

    const QString other = writeSilence(f, "other.wav", 4.0);
    ASSERT_TRUE(f.openAndLoad(other));
    // A file without a remembered tempo gets its estimate of 120.
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 120.0);

    ASSERT_TRUE(f.openAndLoad(path));
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 93.5);
    ASSERT_TRUE(f.openAndLoad(other));
    // Opening by file URL finds the entry stored under the plain path.
    ASSERT_TRUE(f.openAndLoad(QUrl::fromLocalFile(path).toString()));
    EXPECT_DOUBLE_EQ(f.ui().bpmFrom()->value(), 93.5);
}

struct TapCase {
    const char *name;
    std::vector<qint64> taps;
    // The target tempo after the last tap; none when the last tap sets nothing.
    std::optional<double> tempo;
};

class TapTempoButton : public ::testing::TestWithParam<TapCase> {};

TEST_P(TapTempoButton, SetsTheTargetTempoFromConsistentTaps)
{
    WindowFixture f;
    qint64 now = 0;
    // The injected clock returns `now`, so each tap happens at the time set in the loop.
    f.ui().setTapClock([&now] { return now; });
    double before = 0;
    for (qint64 at : GetParam().taps) {
        now = at;
        // The target is read just before the last tap, so the cases without a tempo check that the
        // last tap alone changed nothing.
        before = f.ui().bpmTo()->value();
        QMetaObject::invokeMethod(f.ui().tapTempo(), "pressed");
    }
    if (GetParam().tempo) {
        EXPECT_NEAR(f.ui().bpmTo()->value(), *GetParam().tempo, 0.05);
        // The source tempo is 120, so the ratio is 120 over the tapped tempo.
        EXPECT_NEAR(f.processor().getTimeRatio(), 120.0 / *GetParam().tempo, 1e-3);
    } else {
        EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Taps, TapTempoButton,
    ::testing::Values(TapCase{ "FirstTapStartsTheStopwatch", { 0 }, std::nullopt },
                      TapCase{ "TwoTapsHalfASecondApart", { 0, 500 }, 120.0 },
                      TapCase{ "ThenASecondLater", { 0, 500, 1500 }, 80.0 },
                      TapCase{ "ThenTwoSecondsAfterSteadyTaps", { 0, 500, 1000, 3000 }, std::nullopt },
                      TapCase{ "AfterAGapOfSixSeconds", { 0, 500, 7000 }, std::nullopt },
                      TapCase{ "CountingFromTheTapAfterTheGap", { 0, 500, 7000, 7500 }, 120.0 }),
    [](const ::testing::TestParamInfo<TapCase> &info) { return std::string(info.param.name); });

TEST(Tempo, EachWindowHasItsOwnTapStopwatch)
{
    WindowFixture f;
    qint64 now = 0;
    f.ui().setTapClock([&now] { return now; });
    QMetaObject::invokeMethod(f.ui().tapTempo(), "pressed");
    // The rebuilt window gets a new clock and must not carry over the tap made at 0.
    f.rebuildWindow();
    f.ui().setTapClock([&now] { return now; });
    now = 500;
    QMetaObject::invokeMethod(f.ui().tapTempo(), "pressed");
    // The tap at 500 only starts the new window's stopwatch, so the target keeps its 120.
    EXPECT_DOUBLE_EQ(f.ui().bpmTo()->value(), 120.0);
    now = 1250;
    QMetaObject::invokeMethod(f.ui().tapTempo(), "pressed");
    // One 750 ms interval gives 80 bpm; a shared stopwatch would have averaged 500 and 750 ms and
    // given 96.
    EXPECT_NEAR(f.ui().bpmTo()->value(), 80.0, 0.05);
}

// A new source tempo scales R by the ratio of the tempos and nothing else:
// R is never worked out again from a target box rounded to 0.1 bpm.
class TypedTempo : public ShownWindow {};

TEST_F(TypedTempo, UnlockedSourceTempoKeepsTheRatioExactly)
{
    ASSERT_FALSE(f.ui().bpmLock()->isChecked());
    enter(f.ui().bpmFrom(), "120");
    enter(f.ui().bpmTo(), "150");
    ASSERT_DOUBLE_EQ(f.processor().getTimeRatio(), 0.8);

    // 13 / 0.8 = 16.25, shown as 16.3; below, 93.5 / 0.8 = 116.875, shown as 116.9, and the ratio
    // stays exactly 0.8.
    enter(f.ui().bpmFrom(), "13");
    EXPECT_EQ(f.processor().getTimeRatio(), 0.8);
    EXPECT_EQ(f.ui().bpmTo()->text(), "16.3 bpm");
    enter(f.ui().bpmFrom(), "93.5");
    EXPECT_EQ(f.processor().getTimeRatio(), 0.8);
    EXPECT_EQ(f.ui().bpmTo()->text(), "116.9 bpm");
}

TEST_F(TypedTempo, LockedSourceTempoScalesTheRatioByTheTempos)
{
    enter(f.ui().bpmFrom(), "120");
    enter(f.ui().bpmTo(), "150");
    ASSERT_DOUBLE_EQ(f.processor().getTimeRatio(), 0.8);
    // The target made from the ratio is 16.25 bpm, shown as 16.3.
    enter(f.ui().bpmFrom(), "13");
    ASSERT_EQ(f.processor().getTimeRatio(), 0.8);

    QTest::mouseClick(f.ui().bpmLock(), Qt::LeftButton);
    ASSERT_TRUE(f.ui().bpmLock()->isChecked());
    enter(f.ui().bpmFrom(), "120");
    // The new ratio is 0.8 × 120 / 13, which gives a target of 16.25 and not the displayed 16.3;
    // the ratio is scaled by the tempos and never recomputed from the rounded box.
    EXPECT_NEAR(f.processor().getTimeRatio(), 0.8 * 120.0 / 13.0, 1e-12);
    EXPECT_EQ(f.ui().bpmTo()->text(), "16.3 bpm");
    enter(f.ui().bpmFrom(), "93.5");
    EXPECT_NEAR(f.processor().getTimeRatio(), 0.8 * 93.5 / 13.0, 1e-12);
    EXPECT_EQ(f.ui().bpmTo()->text(), "16.3 bpm");
}

}
