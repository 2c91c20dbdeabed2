/*
 * Times forward-then-inverse round trips through the FFT facade against bare FFTW plans of the
 * same size, in double and in float. It also times the facade's polar round trip against FFTW with
 * scalar C library conversions, and the facade's forward magnitude on its own. Every benchmark
 * runs at 512, 1024, 2048, 4096 and 8192 points and fills its input from fillSignal seeded with
 * the size, so the facade and FFTW runs of one size transform the same signal. Buffers, plans and
 * facades are prepared before the timing loop, and ClobberMemory after each round stops the
 * compiler from discarding results that are never read.
 */
#include "dsp/FFT.h"
#include "system/Allocators.h"
#include "system/ProfileTable.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <random>

// The FFT facade against a bare FFTW plan pair of the same size in the same
// run: forward then inverse of the same signal, double and float.

namespace {

template <typename T>
void fillSignal(T *x, int n)
{
    // Seeding with n makes the signal depend only on the size, so reruns and the competing
    // implementations see identical data.
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; ++i) x[i] = T(u(rng));
}

template <typename T>
struct Aligned {
    // Owns one aligned block of n elements from the allocator and releases it in the destructor.
    explicit Aligned(int n) : p(Vortel::allocateAligned<T>(n)) {}
    ~Aligned() { Vortel::freeAligned(p); }
    T *p;
};

