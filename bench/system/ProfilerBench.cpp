#include "system/ProfileTable.h"
#include "system/Profiler.h"

#include <benchmark/benchmark.h>

#include <sys/time.h>

// What one profiling point costs on the audio path: two wall-clock readings
// and one table update.
static void ProfilePoint_OpenAndClose(benchmark::State &state)
{
    Vortel::ProfileTable::setEnabled(true);
    for (auto _ : state) {
        Vortel::ProfilePoint point("bench::point");
    }
}
BENCHMARK(ProfilePoint_OpenAndClose);
BENCHMARK(ProfilePoint_OpenAndClose)->Threads(4);

// The same with recording off, as the program runs unless MALLEO_PROFILE is set.
static void ProfilePoint_OpenAndCloseSwitchedOff(benchmark::State &state)
{
    Vortel::ProfileTable::setEnabled(false);
    for (auto _ : state) {
        Vortel::ProfilePoint point("bench::point");
    }
}
BENCHMARK(ProfilePoint_OpenAndCloseSwitchedOff);

static void WallClockReading(benchmark::State &state)
{
    timeval tv;
    for (auto _ : state) {
        gettimeofday(&tv, nullptr);
        benchmark::DoNotOptimize(tv);
    }
}
BENCHMARK(WallClockReading);
