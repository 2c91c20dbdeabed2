// Offline stretch of 20 s of stereo material with a worker thread per channel
// against the same on the caller's thread, both by the wall clock (the
// workers' time is what the user waits for), reported as seconds of input per
// second of work.

#include "stretcher/MalleoStretcher.h"
#include "support/StretcherRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using Vortel::MalleoStretcher;

namespace {

const unsigned rate = 44100;
const unsigned seconds = 20;

const std::vector<std::vector<float>> &material()
{
    static const std::vector<std::vector<float>> channels = [] {
        const unsigned frames = rate * seconds;
        std::vector<std::vector<float>> c(2, std::vector<float>(frames, 0.f));
        const double f0[2] = { 196.0, 246.9 };
        uint32_t seed = 7;
        for (unsigned ch = 0; ch < 2; ++ch) {
            for (int h = 1; h <= 6; ++h) {
                const double w = 2.0 * M_PI * f0[ch] * h * (1.0 + 0.0007 * h) / rate;
                for (unsigned i = 0; i < frames; ++i) c[ch][i] += float(0.25 / h * std::sin(w * i));
            }
            for (unsigned i = 0; i < frames; ++i) {
                if (i % (rate / 2) == 0) c[ch][i] += 0.6f;
                seed = seed * 1664525u + 1013904223u;
                c[ch][i] += 1e-4f * (float(seed >> 8) / 16777216.f - 0.5f);
            }
        }
        return c;
    }();
    return channels;
}

// Args: ratio x 100, threads (0 off, 1 on).
void offlineThreads(benchmark::State &state)
{
    TestSupport::OfflineSettings settings;
    settings.ratio = double(state.range(0)) / 100.0;
    settings.options = state.range(1) ? MalleoStretcher::OptionThreadsOn
                                      : MalleoStretcher::OptionThreadsOff;
    settings.blockFrames = 2048;
    const auto &input = material();
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = TestSupport::stretchOffline(input, settings);
        benchmark::DoNotOptimize(result.output.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["realtime_x"] = seconds * double(state.iterations()) / total;
}

// The same, timing only the processing pass: from the first process() call to
// the end of the output, after an untimed study. The study stays on the
// caller's thread either way; this is the part the workers share out.
void offlineThreadsProcessingPass(benchmark::State &state)
{
    const double ratio = double(state.range(0)) / 100.0;
    const MalleoStretcher::Options options = state.range(1) ? MalleoStretcher::OptionThreadsOn
                                                            : MalleoStretcher::OptionThreadsOff;
    const unsigned block = 2048;
    const auto &input = material();
    const unsigned frames = unsigned(input[0].size());
    std::vector<float> l(4096), r(4096);
    float *out[] = { l.data(), r.data() };
    double total = 0.0;
    for (auto _ : state) {
        MalleoStretcher stretcher(rate, 2, options, ratio, 1.0);
        stretcher.setExpectedInputDuration(frames);
        for (unsigned done = 0; done < frames; done += block) {
            const unsigned n = std::min(block, frames - done);
            const float *in[] = { input[0].data() + done, input[1].data() + done };
            stretcher.study(in, n, done + n >= frames);
        }
        size_t got = 0;
        const auto start = std::chrono::steady_clock::now();
        int avail = 0;
        for (unsigned done = 0; done < frames; done += block) {
            const unsigned n = std::min(block, frames - done);
            const float *in[] = { input[0].data() + done, input[1].data() + done };
            stretcher.process(in, n, done + n >= frames);
            while ((avail = stretcher.available()) > 0) {
                got += stretcher.retrieve(out, std::min(unsigned(avail), 4096u));
            }
        }
        while ((avail = stretcher.available()) != -1) {
            if (avail > 0) {
                got += stretcher.retrieve(out, std::min(unsigned(avail), 4096u));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(got);
    }
    state.counters["realtime_x"] = seconds * double(state.iterations()) / total;
}

BENCHMARK(offlineThreads)
    ->ArgNames({ "ratio_pct", "threads" })
    ->Args({ 125, 0 })->Args({ 125, 1 })->Args({ 200, 0 })->Args({ 200, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(offlineThreadsProcessingPass)
    ->ArgNames({ "ratio_pct", "threads" })
    ->Args({ 125, 0 })->Args({ 125, 1 })->Args({ 200, 0 })->Args({ 200, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
