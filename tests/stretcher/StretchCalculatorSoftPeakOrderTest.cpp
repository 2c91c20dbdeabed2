// Soft peaks are judged against the 90th percentile of about a second of
// curve around them. A curve the order cannot hold (one with a NaN) takes a
// fresh selection at every step; any other keeps the window ordered as it
// slides. Both must find the same peaks: a NaN at the very end of a long
// curve reaches back only a window's length, and before that the peaks of
// the two curves must agree exactly, ties and silent stretches included.

#include "stretcher/StretchCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Vortel::StretchCalculator;

TEST(StretchCalculatorSoftPeaks, SlidingOrderFindsWhatFreshSelectionFinds)
{
    const size_t rate = 44100, increment = 256;
    const size_t guard = 2 * (rate / increment) + 20;
    for (unsigned seed : { 1u, 2u, 3u }) {
        std::mt19937 rng{seed};
        std::uniform_int_distribution<int> level(0, 12);
        std::uniform_int_distribution<int> silence(0, 40);
        std::vector<float> df(3000);
        for (size_t i = 0; i < df.size(); ++i) {
            // Coarse levels give many equal values; now and then a silent run.
            df[i] = silence(rng) == 0 ? 0.f : 0.05f * float(level(rng));
            if (i % 97 == 0) df[i] = 0.9f;
        }
        std::vector<float> withNan = df;
        withNan.back() = std::nanf("");

        for (bool hard : { false, true }) {
            StretchCalculator calc(rate, increment, hard);
            const auto ordered = calc.findPeakList(df);
            const auto selected = calc.findPeakList(withNan);
            std::vector<std::pair<size_t, bool>> a, b;
            for (const auto &p : ordered) if (p.chunk + guard < df.size()) a.emplace_back(p.chunk, p.hard);
            for (const auto &p : selected) if (p.chunk + guard < df.size()) b.emplace_back(p.chunk, p.hard);
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << "seed " << seed << (hard ? " with hard peaks" : "");
        }
    }
}
