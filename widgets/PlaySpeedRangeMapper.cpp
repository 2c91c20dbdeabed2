/*
 * Maps dial positions to speed percentages and back through a time ratio. Percent and ratio
 * convert by a reciprocal law on the faster side and a linear one on the slower side. Positions
 * map to ratios quadratically around the middle, and ratioToPosition inverts that with a square
 * root.
 */
#include "PlaySpeedRangeMapper.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Vortel {

namespace {

// Positions far outside any dial's range; keeps the conversion to int defined
// for infinite or absurd ratios.
constexpr float positionLimit = 1073741824.0f;

int roundToPosition(float x)
{
    // NaN, such as infinity times a zero half-range, rounds to 0.
    if (std::isnan(x)) return 0;
    x = std::clamp(x, -positionLimit, positionLimit);
    return int(std::lrintf(x)); // ties to even
}

}

PlaySpeedRangeMapper::PlaySpeedRangeMapper(int minimumPosition, int maximumPosition) :
    m_minimumPosition(minimumPosition),
    m_maximumPosition(maximumPosition)
{
}

float PlaySpeedRangeMapper::percentToRatio(float percent)
{
    if (percent > 0.f) {
        // Faster: +100 % gives 1 / 2 = 0.5.
        return float(1.0 / (1.0 + double(percent) * 0.01));
    }
    // Slower: -400 % gives 1 + 4 = 5.
    return float(1.0 + double(percent) * -0.01);
}

float PlaySpeedRangeMapper::ratioToPercent(float ratio)
{
    if (ratio >= 1.f) {
        return float((1.0 - double(ratio)) * 100.0);
    }
    return float((1.0 / double(ratio) - 1.0) * 100.0);
}

float PlaySpeedRangeMapper::positionToRatio(int position) const
{
    position = std::clamp(position, m_minimumPosition,
                          std::max(m_minimumPosition, m_maximumPosition));
    const int mid = (m_minimumPosition + m_maximumPosition) / 2;
    const bool slower = position < mid;
    const int d = slower ? mid - position : position - mid;

    // A range of one or two positions has no distance to scale by.
    if (d == m_minimumPosition || mid == m_minimumPosition) {
        return 1.f;
    }
    const float x = float(double(d - m_minimumPosition) * 100.0 /
                          double(mid - m_minimumPosition));
    // With positions 0..200, position 150 gives d = 50, x = 50 and r = 2, so the faster ratio is
    // 0.5.
    const float r = x * x * 0.0004f + 1.f;
    return slower ? r : 1.f / r;
}

int PlaySpeedRangeMapper::ratioToPosition(float ratio) const
{
    const int mid = (m_minimumPosition + m_maximumPosition) / 2;
    const float m = ratio > 1.f ? ratio : 1.f / ratio;
    // Inverts r = x*x*0.0004 + 1 as x = sqrt((m - 1) * 2500). Ratio 0.5 gives m = 2 and x = 50,
    // and over 0..200 that gives k = 50 and position 150.
    const float s = std::sqrt(float((double(m) - 1.0) * 2500.0));
    const float scaled = s * float(mid - m_minimumPosition);
    const long long k = roundToPosition(float(double(scaled) * 0.01 + m_minimumPosition));
    const long long position = ratio > 1.f ? mid - k : mid + k;
    return int(std::clamp<long long>(position, INT_MIN, INT_MAX));
}

int PlaySpeedRangeMapper::valueToPosition(float percent) const
{
    return ratioToPosition(percentToRatio(percent));
}

float PlaySpeedRangeMapper::positionToValue(int position) const
{
    return ratioToPercent(positionToRatio(position));
}

QString PlaySpeedRangeMapper::unitSuffix() const
{
    return QStringLiteral("%");
}

}
