/*
 * Times the vectorised cartesian-to-polar and polar-to-cartesian conversions against plain loops
 * over the C library's sqrt, atan2, cos and sin. Each benchmark builds Buffers of the argument
 * size, whose a and b hold the same seeded random values in [-1, 1) and whose c and d receive the
 * results, then repeats one conversion per iteration. The sizes 257, 1025 and 4097 are the bin
 * counts of 512-, 2048- and 8192-point spectra.
 */
#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// The polar conversions over one spectrum's bins (n/2 + 1 of them), as the
// phase vocoder runs them for every channel and chunk.

namespace {

template <typename T>
struct Buffers {
    explicit Buffers(int n)
        : n(n), a(Vortel::allocateAligned<T>(n)), b(Vortel::allocateAligned<T>(n)),
          c(Vortel::allocateAligned<T>(n)), d(Vortel::allocateAligned<T>(n))
    {
        // A fixed seed gives every benchmark and size the same inputs, so the vector and scalar
        // versions convert identical data.
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < n; ++i) {
            a[i] = T(u(rng));
            b[i] = T(u(rng));
        }
    }
    // Frees all four blocks, each of which this Buffers owns for its whole lifetime.
    ~Buffers()
    {
        Vortel::freeAligned(a);
        Vortel::freeAligned(b);
        Vortel::freeAligned(c);
        Vortel::freeAligned(d);
    }
    int n;
    T *a, *b, *c, *d;
};

template <typename T>
void CartesianToPolar(benchmark::State &state)
{
    Buffers<T> buf(int(state.range(0)));
    for (auto _ : state) {
        Vortel::Vector::cartesianToPolar(buf.a, buf.b, buf.c, buf.d, buf.n);
        // DoNotOptimize on the pointer and ClobberMemory together make the stores into c and d
        // count as observed, so the conversion is not removed.
        benchmark::DoNotOptimize(buf.d);
        benchmark::ClobberMemory();
    }
    // Items are bins, so the reported rate is conversions per second.
    state.SetItemsProcessed(state.iterations() * buf.n);
}

template <typename T>
void PolarToCartesian(benchmark::State &state)
{
    Buffers<T> buf(int(state.range(0)));
    for (auto _ : state) {
        Vortel::Vector::polarToCartesian(buf.a, buf.b, buf.c, buf.d, buf.n);
        benchmark::DoNotOptimize(buf.d);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * buf.n);
}

// The C library's scalar functions over the same data: what the conversions
// cost before they were vectorised.
template <typename T>
void ScalarLibmCartesianToPolar(benchmark::State &state)
{
    Buffers<T> buf(int(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < buf.n; ++i) {
            // a is the real part and b the imaginary part; c gets the magnitude and d the phase.
            buf.c[i] = std::sqrt(buf.a[i] * buf.a[i] + buf.b[i] * buf.b[i]);
            buf.d[i] = std::atan2(buf.b[i], buf.a[i]);
        }
        benchmark::DoNotOptimize(buf.d);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * buf.n);
}

template <typename T>
void ScalarLibmPolarToCartesian(benchmark::State &state)
{
    Buffers<T> buf(int(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < buf.n; ++i) {
            // Here a is read as magnitude and b as phase in radians, so magnitudes can be negative
            // and phases stay within [-1, 1).
            buf.c[i] = buf.a[i] * std::cos(buf.b[i]);
            buf.d[i] = buf.a[i] * std::sin(buf.b[i]);
        }
        benchmark::DoNotOptimize(buf.d);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * buf.n);
}

} // namespace

BENCHMARK_TEMPLATE(ScalarLibmCartesianToPolar, double)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(ScalarLibmCartesianToPolar, float)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(ScalarLibmPolarToCartesian, double)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(ScalarLibmPolarToCartesian, float)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(CartesianToPolar, double)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(CartesianToPolar, float)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(PolarToCartesian, double)->Arg(257)->Arg(1025)->Arg(4097);
BENCHMARK_TEMPLATE(PolarToCartesian, float)->Arg(257)->Arg(1025)->Arg(4097);
