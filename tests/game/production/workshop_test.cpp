// Workshops: spawning by type, taking one back, the order list and the closing of craft cycles,
// with the rule that only the order that started a craft may clear it.
#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/item/item_pool.h"
#include "game/production/workshop_craft.h"
#include "game/production/workshop_craft_owner.h"
#include "game/simulation/host_lifecycle.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"
#include "support/production_world.h"

namespace {

constexpr player_id owner{7};
constexpr world_tile at{10, 10};

using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

struct WorkshopTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
    }
};

}  // namespace

TEST_F(WorkshopTest, SpawnMakesABuildingSiteNeedingLogsByType) {
    group_of(chunk_key_of_tile(at));
    const std::vector<std::pair<WORKSHOP_TYPE, s64>> cases{
        {WORKSHOP_TYPE::MILL, 12}, {WORKSHOP_TYPE::BAKERY, 20}, {WORKSHOP_TYPE::WOODWORK, 16}};
    s64 x = 2;
    for (const auto& [type, logs] : cases) {
        const world_tile tile{x, 3};
        x += 2;
        const BlockSpawnResult spawned = spawn_workshop(owner, tile, type);
        ASSERT_TRUE(spawned.ok);
        Workshop& made = workshop(spawned.id);
        EXPECT_EQ(made.type, type);
        EXPECT_TRUE(block_has_state(made, BLOCK_STATE::BUILDING));
        EXPECT_EQ(made.workshopstate, WORKSHOP_STATE::NONE);
        EXPECT_EQ(made.needed_materials[0].material, ITEM_TYPE::LOG);
        EXPECT_EQ(made.needed_materials[0].amount, logs);
        EXPECT_EQ(made.needed_materials[1].material, ITEM_TYPE::NONE);
    }
    const BlockSpawnResult far = spawn_workshop(owner, {100000, 100000}, WORKSHOP_TYPE::MILL);
    EXPECT_FALSE(far.ok);
    EXPECT_EQ(far.error, BlockSpawnError::MISSING_CHUNK);
}

TEST_F(WorkshopTest, TakingBackFreesTheTileOnce) {
    group_of(chunk_key_of_tile(at));
    const BlockSpawnResult spawned = spawn_workshop(owner, at, WORKSHOP_TYPE::MILL);
    ASSERT_TRUE(spawned.ok);
    EXPECT_TRUE(remove_workshop_from_world(at, spawned.id));
    EXPECT_EQ(get_block_from_pos_raw(at), nullptr);
    EXPECT_FALSE(remove_workshop_from_world(at, spawned.id));
    EXPECT_TRUE(spawn_workshop(owner, at, WORKSHOP_TYPE::MILL).ok);
}

TEST_F(WorkshopTest, ManyOrderCountsDownThenIsDestroyedAndInfiniteReturns) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const craftorder_id many = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2).id;
    const craftorder_id endless = add_order(mill, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 5).id;
    take_changes();
    const u64 block_revision = mill.revision;

    workshop_find_craft_order(&mill, many)->state = CRAFT_ORDER_STATE::INPROGRESS;
    mill.has_active_recipe = true;
    mill.craft_progress = 1.0f;
    finish_craft_order_cycle(&mill, many);
    EXPECT_FALSE(mill.has_active_recipe);
    EXPECT_EQ(mill.craft_progress, 0.0f);
    ASSERT_NE(workshop_find_craft_order(&mill, many), nullptr);
    EXPECT_EQ(workshop_find_craft_order(&mill, many)->amount, 1);
    EXPECT_EQ(workshop_find_craft_order(&mill, many)->state, CRAFT_ORDER_STATE::NONE);
    auto changes = take_changes();
    EXPECT_EQ(change_of(changes, Kind::CRAFT_ORDER, many.value)->operation, Op::UPDATE);
    EXPECT_EQ(mill.revision, block_revision + 1);

    finish_craft_order_cycle(&mill, many);
    EXPECT_EQ(workshop_find_craft_order(&mill, many), nullptr);
    changes = take_changes();
    EXPECT_EQ(change_of(changes, Kind::CRAFT_ORDER, many.value)->operation, Op::DESTROY);
    EXPECT_EQ(live_craft_order_count(), 1);

    for (int i = 0; i < 3; ++i) finish_craft_order_cycle(&mill, endless);
    ASSERT_NE(workshop_find_craft_order(&mill, endless), nullptr);
    EXPECT_EQ(workshop_find_craft_order(&mill, endless)->amount, 5);
    EXPECT_EQ(workshop_find_craft_order(&mill, endless)->state, CRAFT_ORDER_STATE::NONE);
}

