// The processor's costs: decoding into the block store (speed and memory),
// one playback pull as the device makes it, replacing the real-time
// stretcher, saving against the bare offline stretcher, and the tempo
// estimate that runs inside the window's poll. Audio files are written by our
// own WAV writer into a temporary folder; settings go to a temporary folder.

#include "app/AudioBlockStore.h"
#include "bench/PullCosts.h"
#include "app/Processor.h"
#include "fileio/AudioWriteStream.h"
#include "fileio/WriteStreamFactory.h"
#include "stretcher/MalleoStretcher.h"
#include "support/HeapCounter.h"
#include "support/TemporarySettingsFolder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using TAVO::Processor;
using Vortel::MalleoStretcher;

namespace {

const int rate = 44100;
const int blockFrames = 2048;
using Clock = std::chrono::steady_clock;

struct Workspace {
    TestSupport::TemporarySettingsFolder settings;
    QTemporaryDir folder;
};

Workspace &workspace()
{
    static Workspace w;
    return w;
}

// Two harmonic tones with a click every half second and a little noise:
// enough for the transient detector and the phase vocoder to do real work.
std::vector<float> material(int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    const double f0[2] = { 196.0, 246.9 };
    uint32_t seed = 1;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += 0.25 / h * std::sin(2.0 * M_PI * f0[c] * h * i / rate);
            const int sinceClick = i % (rate / 2);
            if (sinceClick < 200) v += 0.6 * std::exp(-sinceClick / 30.0) * ((sinceClick & 1) ? -1 : 1);
            seed = seed * 1664525u + 1013904223u;
            v += 1e-4 * (double(seed >> 8) / 16777216.0 - 0.5);
            out[size_t(i) * 2 + size_t(c)] = float(v);
        }
    }
    return out;
}

// A stereo WAV of the given length, written once per length.
QString fileOfSeconds(int seconds)
{
    const QString path = workspace().folder.path() + QString("/material-%1.wav").arg(seconds);
    if (!QFile::exists(path)) {
        std::unique_ptr<Vortel::AudioWriteStream> writer(Vortel::WriteStreamFactory::createForFile(
            Vortel::AudioWriteStream::Target(path, 2, rate)));
        const std::vector<float> second = material(rate * 10);
        for (int s = 0; s < seconds; s += 10) {
            const int n = std::min(10, seconds - s) * rate;
            writer->writeInterleaved(size_t(n), second.data());
        }
        writer->close();
    }
    return path;
}

