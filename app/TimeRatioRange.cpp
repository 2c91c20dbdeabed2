/*
 * Clamps time ratios into the fixed range; NaN, which std::clamp cannot order, becomes 1.
 */
#include "app/TimeRatioRange.h"

#include <algorithm>
#include <cmath>

namespace TAVO {

const double TimeRatioRange::minimum = 0.004;
const double TimeRatioRange::maximum = 64.0;

double TimeRatioRange::clamp(double ratio)
{
    if (std::isnan(ratio)) return 1.0;
    return std::clamp(ratio, minimum, maximum);
}

} // namespace TAVO
