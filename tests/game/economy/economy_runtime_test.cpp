#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/block_update.h"
#include "game/block/tree.h"
#include "game/economy/economic_production_recording.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/item/item_pool.h"
#include "game/simulation/world_clock.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "support/economy_world.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

using EconomyRuntimeTest = EconomyFixture;

std::vector<u64> quote_orders() {
    std::vector<u64> orders;
    for (const EconomyQuote& quote : economy_runtime().quotes) orders.push_back(quote.order_id * 10 + quote.is_bid);
    return orders;
}

std::vector<economic_event_id> persisted_events;
void catch_persisted_event(const EconomicProductionEvent& event) {
    persisted_events.push_back(event.id);
}

// Catches what the economy hands to persistence for the life of the value.
struct PersistedEvents {
    PersistedEvents() {
        persisted_events.clear();
        set_economy_persistence_hooks({&catch_persisted_event, nullptr});
    }
    ~PersistedEvents() { set_economy_persistence_hooks({}); }
};

EconomicProductionEvent log_event(u64 producer, f64 when, s64 logs) {
    EconomicProductionEvent event;
    event.producer_id = player_id{producer};
    event.game_created = when;
    event.kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
    EXPECT_TRUE(economy_event_add_line(&event, ITEM_TYPE::LOG, logs, ECONOMIC_FLOW_DIRECTION::OUTPUT));
    return event;
}

}  // namespace

TEST_F(EconomyRuntimeTest, HoldingsFollowTheirStacks) {
    hold(5, 1, ITEM_TYPE::LOG, 3);
    ASSERT_TRUE(economy_runtime().holdings.contains(item_id{5}));
    hold(5, 1, ITEM_TYPE::LOG, 0);
    EXPECT_FALSE(economy_runtime().holdings.contains(item_id{5}));
    hold(5, 2, ITEM_TYPE::LOG, 5);
    EXPECT_EQ(economy_runtime().holdings.at(item_id{5}).count, 5);
    EXPECT_EQ(economy_runtime().holdings.at(item_id{5}).owner_id, player_id{2});

    ItemStack destroyed;
    destroyed.id = item_id{6};
    destroyed.count = 4;
    destroyed.state = ITEM_STATE::DESTROYED_AND_RESERVED;
    economy_project_holding(&destroyed);
    economy_project_holding(nullptr);
    hold(0, 1, ITEM_TYPE::LOG, 1);
    economy_seed_holding({item_id{7}, player_id{1}, ITEM_TYPE::GOLD, 2, ITEM_STATE::DESTROYED});
    economy_seed_holding({item_id{8}, player_id{1}, ITEM_TYPE::GOLD, 2, ITEM_STATE::RESERVED});
    EXPECT_EQ(economy_runtime().holdings.size(), 2u);
    destroyed.id = item_id{5};
    economy_project_holding(&destroyed);
    economy_remove_holding(item_id{8});
    economy_remove_holding(item_id{8});
    EXPECT_TRUE(economy_runtime().holdings.empty());
}

TEST_F(EconomyRuntimeTest, QuotesAreNamedByExchangeOrderAndSideAndKeepTheirPlaces) {
    quote(1, 1, ITEM_TYPE::LOG, 3, 5, true);
    quote(1, 2, ITEM_TYPE::LOG, 4, 5, false);
    quote(2, 1, ITEM_TYPE::LOG, 3, 5, true);
    quote(3, 1, ITEM_TYPE::LOG, 3, 5, true);
    quote(0, 1, ITEM_TYPE::LOG, 3, 5, true);
    quote(9, 1, ITEM_TYPE::NONE, 3, 5, true);
    EXPECT_EQ(quote_orders(), (std::vector<u64>{11, 10, 21, 31}));

    quote(1, 1, ITEM_TYPE::LOG, 7, 0, true);  // re-projected in place, volume 0 kept
    EXPECT_EQ(quote_orders(), (std::vector<u64>{11, 10, 21, 31}));
    EXPECT_EQ(economy_runtime().quotes[0].price, 7);
    economy_remove_quote(block_id{1}, 1, true);
    economy_remove_quote(block_id{2}, 2, true);  // another exchange: nothing
    EXPECT_EQ(quote_orders(), (std::vector<u64>{10, 21, 31}));
}

