// Cost of one real-time pull as the playback callback makes it (feed slices of
// input, no more than the stretcher asks for, until the pull can be filled,
// retrieve it), stereo at 44.1 kHz. Each
// pull is timed on its own; the median, 99th percentile and maximum are
// reported as a percentage of the pull's period (the time the device takes
// to play it). Each case runs three times with a new stretcher: see
// PullCosts for the three kinds of figure.

#include "bench/PullCosts.h"
#include "stretcher/MalleoStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using Vortel::MalleoStretcher;

namespace {

const unsigned rate = 44100;
const unsigned blockFrames = 2048;
const unsigned sourceFrames = rate * 4;
// The processor's slice: no period carries a whole block's chunks.
const unsigned sliceFrames = 512;

const std::vector<std::vector<float>> &material()
{
    static const std::vector<std::vector<float>> channels = [] {
        std::vector<std::vector<float>> c(2, std::vector<float>(sourceFrames, 0.f));
        const double f0[2] = { 196.0, 246.9 };
        uint32_t seed = 1;
        for (unsigned ch = 0; ch < 2; ++ch) {
            for (unsigned i = 0; i < sourceFrames; ++i) {
                double v = 0.0;
                for (int h = 1; h <= 6; ++h) {
                    v += 0.25 / h * std::sin(2.0 * M_PI * f0[ch] * h * (1.0 + 0.0007 * h) * i / rate);
                }
                const unsigned sinceClick = i % (rate / 2);
                if (sinceClick < 200) {
                    v += 0.6 * std::exp(-double(sinceClick) / 30.0) * ((sinceClick & 1) ? -1 : 1);
                }
                seed = seed * 1664525u + 1013904223u;
                v += 1e-4 * (double(seed >> 8) / 16777216.0 - 0.5);
                c[ch][i] = float(v);
            }
        }
        return c;
    }();
    return channels;
}

// Args: pull frames, ratio x 100, pitch in semitones, formants (0/1).
void realtimePull(benchmark::State &state)
{
    const unsigned pull = unsigned(state.range(0));
    const double ratio = double(state.range(1)) / 100.0;
    const double pitch = std::pow(2.0, double(state.range(2)) / 12.0);
    const bool formants = state.range(3) != 0;
    const auto &source = material();

    const double periodSeconds = double(pull) / rate;
    const unsigned pulls = unsigned(8.0 / periodSeconds); // 8 s of output
    BenchSupport::PullCosts costs(periodSeconds);

    for (auto _ : state) {
        MalleoStretcher s(rate, 2, MalleoStretcher::OptionRealtimeMode |
                                   MalleoStretcher::OptionPhaseUnlinked |
                                   (formants ? MalleoStretcher::Options(MalleoStretcher::OptionFormantPreserving) : 0u),
                          ratio, pitch);
        s.setMaxProcessSize(blockFrames);
        std::vector<float> inL(blockFrames), inR(blockFrames), outL(pull), outR(pull);
        const float *in[] = { inL.data(), inR.data() };
        size_t position = 0;
        costs.startPass();

        for (unsigned p = 0; p < pulls; ++p) {
            // The first second fills the stretcher; it is not steady state.
            costs.time(p * periodSeconds >= 1.0, [&] {
                unsigned done = 0;
                while (done < pull) {
                    int a = s.available();
                    if (a < 0) break;
                    if (unsigned(a) < pull - done) {
                        const unsigned required = s.getSamplesRequired();
                        const unsigned frames = std::min(sliceFrames, required > 0 ? required : s.getInputIncrement());
                        for (unsigned i = 0; i < frames; ++i) {
                            inL[i] = source[0][(position + i) % sourceFrames];
                            inR[i] = source[1][(position + i) % sourceFrames];
                        }
                        position += frames;
                        s.process(in, frames, false);
                    }
                    a = s.available();
                    if (a <= 0) continue;
                    const unsigned m = std::min(pull - done, unsigned(a));
                    float *out[] = { outL.data() + done, outR.data() + done };
                    done += s.retrieve(out, m);
                }
            });
            benchmark::DoNotOptimize(outL.data());
        }
    }
    costs.report(state);
}

void pullCases(benchmark::internal::Benchmark *b)
{
    for (int pull : { 512, 1024 }) {
        for (int ratio : { 25, 50, 100, 150, 200, 400, 500 }) {
            for (int semitones : { 0, 7, -7, 12, -12 }) {
                for (int formants : { 0, 1 }) {
                    if (formants && semitones == 0) continue; // formants act only on a pitch change
                    b->Args({ pull, ratio, semitones, formants });
                }
            }
        }
    }
}

BENCHMARK(realtimePull)->Apply(pullCases)->ArgNames({ "pull", "ratio100", "semitones", "formants" })
    ->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
