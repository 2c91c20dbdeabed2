#include "app/TapTempo.h"

#include <utility>

namespace TAVO {

namespace {

const qint64 shortestIntervalMs = 100;
const qint64 longestIntervalMs = 6000;
const double smallestQuotient = 0.5;
const double largestQuotient = 1.7;

} // namespace

TapTempo::TapTempo(std::function<qint64()> clockMs) :
    m_clockMs(std::move(clockMs))
{
    if (!m_clockMs) m_ownClock.start();
}

std::optional<double> TapTempo::tap()
{
    const qint64 now = m_clockMs ? m_clockMs() : m_ownClock.elapsed();
    if (!m_started) {
        m_started = true;
        m_lastTapMs = now;
        return std::nullopt;
    }

    for (size_t i = 0; i + 1 < m_intervalsMs.size(); ++i) m_intervalsMs[i] = m_intervalsMs[i + 1];
    m_intervalsMs.back() = now - m_lastTapMs;
    m_lastTapMs = now;

    // Walk back from the newest interval while the taps keep one beat. An
    // older interval that does not fit its newer neighbour marks that
    // neighbour as the start of a new beat, so it goes too.
    qint64 sum = 0;
    int n = 0;
    for (int i = int(m_intervalsMs.size()) - 1; i >= 0; --i) {
        const qint64 interval = m_intervalsMs[size_t(i)];
        if (interval < shortestIntervalMs || interval > longestIntervalMs) break;
        if (i + 1 < int(m_intervalsMs.size())) {
            const qint64 newer = m_intervalsMs[size_t(i) + 1];
            const double quotient = double(interval) / double(newer);
            if (quotient < smallestQuotient || quotient > largestQuotient) {
                sum -= newer;
                --n;
                break;
            }
        }
        sum += interval;
        ++n;
    }

    if (n <= 0) return std::nullopt;
    return 60000.0 / (double(sum) / n);
}

} // namespace TAVO