TEST_F(EconomyRuntimeTest, TradesAreKeptByTransactionIdAndTheLastCopyWins) {
    trade(0, 1, 2, ITEM_TYPE::LOG, 3, 4, 100.0);
    EXPECT_TRUE(economy_runtime().trades.empty());
    trade(4, 1, 2, ITEM_TYPE::LOG, 3, 4, 100.0);
    trade(4, 1, 2, ITEM_TYPE::LOG, 3, 9, 100.0);
    ASSERT_EQ(economy_runtime().trades.size(), 1u);
    EXPECT_EQ(economy_runtime().trades.at(transaction_id{4}).transaction.volume, 9);
    EXPECT_EQ(economy_runtime().trades.at(transaction_id{4}).exchange_id, block_id{1});
}

TEST_F(EconomyRuntimeTest, InitialisationFillsWhatTheStoredStateLeftOut) {
    economy_reset_runtime(false);
    EXPECT_TRUE(economy_live_configs().empty());
    economy_initialize_runtime(100.0, 0, {}, 0, false);
    const EconomyRuntime& runtime = economy_runtime();
    EXPECT_TRUE(runtime.initialised);
    EXPECT_EQ(runtime.open_day, 1);
    EXPECT_EQ(runtime.first_day, 1);
    EXPECT_TRUE(runtime.first_day_partial);  // day 1 began at 0.0, before the epoch
    EXPECT_EQ(economy_live_configs().size(), 11u);
    EXPECT_EQ(economy_frozen_configs().size(), 11u);
    EXPECT_EQ(economy_allocate_event_id(), economic_event_id{1});  // the reset put the counter back

    economy_initialize_runtime(economy_day_time(5, 0.0), 5, {}, 0, false);
    EXPECT_FALSE(economy_runtime().first_day_partial);  // day 5 as the first: epoch exactly at its start
    economy_initialize_runtime(1e9, 4, {}, 3, false);
    EXPECT_EQ(economy_runtime().first_day, 3);
    EXPECT_FALSE(economy_runtime().first_day_partial);  // given with the first day, kept whatever the epoch
}

TEST_F(EconomyRuntimeTest, AcceptanceKeepsEachEventOnceAndOnlyFromTheEpochOn) {
    start_accounting(1000.0, 1);
    PersistedEvents persisted;
    EconomicProductionEvent event = log_event(3, 1000.0, 64);
    event.id = economic_event_id{500};
    EXPECT_TRUE(economy_accept_production_event(event, true));
    event.lines[0].quantity = 1;
    EXPECT_TRUE(economy_accept_production_event(event, true));
    EXPECT_EQ(economy_find_accepted_event(economic_event_id{500})->lines[0].quantity, 64);
    EXPECT_EQ(persisted_events, std::vector<economic_event_id>{economic_event_id{500}});
    EXPECT_GE(economy_allocate_event_id().value, 501u);

    const f64 refused_times[] = {999.5, -1.0, std::nan("")};
    for (f64 when : refused_times) {
        EconomicProductionEvent early = log_event(3, when, 1);
        early.id = economic_event_id{600};
        EXPECT_FALSE(economy_accept_production_event(early, true)) << when;
    }
    EconomicProductionEvent nameless = log_event(3, 2000.0, 1);
    EXPECT_FALSE(economy_accept_production_event(nameless, true));  // no id
    EconomicProductionEvent unowned = log_event(0, 2000.0, 1);
    unowned.id = economic_event_id{601};
    EXPECT_FALSE(economy_accept_production_event(unowned, true));
    EXPECT_EQ(economy_runtime().accepted_events.size(), 1u);
    EXPECT_EQ(persisted_events.size(), 1u);
}

TEST_F(EconomyRuntimeTest, AnEventLivesInItsGroupFromItsRecordingToItsCommit) {
    start_accounting(0.0, 1);
    PersistedEvents persisted;
    ChunkGroup group;
    group.id = chunk_group_id{2};
    const f64 saved_clock = world_clock.seconds;
    world_clock.seconds = 5000.0;
    const economic_event_id id = record_economic_production_event(&group, log_event(3, -1.0, 16));
    world_clock.seconds = saved_clock;
    ASSERT_NE(id, economic_event_id{});
    ASSERT_EQ(group.economic_events.size(), 1u);
    EXPECT_EQ(group.economic_events[0].game_created, 5000.0);  // a negative time is the clock's

    EXPECT_EQ(economy_commit_group_production_event(&group, id), EconomyEventCommit::ACCEPTED);
    EXPECT_TRUE(group.economic_events.empty());
    ASSERT_NE(economy_find_accepted_event(id), nullptr);
    EXPECT_EQ(economy_find_accepted_event(id)->lines[0].quantity, 16);
    EXPECT_EQ(persisted_events, std::vector<economic_event_id>{id});
    EXPECT_DEATH(economy_commit_group_production_event(&group, id), "server economic event commit failed id=");
}

