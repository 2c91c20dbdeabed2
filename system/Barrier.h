#pragma once

// A meeting point for a fixed number of threads that work in lockstep: at
// each step every thread arrives, the last to arrive does the step's shared
// work and releases the others. Waiting spins briefly (the others are
// usually a few microseconds behind) and then sleeps. Any thread may call
// abandon(), which lets every present and later arrival go at once.

#include "system/Condition.h"

#include <atomic>

namespace Vortel {

class Barrier {
public:
    explicit Barrier(unsigned int parties);
    Barrier(const Barrier &) = delete;
    Barrier &operator=(const Barrier &) = delete;

    enum class Arrival {
        Last,      // every other party is waiting: do the shared work, then release()
        Released,  // the last arrival has done the shared work
        Abandoned  // abandon() was called: give up the step
    };

    // Waits until every party has arrived. A caller that is told Last must
    // call release() before it arrives again.
    Arrival arrive();
    void release();

    void abandon();
    bool abandoned() const { return m_abandoned.load(std::memory_order_acquire); }

private:
    const unsigned int m_parties;
    std::atomic<unsigned int> m_arrived;
    std::atomic<unsigned int> m_generation;
    std::atomic<bool> m_abandoned;
    Condition m_condition;
};

} // namespace Vortel