TEST_F(WorkshopTest, UnknownOrderChangesNothingAndRemovalMovesTheLastOrder) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const craftorder_id first = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 1).id;
    add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2);
    const craftorder_id third = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 3).id;
    mill.has_active_recipe = true;
    mill.craft_progress = 0.5f;
    finish_craft_order_cycle(&mill, craftorder_id{999});
    fail_craft_order_cycle(&mill, craftorder_id{999});
    EXPECT_TRUE(mill.has_active_recipe);
    EXPECT_EQ(mill.craft_progress, 0.5f);

    EXPECT_TRUE(workshop_remove_craft_order(&mill, first));
    EXPECT_FALSE(workshop_remove_craft_order(&mill, first));
    ASSERT_EQ(mill.orders.size(), 2u);
    EXPECT_EQ(mill.orders[0].id, third);
    EXPECT_EQ(live_craft_order_count(), 2);
}

TEST_F(WorkshopTest, FailureReturnsTheOrderAndClearsOnlyTheCraftItsOrderStarted) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const craftorder_id running = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 3).id;
    const craftorder_id second = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2).id;
    put_into(mill, ITEM_TYPE::ITEMWHEAT, 4);
    ASSERT_TRUE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, running));
    EXPECT_FALSE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, second));

    fail_craft_order_cycle(&mill, second);
    EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::CRAFTING);
    EXPECT_TRUE(mill.has_active_recipe);
    EXPECT_EQ(workshop_find_craft_order(&mill, second)->state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(work_workshop_craft(&mill, 1, 0.25f, running), CraftWorkResult::WORKING);

    take_changes();
    fail_craft_order_cycle(&mill, running);
    EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::IDLE);
    EXPECT_FALSE(mill.has_active_recipe);
    EXPECT_EQ(mill.craft_progress, 0.0f);
    const CraftOrder* order = workshop_find_craft_order(&mill, running);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->amount, 3);
    EXPECT_EQ(order->state, CRAFT_ORDER_STATE::NONE);
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, Kind::CRAFT_ORDER, running.value)->operation, Op::UPDATE);
    EXPECT_TRUE(change_of(changes, Kind::BLOCK, mill.id.value).has_value());
    EXPECT_TRUE(craft_order_retry_pending(running, simulation_seconds()));
    EXPECT_FALSE(craft_order_retry_pending(running, simulation_seconds() + craft_order_retry_delay_s + 1.0));
}

// A world reset releases every chunk's contents and starts the order ids again at 1: an order's
// delay or a workshop's craft owner left behind would hold back the new order that takes the id.
TEST_F(WorkshopTest, ReleasingAChunkForgetsItsOrdersDelaysAndCraftOwners) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const craftorder_id failed = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 3).id;
    const craftorder_id running = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2).id;
    put_into(mill, ITEM_TYPE::ITEMWHEAT, 4);
    fail_craft_order_cycle(&mill, failed);
    ASSERT_TRUE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, running));
    ASSERT_TRUE(craft_order_retry_pending(failed, simulation_seconds()));
    ASSERT_EQ(workshop_craft_owner(&mill), running);

    deinit_authoritative_chunk_contents(get_chunk_of_tile(at));
    EXPECT_FALSE(craft_order_retry_pending(failed, simulation_seconds()));
    EXPECT_EQ(workshop_craft_owner(&mill), craftorder_id{});
    EXPECT_TRUE(mill.orders.empty());
    EXPECT_TRUE(mill.item_slots.slots.empty());
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(WorkshopTest, ReleaseEmptiesSlotsOrdersAndCraft) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 3);
    const item_id wheat = put_into(mill, ITEM_TYPE::ITEMWHEAT, 2);
    mill.has_active_recipe = true;
    deinit_workshop_authoritative_runtime(&mill);
    EXPECT_TRUE(mill.orders.empty());
    EXPECT_TRUE(mill.item_slots.slots.empty());
    EXPECT_FALSE(mill.has_active_recipe);
    EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::NONE);
    EXPECT_EQ(get_item_raw(wheat), nullptr);
    EXPECT_TRUE(all_item_pools_valid());
}
