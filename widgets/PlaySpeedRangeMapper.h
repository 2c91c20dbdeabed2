#pragma once

#include "RangeMapper.h"

namespace Vortel {

// The speed dial's mapper: positions stand for a speed change in percent,
// through a time ratio (output duration over input duration) that grows with
// the square of the distance from the centre position. Over positions 0..200
// the ratio runs from 5.0 (-400 %, slower) through 1.0 to 0.2 (+400 %, faster).
// The arithmetic rounds to single precision where noted; positions and
// labels depend on those roundings. GUI thread only.
class PlaySpeedRangeMapper : public RangeMapper
{
public:
    PlaySpeedRangeMapper(int minimumPosition, int maximumPosition);

    // A positive percentage makes the audio faster (ratio below 1).
    static float percentToRatio(float percent);
    static float ratioToPercent(float ratio);

    // Clamps the position into the range first.
    float positionToRatio(int position) const;
    // Not clamped: ratios beyond the ends give positions outside the range.
    int ratioToPosition(float ratio) const;

    int valueToPosition(float percent) const override;
    float positionToValue(int position) const override;
    QString unitSuffix() const override;

private:
    int m_minimumPosition;
    int m_maximumPosition;
};

}
