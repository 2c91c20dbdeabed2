#include "dsp/DeferredDeleter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its own destructions, per object, to prove each goes exactly once.
struct Tracked {
    explicit Tracked(std::vector<int> &deaths, int id) : m_deaths(deaths), m_id(id) {}
    virtual ~Tracked() { ++m_deaths[m_id]; }
    std::vector<int> &m_deaths;
    int m_id;
};

struct DeleterFixture : ::testing::Test {
    int now = 1000;
    std::vector<int> deaths = std::vector<int>(64, 0);
    Vortel::DeferredDeleter<Tracked> deleter{10, 4, [this] { return now; }};

    Tracked *make(int id) { return new Tracked(deaths, id); }
    int deleted() const
    {
        int n = 0;
        for (int d : deaths) n += d;
        return n;
    }
};

} // namespace

TEST_F(DeleterFixture, FourSlotsThenOverflow)
{
    for (int i = 0; i < 5; ++i) deleter.hold(make(i));
    EXPECT_EQ(deleter.pending(), 5u);
    EXPECT_EQ(deleted(), 0);
}

TEST_F(DeleterFixture, TenSecondRule)
{
    for (int i = 0; i < 5; ++i) deleter.hold(make(i));
    now += 5;
    deleter.collect(false);
    EXPECT_EQ(deleted(), 0);
    now += 5; // exactly 10 seconds: not yet more than the limit
    deleter.collect(false);
    EXPECT_EQ(deleted(), 0);
    now += 1;
    deleter.collect(false);
    // The four slot objects, and with them the whole overflow list.
    EXPECT_EQ(deleted(), 5);
    EXPECT_EQ(deleter.pending(), 0u);
}

TEST_F(DeleterFixture, OnlyOldSlotsGoAndFreedSlotsAreReused)
{
    deleter.hold(make(0));
    now += 6;
    deleter.hold(make(1));
    now += 5;
    deleter.collect(false); // 11 s and 5 s old
    EXPECT_EQ(deaths[0], 1);
    EXPECT_EQ(deaths[1], 0);
    for (int i = 2; i < 5; ++i) deleter.hold(make(i)); // fills the freed slot again
    EXPECT_EQ(deleter.pending(), 4u);
    deleter.hold(make(5)); // now the list
    EXPECT_EQ(deleter.pending(), 5u);
}

TEST_F(DeleterFixture, EmptySlotsLeaveAnOldOverflowListAlone)
{
    for (int i = 0; i < 5; ++i) deleter.hold(make(i));
    now += 11;
    deleter.collect(false);
    EXPECT_EQ(deleted(), 5);
    // Only possible by hand: push straight onto the list while no slot waits.
    deleter.pushOverflow(make(6));
    now += 30;
    deleter.collect(false);
    EXPECT_EQ(deaths[6], 0);
    deleter.collect(true);
    EXPECT_EQ(deaths[6], 1);
}

TEST_F(DeleterFixture, ForcedCollectDeletesEverything)
{
    for (int i = 0; i < 7; ++i) deleter.hold(make(i));
    deleter.collect(true);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(deaths[i], 1) << i;
    deleter.collect(true);
    EXPECT_EQ(deleted(), 7);
}

TEST(DeferredDeleter, DestructionDeletesEachHeldObjectOnce)
{
    std::vector<int> deaths(16, 0);
    {
        Vortel::DeferredDeleter<Tracked> deleter(10, 4);
        for (int i = 0; i < 9; ++i) deleter.hold(new Tracked(deaths, i));
        deleter.hold(nullptr);
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(deaths[i], 1) << i;
}

TEST(DeferredDeleter, RefusesAbsurdSlotCounts)
{
    EXPECT_THROW(Vortel::DeferredDeleter<Tracked>(10, 536870912u), std::bad_alloc);
    std::vector<int> deaths(1, 0); // outlives the deleter that records into it
    {
        Vortel::DeferredDeleter<Tracked> none(10, 0); // every hold goes to the list
        none.hold(new Tracked(deaths, 0));
        EXPECT_EQ(none.pending(), 1u);
    }
    EXPECT_EQ(deaths[0], 1);
}

// Two processing threads may hand objects over at the same moment: no slot may
// be given to both (one object would be lost, or deleted twice).
TEST(DeferredDeleter, ConcurrentHoldersLoseNothing)
{
    const int perThread = 2000;
    std::vector<int> deaths(4 * perThread, 0);
    {
        Vortel::DeferredDeleter<Tracked> deleter(10, 4);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < perThread; ++i) deleter.hold(new Tracked(deaths, t * perThread + i));
            });
        go = true;
        for (auto &th : threads) th.join();
        EXPECT_EQ(deleter.pending(), unsigned(4 * perThread));
    }
    for (int i = 0; i < 4 * perThread; ++i) ASSERT_EQ(deaths[i], 1) << i;
}
