#include "system/Barrier.h"

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Vortel {

namespace {

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// About 20 to 100 microseconds of spinning, depending on the processor:
// longer than the threads of one step usually drift apart, much shorter
// than a step.
const int spinsBeforeSleeping = 4000;
const int yieldsBeforeSleeping = 2000;
// A sleeping waiter looks again this often whatever happens, so that a lost
// wake-up costs no more than this.
const int sleepMicroseconds = 1000;

} // namespace

Barrier::Barrier(unsigned int parties) :
    m_parties(parties == 0 ? 1 : parties),
    m_arrived(0),
    m_generation(0),
    m_abandoned(false),
    m_condition("barrier")
{
}

Barrier::Arrival Barrier::arrive()
{
    if (abandoned()) return Arrival::Abandoned;
    const unsigned int generation = m_generation.load(std::memory_order_acquire);
    if (m_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == m_parties) {
        return Arrival::Last;
    }
    auto passed = [&]() {
        return m_generation.load(std::memory_order_acquire) != generation;
    };
    for (int i = 0; i < spinsBeforeSleeping; ++i) {
        if (passed()) return Arrival::Released;
        if (abandoned()) return Arrival::Abandoned;
        pause();
    }
    // On a busy machine the one still to come may be waiting for a
    // processor: give it ours for a while before sleeping, since a
    // sleeper takes much longer to wake.
    for (int i = 0; i < yieldsBeforeSleeping; ++i) {
        if (passed()) return Arrival::Released;
        if (abandoned()) return Arrival::Abandoned;
        sched_yield();
    }
    m_condition.lock();
    while (!passed() && !abandoned()) m_condition.wait(sleepMicroseconds);
    m_condition.unlock();
    return passed() ? Arrival::Released : Arrival::Abandoned;
}

void Barrier::release()
{
    // Before the new generation shows: a released thread may arrive at the
    // next step at once.
    m_arrived.store(0, std::memory_order_relaxed);
    m_condition.lock();
    m_generation.fetch_add(1, std::memory_order_release);
    m_condition.broadcast();
    m_condition.unlock();
}

void Barrier::abandon()
{
    m_abandoned.store(true, std::memory_order_release);
    m_condition.lock();
    m_condition.broadcast();
    m_condition.unlock();
}

} // namespace Vortel
