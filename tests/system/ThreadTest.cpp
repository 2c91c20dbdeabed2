#include "system/Condition.h"
#include "system/Mutex.h"
#include "system/MutexLocker.h"
#include "system/Thread.h"

#include "platform/VectorOps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sys/time.h>

// The test program is linked with --wrap=pthread_mutex_destroy: every
// destruction of a mutex comes here first, so a test can tell whether a
// mutex was still locked when its owner went away.
extern "C" int __real_pthread_mutex_destroy(pthread_mutex_t *mutex);

namespace {
std::atomic<int> destroyedMutexes{0};
std::atomic<int> busyMutexes{0};
}

extern "C" int __wrap_pthread_mutex_destroy(pthread_mutex_t *mutex)
{
    const int result = __real_pthread_mutex_destroy(mutex);
    ++destroyedMutexes;
    if (result == EBUSY) ++busyMutexes;
    return result;
}

namespace {

class CountingThread : public Vortel::Thread {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> denormalsZero{false};

protected:
    void run() override
    {
        denormalsZero = Vortel::Vector::denormalsAreZero();
        ++runs;
    }
};

// Waits on a condition until told to go, then sets a flag.
class Waiter : public Vortel::Thread {
public:
    explicit Waiter(Vortel::Condition &c) : m_c(c) {}
    bool go = false;      // guarded by the condition's mutex
    std::atomic<bool> done{false};

protected:
    void run() override
    {
        m_c.lock();
        while (!go) m_c.wait(0);
        m_c.unlock();
        done = true;
    }

private:
    Vortel::Condition &m_c;
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

TEST(Thread, RunsOnceAndJoinsOnce)
{
    CountingThread t;
    EXPECT_EQ(t.wait(), 0); // never started
    const bool before = Vortel::Vector::denormalsAreZero();
    Vortel::Vector::setDenormalsAreZero(false); // the worker must set it itself
    t.start();
    EXPECT_EQ(t.wait(), 0);
    Vortel::Vector::setDenormalsAreZero(before);
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(t.wait(), 0); // already joined
#if defined(__x86_64__)
    EXPECT_TRUE(t.denormalsZero);
#endif
    EXPECT_TRUE(Vortel::Thread::isThreadingSupported());
}

TEST(Thread, StartingTwiceBeforeAJoinRunsOnce)
{
    CountingThread t;
    t.start();
    t.start(); // must not orphan the first thread
    EXPECT_EQ(t.wait(), 0);
    EXPECT_EQ(t.runs, 1);
    t.start(); // joined: may run again
    t.wait();
    EXPECT_EQ(t.runs, 2);
}

TEST(Thread, DestructorJoinsARunningThread)
{
    std::atomic<int> runs{0};
    {
        struct Slow : Vortel::Thread {
            std::atomic<int> &r;
            explicit Slow(std::atomic<int> &x) : r(x) {}
            ~Slow() override { wait(); }
            void run() override
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++r;
            }
        } slow(runs);
        slow.start();
    }
    EXPECT_EQ(runs, 1);
}

TEST(Condition, TimedWaitReturnsAfterTheTimeoutWithTheLockHeld)
{
    Vortel::Condition c("space");
    c.lock();
    const auto start = std::chrono::steady_clock::now();
    c.wait(50000);
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed, 0.045);
    EXPECT_LT(elapsed, 1.0);
    c.unlock();
    c.unlock(); // not locked now: nothing happens

    // A negative timeout does not wait at all.
    c.lock();
    const auto again = std::chrono::steady_clock::now();
    c.wait(-5);
    EXPECT_LT(seconds(std::chrono::steady_clock::now() - again), 0.5);
    c.unlock();
}

TEST(Condition, DeadlineRollsOverIntoTheNextSecond)
{
    // Both deadlines pass a whole second of the clock; a nanosecond field
    // left at a second or more would make the wait fail at once instead.
    Vortel::Condition c("data A");
    for (int us : {999999, 1000000}) {
        c.lock();
        const auto start = std::chrono::steady_clock::now();
        c.wait(us);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        c.unlock();
        EXPECT_GE(elapsed, us * 1e-6 - 0.005) << us;
        EXPECT_LT(elapsed, us * 1e-6 + 0.5) << us;
    }
}

TEST(Condition, SignalWakesAWaiter)
{
    Vortel::Condition c("data B");
    Waiter w(c);
    w.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.lock();
    w.go = true;
    c.signal();
    c.unlock();
    w.wait();
    EXPECT_TRUE(w.done);
}

TEST(Condition, DestroyingWhileLockedReleasesTheMutex)
{
    // A mutex still locked when destroyed is refused with EBUSY (and left
    // behind); the test program sees every destruction through the wrapper.
    const int destroyedBefore = destroyedMutexes, busyBefore = busyMutexes;
    auto *c = new Vortel::Condition("space");
    c->lock();
    delete c;
    EXPECT_EQ(destroyedMutexes - destroyedBefore, 1);
    EXPECT_EQ(busyMutexes - busyBefore, 0);
}

TEST(Mutex, TrylockAndLocker)
{
    Vortel::Mutex m;
    {
        Vortel::MutexLocker locker(&m);
        bool got = true;
        std::thread t([&] { got = m.trylock(); });
        t.join();
        EXPECT_FALSE(got);
    }
    EXPECT_TRUE(m.trylock());
    m.unlock();

    Vortel::MutexLocker none(nullptr); // does nothing on either end
}

TEST(Mutex, SerialisesIncrementsFromSeveralThreads)
{
    Vortel::Mutex m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20000; ++k) {
                Vortel::MutexLocker locker(&m);
                ++counter;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}
