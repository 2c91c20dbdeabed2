#pragma once

// The time ratios the window lets reach the processor: the range over which
// the stretcher, live and offline, produces output of the right length
// without failing. Every ratio a control produces goes through clamp().
// Constants and a pure function; any thread.

namespace TAVO {

struct TimeRatioRange {
    static const double minimum;
    static const double maximum;
    // The ratio kept within minimum..maximum; NaN gives 1.
    static double clamp(double ratio);
};

} // namespace TAVO
