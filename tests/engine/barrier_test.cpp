#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/barrier.h"

TEST(Barrier, OneParticipantPassesAtOnce) {
    Barrier barrier;
    init_barrier(barrier, 1);
    for (int i = 0; i < 3; ++i) wait(barrier);
    EXPECT_EQ(barrier.count, 0);
}

// Nine threads (the shape of the chunk groups) pass many times. Between two meetings every thread
// writes its slot, and between the next two every thread reads all slots: a thread that overtook
// another would see a slot from the wrong round.
TEST(Barrier, NoThreadOvertakesAnotherAcrossPassages) {
    constexpr int participants = 9;
    constexpr int passages = 2000;
    Barrier barrier;
    init_barrier(barrier, participants);
    std::vector<std::atomic<int>> round(participants);
    std::atomic<int> mismatches{0};

    auto run = [&](int self) {
        for (int pass = 1; pass <= passages; ++pass) {
            round[self].store(pass);
            wait(barrier);
            for (int other = 0; other < participants; ++other) {
                int seen = round[other].load();
                if (seen != pass) mismatches.fetch_add(1);
            }
            wait(barrier);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < participants; ++i) threads.emplace_back(run, i);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(barrier.count, 0);
}

// The ninth participant holds the other eight: none of them may pass before it arrives.
TEST(Barrier, EightWaitForTheNinth) {
    Barrier barrier;
    init_barrier(barrier, 9);
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            wait(barrier);
            passed.fetch_add(1);
        });
    }
    // All eight are inside the passage once the barrier has counted them.
    for (;;) {
        {
            std::lock_guard guard(barrier.mutex);
            if (barrier.count == 8) break;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(passed.load(), 0);
    wait(barrier);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(passed.load(), 8);
    EXPECT_EQ(barrier.count, 0);
}
