// The window's poll, which runs every 100 ms on the GUI thread while a file
// loads or plays, and the wait from opening a file to its first audible
// block. Qt's offscreen platform unless another one is set; the update check
// is off.

#include "app/Interface.h"
#include "app/Processor.h"
#include "fileio/FileioFixtures.h"

#include <QApplication>
#include <QResource>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_app";
    static char *argv[] = { name, nullptr };
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MALLEO_VERSION_CHECK_SERVER", "");
    static QApplication *app = [] {
        auto *created = new QApplication(argc, argv);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        for (const char *path : { "/", "/icons", "/tavo-help", "/tavo-qss" }) {
            QResource::addSearchPath(QString::fromLatin1(path));
        }
        QT_WARNING_POP
        return created;
    }();
    return *app;
}

// Settings and files of the benchmark's own, made once.
struct Files {
    Files()
    {
        for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat }) {
            QSettings::setPath(format, QSettings::UserScope, folder.path());
        }
        // Five minutes of stereo at 44100 Hz: about 6500 blocks, so the
        // reading lasts long enough to poll it many times.
        const int rate = 44100;
        const std::vector<float> frames = FileioFixtures::sineFrames(rate * 300, 2, rate);
        wav = folder.filePath("five-minutes.wav");
        FileioFixtures::writeWav(wav, frames, 2, rate);
        mp3 = folder.filePath("five-minutes.mp3");
        if (!FileioFixtures::muxFile(mp3, "mp3", "libmp3lame", frames, 2, rate)) mp3.clear();
    }
    QTemporaryDir folder;
    QString wav;
    QString mp3;
};

Files &files()
{
    static Files made;
    return made;
}

// The first poll past 40 s of decoded audio runs the tempo estimate; the
// polls timed here come after it, while the rest of the file is read.
void BM_PollWhileLoading(benchmark::State &state)
{
    application();
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    const int estimateBlocks = 4 * ((44100 * 10) / 2048);
    auto openPastTheEstimate = [&] {
        window.openFile(files().wav);
        while (processor.getStatus() == TAVO::Processor::StatusReading
               && processor.getBlockCount() <= estimateBlocks) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        window.timerElapsed();
    };
    openPastTheEstimate();
    long opens = 1;
    for (auto _ : state) {
        if (processor.getStatus() != TAVO::Processor::StatusReading) {
            state.PauseTiming();
            openPastTheEstimate();
            ++opens;
            state.ResumeTiming();
        }
        window.timerElapsed();
    }
    state.counters["opens"] = double(opens);
}
BENCHMARK(BM_PollWhileLoading)->Unit(benchmark::kMicrosecond);

// The one poll per file that runs the tempo estimate, for comparison.
void BM_PollRunningTheEstimate(benchmark::State &state)
{
    application();
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    for (auto _ : state) {
        state.PauseTiming();
        window.openFile(files().wav);
        while (processor.getStatus() == TAVO::Processor::StatusReading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
        window.timerElapsed();
    }
}
BENCHMARK(BM_PollRunningTheEstimate)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PollWhilePlaying(benchmark::State &state)
{
    application();
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    window.openFile(files().wav);
    while (processor.getStatus() == TAVO::Processor::StatusReading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    window.timerElapsed();
    processor.setLooping(true);
    window.togglePlay();

    // The device's pull, on a thread of its own, at about real time.
    std::atomic<bool> stop{ false };
    std::thread device([&] {
        std::vector<float> left(512), right(512);
        float *buffers[2] = { left.data(), right.data() };
        while (!stop) {
            processor.fillPlaybackBuffers(512, buffers, 2);
            std::this_thread::sleep_for(std::chrono::microseconds(11600));
        }
    });
    for (auto _ : state) {
        window.timerElapsed();
    }
    stop = true;
    device.join();
    processor.setLooping(false);
}
BENCHMARK(BM_PollWhilePlaying)->Unit(benchmark::kMicrosecond);

// From openFile to the first block the device pull hears, for a five-minute
// MP3: the decoder and the reading thread start, and playback begins at once.
void BM_OpenToFirstAudibleBlockMp3(benchmark::State &state)
{
    application();
    if (files().mp3.isEmpty()) {
        state.SkipWithError("no MP3 encoder in this FFmpeg");
        return;
    }
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    processor.setTargetSampleRate(44100);
    std::vector<float> left(512), right(512);
    float *buffers[2] = { left.data(), right.data() };
    for (auto _ : state) {
        window.openFile(files().mp3);
        processor.play();
        bool audible = false;
        while (!audible) {
            processor.fillPlaybackBuffers(512, buffers, 2);
            for (int i = 0; i < 512 && !audible; ++i) audible = std::fabs(left[i]) > 1e-3f;
            if (!audible) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        state.PauseTiming();
        processor.pause();
        processor.rewind();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstAudibleBlockMp3)->Unit(benchmark::kMillisecond)->Iterations(10);

}
