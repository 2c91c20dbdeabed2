#pragma once

// Tap tempo: the time between the user's taps turned into a tempo in bpm,
// from the last four intervals that agree with each other. One object per
// window; GUI thread only.

#include <QElapsedTimer>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

namespace TAVO {

class TapTempo
{
public:
    // clockMs: a monotonic clock in milliseconds. Empty means a stopwatch of
    // the object's own.
    explicit TapTempo(std::function<qint64()> clockMs = {});

    // Records a tap. Returns the mean tempo of the newest run of consistent
    // intervals (each within 100..6000 ms and within 0.5..1.7 times the next
    // newer one, at most four), or nothing on the first tap and when even the
    // newest interval does not count.
    std::optional<double> tap();

private:
    std::function<qint64()> m_clockMs;
    QElapsedTimer m_ownClock;
    bool m_started = false;
    qint64 m_lastTapMs = 0;
    // Oldest first; 0 where no interval has been measured yet.
    std::array<qint64, 4> m_intervalsMs{};
};

} // namespace TAVO