TEST(EconomyEventIds, EightThreadsNeverDrawTheSameId) {
    ScopedEconomy economy;
    economy_remember_event_id(economic_event_id{500});
    constexpr std::size_t per_thread = 2000;
    std::vector<std::vector<u64>> drawn(8);
    std::vector<std::thread> threads;
    for (auto& ids : drawn) {
        threads.emplace_back([&ids] {
            for (std::size_t i = 0; i < per_thread; ++i) {
                ids.push_back(economy_allocate_event_id().value);
                if (i % 100 == 0) economy_remember_event_id(economic_event_id{ids.back()});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<u64> all;
    for (const auto& ids : drawn) all.insert(all.end(), ids.begin(), ids.end());
    std::ranges::sort(all);
    EXPECT_EQ(std::ranges::adjacent_find(all), all.end());
    EXPECT_GE(all.front(), 501u);
    // Remembering never lowers the counter.
    const economic_event_id next = economy_allocate_event_id();
    economy_remember_event_id(economic_event_id{3});
    EXPECT_GT(economy_allocate_event_id(), next);
}

// The world clock set back behind the accounting epoch on the first day, then a tree felled: its
// logs are made and stay, while its production is left out of the economy instead of stopping
// the server at the commit.
struct EconomyEpochTest : WorldFixture {
    ScopedEconomy economy;
    WorldClock saved_clock = world_clock;

    void TearDown() override {
        world_clock = saved_clock;
        WorldFixture::TearDown();
    }
};

TEST_F(EconomyEpochTest, ProductionFromBeforeTheEpochIsLeftOutAndItsGoodsStay) {
    economy_initialize_runtime(world_clock_start_seconds, 1, {}, 0, false);
    PersistedEvents persisted;
    world_clock.seconds = 600.0;  // 00:10 of day 1, before the epoch at 06:00

    Chunk& chunk = ready_chunk({0, 0});
    ASSERT_TRUE(add_generated_block_to_chunk<Tree>(&chunk, {4, 6}));
    Block* block = find_block_in_storage_by_pos(*chunk.blocks, {4, 6});
    change_stored_block_id(*chunk.blocks, *block, block_id{21});
    register_block_in_chunk(block_id{21}, &chunk);
    Tree& tree = static_cast<Tree&>(*block);
    tree.health = 0;
    tree.economic_producer_id = player_id{7};
    schedule_block_update(tree);
    update_chunk_blocks(chunk, 1.0f / 240.0f);
    ChunkGroup& group = *chunk.group;
    ASSERT_EQ(group.economic_events.size(), 1u);
    const economic_event_id id = group.economic_events[0].id;

    LogCapture logs;
    EXPECT_EQ(economy_commit_group_production_event(&group, id), EconomyEventCommit::LEFT_OUT);
    EXPECT_TRUE(group.economic_events.empty());
    EXPECT_TRUE(economy_runtime().accepted_events.empty());
    EXPECT_TRUE(persisted_events.empty());
    ASSERT_EQ(group.item_pool->stacks.size(), 1u);
    EXPECT_EQ(group.item_pool->stacks[0].item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(group.item_pool->stacks[0].count, 64);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"[Warning] Production event id=" + std::to_string(id.value) +
                                                     " from before the accounting epoch left out of the economy.\n"});

    // Once the clock is past the epoch again, production counts as before.
    world_clock.seconds = world_clock_start_seconds + 60.0;
    const economic_event_id later = record_economic_production_event(&group, log_event(7, -1.0, 8));
    EXPECT_EQ(economy_commit_group_production_event(&group, later), EconomyEventCommit::ACCEPTED);
    EXPECT_EQ(persisted_events, std::vector<economic_event_id>{later});
}
