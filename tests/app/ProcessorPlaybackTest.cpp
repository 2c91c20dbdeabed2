#include "ProcessorFixtures.h"

#include "app/AudioBlockStore.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <cmath>
#include <limits>
#include <thread>

using namespace ProcessorFixtures;
using TAVO::Processor;

namespace {

const int rate = 44100;

class ProcessorPlayback : public ProcessorTest
{
protected:
    // A stereo file of `seconds` with 440 Hz on the left and 880 Hz on the
    // right, open, decoded and playing.
    void openTone(Processor &processor, double seconds, int channels = 2, double frequency = 440.0)
    {
        const QString file = path(QString("tone%1.wav").arg(m_files++));
        writeWav(file, sineFrames(int(seconds * rate), channels, rate, frequency), channels, rate);
        processor.open(file);
        ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
        processor.play();
    }

    static void expectTone(const std::vector<float> &samples, int from, double frequency, const char *what,
                           int longest = 16384)
    {
        // The frequency search costs time in proportion to its length: a
        // third of a second resolves well under a hertz.
        const int n = std::min(int(samples.size()) - from, longest);
        ASSERT_GE(n, 8192) << what;
        EXPECT_NEAR(TestSupport::peakFrequency(samples.data() + from, n, rate, 50, 5000), frequency, 1.0) << what;
        EXPECT_NEAR(TestSupport::rms(samples.data() + from, n), 0.5 / std::sqrt(2.0), 0.03) << what;
    }

    static bool allZero(const std::vector<float> &samples)
    {
        for (float v : samples) {
            if (v != 0.f) return false;
        }
        return true;
    }

    int m_files = 0;
};

class ProcessorPullPeriod : public ProcessorPlayback, public ::testing::WithParamInterface<int> {};

// Whatever the device's period, every frame it asks for is written, and the
// tone comes back at its pitch and level on both channels.
TEST_P(ProcessorPullPeriod, WritesExactlyTheFramesAskedFor)
{
    Processor processor;
    openTone(processor, 3.0);
    const auto out = pull(processor, rate, 2, GetParam());
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(out[size_t(c)].size(), size_t(rate));
        for (size_t i = 0; i < out[size_t(c)].size(); ++i) ASSERT_NE(out[size_t(c)][i], 7.f) << "frame " << i;
    }
    expectTone(out[0], 8192, 440.0, "left");
    expectTone(out[1], 8192, 880.0, "right");
}

INSTANTIATE_TEST_SUITE_P(Periods, ProcessorPullPeriod, ::testing::Values(1, 100, 512, 3000, 8192));

TEST_F(ProcessorPlayback, SilentWhenNotPlayingOrWithoutAFile)
{
    Processor processor;
    auto out = pull(processor, 2048, 6);
    for (const auto &channel : out) EXPECT_TRUE(allZero(channel));

    openTone(processor, 1.0);
    processor.pause();
    out = pull(processor, 2048, 6);
    for (const auto &channel : out) EXPECT_TRUE(allZero(channel));

    // An empty file: ready at once, playing gives silence and nothing else.
    QSignalSpy ended(&processor, &Processor::playEnded);
    openTone(processor, 0.0);
    out = pull(processor, 2048, 2);
    for (const auto &channel : out) EXPECT_TRUE(allZero(channel));
    EXPECT_EQ(ended.count(), 0);
}

