/*
 * Wraps a pthread mutex and condition variable, with a flag that records whether this object holds
 * the lock. unlock() without the lock does nothing, and wait() takes the lock itself when needed.
 * Timed waits measure their timeout on the monotonic clock.
 */
#include "system/Condition.h"

#include <time.h>

namespace Vortel {

// The name is not used.
Condition::Condition(const std::string &) : m_locked(false)
{
    pthread_mutex_init(&m_mutex, nullptr);
    // Timeouts are intervals: measure them on the monotonic clock, so that a
    // change of the wall clock neither cuts a wait short nor stretches it.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

Condition::~Condition()
{
    // Releases a lock still held at destruction, since destroying a locked mutex is undefined.
    if (m_locked) pthread_mutex_unlock(&m_mutex);
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void Condition::lock()
{
    pthread_mutex_lock(&m_mutex);
    m_locked = true;
}

void Condition::unlock()
{
    if (!m_locked) return;
    m_locked = false;
    pthread_mutex_unlock(&m_mutex);
}

void Condition::signal()
{
    pthread_cond_signal(&m_condition);
}

void Condition::broadcast()
{
    pthread_cond_broadcast(&m_condition);
}

void Condition::wait(int microseconds)
{
    if (!m_locked) lock();
    // 0 waits without limit, a positive value is a relative timeout, and a negative one returns at
    // once with the lock held.
    if (microseconds == 0) {
        pthread_cond_wait(&m_condition, &m_mutex);
    } else if (microseconds > 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long sec = now.tv_sec;
        // Whole seconds carry out of the microsecond sum: now at 0.9995 s plus 1000 us gives 1 s
        // and 500 us.
        long usec = now.tv_nsec / 1000 + long(microseconds);
        while (usec >= 1000000) {
            usec -= 1000000;
            ++sec;
        }
        timespec deadline;
        deadline.tv_sec = sec;
        deadline.tv_nsec = usec * 1000;
        pthread_cond_timedwait(&m_condition, &m_mutex, &deadline);
    }
    // Whether woken, timed out or woken spuriously, the mutex is held again on return.
    m_locked = true;
}

} // namespace Vortel
