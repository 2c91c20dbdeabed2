// The whole tempo estimation as the window's poll runs it: build the chain,
// feed 10 s of stereo 44.1 kHz audio in blocks of 2048 frames, read the result,
// destroy the chain. Its time is a pause the user sees.

#include "dsp/TempoEstimator.h"
#include "support/TempoChain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace {

std::vector<float> tenSecondsOfStereo()
{
    const int rate = 44100;
    const int frames = 10 * rate;
    const int period = 22050; // 120 bpm
    std::vector<float> out(size_t(frames) * 2);
    unsigned int noise = 12345;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float n = float(int(noise >> 9) - (1 << 22)) / float(1 << 22) * 0.01f;
        const float click = (i % period) < 64 ? 0.8f : 0.f;
        const float tone = 0.2f * float(std::sin(2.0 * M_PI * 220.0 * i / rate));
        out[size_t(i) * 2] = click + tone + n;
        out[size_t(i) * 2 + 1] = click - tone + n;
    }
    return out;
}

void BM_TempoEstimationOfTenSecondsStereo(benchmark::State &state)
{
    const std::vector<float> audio = tenSecondsOfStereo();
    // The estimator reports its candidates on standard error; keep the
    // benchmark's output readable.
    std::streambuf *saved = std::cerr.rdbuf(nullptr);
    float estimate = 0.f;
    for (auto _ : state) {
        TestSupport::TempoChain chain(44100.f, 2);
        chain.initialise();
        const TestSupport::TempoChain::Result result = chain.run(audio);
        estimate = result.hasEstimate() ? result.estimate() : 0.f;
        benchmark::DoNotOptimize(estimate);
    }
    std::cerr.rdbuf(saved);
    std::cerr.clear();
    state.counters["bpm"] = estimate;
}

// The estimation alone, on a full curve (10 s at 44100 Hz in steps of 64):
// the part of the chain that runs once, after the last block.
void BM_TempoEstimatorOnAFullCurve(benchmark::State &state)
{
    std::vector<float> curve(6890, 0.1f);
    for (size_t i = 5; i < curve.size(); i += 345) curve[i] = 10.f;
    std::streambuf *saved = std::cerr.rdbuf(nullptr);
    for (auto _ : state) {
        Vortel::TempoEstimator estimator(44100, 256, 64);
        estimator.process(curve.data(), int(curve.size()));
        benchmark::DoNotOptimize(estimator.candidates());
    }
    std::cerr.rdbuf(saved);
    std::cerr.clear();
}

} // namespace

BENCHMARK(BM_TempoEstimationOfTenSecondsStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempoEstimatorOnAFullCurve)->Unit(benchmark::kMillisecond);
