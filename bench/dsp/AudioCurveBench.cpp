/*
 * Times one curve value per iteration for each audio-curve calculator, in float and in double,
 * over a 2048-point spectrum at 44.1 kHz. makeCurve builds the calculator that the benchmark
 * argument selects. chunks builds two fixed pseudo-random magnitude chunks, and each loop switches
 * between them on the low bit of its counter.
 */
#include "dsp/CompoundAudioCurve.h"
#include "dsp/ConstantAudioCurve.h"
#include "dsp/HighFrequencyAudioCurve.h"
#include "dsp/PercussiveAudioCurve.h"
#include "dsp/SilentAudioCurve.h"
#include "dsp/SpectralDifferenceAudioCurve.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Vortel;

namespace {

const int fftSize = 2048;
const int bins = fftSize / 2 + 1;

// Arguments 0 to 4 each pick one calculator; any other value, including the 5 that DenseRange(0,
// 5) reaches, builds the compound curve.
std::unique_ptr<AudioCurveCalculator> makeCurve(int which)
{
    const AudioCurveCalculator::Parameters p(44100, fftSize);
    switch (which) {
    case 0: return std::make_unique<ConstantAudioCurve>(p);
    case 1: return std::make_unique<HighFrequencyAudioCurve>(p);
    case 2: return std::make_unique<PercussiveAudioCurve>(p);
    case 3: return std::make_unique<SilentAudioCurve>(p);
    case 4: return std::make_unique<SpectralDifferenceAudioCurve>(p);
    default: return std::make_unique<CompoundAudioCurve>(p);
    }
}

// Two alternating chunks, so that the curves with history see change.
std::vector<std::vector<float>> chunks()
{
    std::vector<std::vector<float>> c(2, std::vector<float>(size_t(bins)));
    unsigned seed = 1;
    for (auto &chunk : c) {
        for (float &v : chunk) {
            // A linear congruential step from seed 1: the first seed is 1103527590, its bits above
            // 16 give 16838, so the first value is 838 / 1000 = 0.838; every value lies in [0,
            // 0.999].
            seed = seed * 1103515245u + 12345u;
            v = float((seed >> 16) % 1000) / 1000.f;
        }
    }
    return c;
}

} // namespace

// One chunk per iteration, 2048-point spectrum at 44.1 kHz. Argument: curve
// (0 constant, 1 high frequency, 2 percussive, 3 silent, 4 spectral
// difference, 5 compound).
static void BM_CurveFloat(benchmark::State &state)
{
    auto curve = makeCurve(int(state.range(0)));
    const auto c = chunks();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve->curveValueFloat(c[i & 1].data(), 256));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveFloat)->ArgName("curve")->DenseRange(0, 5);

static void BM_CurveDouble(benchmark::State &state)
{
    auto curve = makeCurve(int(state.range(0)));
    const auto f = chunks();
    std::vector<std::vector<double>> c;
    // The double chunks are converted from the same float values, so both benchmarks see identical
    // input.
    for (const auto &chunk : f) c.emplace_back(chunk.begin(), chunk.end());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve->curveValueDouble(c[i & 1].data(), 256));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveDouble)->ArgName("curve")->DenseRange(0, 5);
