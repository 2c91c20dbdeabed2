// The whole program's speed on Qt's offscreen platform: start-up to a shown
// window, a save through the window against the processor's save alone, and
// a batch of ten 30-second files on one worker and on one per core.

#include "BenchApplication.h"
#include "app/Application.h"
#include "app/BatchJob.h"
#include "app/Interface.h"
#include "app/Processor.h"

#include "fileio/FileioFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int rate = 44100;

QApplication &application()
{
    return Bench::application();
}

// Settings and files of the benchmarks, made once.
struct Fixtures {
    QTemporaryDir settings;
    FileioFixtures::TempFolder files;
    QString tenSeconds;
    QStringList batchInputs;

    Fixtures()
    {
        for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
            QSettings::setPath(format, QSettings::UserScope, settings.path());
        tenSeconds = files.path("ten.wav");
        FileioFixtures::writeWav(tenSeconds, FileioFixtures::sineFrames(10 * rate, 2, rate), 2, rate);
        const std::vector<float> halfMinute = FileioFixtures::sineFrames(30 * rate, 2, rate, 330.0);
        QDir().mkpath(files.path("batch"));
        for (int i = 0; i < 10; ++i) {
            batchInputs << files.path(QString("batch/song%1.wav").arg(i));
            FileioFixtures::writeWav(batchInputs.back(), halfMinute, 2, rate);
        }
    }
};

Fixtures &fixtures()
{
    application();
    static Fixtures *f = new Fixtures;
    return *f;
}

void waitUntilRead(TAVO::Processor &processor)
{
    while (processor.getStatus() == TAVO::Processor::StatusReading) QThread::msleep(1);
}

void StartUpToShownWindow(benchmark::State &state)
{
    QApplication &qt = application();
    fixtures();
    for (auto _ : state) {
        TAVO::Application program(qt, QStringLiteral("en_GB"));
        TAVO::Processor processor;
        TAVO::Interface window(&processor);
        window.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.isVisible());
    }
}
BENCHMARK(StartUpToShownWindow)->Unit(benchmark::kMillisecond);

// Ten seconds of stereo at a ratio of 1.25 and three semitones up.
void prepare(TAVO::Processor &processor)
{
    processor.open(fixtures().tenSeconds);
    waitUntilRead(processor);
    processor.setTimeRatio(1.25);
    processor.setPitchScale(1.189207);
}

void SaveThroughTheWindow(benchmark::State &state)
{
    Fixtures &f = fixtures();
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    window.openFile(f.tenSeconds);
    waitUntilRead(processor);
    processor.setTimeRatio(1.25);
    processor.setPitchScale(1.189207);
    const QString out = f.files.path("window.wav");
    for (auto _ : state) {
        if (!window.saveTo(out, nullptr, false)) state.SkipWithError("the save failed");
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(SaveThroughTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void SaveByTheProcessorAlone(benchmark::State &state)
{
    Fixtures &f = fixtures();
    TAVO::Processor processor;
    prepare(processor);
    const QString out = f.files.path("alone.wav");
    for (auto _ : state) processor.save(out, nullptr);
    state.counters["audio_s_per_s"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(SaveByTheProcessorAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: workers (0: one per core).
void BatchOfTenHalfMinuteFiles(benchmark::State &state)
{
    Fixtures &f = fixtures();
    QTemporaryDir out;
    TAVO::BatchSettings settings;
    settings.timeRatio = 1.25;
    settings.pitchScale = 1.189207;
    const auto items = TAVO::BatchJob::planOutputs(f.batchInputs, out.path(), "wav", TAVO::ExistingOutputs::Replace);
    int workers = 0;
    for (auto _ : state) {
        TAVO::BatchJob job(items, settings, int(state.range(0)));
        job.start();
        job.wait();
        workers = job.workerCount();
        for (int i = 0; i < job.itemCount(); ++i) {
            if (job.result(i).state != TAVO::BatchJob::State::Done) state.SkipWithError("a file failed");
        }
    }
    state.counters["workers"] = workers;
    state.counters["audio_s_per_s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BatchOfTenHalfMinuteFiles)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}
