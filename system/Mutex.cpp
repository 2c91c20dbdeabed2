/*
 * Wraps one pthread mutex with default attributes; only trylock reports a result, and it never
 * blocks.
 */
#include "system/Mutex.h"

namespace Vortel {

Mutex::Mutex()
{
    pthread_mutex_init(&m_mutex, nullptr);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

bool Mutex::trylock()
{
    return pthread_mutex_trylock(&m_mutex) == 0;
}

} // namespace Vortel
