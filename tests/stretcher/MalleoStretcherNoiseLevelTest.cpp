// Noisy and percussive sound keeps its level through a stretch, offline and
// live: noise, drums and a plucked string come out as loud per unit of time
// as they went in, at every ratio.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::RealtimeSettings;

namespace {

const double rate = 44100.0;
typedef MalleoStretcher M;

// Gaussian noise of unit variance, the same for the same seed.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed) {}
    double uniform()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (double(m_state >> 8) + 0.5) / 16777216.0;
    }
    double gaussian()
    {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }
private:
    uint32_t m_state;
};

// Bursts of white noise of RMS 0.1, 0.6 s on and 0.15 s off.
std::vector<float> whiteBursts(int n)
{
    Noise noise(7);
    std::vector<float> out(static_cast<size_t>(n), 0.f);
    const int period = int(0.75 * rate), on = int(0.6 * rate);
    for (int i = 0; i < n; ++i) {
        if (i % period < on) out[size_t(i)] = float(0.1 * noise.gaussian());
    }
    return out;
}

// Steady pink noise (3 dB per octave down), RMS about 0.1. Over half of
// its energy lies below 43 Hz, in the lowest bins.
std::vector<float> pinkNoise(int n, uint32_t seed = 11)
{
    Noise noise(seed);
    std::vector<float> out(static_cast<size_t>(n));
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int i = 0; i < n; ++i) {
        const double w = noise.gaussian();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 - w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        out[size_t(i)] = float(0.033 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
        b6 = w * 0.115926;
    }
    return out;
}

// A drum loop at 120 beats a minute in eighths: a kick (a falling sine) on
// the beats, a snare (a tone and noise) on two and four, a hi-hat (short
// bright noise) on every eighth. Or the hi-hat alone.
std::vector<float> drumLoop(int n, bool hatOnly = false)
{
    Noise noise(5);
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    const int eighth = int(0.25 * rate);
    for (int start = 0, k = 0; start < n; start += eighth, ++k) {
        const int length = std::min(n - start, int(0.4 * rate));
        double previous = 0.0;
        for (int j = 0; j < length; ++j) {
            const double t = j / rate;
            double v = 0.0;
            if (!hatOnly && k % 2 == 0 && k % 4 != 2) {
                const double phase = 2.0 * M_PI * (50.0 * t + 60.0 * (1.0 - std::exp(-t / 0.03)) * 0.03);
                v += 0.6 * std::exp(-t / 0.12) * std::sin(phase);
            }
            if (k % 4 == 2) {
                // Drawn for the hi-hat alone too, so that its noise is the same.
                const double snare = 0.3 * std::exp(-t / 0.08) * std::sin(2.0 * M_PI * 190.0 * t) +
                                     0.3 * std::exp(-t / 0.06) * noise.gaussian();
                if (!hatOnly) v += snare;
            }
            // The hat: first-difference of noise, bright.
            const double w = noise.gaussian();
            v += 0.15 * std::exp(-t / 0.02) * (w - previous);
            previous = w;
            sum[size_t(start + j)] += v;
        }
    }
    return std::vector<float>(sum.begin(), sum.end());
}

// Plucked notes a second apart: harmonics of 196 Hz decaying, the higher the
// faster, as a string does.
std::vector<float> pluckedString(int n)
{
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    const int note = int(rate);
    for (int start = 0; start < n; start += note) {
        const int length = std::min(n - start, note);
        for (int h = 1; h <= 12; ++h) {
            const double w = 2.0 * M_PI * 196.0 * h / rate;
            const double decay = 0.6 / h;
            for (int j = 0; j < length; ++j) {
                sum[size_t(start + j)] += 0.3 / h * std::exp(-j / rate / decay) * std::sin(w * j + h);
            }
        }
    }
    return std::vector<float>(sum.begin(), sum.end());
}

// Stereo pink noise: two channels of their own, whose phases go through the
// advance the channels share.
enum class Signal { WhiteBursts, PinkNoise, StereoPinkNoise, Drums, HiHat, Plucked };

