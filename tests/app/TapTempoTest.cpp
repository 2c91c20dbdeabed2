#include "app/TapTempo.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using TAVO::TapTempo;

namespace {

// A tap and the tempo it should give (0: none).
struct Tap {
    qint64 afterMs;
    double bpm;
};

struct TapCase {
    const char *name;
    std::vector<Tap> taps;
};

std::ostream &operator<<(std::ostream &out, const TapCase &c) { return out << c.name; }

class TapTempoSequence : public ::testing::TestWithParam<TapCase> {};

TEST_P(TapTempoSequence, GivesTheMeanOfTheConsistentIntervals)
{
    qint64 now = 1000;
    TapTempo tapper([&now]() { return now; });
    EXPECT_FALSE(tapper.tap().has_value()) << "the first tap only starts the stopwatch";
    int index = 0;
    for (const Tap &tap : GetParam().taps) {
        now += tap.afterMs;
        const std::optional<double> bpm = tapper.tap();
        if (tap.bpm == 0) {
            EXPECT_FALSE(bpm.has_value()) << "tap " << index;
        } else {
            ASSERT_TRUE(bpm.has_value()) << "tap " << index;
            EXPECT_NEAR(*bpm, tap.bpm, 1e-9) << "tap " << index;
        }
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Taps, TapTempoSequence, ::testing::Values(
    TapCase{ "HalfSecondIs120", { { 500, 120 } } },
    // 500 then 1000: the older is half the newer, still one beat.
    TapCase{ "SlowingDownByHalf", { { 500, 120 }, { 1000, 80 } } },
    TapCase{ "SteadyThenSlower", { { 500, 120 }, { 500, 120 }, { 1000, 90 } } },
    // 500 against 2000 (a quarter) starts a new beat: nothing counts yet.
    TapCase{ "FourTimesSlowerStartsAgain", { { 500, 120 }, { 500, 120 }, { 2000, 0 }, { 2000, 30 } } },
    TapCase{ "MuchFasterStartsAgain", { { 1000, 60 }, { 400, 0 }, { 400, 150 } } },
    // A pause of over 6 s gives nothing, but the next tap counts from it.
    TapCase{ "LongGapThenResume", { { 500, 120 }, { 7000, 0 }, { 500, 120 }, { 500, 120 } } },
    TapCase{ "SixSecondsStillCount", { { 6000, 10 } } },
    TapCase{ "TooFastToCount", { { 99, 0 }, { 99, 0 } } },
    // Only the newest four intervals count.
    TapCase{ "FourNewestIntervals", { { 400, 150 }, { 600, 120 }, { 600, 112.5 }, { 600, 60000.0 / 550.0 },
                                      { 600, 100 } } }));

TEST(TapTempo, EachObjectHasItsOwnStopwatch)
{
    qint64 now = 0;
    TapTempo first([&now]() { return now; });
    TapTempo second([&now]() { return now; });
    first.tap();
    now += 500;
    EXPECT_NEAR(first.tap().value_or(0), 120.0, 1e-9);
    EXPECT_FALSE(second.tap().has_value()) << "a second window starts its own count";
    now += 1000;
    EXPECT_NEAR(second.tap().value_or(0), 60.0, 1e-9);
}

TEST(TapTempo, WithoutAClockUsesItsOwn)
{
    TapTempo tapper;
    EXPECT_FALSE(tapper.tap().has_value());
    // Two taps at once are far faster than 100 ms apart.
    EXPECT_FALSE(tapper.tap().has_value());
}

} // namespace
