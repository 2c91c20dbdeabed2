// Offline stretch of 60 s of stereo music-like material (harmonics plus
// clicks), reported as a real-time factor: seconds of input per second of
// processor time of the work. The study pass is timed on its own so that its share shows.

#include "BenchMaterial.h"

#include "stretcher/MalleoStretcher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

using Vortel::MalleoStretcher;

namespace {

// Seconds of processor time of this thread: the machine is shared, and the
// stretch runs single-threaded, so wall-clock time would measure the others.
double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

const unsigned rate = 44100;
const unsigned seconds = 60;
const unsigned frames = rate * seconds;
const unsigned blockFrames = 1024;

const std::vector<std::vector<float>> &material()
{
    static const std::vector<std::vector<float>> channels = [] {
        std::vector<std::vector<float>> c(2, std::vector<float>(frames, 0.f));
        const double f0[2] = { 196.0, 246.9 };
        for (unsigned ch = 0; ch < 2; ++ch) {
            BenchMaterial::addHarmonics(c[ch], 0, frames, f0[ch], 0.25, rate);
            BenchMaterial::addClicks(c[ch], 0.6, rate);
        }
        return c;
    }();
    return channels;
}

double wallSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void runStretch(benchmark::State &state, MalleoStretcher::Options options, double (*clock)())
{
    const double ratio = double(state.range(0)) / 100.0;
    const double pitch = std::pow(2.0, double(state.range(1)) / 12.0);
    const auto &input = material();
    std::vector<float> outL(8192), outR(8192);
    float *out[] = { outL.data(), outR.data() };

    double studySeconds = 0.0, totalSeconds = 0.0;
    for (auto _ : state) {
        const double start = clock();
        MalleoStretcher s(rate, 2, options, ratio, pitch);
        s.setExpectedInputDuration(frames);
        for (unsigned done = 0; done < frames; done += blockFrames) {
            const unsigned n = std::min(blockFrames, frames - done);
            const float *in[] = { input[0].data() + done, input[1].data() + done };
            s.study(in, n, done + n >= frames);
        }
        const double studied = clock();
        size_t produced = 0;
        for (unsigned done = 0; done < frames; done += blockFrames) {
            const unsigned n = std::min(blockFrames, frames - done);
            const float *in[] = { input[0].data() + done, input[1].data() + done };
            s.process(in, n, done + n >= frames);
            int avail;
            while ((avail = s.available()) > 0) {
                produced += s.retrieve(out, std::min(unsigned(avail), 8192u));
            }
        }
        // Unthreaded, available() finishes the input itself; threaded, the
        // workers do, and this asks again until they have.
        for (int avail; (avail = s.available()) >= 0;) {
            produced += s.retrieve(out, std::min(unsigned(avail), 8192u));
        }
        benchmark::DoNotOptimize(produced);
        const double end = clock();
        studySeconds += studied - start;
        totalSeconds += end - start;
    }
    const double iterations = double(state.iterations());
    state.counters["realtime_x"] = seconds * iterations / totalSeconds;
    state.counters["study_share_pct"] = 100.0 * studySeconds / totalSeconds;
}

// Single-threaded, timed by this thread's processor time.
void offlineStretch(benchmark::State &state)
{
    runStretch(state, MalleoStretcher::OptionThreadsOff, &threadSeconds);
}

// With a worker per channel, as the application saves: timed by the wall
// clock, so it depends on how busy the machine is.
void offlineStretchThreaded(benchmark::State &state)
{
    runStretch(state, MalleoStretcher::OptionThreadsOn, &wallSeconds);
}

BENCHMARK(offlineStretchThreaded)
    ->ArgNames({ "ratio_pct", "semitones" })
    ->Args({ 125, 0 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(offlineStretch)
    ->ArgNames({ "ratio_pct", "semitones" })
    ->Args({ 50, 0 })->Args({ 125, 0 })->Args({ 200, 0 })
    ->Args({ 50, 3 })->Args({ 125, 3 })->Args({ 200, 3 })
    ->Unit(benchmark::kMillisecond);

} // namespace
