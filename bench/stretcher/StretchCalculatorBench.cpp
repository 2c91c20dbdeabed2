#include "stretcher/StretchCalculator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

using Vortel::StretchCalculator;

namespace {

const size_t rate = 44100;
const size_t increment = 256;

// Ten minutes of curves at 44.1 kHz and a 256-sample increment: a steady
// background with an onset every half second and some slow movement.
void tenMinutes(std::vector<float> &phaseReset, std::vector<float> &stretch)
{
    const size_t chunks = rate * 600 / increment;
    phaseReset.assign(chunks, 0.f);
    stretch.assign(chunks, 0.f);
    unsigned seed = 7;
    for (size_t i = 0; i < chunks; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float noise = float((seed >> 16) % 100) / 1000.f;
        phaseReset[i] = noise + ((i % 86 == 0) ? 0.8f : 0.f);
        stretch[i] = float(20.0 + 10.0 * std::sin(double(i) * 0.01)) + noise * 50.f +
                     ((i % 86 == 0) ? 60.f : 0.f);
    }
}

} // namespace

// The whole offline plan: peaks, alignment and every region. Argument: the
// ratio x 100.
static void BM_CalculateTenMinutes(benchmark::State &state)
{
    const double ratio = double(state.range(0)) / 100.0;
    std::vector<float> phaseReset, stretch;
    tenMinutes(phaseReset, stretch);
    // Warnings about hard regions are not the point here.
    std::ostringstream sink;
    std::streambuf *old = std::cerr.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        StretchCalculator calc(rate, increment, true);
        benchmark::DoNotOptimize(calc.calculate(ratio, phaseReset.size() * increment, phaseReset, stretch));
        sink.str("");
    }
    std::cerr.rdbuf(old);
    state.SetItemsProcessed(state.iterations() * int64_t(phaseReset.size()));
}
BENCHMARK(BM_CalculateTenMinutes)->ArgName("ratio_e2")->Arg(50)->Arg(100)->Arg(150)->Arg(200)
    ->Unit(benchmark::kMillisecond);

// One real-time chunk.
static void BM_CalculateSingle(benchmark::State &state)
{
    StretchCalculator calc(rate, increment, true);
    unsigned seed = 3;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        benchmark::DoNotOptimize(calc.calculateSingle(1.25, float((seed >> 16) % 100) / 100.f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalculateSingle);
