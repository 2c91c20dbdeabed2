#pragma once

// Base of the non-Qt worker threads. The owning thread alone calls start, wait
// and the destructor; run() executes on the new thread. Stop the body and
// wait() before the subclass is destroyed: the base destructor joins a thread
// that is still running, but by then the subclass part is already gone.

#include <pthread.h>

namespace Vortel {

class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Starts run() on a new thread with denormals-as-zero set; does nothing
    // while a started thread has not been joined yet. A failure to create
    // the thread ends the process with status 1.
    void start();

    // Joins the thread once and returns the join's result; 0 when not running.
    int wait();

    pthread_t id() const { return m_id; }

    static bool isThreadingSupported() { return true; }

protected:
    virtual void run() = 0;

private:
    static void *threadEntry(void *arg);

    pthread_t m_id;
    bool m_running;
};

} // namespace Vortel
