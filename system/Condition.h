#pragma once

// A condition variable with its own mutex. Use: lock(); test the shared state;
// wait(timeout) while it is not ready; unlock(). signal() may come from any
// thread, with or without the lock.

#include <pthread.h>
#include <string>

namespace Vortel {

class Condition {
public:
    // The name is for the reader of the code only.
    explicit Condition(const std::string &name);
    ~Condition();
    Condition(const Condition &) = delete;
    Condition &operator=(const Condition &) = delete;

    void lock();
    // Does nothing when this object's holder does not have the mutex.
    void unlock();
    // Wakes one waiter.
    void signal();
    // Wakes every waiter.
    void broadcast();
    // The caller holds the mutex through lock(). Waits until signalled, a
    // spurious wake-up, or `microseconds` have passed (0 = no limit; a
    // negative value does not wait), measured on the monotonic clock.
    // Returns with the mutex held; a caller
    // that forgot to lock gets the lock taken for it rather than undefined
    // behaviour.
    void wait(int microseconds = 0);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
    bool m_locked;
};

} // namespace Vortel