// The stretcher takes two channels of a six-channel file: those two play and
// the other four stay silent. A mono file writes buffer 0 only, and a device
// with fewer arrays than the stretcher has channels gets what fits.
TEST_F(ProcessorPlayback, ChannelsBeyondTheStretchersAreSilent)
{
    {
        Processor processor;
        openTone(processor, 2.0, 6);
        EXPECT_EQ(processor.getSourceChannelCount(), 6);
        const auto out = pull(processor, 32768, 6);
        expectTone(out[0], 8192, 440.0, "channel 0");
        expectTone(out[1], 8192, 880.0, "channel 1");
        for (int c = 2; c < 6; ++c) EXPECT_TRUE(allZero(out[size_t(c)])) << "channel " << c;
    }
    {
        Processor processor;
        openTone(processor, 2.0, 1);
        const auto out = pull(processor, 32768, 2);
        expectTone(out[0], 8192, 440.0, "mono");
        EXPECT_TRUE(allZero(out[1]));
    }
    {
        Processor processor;
        openTone(processor, 2.0, 2);
        const auto out = pull(processor, 32768, 1);
        expectTone(out[0], 8192, 440.0, "left only");
    }
}

// Without looping, the end stops playback once, on the pulling thread, and
// the window hears of it through a queued connection; the position is back
// at the start and later pulls are silent until play is pressed again.
TEST_F(ProcessorPlayback, EndWithoutLoopingStopsOnceAndRewinds)
{
    Processor processor;
    processor.setLooping(false);
    openTone(processor, 1.0);
    QObject receiver;
    int ended = 0;
    QObject::connect(&processor, &Processor::playEnded, &receiver, [&] { ++ended; }, Qt::QueuedConnection);

    std::thread device([&] {
        for (int i = 0; i < 400 && processor.isPlaying(); ++i) pull(processor, 512, 2);
    });
    device.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(processor.isPlaying());
    EXPECT_EQ(processor.getPlayBlock(), 0);

    const auto after = pull(processor, 4096, 2);
    EXPECT_TRUE(allZero(after[0]));
    processor.play();
    const auto again = pull(processor, 16384, 2);
    expectTone(again[0], 8192, 440.0, "played again");
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
}

// Looping continues with the first block in the same pull: a tone whose
// period divides the file's length plays on without a gap at any wrap.
TEST_F(ProcessorPlayback, LoopingWrapsWithoutAGap)
{
    Processor processor;
    processor.setLooping(true);
    QSignalSpy ended(&processor, &Processor::playEnded);
    openTone(processor, 0.5, 1, 441.0);      // 22050 frames, 220.5 periods
    const auto out = pull(processor, rate * 4, 1);
    for (int from = 8192; from + 256 <= int(out[0].size()); from += 256) {
        ASSERT_GT(TestSupport::rms(out[0].data() + from, 256), 0.3) << "window at " << from;
    }
    EXPECT_NEAR(TestSupport::peakFrequency(out[0].data() + rate * 2, 16384, rate, 50, 5000), 441.0, 1.0);
    EXPECT_TRUE(processor.isPlaying());
    EXPECT_EQ(ended.count(), 0);
}

struct JumpCase {
    float proportion;
    double expectedShareOfBlocks;
};

class ProcessorJump : public ProcessorPlayback, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(ProcessorJump, ClampsToTheFile)
{
    Processor processor;
    openTone(processor, 1.0);   // 22 blocks
    processor.jumpToProportion(GetParam().proportion);
    EXPECT_EQ(processor.getPlayBlock(), int(22 * GetParam().expectedShareOfBlocks));
}

INSTANTIATE_TEST_SUITE_P(Proportions, ProcessorJump, ::testing::Values(
    JumpCase { -0.5f, 0.0 }, JumpCase { 0.f, 0.0 }, JumpCase { 0.5f, 0.5 }, JumpCase { 1.f, 1.0 },
    JumpCase { 2.f, 1.0 }, JumpCase { std::numeric_limits<float>::quiet_NaN(), 0.0 }));

TEST_F(ProcessorPlayback, PlayAfterJumpingToTheEndStopsAtOnce)
{
    Processor processor;
    processor.setLooping(false);
    QSignalSpy ended(&processor, &Processor::playEnded);
    openTone(processor, 1.0);
    processor.jumpToProportion(1.0f);
    const auto out = pull(processor, 512, 2);
    EXPECT_TRUE(allZero(out[0]));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(processor.isPlaying());
    EXPECT_EQ(processor.getPlayBlock(), 0);
}

