#include "system/Thread.h"

#include "system/System.h"

#include <cstdlib>
#include <iostream>

namespace Vortel {

Thread::Thread() : m_id(), m_running(false)
{
}

Thread::~Thread()
{
    if (m_running) pthread_join(m_id, nullptr);
}

void Thread::start()
{
    // A second start would lose the handle of the first thread, which could
    // then never be joined.
    if (m_running) return;
    if (pthread_create(&m_id, nullptr, &Thread::threadEntry, this) != 0) {
        std::cerr << "ERROR: thread creation failed" << std::endl;
        std::exit(1);
    }
    m_running = true;
}

int Thread::wait()
{
    if (!m_running) return 0;
    const int rc = pthread_join(m_id, nullptr);
    m_running = false;
    return rc;
}

void *Thread::threadEntry(void *arg)
{
    // The worker processes audio: make sure denormals read as zero here too.
    enableDenormalsAsZero();
    static_cast<Thread *>(arg)->run();
    return nullptr;
}

} // namespace Vortel
