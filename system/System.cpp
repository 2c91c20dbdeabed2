#include "system/System.h"

#include "platform/VectorOps.h"

#include <QDebug>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <ostream>

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

namespace Vortel {

bool isMultiprocessor()
{
    // 0 = not asked yet, 1 = single, 2 = multi. One atomic word, so no caller
    // can see "computed" without the result that goes with it.
    static std::atomic<int> cached{0};
    int state = cached.load(std::memory_order_acquire);
    if (state == 0) {
        const long count = sysconf(_SC_NPROCESSORS_ONLN);
        state = (count > 1) ? 2 : 1;
        cached.store(state, std::memory_order_release);
    }
    return state == 2;
}

const char *platformTag()
{
    return "osx";
}

void enableDenormalsAsZero()
{
    Vector::setDenormalsAreZero(true);
}

void initialiseDsp()
{
    enableDenormalsAsZero();
}

void initialiseNetwork()
{
    (void)curl_global_init(0);
}

int processStatus(int pid)
{
    if (pid <= 0) return 1; // 0 and negatives address process groups, not a process
    if (kill(getpid(), 0) != 0) return 2;
    if (kill(pid_t(pid), 0) == 0) return 0;
    if (errno == EPERM) return 0; // exists, but belongs to someone else
    if (errno == ESRCH) return 1;
    return 2;
}

void monotonicTime(MonotonicTime &t)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    t.sec = int32_t(ts.tv_sec);
    t.nsec = int32_t(ts.tv_nsec);
}

void memoryBarrier()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace Vortel

std::ostream &operator<<(std::ostream &out, const QString &s)
{
    return out << s.toLocal8Bit().constData();
}

std::ostream &operator<<(std::ostream &out, const QUrl &url)
{
    return out << "<" << url.toString().toLocal8Bit().constData() << ">";
}

QDebug operator<<(QDebug debug, const std::string &s)
{
    const bool spacing = debug.autoInsertSpaces();
    debug.nospace() << '"' << s.c_str() << '"';
    if (spacing) debug.space();
    return debug;
}
