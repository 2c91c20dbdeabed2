#pragma once

// A scoped wall-clock timer for one call of a named operation; the time goes
// into the process-wide ProfileTable once, at end() or destruction. Usable on
// any thread, the audio thread included: recording takes no lock and
// allocates nothing.

#include <cstdint>

namespace Vortel {

class ProfilePoint {
public:
    // The name must have static lifetime; points passing the same pointer
    // share one entry.
    explicit ProfilePoint(const char *name);
    ~ProfilePoint();
    ProfilePoint(const ProfilePoint &) = delete;
    ProfilePoint &operator=(const ProfilePoint &) = delete;

    // Records the elapsed time now; later calls and the destructor record
    // nothing more.
    void end();

    // Elapsed milliseconds between two wall-clock readings (seconds,
    // microseconds), borrowing a second when the microseconds went down.
    static float elapsedMilliseconds(int32_t startSec, int32_t startUsec, int32_t endSec, int32_t endUsec);

private:
    const char *m_name;
    int32_t m_startSec;
    int32_t m_startUsec;
    bool m_ended;
};

} // namespace Vortel
