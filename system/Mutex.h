#pragma once

// A plain (non-recursive) mutex. Lock and unlock from the same thread.

#include <pthread.h>

namespace Vortel {

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock();
    void unlock();
    // True when the mutex was free and is now held; never blocks.
    bool trylock();

private:
    pthread_mutex_t m_mutex;
};

} // namespace Vortel