// The stretcher is replaced only when the crispness's window class or the
// stereo focus changes, and playback carries on with the replacement.
TEST_F(ProcessorPlayback, StretcherIsRebuiltOnlyForANewWindowOrFocus)
{
    Processor processor;
    openTone(processor, 2.0);
    processor.setLooping(true);
    struct Step { int crispness; bool centreFocus; int rebuilds; };
    const Step steps[] = {
        { 3, false, 0 }, { 4, false, 0 }, { 2, false, 0 }, { 6, false, 1 }, { 6, false, 1 },
        { 6, true, 2 }, { 1, true, 3 }, { 0, true, 3 }, { 5, true, 4 }, { 5, false, 5 },
    };
    for (const Step &step : steps) {
        processor.setCrispness(step.crispness);
        processor.setCentreFocus(step.centreFocus);
        pull(processor, 2048, 2);
        EXPECT_EQ(processor.getStretcherRebuildCount(), step.rebuilds)
            << "crispness " << step.crispness << ", focus " << step.centreFocus;
    }
    processor.setCrispness(6);
    const auto out = pull(processor, 32768, 2);
    expectTone(out[0], 8192, 440.0, "after the rebuild");
}

// Once playing, the pull allocates nothing, also when the device has fewer
// arrays than the stretcher has channels.
TEST_F(ProcessorPlayback, SteadyPullMakesNoHeapCalls)
{
    Processor processor;
    processor.setLooping(true);
    openTone(processor, 1.0);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(512));
    float *pointers[2] = { buffers[0].data(), buffers[1].data() };
    for (int i = 0; i < 50; ++i) processor.fillPlaybackBuffers(512, pointers, 2);
    for (int bufferCount : { 2, 1 }) {
        TestSupport::HeapCounter heap;
        for (int i = 0; i < 300; ++i) processor.fillPlaybackBuffers(512, pointers, bufferCount);
        EXPECT_EQ(heap.count(), 0) << bufferCount << " buffers";
    }
}

