/*
 * Checks PlaySpeedRangeMapper's conversions between a dial position, a percentage and a ratio, for
 * the window's range 0..200 with 100 as the centre. The expected values fit a percentage of 400 ·
 * d² carrying the sign of d, where d = (position − 100) / 100. The ratio is 1 − percent / 100
 * below the centre and 100 / (100 + percent) above it.
 */
#include "widgets/PlaySpeedRangeMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Vortel::PlaySpeedRangeMapper;
using Vortel::RangeMapper;

namespace {

struct PositionCase {
    int position;
    float ratio;
    float percent;
};

class SpeedMapperPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SpeedMapperPositions, GiveTheRatioAndPercentOfTheSpeedDial)
{
    const PlaySpeedRangeMapper mapper(0, 200);
    const auto [position, ratio, percent] = GetParam();
    // The looser percent tolerance matches its scale, which runs up to 400, against a ratio that
    // stays near 1.
    EXPECT_NEAR(mapper.positionToRatio(position), ratio, 1e-5);
    EXPECT_NEAR(mapper.positionToValue(position), percent, 1e-3);
}

// Position 25: d = −0.75, so the percentage is −400 · 0.5625 = −225 and the ratio is 1 + 2.25 =
// 3.25.
INSTANTIATE_TEST_SUITE_P(WindowRange, SpeedMapperPositions, ::testing::Values(
    PositionCase{ 0, 5.0f, -400.f },
    PositionCase{ 25, 3.25f, -225.f },
    PositionCase{ 50, 2.0f, -100.f },
    PositionCase{ 75, 1.25f, -25.f },
    PositionCase{ 99, 1.0004f, -0.04f },
    PositionCase{ 100, 1.0f, 0.f },
    PositionCase{ 125, 0.8f, 25.f },
    PositionCase{ 150, 0.5f, 100.f },
    PositionCase{ 200, 0.2f, 400.f },
    // Beyond the ends the position is clamped first.
    PositionCase{ -1, 5.0f, -400.f },
    PositionCase{ -1000, 5.0f, -400.f },
    PositionCase{ 201, 0.2f, 400.f },
    PositionCase{ 100000, 0.2f, 400.f }));

// Exact equality, not a tolerance: these positions must hit 1, 0, 0.5 and 2 with no rounding
// error.
TEST(SpeedMapper, CentreIsExactlyUnity)
{
    const PlaySpeedRangeMapper mapper(0, 200);
    EXPECT_EQ(mapper.positionToRatio(100), 1.0f);
    EXPECT_EQ(mapper.positionToValue(100), 0.0f);
    EXPECT_EQ(mapper.positionToRatio(150), 0.5f);
    EXPECT_EQ(mapper.positionToRatio(50), 2.0f);
}

struct ValueCase {
    float percent;
    int position;
};

class SpeedMapperValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SpeedMapperValues, GiveTheirPosition)
{
    const PlaySpeedRangeMapper mapper(0, 200);
    EXPECT_EQ(mapper.valueToPosition(GetParam().percent), GetParam().position);
}

// These are the reverse of the position formula, rounded to nearest: −50 percent gives d = −√(50 /
// 400) ≈ −0.354, so position 64.6 rounds to 65; −1000 gives about −58.
INSTANTIATE_TEST_SUITE_P(WindowRange, SpeedMapperValues, ::testing::Values(
    ValueCase{ -400.f, 0 }, ValueCase{ -100.f, 50 }, ValueCase{ -50.f, 65 },
    ValueCase{ 0.f, 100 }, ValueCase{ 50.f, 135 }, ValueCase{ 100.f, 150 },
    ValueCase{ 400.f, 200 },
    // Not clamped: the dial decides what to do with positions outside.
    ValueCase{ -1000.f, -58 }, ValueCase{ 1000.f, 258 }));

TEST(SpeedMapper, EveryPositionRoundTrips)
{
    const PlaySpeedRangeMapper mapper(0, 200);
    for (int position = 0; position <= 200; ++position) {
        // Every position 0..200 must come back unchanged through both the percent and the ratio
        // form.
        EXPECT_EQ(mapper.valueToPosition(mapper.positionToValue(position)), position)
            << "position " << position << " value " << mapper.positionToValue(position);
        EXPECT_EQ(mapper.ratioToPosition(mapper.positionToRatio(position)), position);
    }
}

TEST(SpeedMapper, PercentAndRatioConvertBothWays)
{
    struct Case { float percent, ratio; };
    for (const Case c : { Case{ 100.f, 0.5f }, Case{ -100.f, 2.0f }, Case{ 0.f, 1.0f },
                          Case{ 300.f, 0.25f }, Case{ -300.f, 4.0f }, Case{ 25.f, 0.8f } }) {
        EXPECT_FLOAT_EQ(PlaySpeedRangeMapper::percentToRatio(c.percent), c.ratio) << c.percent;
        EXPECT_NEAR(PlaySpeedRangeMapper::ratioToPercent(c.ratio), c.percent, 1e-4) << c.ratio;
    }
}

TEST(SpeedMapper, AbsurdValuesGiveDefinedPositions)
{
    // +infinity percent is a ratio of 0; NaN stays NaN. Neither may reach an
    // undefined float-to-int conversion.
    const PlaySpeedRangeMapper mapper(0, 200);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_GT(mapper.valueToPosition(inf), 200);
    EXPECT_LT(mapper.valueToPosition(-inf), 0);
    // NaN lands on the centre position.
    EXPECT_EQ(mapper.valueToPosition(std::numeric_limits<float>::quiet_NaN()), 100);
    EXPECT_GT(mapper.ratioToPosition(0.f), 200);
}

TEST(SpeedMapper, DegenerateRangeStaysAtUnity)
{
    // Ranges of one or two positions have no distance from the centre to
    // scale by; the formula would divide by zero.
    for (const auto &range : { std::pair<int, int>{ 0, 1 }, std::pair<int, int>{ 5, 5 } }) {
        // Both (0, 1) and (5, 5) are also tested one position past each end.
        const PlaySpeedRangeMapper mapper(range.first, range.second);
        for (int p = range.first - 1; p <= range.second + 1; ++p) {
            EXPECT_EQ(mapper.positionToRatio(p), 1.0f) << p;
        }
    }
}

TEST(SpeedMapper, UnitSuffix)
{
    // Plain overrides only the two conversions, so unitSuffix here is RangeMapper's own, which is
    // empty.
    struct Plain : RangeMapper {
        int valueToPosition(float) const override { return 0; }
        float positionToValue(int) const override { return 0; }
    };
    EXPECT_EQ(Plain().unitSuffix(), QString());
    EXPECT_EQ(PlaySpeedRangeMapper(0, 200).unitSuffix(), QStringLiteral("%"));
}

}
