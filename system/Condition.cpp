#include "system/Condition.h"

#include <sys/time.h>
#include <time.h>

namespace Vortel {

Condition::Condition(const std::string &) : m_locked(false)
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_condition, nullptr);
}

Condition::~Condition()
{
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

void Condition::wait(int microseconds)
{
    if (!m_locked) lock();
    if (microseconds == 0) {
        pthread_cond_wait(&m_condition, &m_mutex);
    } else if (microseconds > 0) {
        // The condition's default clock is the wall clock.
        timeval now;
        gettimeofday(&now, nullptr);
        long sec = now.tv_sec;
        long usec = now.tv_usec + long(microseconds);
        while (usec >= 1000000) {
            usec -= 1000000;
            ++sec;
        }
        timespec deadline;
        deadline.tv_sec = sec;
        deadline.tv_nsec = usec * 1000;
        pthread_cond_timedwait(&m_condition, &m_mutex, &deadline);
    }
    m_locked = true;
}

} // namespace Vortel