// One thread pulls as the device does while files of one and six channels
// open and close on this one, with settings changing under it.
TEST_F(ProcessorPlayback, PullRacesOpeningAndClosing)
{
    const QString mono = path("mono.wav"), six = path("six.wav");
    writeWav(mono, sineFrames(rate / 2, 1, rate), 1, rate);
    writeWav(six, sineFrames(rate / 2, 6, rate), 6, rate);

    auto processor = std::make_unique<Processor>();
    std::atomic<Processor *> current(processor.get());
    std::atomic<bool> stop(false);
    std::atomic<long> pulls(0);
    QMutex swapping;
    std::thread device([&] {
        std::vector<std::vector<float>> buffers(6, std::vector<float>(512));
        float *pointers[6];
        for (int c = 0; c < 6; ++c) pointers[c] = buffers[size_t(c)].data();
        while (!stop.load()) {
            QMutexLocker locker(&swapping);
            Processor *p = current.load();
            const int channels = std::max(1, std::min(6, p->getSourceChannelCount()));
            p->fillPlaybackBuffers(512, pointers, channels);
            pulls.fetch_add(1);
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
        current.load()->open(round % 2 ? six : mono);
        current.load()->play();
        current.load()->setCrispness(round % 3 == 0 ? 6 : 5);
        current.load()->setTimeRatio(round % 2 ? 1.5 : 0.75);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (round % 2) current.load()->pause();
        if (round % 5 == 4) {
            // Closing: the device is stopped before the processor goes.
            auto next = std::make_unique<Processor>();
            QMutexLocker locker(&swapping);
            current.store(next.get());
            processor = std::move(next);
        }
    }
    stop.store(true);
    device.join();
    EXPECT_GT(pulls.load(), 100);
}

}

namespace {

struct LiveCase {
    double ratio;
    double pitch;
};

class ProcessorLiveStretch : public ProcessorPlayback,
                             public ::testing::WithParamInterface<std::tuple<int, LiveCase>> {};

// The settings reach the stretcher at the next pull: the pitch scale moves
// both partials, and the ratio sets how fast the play position advances, at
// every crispness.
TEST_P(ProcessorLiveStretch, PlaysAtTheSetPitchAndRate)
{
    const LiveCase c = std::get<1>(GetParam());
    Processor processor;
    processor.setCrispness(std::get<0>(GetParam()));
    processor.setLooping(true);
    openTone(processor, 4.0);
    processor.setTimeRatio(c.ratio);
    processor.setPitchScale(c.pitch);
    pull(processor, 16384, 2);
    const int startBlock = processor.getPlayBlock();
    const auto out = pull(processor, rate, 2);
    expectTone(out[0], 0, 440.0 * c.pitch, "left", 16384);
    expectTone(out[1], 0, 880.0 * c.pitch, "right", 16384);
    const double blocksFed = processor.getPlayBlock() - startBlock;
    EXPECT_NEAR(blocksFed, rate / c.ratio / 2048.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Settings, ProcessorLiveStretch, ::testing::Combine(::testing::Range(0, 7), ::testing::Values(
    LiveCase { 1.0, 1.0 }, LiveCase { 2.0, 1.0 }, LiveCase { 0.5, 1.0 }, LiveCase { 1.0, 1.5 },
    LiveCase { 1.25, 0.75 })));

}

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    // The bound only ends a test whose event never comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ProcessorPlayWhileReading : public ProcessorPlayback, public ::testing::WithParamInterface<bool> {};

// Play pressed while the file is still being decoded: the last block decoded
// so far is neither the end nor a loop point. Playback plays what is there,
// then silence, with the position waiting at the frontier; once the rest is
// decoded it goes on from there, and only the true end stops or wraps.
TEST_P(ProcessorPlayWhileReading, TheDecodedFrontierIsNeitherAnEndNorALoopPoint)
{
    const bool looping = GetParam();
    const int heldBlocks = 5;
    const QString file = writeScripted(path("slow.scripted"), rate, 2, 4 * rate, -1,
                                       heldBlocks * 2048 + 100);
    Processor processor;
    // After the processor, so that it lets go first: the processor's
    // destructor waits for the reader.
    HeldReading held;
    processor.setLooping(looping);
    QSignalSpy ended(&processor, &Processor::playEnded);
    processor.open(file);
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_EQ(processor.getBlockCount(), heldBlocks);
    ASSERT_EQ(processor.getStatus(), Processor::StatusReading);
    processor.play();

    // Two seconds of pulls against a quarter of a second decoded.
    const auto first = pull(processor, 2 * rate, 2);
    EXPECT_TRUE(processor.isPlaying());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(processor.getPlayBlock(), heldBlocks);
    // The decoded part plays at its pitch; the rest of the time is silent.
    EXPECT_NEAR(TestSupport::peakFrequency(first[0].data() + 2048, 4096, rate, 50, 5000), 440.0, 12.0);
    EXPECT_TRUE(allZero(std::vector<float>(first[0].end() - rate, first[0].end())));

    held.release();
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    // It goes on from the frontier, not from the start.
    const auto second = pull(processor, rate, 2);
    EXPECT_GT(processor.getPlayBlock(), heldBlocks + 10);
    expectTone(second[0], 8192, 440.0, "after the frontier");
    EXPECT_EQ(ended.count(), 0);

    // The true end, once reading has finished, ends or wraps.
    pull(processor, 4 * rate, 2);
    if (looping) {
        EXPECT_TRUE(processor.isPlaying());
        EXPECT_EQ(ended.count(), 0);
    } else {
        EXPECT_FALSE(processor.isPlaying());
        EXPECT_EQ(ended.count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Looping, ProcessorPlayWhileReading, ::testing::Bool());

// The reader holds the store lock for every block it appends; the pull never
// waits for it: while the lock is busy it plays what the stretcher holds,
// then silence, and the position stays.
TEST_F(ProcessorPlayback, PullDoesNotWaitForTheStoreLock)
{
    Processor processor;
    openTone(processor, 2.0);
    pull(processor, 8192, 2);
    const int position = processor.getPlayBlock();
    std::promise<std::vector<std::vector<float>>> pulled;
    auto result = pulled.get_future();
    std::thread device;
    {
        QMutexLocker storeLock(&processor.getStore().mutex);
        device = std::thread([&] { pulled.set_value(pull(processor, 8192, 2)); });
        // A pull that waited would never come back while the lock is held.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(processor.getPlayBlock(), position);
    }
    device.join();
    const auto out = result.get();
    EXPECT_TRUE(allZero(std::vector<float>(out[0].end() - 2048, out[0].end())));
    const auto after = pull(processor, 16384, 2);
    expectTone(after[0], 8192, 440.0, "once the lock is free");
}

}

namespace {

// The first pulls after changes of ratio and pitch, up and down over the
// whole range the window offers, make no heap call: the live stretcher was
// sized for all of it when it was built.
TEST_F(ProcessorPlayback, SpeedAndPitchChangesMakeNoHeapCalls)
{
    Processor processor;
    processor.setLooping(true);
    openTone(processor, 2.0);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(512));
    float *pointers[2] = { buffers[0].data(), buffers[1].data() };
    for (int i = 0; i < 20; ++i) processor.fillPlaybackBuffers(512, pointers, 2);
    struct Setting { double ratio, pitch; };
    const Setting settings[] = { {1.0, 1.5}, {8.0, 2.0}, {1.0, 1.0}, {0.004, 1.0}, {64.0, 8.2},
                                 {0.25, 0.5}, {4.0, 0.1216}, {1.0, 8.2}, {0.01, 2.0}, {1.0, 1.0} };
    for (const Setting &setting : settings) {
        processor.setTimeRatio(setting.ratio);
        processor.setPitchScale(setting.pitch);
        TestSupport::HeapCounter heap;
        for (int i = 0; i < 4; ++i) processor.fillPlaybackBuffers(512, pointers, 2);
        EXPECT_EQ(heap.count(), 0) << "ratio " << setting.ratio << ", pitch " << setting.pitch;
    }
}

// Past the fastest ratio the live stretcher serves, playback skips input to
// keep time: the position moves as fast as the ratio asks.
TEST_F(ProcessorPlayback, FastestRatiosKeepTime)
{
    Processor processor;
    processor.setLooping(false);
    openTone(processor, 60.0, 1);
    processor.setTimeRatio(0.01);
    pull(processor, 4096, 1);
    const int from = processor.getPlayBlock();
    const auto out = pull(processor, 4096, 1);
    // 4096 frames at 0.01 are 409600 frames of input: 200 blocks.
    EXPECT_NEAR(processor.getPlayBlock() - from, 200, 12);
    EXPECT_GT(TestSupport::rms(out[0].data(), 4096), 0.05);
}

// A back-to-back device at the fastest speed the window allows keeps the
// audio thread as busy as it can be: opening a file and changing the
// crispness still get through, after a bounded number of pulls.
TEST_F(ProcessorPlayback, SettingsAndOpensGetThroughAtTheFastestRatio)
{
    const QString first = path("first.wav"), second = path("second.wav");
    writeWav(first, sineFrames(rate * 20, 2, rate), 2, rate);
    writeWav(second, sineFrames(rate * 20, 2, rate, 330.0), 2, rate);
    Processor processor;
    processor.setLooping(true);
    processor.setTimeRatio(0.004);
    processor.open(first);
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    processor.play();

    // Pulls that played something did the work; silent ones (a waiting GUI
    // thread, the decoding frontier) cost next to nothing and are not counted.
    std::atomic<bool> stop(false);
    std::atomic<long> pulls(0);
    std::thread device([&] {
        std::vector<std::vector<float>> buffers(2, std::vector<float>(512));
        float *pointers[2] = { buffers[0].data(), buffers[1].data() };
        while (!stop.load()) {
            processor.fillPlaybackBuffers(512, pointers, 2);
            if (TestSupport::rms(buffers[0].data(), 512) > 0.0) pulls.fetch_add(1);
        }
    });
    ASSERT_TRUE(waitFor([&] { return pulls.load() > 20; }));
    // Each call may wait for the pull in progress, and no more; what it does
    // of its own (decoding a header, building a stretcher) takes some tens of
    // periods at most, even under the sanitizers on a loaded machine.
    const long bound = 400;
    long before = pulls.load();
    processor.open(second);
    EXPECT_LT(pulls.load() - before, bound) << "open";
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    for (int crispness : { 6, 0, 5 }) {
        before = pulls.load();
        processor.setCrispness(crispness);
        EXPECT_LT(pulls.load() - before, bound) << "crispness " << crispness;
    }
    before = pulls.load();
    processor.pause();
    processor.play();
    EXPECT_LT(pulls.load() - before, bound) << "pause";
    stop.store(true);
    device.join();
    EXPECT_EQ(processor.getStretcherRebuildCount(), 3);
}

struct RebuildCase { int from, to; bool focus; };
class ProcessorGaplessRebuild : public ProcessorPlayback, public ::testing::WithParamInterface<RebuildCase> {};

// A crispness of another window class, or the centre focus, needs another
// stretcher; playing goes on through the change without a gap, since the
// replacement heard the audio before the play position first.
TEST_P(ProcessorGaplessRebuild, PlayingGoesOnWithoutAGap)
{
    const RebuildCase c = GetParam();
    Processor processor;
    processor.setLooping(true);
    processor.setCrispness(c.from);
    openTone(processor, 4.0);
    pull(processor, rate, 2);
    if (c.focus) processor.setCentreFocus(true);
    else processor.setCrispness(c.to);
    ASSERT_EQ(processor.getStretcherRebuildCount(), 1);
    const auto out = pull(processor, rate / 2, 2);
    for (int from = 0; from + 256 <= int(out[0].size()); from += 256) {
        ASSERT_GT(TestSupport::rms(out[0].data() + from, 256), 0.2) << "window at " << from;
    }
    expectTone(out[0], 4096, 440.0, "left after the change", 16384);
}

INSTANTIATE_TEST_SUITE_P(Changes, ProcessorGaplessRebuild, ::testing::Values(
    RebuildCase { 5, 6, false }, RebuildCase { 6, 0, false }, RebuildCase { 0, 5, false },
    RebuildCase { 5, 5, true }));

// A jump while paused (the play key pauses without emptying the stretcher)
// plays the new place from the first frame on resuming, nothing of the old.
TEST_F(ProcessorPlayback, AJumpPlaysNothingOfTheOldPlace)
{
    const int half = rate * 2;
    std::vector<float> frames;
    const auto low = TestSupport::sine(half, 440.0, rate);
    const auto high = TestSupport::sine(half, 1320.0, rate);
    frames.insert(frames.end(), low.begin(), low.end());
    frames.insert(frames.end(), high.begin(), high.end());
    const QString file = path("two.wav");
    writeWav(file, frames, 1, rate);
    Processor processor;
    processor.open(file);
    ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    processor.play();
    pull(processor, rate / 2, 1);
    processor.togglePlay();
    processor.jumpToProportion(0.75f);
    processor.togglePlay();
    const auto out = pull(processor, 8192, 1);
    EXPECT_LT(TestSupport::toneAmplitude(out[0].data(), 8192, 440.0, rate), 0.01);
    EXPECT_GT(TestSupport::toneAmplitude(out[0].data() + 4096, 4096, 1320.0, rate), 0.3);
}

}
