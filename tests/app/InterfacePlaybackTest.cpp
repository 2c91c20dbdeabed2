/*
 * Drives playback through the window's controls and checks the processor and the widgets agree.
 * Each test builds a WindowFixture, writes a short sine WAV and loads it. The end-of-play test
 * runs a Puller, which stands in for the audio device by draining the processor on its own thread;
 * the other tests seek, rewind, loop and toggle play on the UI thread alone.
 */
#include "WindowTestSupport.h"

#include "widgets/DraggableProgressBar.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using WindowTest::WindowFixture;

// Pulls from the processor as the audio device's callback does, on a thread
// of its own, until stopped.
class Puller
{
public:
    // The thread starts as soon as it is constructed, and it runs the loop that the destructor
    // later stops.
    explicit Puller(TAVO::Processor &processor) : m_thread([this, &processor] {
        std::vector<float> left(512), right(512);
        float *buffers[2] = { left.data(), right.data() };
        while (!m_stop) {
            processor.fillPlaybackBuffers(512, buffers, 2);
            // A short pause keeps this loop from spinning on the processor between pulls.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }) {}
    ~Puller()
    {
        // The flag is set before the join, so the loop ends after at most one more fill call.
        m_stop = true;
        m_thread.join();
    }

private:
    // This must be declared before m_thread: members are initialised in declaration order, so the
    // flag is already false when the thread first reads it.
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

TEST(Playback, PlaysToTheEndThenTheWindowPauses)
{
    WindowFixture f;
    const QString file = f.path("short.wav");
    WindowTest::writeSineWav(file, 1.0, 44100, 2);
    ASSERT_TRUE(f.openAndLoad(file));
    // These match the file's 44100 rate and the Puller's 512-frame pulls.
    f.processor().setTargetSampleRate(44100);
    f.processor().setTargetBlockSize(512);

    QPushButton *play = f.ui().playButton();
    QMetaObject::invokeMethod(play, "pressed");
    EXPECT_TRUE(f.processor().isPlaying());
    EXPECT_EQ(play->toolTip(), "Pause");
    EXPECT_TRUE(f.ui().timer()->isActive());
    // The button starts checked so that the wait below can see the window uncheck it at the end of
    // play.
    play->setChecked(true);

    {
        // The scope ends the Puller, joining its thread, before the checks that follow.
        Puller puller(f.processor());
        // playEnded() arrives queued from the pulling thread.
        ASSERT_TRUE(WindowTest::waitFor([&] { return !play->isChecked(); }, 60000));
    }
    EXPECT_FALSE(f.processor().isPlaying());
    EXPECT_EQ(play->toolTip(), "Play");
    EXPECT_EQ(f.ui().playProgress()->value(), f.processor().getPlayBlock());
    // Not playing and fully decoded: the poll stops at its next round.
    EXPECT_TRUE(WindowTest::waitFor([&] { return !f.ui().timer()->isActive(); }));
}

TEST(Playback, RewindAndSeekMoveThePlayPosition)
{
    WindowFixture f;
    const QString file = f.path("seek.wav");
    WindowTest::writeSineWav(file, 2.0);
    ASSERT_TRUE(f.openAndLoad(file));
    const int blocks = f.processor().getBlockCount();

    emit f.ui().playProgress()->pressed(0.5f);
    // The new block is the fraction times the block count, truncated: with 101 blocks, 0.5 gives
    // 50.
    EXPECT_EQ(f.processor().getPlayBlock(), int(blocks * 0.5f));
    emit f.ui().playProgress()->dragged(0.25f);
    EXPECT_EQ(f.processor().getPlayBlock(), int(blocks * 0.25f));

    QPushButton *rewind = f.window().findChild<QPushButton *>("rewind");
    ASSERT_NE(rewind, nullptr);
    QMetaObject::invokeMethod(rewind, "pressed");
    EXPECT_EQ(f.processor().getPlayBlock(), 0);
}

// While paused nothing polls: a click on the bar, and rewind, show the new
// place on the bar at once.
TEST(Playback, SeekingWhilePausedMovesTheBarAtOnce)
{
    WindowFixture f;
    const QString file = f.path("paused.wav");
    WindowTest::writeSineWav(file, 2.0);
    ASSERT_TRUE(f.openAndLoad(file));
    ASSERT_FALSE(f.processor().isPlaying());
    Vortel::DraggableProgressBar *bar = f.ui().playProgress();
    // At 400 pixels wide, x=300 is three quarters of the way along; the 2-block tolerance covers
    // the pixel-to-block rounding.
    bar->resize(400, bar->height());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(300, bar->height() / 2));
    const int blocks = f.processor().getBlockCount();
    EXPECT_NEAR(f.processor().getPlayBlock(), blocks * 3 / 4, 2);
    EXPECT_EQ(bar->value(), f.processor().getPlayBlock());

    QPushButton *rewind = f.window().findChild<QPushButton *>("rewind");
    ASSERT_NE(rewind, nullptr);
    QTest::mouseClick(rewind, Qt::LeftButton);
    EXPECT_EQ(f.processor().getPlayBlock(), 0);
    EXPECT_EQ(bar->value(), 0);
}

TEST(Playback, LoopButtonAndPlayKeysDriveTheProcessor)
{
    WindowFixture f;
    // The loop state starts at whatever the processor defaults to, so only the change is checked.
    const bool looping = f.processor().isLooping();
    QMetaObject::invokeMethod(f.ui().loopButton(), "pressed");
    EXPECT_NE(f.processor().isLooping(), looping);

    const QString file = f.path("keys.wav");
    WindowTest::writeSineWav(file, 0.5);
    ASSERT_TRUE(f.openAndLoad(file));
    f.window().togglePlay();
    EXPECT_TRUE(f.processor().isPlaying());
    f.window().togglePlay();
    EXPECT_FALSE(f.processor().isPlaying());
    EXPECT_EQ(f.ui().playButton()->toolTip(), "Play");
}

}