template <typename T>
void Facade_ForwardInverse(benchmark::State &state)
{
    // Profiling points are switched on and stay on after the benchmark ends; the unprofiled
    // variant below saves and restores the flag instead.
    Vortel::ProfileTable::setEnabled(true);
    // A real transform of n points has n/2 + 1 complex bins, e.g. 1025 for 2048.
    const int n = int(state.range(0)), bins = n / 2 + 1;
    Vortel::FFT fft(n);
    // An 8-byte T is double and takes prepareDouble; float takes prepareFloat.
    if (sizeof(T) == 8) fft.prepareDouble(); else fft.prepareFloat();
    Aligned<T> x(n), re(bins), im(bins), out(n);
    fillSignal(x.p, n);
    for (auto _ : state) {
        fft.forward(x.p, re.p, im.p);
        fft.inverse(re.p, im.p, out.p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same with the profiling points switched off: the facade's own cost.
template <typename T>
void FacadeUnprofiled_ForwardInverse(benchmark::State &state)
{
    const bool wasOn = Vortel::ProfileTable::isEnabled();
    Vortel::ProfileTable::setEnabled(false);
    const int n = int(state.range(0)), bins = n / 2 + 1;
    Vortel::FFT fft(n);
    if (sizeof(T) == 8) fft.prepareDouble(); else fft.prepareFloat();
    Aligned<T> x(n), re(bins), im(bins), out(n);
    fillSignal(x.p, n);
    for (auto _ : state) {
        fft.forward(x.p, re.p, im.p);
        fft.inverse(re.p, im.p, out.p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    Vortel::ProfileTable::setEnabled(wasOn);
}

void Fftw_ForwardInverse_double(benchmark::State &state)
{
    const int n = int(state.range(0));
    double *x = fftw_alloc_real(n), *out = fftw_alloc_real(n);
    fftw_complex *spectrum = fftw_alloc_complex(n / 2 + 1);
    // FFTW_ESTIMATE chooses the plans heuristically, without the trial runs that measuring
    // planners make, and fillSignal runs after planning, so planning cannot alter the input.
    fftw_plan f = fftw_plan_dft_r2c_1d(n, x, spectrum, FFTW_ESTIMATE);
    fftw_plan b = fftw_plan_dft_c2r_1d(n, spectrum, out, FFTW_ESTIMATE);
    fillSignal(x, n);
    for (auto _ : state) {
        // FFTW's complex-to-real transform may overwrite its input spectrum, so the forward
        // transform has to run again each round rather than once before the loop.
        fftw_execute(f);
        fftw_execute(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    fftw_destroy_plan(f);
    fftw_destroy_plan(b);
    fftw_free(x);
    fftw_free(out);
    fftw_free(spectrum);
}

void Fftw_ForwardInverse_float(benchmark::State &state)
{
    const int n = int(state.range(0));
    float *x = fftwf_alloc_real(n), *out = fftwf_alloc_real(n);
    fftwf_complex *spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan f = fftwf_plan_dft_r2c_1d(n, x, spectrum, FFTW_ESTIMATE);
    fftwf_plan b = fftwf_plan_dft_c2r_1d(n, spectrum, out, FFTW_ESTIMATE);
    fillSignal(x, n);
    for (auto _ : state) {
        fftwf_execute(f);
        fftwf_execute(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    fftwf_destroy_plan(f);
    fftwf_destroy_plan(b);
    fftwf_free(x);
    fftwf_free(out);
    fftwf_free(spectrum);
}

// The phase vocoder's analysis and synthesis pair.
void Facade_PolarForwardInverse_double(benchmark::State &state)
{
    const int n = int(state.range(0)), bins = n / 2 + 1;
    Vortel::FFT fft(n);
    fft.prepareDouble();
    Aligned<double> x(n), mag(bins), phase(bins), out(n);
    fillSignal(x.p, n);
    for (auto _ : state) {
        fft.forwardPolar(x.p, mag.p, phase.p);
        fft.inversePolar(mag.p, phase.p, out.p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same pair on bare FFTW with the C library's scalar atan2, sin and cos.
void Fftw_PolarForwardInverseScalar_double(benchmark::State &state)
{
    const int n = int(state.range(0)), bins = n / 2 + 1;
    double *x = fftw_alloc_real(n), *out = fftw_alloc_real(n);
    fftw_complex *spectrum = fftw_alloc_complex(bins);
    Aligned<double> mag(bins), phase(bins);
    fftw_plan f = fftw_plan_dft_r2c_1d(n, x, spectrum, FFTW_ESTIMATE);
    fftw_plan b = fftw_plan_dft_c2r_1d(n, spectrum, out, FFTW_ESTIMATE);
    fillSignal(x, n);
    for (auto _ : state) {
        fftw_execute(f);
        // Magnitude and phase come from each bin's real [0] and imaginary [1] parts.
        for (int k = 0; k < bins; ++k) {
            mag.p[k] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
            phase.p[k] = std::atan2(spectrum[k][1], spectrum[k][0]);
        }
        // This barrier stops the compiler from fusing the two loops and cancelling the round trip
        // through polar form.
        benchmark::ClobberMemory();
        // Rebuilds the spectrum from polar form before the inverse transform.
        for (int k = 0; k < bins; ++k) {
            spectrum[k][0] = mag.p[k] * std::cos(phase.p[k]);
            spectrum[k][1] = mag.p[k] * std::sin(phase.p[k]);
        }
        fftw_execute(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    fftw_destroy_plan(f);
    fftw_destroy_plan(b);
    fftw_free(x);
    fftw_free(out);
    fftw_free(spectrum);
}

// The offline study's spectrum.
void Facade_ForwardMagnitude_float(benchmark::State &state)
{
    const int n = int(state.range(0)), bins = n / 2 + 1;
    Vortel::FFT fft(n);
    fft.prepareFloat();
    Aligned<float> x(n), mag(bins);
    fillSignal(x.p, n);
    for (auto _ : state) {
        fft.forwardMagnitude(x.p, mag.p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Registered in groups by precision (profiled facade, unprofiled facade, bare FFTW) so that their
// rows sit together in the output.
BENCHMARK_TEMPLATE(Facade_ForwardInverse, double)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK_TEMPLATE(FacadeUnprofiled_ForwardInverse, double)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(Fftw_ForwardInverse_double)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK_TEMPLATE(Facade_ForwardInverse, float)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK_TEMPLATE(FacadeUnprofiled_ForwardInverse, float)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(Fftw_ForwardInverse_float)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(Facade_PolarForwardInverse_double)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(Fftw_PolarForwardInverseScalar_double)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(Facade_ForwardMagnitude_float)->RangeMultiplier(2)->Range(512, 8192);
