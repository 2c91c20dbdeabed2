/*
 * Checks a fixed-length window that reports the value at a percentile position of its sorted
 * contents. The position is worked out in float and clamped into the window. The window starts
 * full of zeros, and its oldest value leaves on each push. Reset refills it with zeros, non-finite
 * input counts as zero, and an empty window is refused.
 */
#include "dsp/MovingMedian.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using Vortel::MovingMedian;

// The sorted position expected for a window of size entries at the given percentile.
struct IndexCase {
    int size;
    float percentile;
    int index;
};

class MovingMedianIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(MovingMedianIndex, IsTakenInSinglePrecisionAndKeptInside)
{
    const auto c = GetParam();
    MovingMedian<double> m(c.size, c.percentile);
    EXPECT_EQ(m.getIndex(), c.index);
}

// Percentiles outside 0 to 100 clamp to the ends: at size 19, 150 gives 18 and -5 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MovingMedianIndex,
    ::testing::Values(IndexCase{19, 85.f, 16}, // 0.84999996 * 19 truncates to 16
                      IndexCase{19, 90.f, 17}, IndexCase{19, 50.f, 9}, IndexCase{19, 0.f, 0},
                      IndexCase{19, 100.f, 18}, IndexCase{19, 150.f, 18},
                      IndexCase{19, -5.f, 0}, IndexCase{1, 50.f, 0}));

TEST(MovingMedian, NewFilterHoldsZerosAndTracksTheLastValues)
{
    MovingMedian<double> p85(19, 85.f), p90(19, 90.f);
    EXPECT_EQ(p85.get(), 0.0);
    for (int i = 1; i <= 19; ++i) {
        p85.push(i);
        p90.push(i);
    }
    // With 1 to 19 in the window, sorted position 16 holds 17 and position 17 holds 18.
    EXPECT_EQ(p85.get(), 17.0);
    EXPECT_EQ(p90.get(), 18.0);

    // The oldest value (1) leaves as 20 arrives.
    p85.push(20);
    EXPECT_EQ(p85.get(), 18.0);
    // Values go out in arrival order, not by size: after 16 more the window
    // is 18, 19, 20 and sixteen -1s.
    for (int i = 0; i < 16; ++i) p85.push(-1);
    EXPECT_EQ(p85.get(), 18.0);
    p85.push(-1);
    EXPECT_EQ(p85.get(), -1.0) << "18 has left; index 16 now falls on a -1";

    p85.reset();
    EXPECT_EQ(p85.get(), 0.0);
    p85.push(5);
    EXPECT_EQ(p85.get(), 0.0) << "a reset filter holds zeros again";
}

TEST(MovingMedian, NonFiniteValuesEnterAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    MovingMedian<double> dirty(19, 90.f), clean(19, 90.f);
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 19; ++i) {
            // Multiples of 5, 7 and 11 become NaN, infinity and minus infinity, with 5 tested
            // first, so 35 is NaN. The clean twin gets 0 in those places, and both must agree
            // after every push over three passes.
            const double v = (i % 5 == 0) ? nan : (i % 7 == 0) ? inf : (i % 11 == 0) ? -inf : i;
            dirty.push(v);
            clean.push((i % 5 == 0 || i % 7 == 0 || i % 11 == 0) ? 0.0 : double(i));
            ASSERT_EQ(dirty.get(), clean.get()) << "round " << round << " value " << i;
        }
    }
}

TEST(MovingMedian, RefusesAnEmptyWindow)
{
    EXPECT_THROW(MovingMedian<double>(0, 50.f), std::invalid_argument);
}
