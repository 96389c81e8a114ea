#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "game/simulation/id_counters.h"

TEST(IdCounters, FirstIdsAreOneAndRaisingNeverLowers) {
    IdCounters counters;
    EXPECT_EQ(allocate_player_id(counters), player_id{1});
    EXPECT_EQ(allocate_subscription_id(counters), 1u);
    EXPECT_EQ(allocate_entity_id(counters), entity_id{1});

    // Stored rows up to 41: the next is 42, and a lower stored id does not move it back.
    raise_id_counter_past(counters.next_player_id, 41);
    raise_id_counter_past(counters.next_player_id, 7);
    EXPECT_EQ(allocate_player_id(counters), player_id{42});

    allocate_craft_order_id(counters);
    counters.craft_order_count += 3;
    reset_craft_order_counters(counters);
    EXPECT_EQ(allocate_craft_order_id(counters), craftorder_id{1});
    EXPECT_EQ(counters.craft_order_count.load(), 0);
}

// Threads taking ids at once (chunk groups felling trees) never get the same one.
TEST(IdCounters, ConcurrentTakersGetDistinctIds) {
    IdCounters counters;
    constexpr int threads_count = 8;
    constexpr int per_thread = 10000;
    std::vector<std::vector<u64>> taken(threads_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                taken[static_cast<std::size_t>(t)].push_back(allocate_item_stack_id(counters).value);
                if (i % 100 == 0) raise_id_counter_past(counters.next_item_stack_id, static_cast<u64>(i));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<u64> all;
    for (const auto& ids : taken) all.insert(all.end(), ids.begin(), ids.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 1u);
}

TEST(IdCountersDeathTest, ANonPositiveCounterStops) {
    IdCounters counters;
    counters.next_player_id = 0;
    EXPECT_DEATH(allocate_player_id(counters), "not positive");
}
