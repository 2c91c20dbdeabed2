#pragma once

// Platform facts, one-time library start-up and the stream-output helpers for
// Qt types. Everything here may be called from any thread.

#include <cstdint>
#include <iosfwd>
#include <string>

class QString;
class QUrl;
class QDebug;

namespace Vortel {

// True when the machine has more than one processor online. Asked of the
// system once; later calls (from any thread) return the cached answer.
bool isMultiprocessor();

// The platform tag that names the update check's version file.
const char *platformTag();

// Starts the vector layer: denormal inputs read as zero on the calling thread.
// Harmless to call again.
void initialiseDsp();

// Denormals-are-zero on the calling thread. The bit lives in each thread's own
// floating-point control register: threads created afterwards inherit it, but
// threads made elsewhere (a device callback's) do not, so every thread that
// processes audio calls this at its start. Cheap; no allocation, no lock.
void enableDenormalsAsZero();

// Starts the HTTP client library (no optional subsystems). Call from main
// before any other thread exists.
void initialiseNetwork();

// 0 when a process with this id exists (including one we may not signal), 1
// when it does not (any id of 0 or less), 2 when the test is not possible.
int processStatus(int pid);

struct MonotonicTime {
    int32_t sec;
    int32_t nsec;
};
// The monotonic clock, for intervals only.
void monotonicTime(MonotonicTime &t);

// A full memory barrier.
void memoryBarrier();

} // namespace Vortel

// The string in the local 8-bit encoding.
std::ostream &operator<<(std::ostream &out, const QString &s);
// "<" + the URL's text in the local 8-bit encoding + ">".
std::ostream &operator<<(std::ostream &out, const QUrl &url);
// The text in double quotes, then a space when the debug stream adds spaces.
QDebug operator<<(QDebug debug, const std::string &s);
