/*
 * Locks on construction and unlocks on destruction; a null Mutex skips both.
 */
#include "system/MutexLocker.h"

#include "system/Mutex.h"

namespace Vortel {

MutexLocker::MutexLocker(Mutex *mutex) : m_mutex(mutex)
{
    if (m_mutex) m_mutex->lock();
}

MutexLocker::~MutexLocker()
{
    if (m_mutex) m_mutex->unlock();
}

} // namespace Vortel