void waitUntilRead(Processor &processor)
{
    while (processor.getStatus() == Processor::StatusReading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

long procStatusKilobytes(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Arg: minutes of stereo audio. Reports decoding speed as a multiple of real
// time and the peak growth of resident memory per minute of audio.
void decodeIntoStore(benchmark::State &state)
{
    const int minutes = int(state.range(0));
    const QString file = fileOfSeconds(minutes * 60);
    double seconds = 0;
    double peakMegabytesPerMinute = 0;
    for (auto _ : state) {
        Processor processor;
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // resets the peak
        const long before = procStatusKilobytes("VmRSS:");
        const auto start = Clock::now();
        processor.open(file);
        waitUntilRead(processor);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = procStatusKilobytes("VmHWM:");
        peakMegabytesPerMinute = std::max(peakMegabytesPerMinute, (peak - before) / 1024.0 / minutes);
    }
    state.counters["x_realtime"] = double(state.iterations()) * minutes * 60.0 / seconds;
    state.counters["peak_MB_per_min"] = peakMegabytesPerMinute;
}
BENCHMARK(decodeIntoStore)->Arg(1)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond);

Processor &loadedProcessor()
{
    static Processor *processor = [] {
        workspace();
        Processor *p = new Processor;
        p->open(fileOfSeconds(20));
        waitUntilRead(*p);
        return p;
    }();
    return *processor;
}

// Args: ratio x 100, pitch in semitones, crispness, centre focus, period in
// frames, formant preserving with the higher-quality pitch (0/1). Eight
// seconds of pulls, after one second to fill the stretcher, played three
// times from the start with a pause after each pull; each pull timed on its
// own and reported as a share of its period (see PullCosts for the three
// kinds of figure). 512
// frames is the period the live goal is set at; 2048 is about what the
// output stream's latency gives on this kind of machine (ALSA's recommended
// 46 ms), where the device pulls one latency's worth per period.
void pull512(benchmark::State &state)
{
    const int period = int(state.range(4));
    Processor &processor = loadedProcessor();
    processor.setLooping(true);
    processor.setCrispness(int(state.range(2)));
    processor.setCentreFocus(state.range(3) != 0);
    processor.setFormantPreserved(state.range(5) != 0);
    processor.setPitchHighQuality(state.range(5) != 0);
    processor.setTimeRatio(double(state.range(0)) / 100.0);
    processor.setPitchScale(std::pow(2.0, double(state.range(1)) / 12.0));

    const double periodSeconds = double(period) / rate;
    const int pulls = int(9.0 / periodSeconds);
    const int passes = 3;
    std::vector<float> left(static_cast<size_t>(period)), right(static_cast<size_t>(period));
    float *buffers[] = { left.data(), right.data() };
    BenchSupport::PullCosts costs(periodSeconds);
    long heapCalls = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < passes; ++pass) {
            // A rewind empties the stretcher: each pass hears the same input.
            processor.rewind();
            processor.play();
            costs.startPass();
            for (int p = 0; p < pulls; ++p) {
                const bool steady = p * periodSeconds >= 1.0;
                costs.time(steady, [&] {
                    TestSupport::HeapCounter heap;
                    processor.fillPlaybackBuffers(period, buffers, 2);
                    if (steady) heapCalls += heap.count();
                });
                benchmark::DoNotOptimize(left.data());
                // A device thread sleeps between its periods. One that never
                // sleeps is the one a loaded machine takes its turns from:
                // every time slice of another process would land inside some
                // pull. A millisecond keeps the run short and the scheduler
                // treating this thread as the device's.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            processor.pause();
        }
    }
    costs.report(state);
    state.counters["heap_calls"] = double(heapCalls);
    processor.setFormantPreserved(false);
    processor.setPitchHighQuality(false);
}

void pullCases(benchmark::internal::Benchmark *b)
{
    for (int crispness = 0; crispness <= 6; ++crispness) {
        for (int ratio : { 25, 50, 100, 200, 400 }) {
            for (int semitones : { -12, 0, 12 }) b->Args({ ratio, semitones, crispness, 0, 512, 0 });
        }
    }
    for (int ratio : { 25, 100, 400 }) b->Args({ ratio, 0, 5, 1, 512, 0 });
    for (int crispness : { 0, 5, 6 }) {
        for (int ratio : { 25, 400 }) {
            for (int semitones : { -12, 12 }) b->Args({ ratio, semitones, crispness, 0, 512, 1 });
        }
    }
    for (int ratio : { 25, 100, 400 }) {
        for (int semitones : { -12, 12 }) b->Args({ ratio, semitones, 5, 0, 2048, 0 });
    }
}
BENCHMARK(pull512)->Apply(pullCases)->ArgNames({ "ratio100", "semitones", "crispness", "focus", "period", "formantHq" })
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The fastest ratios with a device that calls back without a pause, while
// the GUI thread changes the crispness (a new stretcher each time), pauses,
// plays, jumps and opens a file. Reported: the worst and 99th-percentile pull
// as a share of its 512-frame period; the longest pause or jump, which do
// nothing but wait for the process lock (the GUI side's wait on the audio
// thread); and the longest crispness change and open, which also build a
// stretcher of their own. Arg: ratio x 1000.
void fastRatioGuiWait(benchmark::State &state)
{
    const int period = 512;
    const double ratio = double(state.range(0)) / 1000.0;
    const QString first = fileOfSeconds(20), second = fileOfSeconds(21);
    Processor processor;
    processor.setLooping(true);
    processor.setTimeRatio(ratio);
    processor.open(first);
    waitUntilRead(processor);
    processor.play();

    std::atomic<bool> stop(false);
    std::atomic<double> worstPull(0.0);
    std::vector<double> pulls;
    pulls.reserve(1 << 20);
    std::thread device([&] {
        std::vector<float> left(period), right(period);
        float *buffers[] = { left.data(), right.data() };
        while (!stop.load()) {
            const auto start = Clock::now();
            processor.fillPlaybackBuffers(period, buffers, 2);
            // Silent pulls (the decoding frontier after an open, a waiting
            // GUI thread) cost next to nothing: only those that played count
            // for the percentile.
            if ((left[0] != 0.f || left[period - 1] != 0.f) && pulls.size() < pulls.capacity()) {
                pulls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
            worstPull.store(std::max(worstPull.load(), std::chrono::duration<double>(Clock::now() - start).count()));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double lockWait = 0.0, setting = 0.0, opening = 0.0;
    auto timed = [&](double &longest, auto call) {
        const auto start = Clock::now();
        call();
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            timed(setting, [&] { processor.setCrispness(round % 2 ? 5 : 6); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            timed(lockWait, [&] { processor.pause(); });
            timed(lockWait, [&] { processor.play(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            timed(lockWait, [&] { processor.jumpToProportion(0.5f); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        timed(opening, [&] { processor.open(second); });
        waitUntilRead(processor);
        processor.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop.store(true);
    device.join();
    // The first pulls fill the stretcher; not steady state.
    std::vector<double> steady(pulls.begin() + std::min<size_t>(50, pulls.size()), pulls.end());
    std::sort(steady.begin(), steady.end());
    const double periodSeconds = double(period) / rate;
    state.counters["worst_pull_%"] = 100.0 * worstPull.load() / periodSeconds;
    state.counters["worst_sounding_pull_%"] = 100.0 * steady.back() / periodSeconds;
    state.counters["p99_pull_%"] = 100.0 * steady[steady.size() * 99 / 100] / periodSeconds;
    state.counters["gui_lock_wait_ms"] = 1000.0 * lockWait;
    state.counters["crispness_ms"] = 1000.0 * setting;
    state.counters["open_ms"] = 1000.0 * opening;
}
BENCHMARK(fastRatioGuiWait)->Arg(4)->Arg(10)->Arg(50)->Arg(250)->ArgName("ratio1000")
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// What building a real-time stretcher costs, as a share of a 512-frame
// period: the reason it is never done inside the pull. Arg: crispness (its
// window class) and centre focus.
void buildRealtimeStretcher(benchmark::State &state)
{
    const int crispness = int(state.range(0));
    const bool focus = state.range(1) != 0;
    std::vector<double> costs;
    for (auto _ : state) {
        const auto start = Clock::now();
        MalleoStretcher s(rate, 2, Processor::realtimeOptions(Processor::windowClassFor(crispness), focus), 1.0, 1.0);
        s.setMaxProcessSize(blockFrames);
        costs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(&s);
    }
    std::sort(costs.begin(), costs.end());
    const double period = 512.0 / rate;
    state.counters["median_%_of_period"] = 100.0 * costs[costs.size() / 2] / period;
    state.counters["max_%_of_period"] = 100.0 * costs.back() / period;
}
BENCHMARK(buildRealtimeStretcher)->Args({ 5, 0 })->Args({ 6, 0 })->Args({ 0, 0 })->Args({ 5, 1 })
    ->ArgNames({ "crispness", "focus" })->Iterations(50)->Unit(benchmark::kMillisecond);

// The whole replacement as the window causes it: the setter builds the new
// stretcher and swaps it in under the process lock.
void replaceFromTheSetter(benchmark::State &state)
{
    Processor &processor = loadedProcessor();
    int crispness = 5;
    for (auto _ : state) {
        crispness = crispness == 5 ? 6 : 5;
        processor.setCrispness(crispness);
    }
}
BENCHMARK(replaceFromTheSetter)->Iterations(50)->Unit(benchmark::kMillisecond);

// Saving 30 s of stereo with threads on and off, against the bare offline
// stretcher over the same blocks (study, process, retrieve) without a writer.
void saveThirtySeconds(benchmark::State &state)
{
    const bool threads = state.range(0) != 0;
    Processor processor;
    processor.open(fileOfSeconds(30));
    waitUntilRead(processor);
    const QString out = workspace().folder.path() + "/saved.wav";
    for (auto _ : state) {
        processor.save(out, nullptr, 0.0,
                       threads ? MalleoStretcher::OptionThreadsOn : MalleoStretcher::OptionThreadsOff);
    }
    state.counters["x_realtime"] = benchmark::Counter(30.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(saveThirtySeconds)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(10)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void bareOfflineThirtySeconds(benchmark::State &state)
{
    const bool threads = state.range(0) != 0;
    Processor processor;
    processor.open(fileOfSeconds(30));
    waitUntilRead(processor);
    const TAVO::AudioBlockStore &store = processor.getStore();
    const int blocks = store.getBlockCount();
    std::vector<std::vector<float>> in(2, std::vector<float>(blockFrames)), out(2, std::vector<float>(blockFrames));
    const float *inputs[] = { in[0].data(), in[1].data() };
    float *outputs[] = { out[0].data(), out[1].data() };
    auto fetch = [&](int b) {
        int frames = 0;
        store.withBlock(b, [&](const float *block, int n) {
            frames = n;
            for (int f = 0; f < n; ++f) {
                in[0][size_t(f)] = block[2 * f];
                in[1][size_t(f)] = block[2 * f + 1];
            }
        });
        return frames;
    };
    auto drain = [&](MalleoStretcher &s) {
        int a;
        while ((a = s.available()) > 0) s.retrieve(outputs, unsigned(std::min(a, blockFrames)));
        return a;
    };
    for (auto _ : state) {
        MalleoStretcher s(rate, 2, Processor::offlineOptions(5, false, false) |
                          (threads ? MalleoStretcher::OptionThreadsOn : MalleoStretcher::OptionThreadsOff), 1.0, 1.0);
        s.setMaxProcessSize(blockFrames);
        s.setExpectedInputDuration(unsigned(store.getTotalFrames()));
        for (int b = 0; b < blocks; ++b) s.study(inputs, unsigned(fetch(b)), b + 1 == blocks);
        for (int b = 0; b < blocks; ++b) {
            s.process(inputs, unsigned(fetch(b)), b + 1 == blocks);
            drain(s);
        }
        while (drain(s) >= 0) std::this_thread::yield();
    }
    state.counters["x_realtime"] = benchmark::Counter(30.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bareOfflineThirtySeconds)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(10)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The estimate as the window's poll runs it, over a loaded minute of audio.
void estimateTempo(benchmark::State &state)
{
    Processor processor;
    processor.open(fileOfSeconds(60));
    waitUntilRead(processor);
    for (auto _ : state) {
        float estimate, loopTempo;
        std::set<float> candidates;
        processor.estimateTempo(&estimate, &loopTempo, &candidates);
        benchmark::DoNotOptimize(estimate);
    }
}
BENCHMARK(estimateTempo)->Iterations(10)->Unit(benchmark::kMillisecond);

}