std::vector<std::vector<float>> makeSignal(Signal s, int n)
{
    switch (s) {
    case Signal::WhiteBursts: return {whiteBursts(n)};
    case Signal::PinkNoise: return {pinkNoise(n)};
    case Signal::StereoPinkNoise: return {pinkNoise(n), pinkNoise(n, 23)};
    case Signal::Drums: return {drumLoop(n)};
    case Signal::HiHat: return {drumLoop(n, true)};
    case Signal::Plucked: return {pluckedString(n)};
    }
    return {};
}

const char *signalName(Signal s)
{
    switch (s) {
    case Signal::WhiteBursts: return "WhiteBursts";
    case Signal::PinkNoise: return "PinkNoise";
    case Signal::StereoPinkNoise: return "StereoPinkNoise";
    case Signal::Drums: return "Drums";
    case Signal::HiHat: return "HiHat";
    case Signal::Plucked: return "Plucked";
    }
    return "";
}

double energy(const float *x, size_t n)
{
    double e = 0.0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * double(x[i]);
    return e;
}

struct LevelCase {
    Signal signal;
    bool live;
    double ratio;
};

class NoisyLevel : public ::testing::TestWithParam<LevelCase> {};

// In dB. A hi-hat alone, whose sound lasts about 20 ms, loses up to 1.4 dB:
// nearly all of it lies within one analysis window of its onset, where the
// frames that carry the attack keep its input length and the frames after
// them are analysed without the attack (5 ms of it at most). In the loop it
// is one tenth of the energy. Before those frames were stretched it lost
// 3.8 to 4.8 dB at ratios 3 and 4; squeezed live it is up to 1.2 dB loud.
double tolerance(const LevelCase &c)
{
    return c.signal == Signal::HiHat ? 2.0 : 0.5;
}

// The level per unit of time: the output's energy over r times the input's
// span, against the input's over its span.
TEST_P(NoisyLevel, KeepsItsLevel)
{
    const LevelCase c = GetParam();
    const int n = int(6.0 * rate);
    const std::vector<std::vector<float>> in = makeSignal(c.signal, n);

    std::vector<std::vector<float>> out;
    // Measured over whole periods of the material, away from the ends.
    const int from = int(1.5 * rate), to = int(4.5 * rate);
    size_t outFrom, outTo;
    if (c.live) {
        RealtimeSettings settings;
        settings.ratio = c.ratio;
        settings.blockFrames = 1024;
        const auto result = TestSupport::stretchRealtime(in, settings);
        out = result.output;
        outFrom = size_t(result.latency + std::lrint(from * c.ratio));
        outTo = size_t(result.latency + std::lrint(to * c.ratio));
    } else {
        OfflineSettings settings;
        settings.ratio = c.ratio;
        settings.options = M::OptionUniformStretch;
        out = TestSupport::stretchOffline(in, settings).output;
        outFrom = size_t(std::lrint(from * c.ratio));
        outTo = size_t(std::lrint(to * c.ratio));
    }
    double inEnergy = 0.0, outEnergy = 0.0;
    for (size_t ch = 0; ch < in.size(); ++ch) {
        ASSERT_GE(out[ch].size(), outTo);
        inEnergy += energy(in[ch].data() + from, size_t(to - from));
        outEnergy += energy(out[ch].data() + outFrom, outTo - outFrom);
    }
    const double inLevel = inEnergy / double(to - from);
    const double outLevel = outEnergy / double(outTo - outFrom);
    EXPECT_NEAR(10.0 * std::log10(outLevel / inLevel), 0.0, tolerance(c));
}

std::vector<LevelCase> levelCases()
{
    std::vector<LevelCase> cases;
    for (Signal s : {Signal::WhiteBursts, Signal::PinkNoise, Signal::StereoPinkNoise, Signal::Drums,
                     Signal::HiHat, Signal::Plucked}) {
        for (bool live : {false, true}) {
            for (double r : {0.5, 0.8, 1.25, 1.5, 2.0, 3.0, 4.0}) {
                cases.push_back(LevelCase{s, live, r});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, NoisyLevel, ::testing::ValuesIn(levelCases()),
    [](const ::testing::TestParamInfo<LevelCase> &info) {
        std::string ratio = std::to_string(int(std::lrint(info.param.ratio * 100)));
        return std::string(signalName(info.param.signal)) + (info.param.live ? "Live" : "Offline") +
               "At" + ratio;
    });

} // namespace
