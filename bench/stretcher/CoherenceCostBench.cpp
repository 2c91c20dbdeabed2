// What the phase coherence between the channels costs: one stereo stretcher,
// whose channels share each bin's phase advance, against the same two
// channels stretched each by a mono stretcher of its own (each advancing its
// phases alone, as stereo did before the channels were made coherent).
// Offline as a save runs it (threads off) and live as the pull runs it, each
// timed by this thread's processor time; the two run alternately in every
// iteration and the figures are medians, so that a burst of load from other
// work on the machine moves one sample rather than the result.
// coherence_pct is the stereo stretch's extra time over the mono pair's. Live,
// the mono pair also repeats what a stretcher does once for all its channels
// (the onset curve and the increments of each block), a few per cent that
// the stereo stretcher is spared.

#include "BenchMaterial.h"

#include "stretcher/MalleoStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

using Vortel::MalleoStretcher;

namespace {

double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

const unsigned rate = 44100;
const unsigned seconds = 30;
const unsigned frames = rate * seconds;

// Two different chords with clicks: the channels share nothing but the
// clicks, so the joint spectrum has work to do in every bin.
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

// The offline stretch of the given channels of the material by one
// stretcher; the processing pass alone is timed: a stereo stretcher studies
// its channels once, summed, where two mono ones study twice, which is no
// part of what the coherence costs.
double offlineRun(const std::vector<unsigned> &which, double ratio)
{
    const auto &input = material();
    const unsigned n = unsigned(which.size());
    const unsigned block = 1024;
    std::vector<std::vector<float>> out(n, std::vector<float>(8192));
    std::vector<float *> outs(n);
    std::vector<const float *> ins(n);
    for (unsigned c = 0; c < n; ++c) outs[c] = out[c].data();

    MalleoStretcher s(rate, n, MalleoStretcher::OptionThreadsOff, ratio, 1.0);
    s.setExpectedInputDuration(frames);
    for (unsigned done = 0; done < frames; done += block) {
        const unsigned m = std::min(block, frames - done);
        for (unsigned c = 0; c < n; ++c) ins[c] = input[which[c]].data() + done;
        s.study(ins.data(), m, done + m >= frames);
    }
    s.calculateStretch();
    const double start = threadSeconds();
    size_t produced = 0;
    for (unsigned done = 0; done < frames; done += block) {
        const unsigned m = std::min(block, frames - done);
        for (unsigned c = 0; c < n; ++c) ins[c] = input[which[c]].data() + done;
        s.process(ins.data(), m, done + m >= frames);
        for (int a; (a = s.available()) > 0;) produced += s.retrieve(outs.data(), std::min(unsigned(a), 8192u));
    }
    for (int a; (a = s.available()) >= 0;) produced += s.retrieve(outs.data(), std::min(unsigned(a), 8192u));
    benchmark::DoNotOptimize(produced);
    return threadSeconds() - start;
}

// The live pull of 8 s of output in 512-frame pulls, fed in 2048-frame
// blocks, with the pull benchmark's options.
double liveRun(const std::vector<unsigned> &which, double ratio)
{
    const auto &input = material();
    const unsigned n = unsigned(which.size());
    const unsigned block = 2048, pull = 512;
    const unsigned pulls = 8 * rate / pull;
    std::vector<std::vector<float>> out(n, std::vector<float>(pull));
    std::vector<float *> outs(n);
    std::vector<const float *> ins(n);

    const double start = threadSeconds();
    MalleoStretcher s(rate, n, MalleoStretcher::OptionRealtimeMode | MalleoStretcher::OptionPhaseUnlinked,
                      ratio, 1.0);
    s.setMaxProcessSize(block);
    size_t position = 0;
    for (unsigned p = 0; p < pulls; ++p) {
        unsigned done = 0;
        while (done < pull) {
            int a = s.available();
            if (a < 0) break;
            if (unsigned(a) < pull - done || s.getSamplesRequired() > 0) {
                if (position + block > frames) position = 0;
                for (unsigned c = 0; c < n; ++c) ins[c] = input[which[c]].data() + position;
                position += block;
                s.process(ins.data(), block, false);
            }
            a = s.available();
            if (a <= 0) continue;
            const unsigned m = std::min(pull - done, unsigned(a));
            for (unsigned c = 0; c < n; ++c) outs[c] = out[c].data() + done;
            done += s.retrieve(outs.data(), m);
        }
    }
    benchmark::DoNotOptimize(out[0].data());
    return threadSeconds() - start;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void compare(benchmark::State &state, double (*run)(const std::vector<unsigned> &, double))
{
    const double ratio = double(state.range(0)) / 100.0;
    material(); // made before any timing
    std::vector<double> stereo, monoPair;
    for (auto _ : state) {
        const double t = run({ 0, 1 }, ratio);
        stereo.push_back(t);
        monoPair.push_back(run({ 0 }, ratio) + run({ 1 }, ratio));
        state.SetIterationTime(t);
    }
    const double s = median(stereo), m = median(monoPair);
    state.counters["stereo_ms"] = 1000.0 * s;
    state.counters["mono_pair_ms"] = 1000.0 * m;
    state.counters["coherence_pct"] = 100.0 * (s / m - 1.0);
}

void coherenceOffline(benchmark::State &state) { compare(state, &offlineRun); }
void coherenceLive(benchmark::State &state) { compare(state, &liveRun); }

BENCHMARK(coherenceOffline)->ArgName("ratio_pct")->Arg(125)->Arg(200)
    ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(coherenceLive)->ArgName("ratio_pct")->Arg(125)->Arg(200)
    ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
