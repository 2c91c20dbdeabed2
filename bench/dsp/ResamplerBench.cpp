#include "dsp/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using Vortel::Resampler;

namespace {

const int blockFrames = 1024;

std::vector<float> tone(int n, double frequency)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = float(0.5 * std::sin(2 * M_PI * frequency * i / 48000.0));
    return v;
}

} // namespace

// Frames per second through the per-channel call at a steady ratio.
// Arguments: quality, channels, ratio x 10000, and (optional) 1 for the
// fixed-ratio filter that a save uses.
static void BM_ResamplerSteady(benchmark::State &state)
{
    const int quality = int(state.range(0));
    const int channels = int(state.range(1));
    const float ratio = float(state.range(2)) / 10000.f;
    const bool fixed = state.range(3) != 0;
    Resampler r(quality, channels, blockFrames, 0, fixed ? Resampler::RatioFixed : Resampler::RatioMayChange);
    std::vector<std::vector<float>> in(size_t(channels), tone(blockFrames, 1000.0));
    std::vector<std::vector<float>> out(size_t(channels),
                                        std::vector<float>(size_t(std::ceil(blockFrames * ratio)) + 1));
    std::vector<const float *> ip;
    std::vector<float *> op;
    for (int c = 0; c < channels; ++c) {
        ip.push_back(in[size_t(c)].data());
        op.push_back(out[size_t(c)].data());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.resample(ip.data(), op.data(), blockFrames, ratio, false));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_ResamplerSteady)
    ->ArgNames({"quality", "channels", "ratio_e4", "fixed"})
    ->Args({0, 1, 9188, 0})->Args({0, 2, 9188, 0})->Args({1, 1, 9188, 0})->Args({1, 2, 9188, 0})
    ->Args({0, 1, 10595, 0})->Args({1, 1, 10595, 0})->Args({1, 2, 10595, 0})
    ->Args({0, 1, 5000, 0})->Args({1, 1, 20000, 0})
    // +3 semitones in a save (ratio 0.8409), then the same on speexdsp.
    ->Args({1, 1, 8409, 1})->Args({1, 1, 8409, 0})
    ->Args({1, 1, 11892, 1})->Args({1, 1, 5000, 1})->Args({1, 1, 20000, 1});

// A save's resampler from construction to its first output, when the filter
// for the save's ratio is designed: once per channel of every file saved.
// Argument: ratio x 10000.
static void BM_ResamplerFixedFirstCall(benchmark::State &state)
{
    const float ratio = float(state.range(0)) / 10000.f;
    std::vector<float> in = tone(blockFrames, 1000.0), out(size_t(std::ceil(blockFrames * ratio)) + 1);
    const float *ip[] = {in.data()};
    float *op[] = {out.data()};
    for (auto _ : state) {
        Resampler r(1, 1, 65536, 0, Resampler::RatioFixed);
        benchmark::DoNotOptimize(r.resample(ip, op, blockFrames, ratio, false));
    }
}
BENCHMARK(BM_ResamplerFixedFirstCall)
    ->ArgName("ratio_e4")->Arg(8409)->Arg(11892)->Arg(20000)->Arg(10000)->Arg(500)
    ->Unit(benchmark::kMillisecond);

// One block with a ratio change before it: what a pitch change costs on the
// audio thread (speexdsp rebuilds its filter for the new fraction).
static void BM_ResamplerRatioChange(benchmark::State &state)
{
    const int quality = int(state.range(0));
    Resampler r(quality, 1, blockFrames);
    std::vector<float> in = tone(blockFrames, 1000.0), out(size_t(blockFrames * 2) + 2);
    const float *ip[] = {in.data()};
    float *op[] = {out.data()};
    bool flip = false;
    for (auto _ : state) {
        const float ratio = flip ? 1.0595f : 0.943874f;
        flip = !flip;
        benchmark::DoNotOptimize(r.resample(ip, op, blockFrames, ratio, false));
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_ResamplerRatioChange)->ArgName("quality")->Arg(0)->Arg(1);
