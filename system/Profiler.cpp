/*
 * Reads the wall clock when a point opens and again at end(), and adds the difference to the
 * shared table under the point's name.
 */
#include "system/Profiler.h"

#include "system/ProfileTable.h"

#include <sys/time.h>

namespace Vortel {

ProfilePoint::ProfilePoint(const char *name) : m_name(name), m_startSec(0), m_startUsec(0), m_ended(false)
{
    if (!ProfileTable::isEnabled()) {
        m_ended = true;
        return;
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    m_startSec = int32_t(tv.tv_sec);
    m_startUsec = int32_t(tv.tv_usec);
}

ProfilePoint::~ProfilePoint()
{
    if (!m_ended) end();
}

float ProfilePoint::elapsedMilliseconds(int32_t startSec, int32_t startUsec, int32_t endSec, int32_t endUsec)
{
    int32_t ds = endSec - startSec;
    int32_t dm = endUsec - startUsec;
    // Example: a start of 5 s 900000 us and an end of 6 s 100000 us give dm = -800000, which
    // borrows to 200000 with ds = 0, so the result is 200 ms.
    if (dm < 0) {
        dm += 1000000;
        ds -= 1;
    }
    return float((double(ds) + double(dm) * 0.000001) * 1000.0);
}

void ProfilePoint::end()
{
    if (m_ended) return;
    timeval tv;
    gettimeofday(&tv, nullptr);
    ProfileTable::instance().accumulate(
        m_name, elapsedMilliseconds(m_startSec, m_startUsec, int32_t(tv.tv_sec), int32_t(tv.tv_usec)));
    m_ended = true;
}

} // namespace Vortel
