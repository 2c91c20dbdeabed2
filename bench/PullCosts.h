#pragma once

// The cost of each pull of a live playback run, kept over repeated passes of
// the same run, and reported as shares of the pull's period. Benchmark
// thread only.
//
// On a shared machine a pull's clock time also counts the time slices other
// processes took from it, which a device thread at real-time priority would
// not lose; its thread CPU time does not, but still grows when the machine
// (or the host of a virtual one) stalls the thread. Noise only ever adds: the
// least cost a pull had over identical passes is the work it does itself.
//
// Counters: "median_%", "p99_%" and "max_%" by the clock and "cpu_..." by CPU
// time, both from the first pass; "work_..." from each pull's least CPU time
// over all passes.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace BenchSupport {

class PullCosts {
public:
    explicit PullCosts(double periodSeconds) : m_period(periodSeconds) {}

    void startPass()
    {
        ++m_pass;
        m_index = 0;
    }

    // Times one pull; `counted` false leaves it out (filling the stretcher).
    template <typename Pull>
    void time(bool counted, Pull &&pull)
    {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        pull();
        const auto end = std::chrono::steady_clock::now();
        const double cpu = threadCpuSeconds() - cpuStart;
        if (!counted) return;
        if (m_pass == 1) {
            m_clock.push_back(std::chrono::duration<double>(end - start).count());
            m_cpu.push_back(cpu);
            m_work.push_back(cpu);
        } else if (m_index < m_work.size()) {
            m_work[m_index] = std::min(m_work[m_index], cpu);
        }
        ++m_index;
    }

    void report(benchmark::State &state) const
    {
        if (m_clock.empty()) return;
        put(state, "", m_clock);
        put(state, "cpu_", m_cpu);
        put(state, "work_", m_work);
    }

    static double threadCpuSeconds()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
    }

private:
    void put(benchmark::State &state, const std::string &prefix, std::vector<double> v) const
    {
        std::sort(v.begin(), v.end());
        auto percent = [&](double seconds) { return 100.0 * seconds / m_period; };
        state.counters[prefix + "median_%"] = percent(v[v.size() / 2]);
        state.counters[prefix + "p99_%"] = percent(v[std::min(v.size() - 1, v.size() * 99 / 100)]);
        state.counters[prefix + "max_%"] = percent(v.back());
    }

    double m_period;
    int m_pass = 0;
    size_t m_index = 0;
    std::vector<double> m_clock, m_cpu, m_work;
};

} // namespace BenchSupport
