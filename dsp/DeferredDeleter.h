#pragma once

// Takes objects that a processing thread has replaced while another thread may
// still be using them, and deletes them later, on the thread that calls
// collect() (the stretcher's reset) or destroys the deleter.
//
// hold() may be called from several processing threads at once. While a slot
// is free it takes no lock and allocates nothing (audio thread safe); with
// every slot full it falls back to a list under a mutex. collect() and the
// destructor belong to one thread at a time.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <new>

#include <sys/time.h>

#include "system/Mutex.h"
#include "system/MutexLocker.h"

namespace Vortel {

template <typename T>
class DeferredDeleter {
public:
    // Whole seconds; the default is the wall clock's seconds.
    using Clock = std::function<int()>;

    static int wallClockSeconds()
    {
        timeval tv;
        gettimeofday(&tv, nullptr);
        return int(tv.tv_sec);
    }

    // Objects wait more than ageLimitSeconds before collect(false) deletes
    // them. Throws std::bad_alloc for more than 536870911 slots.
    DeferredDeleter(int ageLimitSeconds, unsigned int slotCount, Clock clock = &wallClockSeconds);
    ~DeferredDeleter();
    DeferredDeleter(const DeferredDeleter &) = delete;
    DeferredDeleter &operator=(const DeferredDeleter &) = delete;

    // Takes ownership of the object (null is ignored).
    void hold(T *object);

    // Deletes the slot objects older than the age limit (all with force) and,
    // when any went or the overflow list is old, the whole overflow list.
    void collect(bool force);

    // The locked overflow side of hold and collect.
    void pushOverflow(T *object);
    void clearOverflow(int now);

    // Objects currently held, in slots and in the overflow list.
    unsigned int pending() const;

private:
    struct Slot {
        std::atomic<bool> taken{false};   // claimed by a hold, until collect empties it
        std::atomic<int> time{0};
        std::atomic<T *> object{nullptr}; // stored after time, with release
    };

    const int m_ageLimit;
    const unsigned int m_slotCount;
    std::unique_ptr<Slot[]> m_slots;
    std::list<T *> m_overflow;
    int m_overflowTime;
    mutable Mutex m_lock; // guards m_overflow and m_overflowTime
    // Compared as claimed - released, which survives the counters wrapping.
    std::atomic<unsigned int> m_claimed;
    std::atomic<unsigned int> m_released;
    unsigned int m_overflowReleased;
    Clock m_clock;
};

template <typename T>
DeferredDeleter<T>::DeferredDeleter(int ageLimitSeconds, unsigned int slotCount, Clock clock)
    : m_ageLimit(ageLimitSeconds),
      m_slotCount(slotCount),
      m_slots(slotCount > 536870911u ? throw std::bad_alloc() : new Slot[slotCount]),
      m_overflowTime(0),
      m_claimed(0),
      m_released(0),
      m_overflowReleased(0),
      m_clock(clock ? std::move(clock) : Clock(&wallClockSeconds))
{
}

template <typename T>
DeferredDeleter<T>::~DeferredDeleter()
{
    for (unsigned int i = 0; i < m_slotCount; ++i) {
        T *object = m_slots[i].object.exchange(nullptr, std::memory_order_acq_rel);
        if (object) {
            delete object;
            m_released.fetch_add(1, std::memory_order_relaxed);
        }
    }
    clearOverflow(0);
}

template <typename T>
void DeferredDeleter<T>::hold(T *object)
{
    if (!object) return;
    const int now = m_clock();
    for (unsigned int i = 0; i < m_slotCount; ++i) {
        Slot &slot = m_slots[i];
        if (slot.taken.load(std::memory_order_relaxed)) continue;
        bool expected = false;
        // Claiming the slot first means two holders can never both fill it.
        if (!slot.taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        slot.time.store(now, std::memory_order_relaxed);
        m_claimed.fetch_add(1, std::memory_order_relaxed);
        slot.object.store(object, std::memory_order_release);
        return;
    }
    pushOverflow(object);
}

template <typename T>
void DeferredDeleter<T>::pushOverflow(T *object)
{
    MutexLocker locker(&m_lock);
    m_overflow.push_back(object);
    m_overflowTime = m_clock();
}

template <typename T>
void DeferredDeleter<T>::clearOverflow(int now)
{
    MutexLocker locker(&m_lock);
    for (T *object : m_overflow) {
        delete object;
        ++m_overflowReleased;
    }
    m_overflow.clear();
    m_overflowTime = now;
}

template <typename T>
void DeferredDeleter<T>::collect(bool force)
{
    const unsigned int waiting =
        m_claimed.load(std::memory_order_acquire) - m_released.load(std::memory_order_relaxed);
    // Nothing in a slot: leave the overflow list too (it only fills once the
    // slots are full). A forced collect still empties everything.
    if (waiting == 0 && !force) return;

    const int now = m_clock();
    bool deleted = false;
    for (unsigned int i = 0; i < m_slotCount; ++i) {
        Slot &slot = m_slots[i];
        T *object = slot.object.load(std::memory_order_acquire);
        if (!object) continue;
        if (!force && !(now > slot.time.load(std::memory_order_relaxed) + m_ageLimit)) continue;
        slot.object.store(nullptr, std::memory_order_relaxed);
        delete object;
        m_released.fetch_add(1, std::memory_order_relaxed);
        slot.taken.store(false, std::memory_order_release);
        deleted = true;
    }

    bool overflowDue;
    {
        MutexLocker locker(&m_lock);
        overflowDue = now > m_overflowTime + m_ageLimit;
    }
    if (force || deleted || overflowDue) clearOverflow(now);
}

template <typename T>
unsigned int DeferredDeleter<T>::pending() const
{
    unsigned int count = m_claimed.load(std::memory_order_acquire) - m_released.load(std::memory_order_acquire);
    MutexLocker locker(&m_lock);
    return count + unsigned(m_overflow.size());
}

} // namespace Vortel
