#include "support/HeapCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

// The test helpers themselves: the heap counter must see what it is for, and
// the measurements must be accurate enough for the tests that rely on them.
TEST(TestSupport, HeapCounterSeesNewAndMalloc)
{
    TestSupport::HeapCounter counter;
    auto p = std::make_unique<int[]>(16);
    void *volatile q = std::malloc(32);
    std::free(q);
    EXPECT_GE(counter.count(), 1);
}

TEST(TestSupport, HeapCounterIsQuietWithoutAllocation)
{
    float buffer[64];
    TestSupport::HeapCounter counter;
    for (int i = 0; i < 64; ++i) buffer[i] = float(i);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(buffer[63], 63.0f);
}

TEST(TestSupport, PeakFrequencyIsWithinACent)
{
    for (double f : {293.66, 440.0, 880.0, 1000.0}) {
        const auto s = TestSupport::sine(44100, f, 44100.0);
        const double found = TestSupport::peakFrequency(s.data(), int(s.size()), 44100.0, 100.0, 2000.0);
        EXPECT_LT(std::fabs(1200.0 * std::log2(found / f)), 0.1) << f;
    }
}

TEST(TestSupport, SineSnrSeparatesCleanFromNoisy)
{
    auto s = TestSupport::sine(8192, 1000.0, 44100.0);
    EXPECT_GT(TestSupport::sineSnrDb(s.data(), 8192, 1000.0, 44100.0), 120.0);
    for (size_t i = 0; i < s.size(); i += 2) s[i] += 0.005f;
    const double snr = TestSupport::sineSnrDb(s.data(), 8192, 1000.0, 44100.0);
    EXPECT_GT(snr, 30.0);
    EXPECT_LT(snr, 50.0);
}
