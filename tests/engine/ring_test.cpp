#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ring.h"

namespace {

struct Entry {
    s64 value = 0;
    char text[8] = {};
};

using LogSizedRing = ThreadSafeRing<Entry, 4096>;

RingPush push(LogSizedRing& ring, s64 value) {
    std::lock_guard guard(ring.mutex);
    Entry entry{value, "x"};
    return thread_safe_ring_try_push_locked(ring, entry);
}

std::unique_ptr<LogSizedRing> make_ring() {
    auto ring = std::make_unique<LogSizedRing>();
    thread_safe_ring_init(*ring, "test ring");
    return ring;
}

}  // namespace

TEST(Ring, ReportsEmptinessAndFullness) {
    auto ring = make_ring();
    EXPECT_FALSE(thread_safe_ring_try_pop(*ring).popped);

    RingPush first = push(*ring, 0);
    EXPECT_TRUE(first.pushed && first.was_empty);
    RingPush second = push(*ring, 1);
    EXPECT_TRUE(second.pushed && !second.was_empty);

    for (s64 i = 2; i < 4096; ++i) ASSERT_TRUE(push(*ring, i).pushed);
    RingPush refused = push(*ring, 9999);
    EXPECT_FALSE(refused.pushed || refused.was_empty);
    EXPECT_EQ(ring->count, 4096);
    EXPECT_EQ(ring->tail, ring->head);

    EXPECT_EQ(thread_safe_ring_try_pop(*ring).entry.value, 0);
    EXPECT_TRUE(push(*ring, 4096).pushed);
    EXPECT_FALSE(push(*ring, 4097).pushed);
}

TEST(Ring, KeepsOrderAcrossTheWrapAndClearsVacatedSlots) {
    auto ring = make_ring();
    s64 next_in = 0;
    s64 next_out = 0;
    // Move the indices near the end, then run across index 4095 to 0 several times.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 3000; ++i) ASSERT_TRUE(push(*ring, next_in++).pushed);
        for (int i = 0; i < 3000; ++i) {
            s64 slot = ring->head;
            RingPop<Entry> popped = thread_safe_ring_try_pop(*ring);
            ASSERT_TRUE(popped.popped);
            ASSERT_EQ(popped.entry.value, next_out++);
            ASSERT_EQ(ring->slots[static_cast<std::size_t>(slot)].value, 0);
            ASSERT_EQ(ring->slots[static_cast<std::size_t>(slot)].text[0], '\0');
        }
    }
    EXPECT_EQ(ring->count, 0);
    EXPECT_EQ(ring->tail, ring->head);
}

TEST(Ring, InitialisingAnEmptyRingAgainKeepsItsMutexName) {
    auto ring = make_ring();
    push(*ring, 1);
    thread_safe_ring_try_pop(*ring);
    thread_safe_ring_init(*ring, "another name");
    EXPECT_EQ(ring->mutex_name, "test ring");
    EXPECT_EQ(ring->head, 0);
    EXPECT_EQ(ring->count, 0);
}

TEST(RingDeathTest, InitialisingANonEmptyRingStops) {
    auto ring = make_ring();
    push(*ring, 1);
    EXPECT_DEATH(thread_safe_ring_init(*ring, "test ring"), "Resetting a non-empty thread-safe ring.");
}

// Four producers and one consumer: every value arrives once, and each producer's values in order.
TEST(Ring, ProducersAndAConsumerLoseNothing) {
    auto ring = make_ring();
    constexpr s64 producers = 4;
    constexpr s64 per_producer = 20000;
    std::vector<std::thread> threads;
    for (s64 p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (s64 i = 0; i < per_producer;) {
                if (push(*ring, p * per_producer + i).pushed) ++i;
            }
        });
    }
    std::vector<s64> next(producers, 0);
    s64 received = 0;
    while (received < producers * per_producer) {
        RingPop<Entry> popped = thread_safe_ring_try_pop(*ring);
        if (!popped.popped) continue;
        s64 producer = popped.entry.value / per_producer;
        ASSERT_EQ(popped.entry.value % per_producer, next[static_cast<std::size_t>(producer)]++);
        ++received;
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ring->count, 0);
}
