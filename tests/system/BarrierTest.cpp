#include "system/Barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vortel::Barrier;

namespace {

// Threads in lockstep: at every step each writes its own slot, then the last
// to arrive sums all slots. Every thread must see every slot of the step
// written, and the sum made exactly once per step, before any goes on.
TEST(Barrier, LastArrivalSeesEveryonesWorkAndEveryoneSeesItsResult)
{
    const unsigned int parties = 3;
    const int steps = 2000;
    Barrier barrier(parties);
    std::vector<int> slots(parties, 0);
    std::vector<int> sums(steps, -1);
    std::atomic<int> lastArrivals{0};
    std::atomic<int> wrong{0};

    auto body = [&](unsigned int self) {
        for (int step = 0; step < steps; ++step) {
            slots[self] = step * 10 + int(self);
            if (barrier.arrive() == Barrier::Arrival::Last) {
                int sum = 0;
                for (int s : slots) sum += s;
                sums[size_t(step)] = sum;
                ++lastArrivals;
                barrier.release();
            }
            const int expected = int(parties) * step * 10 + 0 + 1 + 2;
            if (sums[size_t(step)] != expected) ++wrong;
            // A second meeting with nothing to share: steps that follow
            // each other at once must not mix up their arrivals.
            if (barrier.arrive() == Barrier::Arrival::Last) barrier.release();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < parties; ++t) threads.emplace_back(body, t);
    for (auto &t : threads) t.join();

    EXPECT_EQ(lastArrivals.load(), steps);
    EXPECT_EQ(wrong.load(), 0);
}

// A party that waits for one that never comes is let go by abandon(), and
// every arrival after it is turned away at once.
TEST(Barrier, AbandonReleasesAWaiterAndTurnsLaterArrivalsAway)
{
    Barrier barrier(2);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = int(barrier.arrive()); });
    // The waiter may or may not be waiting yet: abandon() must let it go
    // either way.
    barrier.abandon();
    waiter.join();
    EXPECT_EQ(result.load(), int(Barrier::Arrival::Abandoned));
    EXPECT_EQ(barrier.arrive(), Barrier::Arrival::Abandoned);
    EXPECT_TRUE(barrier.abandoned());
}

// A single party is always the last.
TEST(Barrier, OnePartyIsAlwaysLast)
{
    Barrier barrier(1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(barrier.arrive(), Barrier::Arrival::Last);
        barrier.release();
    }
}

} // namespace
