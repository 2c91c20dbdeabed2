// The percussive curve on chunks whose bins mix every case at once (silent,
// near the zero level, just either side of 120 dB and of 80 dB below the
// loudest bin, rising by just under and just over 3 dB, falling), against the rule
// written out bin by bin, for odd and even bin counts.

#include "dsp/PercussiveAudioCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Vortel;

namespace {

float ruleValue(const std::vector<float> &previous, const std::vector<float> &current, int lastBin)
{
    const float rise = std::pow(10.f, 0.15f);
    const float zero = 1e-8f;
    auto loudest = [lastBin](const std::vector<float> &chunk) {
        float value = 0.f;
        for (int k = 1; k <= lastBin; ++k) value = std::max(value, chunk[k]);
        return value;
    };
    const float floor = loudest(current) * 1e-6f, previousFloor = loudest(previous) * 1e-6f;
    const float riseFloor = loudest(current) * 1e-4f;
    int rising = 0, nonZero = 0;
    for (int k = 1; k <= lastBin; ++k) {
        if (current[k] < floor) continue;
        const double before = double(previous[k]);
        const bool rises = before > double(zero)
            ? before >= double(previousFloor) && current[k] >= riseFloor &&
                  float(double(current[k]) / before) >= rise
            : current[k] > zero;
        rising += rises ? 1 : 0;
        nonZero += current[k] > zero ? 1 : 0;
    }
    return nonZero == 0 ? 0.f : float(rising) / float(nonZero);
}

} // namespace

class PercussiveMixedBins : public ::testing::TestWithParam<int> {};

TEST_P(PercussiveMixedBins, FloatFormFollowsTheRuleInEveryBin)
{
    const int fftSize = GetParam();
    const AudioCurveCalculator::Parameters parameters(44100, fftSize);
    const int lastBin = AudioCurveCalculator::lastBinFor(44100, fftSize);
    const int bins = fftSize / 2 + 1;
    PercussiveAudioCurve curve(parameters);

    std::mt19937 rng{unsigned(fftSize)};
    std::uniform_int_distribution<int> kind(0, 10);
    std::uniform_real_distribution<float> level(0.01f, 1.f);
    std::vector<float> previous(size_t(bins), 0.f);
    std::vector<float> current(size_t(bins), 0.f);
    for (int chunk = 0; chunk < 12; ++chunk) {
        for (int k = 0; k < bins; ++k) {
            const float p = previous[size_t(k)];
            switch (kind(rng)) {
            case 0: current[size_t(k)] = 0.f; break;
            case 1: current[size_t(k)] = 1e-8f; break;
            case 2: current[size_t(k)] = 2e-8f; break;
            case 3: current[size_t(k)] = p * 1.4125f; break;
            case 4: current[size_t(k)] = p * 1.4126f; break;
            case 5: current[size_t(k)] = p * 0.5f; break;
            // The loudest bin is 2 or a little below: these lie just under
            // and just over 120 dB below it, and above the zero level.
            case 6: current[size_t(k)] = 1.9e-6f; break;
            case 7: current[size_t(k)] = 2.1e-6f; break;
            // And just under and just over 80 dB below it.
            case 8: current[size_t(k)] = 1.9e-4f; break;
            case 9: current[size_t(k)] = 2.1e-4f; break;
            default: current[size_t(k)] = level(rng); break;
            }
        }
        current[1] = 2.f;
        const float want = ruleValue(previous, current, lastBin);
        EXPECT_EQ(curve.curveValueFloat(current.data(), fftSize / 4), want) << "chunk " << chunk;
        previous = current;
    }
}

INSTANTIATE_TEST_SUITE_P(FftSizes, PercussiveMixedBins, ::testing::Values(64, 128, 256, 512, 2048));
