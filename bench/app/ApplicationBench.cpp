// The whole program's speed on Qt's offscreen platform: start-up to a shown
// window, a save through the window against the processor's save alone, one
// save of a 5-minute song against soundstretch on the same file, a batch of
// ten 30-second files on one worker and on one per core, and how a batch of
// sixteen files scales from one worker to eight.

#include "BenchApplication.h"
#include "app/Application.h"
#include "app/BatchJob.h"
#include "app/Interface.h"
#include "app/Processor.h"

#include "fileio/FileioFixtures.h"
#include "bench/stretcher/SoundstretchPeer.h"
#include "stretcher/MalleoStretcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    QStringList sixteenInputs;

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
        // Sixteen different 20-second stereo songs: a chord and a click
        // track, so that the study finds onsets as in music.
        QDir().mkpath(files.path("sixteen"));
        for (int i = 0; i < 16; ++i) {
            std::vector<float> song(size_t(20 * rate) * 2);
            const double root = 110.0 * std::pow(2.0, i / 12.0);
            for (size_t f = 0; f < song.size() / 2; ++f) {
                const double t = double(f) / rate;
                double v = 0.0;
                for (double ratio : { 1.0, 1.25, 1.5, 2.0 }) v += 0.1 * std::sin(2.0 * M_PI * root * ratio * t);
                if (f % size_t(rate / 2) < 64) v += 0.3 * (1.0 - double(f % size_t(rate / 2)) / 64.0);
                song[2 * f] = float(v);
                song[2 * f + 1] = float(0.8 * v);
            }
            sixteenInputs << files.path(QString("sixteen/song%1.wav").arg(i, 2, 10, QChar('0')));
            FileioFixtures::writeWav(sixteenInputs.back(), song, 2, rate);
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

// One save of a 5-minute stereo song at ratio 1.25 by the processor (the file
// decoded already, as when the user saves), against soundstretch reading the
// same WAV file and writing its own, by the wall clock: what the user waits
// for. The two run alternately, once each per iteration; the figures are the
// medians. Argument: the stretcher's threads (0 off, 1 on, 2 as the window's
// own save asks for them). soundstretch
// comes from scripts/install-bench-peers.sh; without it ours runs alone.
void SaveAgainstSoundstretch(benchmark::State &state)
{
    Fixtures &f = fixtures();
    static const QString song = [&f] {
        const QString path = f.files.path("song.wav");
        SoundstretchPeer::writeWav(path.toStdString(), SoundstretchPeer::generateSong());
        return path;
    }();
    const int threads = int(state.range(0));
    TAVO::Processor processor;
    processor.open(song);
    waitUntilRead(processor);
    processor.setTimeRatio(1.25);
    const QString out = f.files.path("song-saved.wav");
    const std::string peerOut = f.files.path("song-soundstretch.wav").toStdString();
    const std::string peer = SoundstretchPeer::program();
    const uint32_t options = threads ? uint32_t(Vortel::MalleoStretcher::OptionThreadsOn)
                                     : uint32_t(Vortel::MalleoStretcher::OptionThreadsOff);
    std::vector<double> ours, theirs;
    bool peerFailed = peer.empty();
    for (auto _ : state) {
        const double start = SoundstretchPeer::wallSeconds();
        if (threads == 2) processor.save(out, nullptr);
        else processor.save(out, nullptr, 0.0, options);
        const double t = SoundstretchPeer::wallSeconds() - start;
        state.SetIterationTime(t);
        ours.push_back(t);
        if (!peerFailed) {
            const SoundstretchPeer::Run p = SoundstretchPeer::run(peer, song.toStdString(), peerOut, 1.25, 0);
            if (p.ok) theirs.push_back(p.wallSeconds);
            else peerFailed = true;
        }
    }
    const double mine = SoundstretchPeer::median(ours);
    state.counters["wall_s"] = mine;
    state.counters["realtime_x"] = SoundstretchPeer::songSeconds / mine;
    if (!peerFailed && !theirs.empty()) {
        const double other = SoundstretchPeer::median(theirs);
        state.counters["soundstretch_wall_s"] = other;
        state.counters["wall_vs_soundstretch"] = mine / other;
    } else {
        state.SetLabel(peer.empty() ? "soundstretch not installed" : "soundstretch failed to run");
    }
}
BENCHMARK(SaveAgainstSoundstretch)->ArgName("threads")->Arg(0)->Arg(1)->Arg(2)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Sixteen 20-second stereo files at ratio 1.25 and three semitones up.
// Arguments: workers, and whether a file's channels may have threads of their
// own where cores are free (0: every worker on one core, as each of eight
// workers runs on eight cores). "scaling" is the throughput against the run
// of one worker on one core in the same process (registered first);
// "cpu_per_audio_s" is the process CPU time per second of audio: where it
// grows with the workers, they get in each other's way (oversubscription,
// shared locks) instead of waiting for cores. On a machine that others load,
// scaling reads low; the CPU figure hardly moves.
void BatchOfSixteenFilesScaling(benchmark::State &state)
{
    Fixtures &f = fixtures();
    QTemporaryDir out;
    TAVO::BatchSettings settings;
    settings.timeRatio = 1.25;
    settings.pitchScale = 1.189207;
    const auto items = TAVO::BatchJob::planOutputs(f.sixteenInputs, out.path(), "wav", TAVO::ExistingOutputs::Replace);
    static double oneWorkerOneCoreSeconds = 0.0;
    const int workers = int(state.range(0));
    const bool channelThreads = state.range(1) != 0;
    double wall = 0.0;
    double cpu = 0.0;
    std::string failure;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = processCpuSeconds();
        TAVO::BatchJob job(items, settings, workers);
        job.setChannelThreadsAllowed(channelThreads);
        job.start();
        job.wait();
        cpu += processCpuSeconds() - cpuStart;
        wall += clock.nsecsElapsed() * 1e-9;
        for (int i = 0; i < job.itemCount(); ++i) {
            if (job.result(i).state != TAVO::BatchJob::State::Done) {
                failure = QString("%1 failed: %2").arg(job.item(i).input, job.result(i).reason).toStdString();
            }
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    if (!failure.empty()) return;
    const double audioSeconds = 16 * 20.0 * state.iterations();
    const double perRun = wall / state.iterations();
    if (workers == 1 && !channelThreads) oneWorkerOneCoreSeconds = perRun;
    state.counters["audio_s_per_s"] = audioSeconds / wall;
    state.counters["cpu_per_audio_s"] = cpu / audioSeconds;
    if (oneWorkerOneCoreSeconds > 0.0) state.counters["scaling"] = oneWorkerOneCoreSeconds / perRun;
}
BENCHMARK(BatchOfSixteenFilesScaling)
    ->Args({ 1, 0 })->Args({ 1, 1 })->Args({ 2, 1 })->Args({ 4, 1 })->Args({ 8, 1 })->Args({ 8, 0 })
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}
