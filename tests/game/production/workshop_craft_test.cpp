// The craft cycle: inputs summed by kind and taken all or nothing, the drop tile, the outputs with
// their merge and rollback, the production event, and the steps a craft takes by ability.
#include <gtest/gtest.h>

#include "game/block/block_spawn.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/production/recipe.h"
#include "game/production/workshop_craft.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"
#include "support/production_world.h"

namespace {

constexpr player_id owner{7};
constexpr world_tile at{10, 10};

using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

struct CraftTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
    }
    static void activate(Workshop& workshop, ITEM_TYPE product) {
        workshop.active_recipe = *find_recipe_by_output(product);
        workshop.has_active_recipe = true;
    }
};

// The axes of the live stacks in the pool of the tile's group.
s64 axes_in_group_of(world_tile tile) {
    s64 axes = 0;
    for (const ItemStack& stack : get_chunk_group(tile)->item_pool->stacks) {
        if (stack.item_type == ITEM_TYPE::AXE && !has_item_state(stack, ITEM_STATE::DESTROYED)) axes += stack.count;
    }
    return axes;
}

Recipe two_log_rows() {
    Recipe recipe{};
    recipe.inputs[0] = {ITEM_TYPE::LOG, 2};
    recipe.inputs[1] = {ITEM_TYPE::LOG, 3};
    recipe.input_count = 2;
    recipe.outputs[0] = {ITEM_TYPE::AXE, 1};
    recipe.output_count = 1;
    recipe.primary_output = ITEM_TYPE::AXE;
    recipe.workshop_type = WORKSHOP_TYPE::WOODWORK;
    return recipe;
}

}  // namespace

TEST_F(CraftTest, InputsOfOneKindAreSummedAndTakenAllOrNothing) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const item_id wheat = put_into(mill, ITEM_TYPE::ITEMWHEAT, 3);
    activate(mill, ITEM_TYPE::FLOUR);
    take_changes();
    EXPECT_FALSE(is_recipe_satisfied(&mill));
    EXPECT_FALSE(consume_recipe_inputs(&mill));
    EXPECT_EQ(get_item_raw(wheat)->count, 3);

    Workshop& bench = built_workshop(owner, {20, 10}, WORKSHOP_TYPE::WOODWORK);
    const item_id logs = put_into(bench, ITEM_TYPE::LOG, 3);
    bench.active_recipe = two_log_rows();
    bench.has_active_recipe = true;
    EXPECT_FALSE(is_recipe_satisfied(&bench));
    EXPECT_FALSE(consume_recipe_inputs(&bench));
    EXPECT_EQ(get_item_raw(logs)->count, 3);
    EXPECT_EQ(get_item_raw(logs)->state, ITEM_STATE::NONE);
    EXPECT_TRUE(take_changes().empty());
}

TEST_F(CraftTest, ConsumptionUsesUpEarlierStacksFirstAndPublishesEach) {
    Workshop& bakery = built_workshop(owner, at, WORKSHOP_TYPE::BAKERY);
    const item_id one = put_into(bakery, ITEM_TYPE::FLOUR, 1);
    const item_id three = put_into(bakery, ITEM_TYPE::FLOUR, 3);
    activate(bakery, ITEM_TYPE::BREAD);
    take_changes();
    ASSERT_TRUE(consume_recipe_inputs(&bakery));
    EXPECT_EQ(get_item_raw(one)->count, 1);
    EXPECT_TRUE(has_item_state(*get_item_raw(one), ITEM_STATE::DESTROYED));
    EXPECT_EQ(get_item_raw(three)->count, 2);
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, Kind::ITEM, one.value)->operation, Op::DESTROY);
    EXPECT_EQ(change_of(changes, Kind::ITEM, three.value)->operation, Op::UPDATE);
    EXPECT_TRUE(change_of(changes, Kind::BLOCK, bakery.id.value).has_value());
}

TEST_F(CraftTest, DropTileIsTheFirstFreeNeighbourAndNoneRefusesTheStart) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    EXPECT_EQ(find_workshop_output_tile(&mill).tile, (world_tile{11, 10}));
    ASSERT_TRUE(spawn_wall(owner, {11, 10}).ok);
    EXPECT_EQ(find_workshop_output_tile(&mill).tile, (world_tile{9, 10}));
    ASSERT_TRUE(spawn_wall(owner, {9, 10}).ok);
    ASSERT_TRUE(spawn_wall(owner, {10, 11}).ok);
    EXPECT_EQ(find_workshop_output_tile(&mill).tile, (world_tile{10, 9}));
    ASSERT_TRUE(spawn_wall(owner, {10, 9}).ok);
    EXPECT_FALSE(find_workshop_output_tile(&mill).found);

    // With nowhere to put the flour the wheat is not taken.
    const craftorder_id order = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 1).id;
    const item_id wheat = put_into(mill, ITEM_TYPE::ITEMWHEAT, 4);
    EXPECT_FALSE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, order));
    EXPECT_EQ(get_item_raw(wheat)->count, 4);
    EXPECT_EQ(get_item_raw(wheat)->state, ITEM_STATE::NONE);
    EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::IDLE);
    fail_craft_order_cycle(&mill, order);
    EXPECT_FALSE(mill.has_active_recipe);
}

TEST_F(CraftTest, CraftEndsOnTheStepThatReachesOneByAbility) {
    for (const auto& [ability, steps] : std::vector<std::pair<s32, int>>{{1, 241}, {2, 121}, {3, 81}}) {
        Workshop& mill = built_workshop(owner, {10 + 4 * ability, 20}, WORKSHOP_TYPE::MILL);
        const craftorder_id order = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 1).id;
        put_into(mill, ITEM_TYPE::ITEMWHEAT, 4);
        ASSERT_TRUE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, order));
        EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::CRAFTING);
        int taken = 0;
        CraftWorkResult result = CraftWorkResult::WORKING;
        while (result == CraftWorkResult::WORKING && taken < 1000) {
            const u64 revision = mill.revision;
            result = work_workshop_craft(&mill, ability, 1.0f / 240.0f, order);
            ++taken;
            EXPECT_GT(mill.revision, revision);
        }
        EXPECT_EQ(result, CraftWorkResult::FINISHED);
        EXPECT_EQ(taken, steps) << ability;
        EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::IDLE);
        EXPECT_FALSE(mill.has_active_recipe);
        EXPECT_TRUE(mill.orders.empty());
    }
}

TEST_F(CraftTest, OutputsMergeIntoAStackOnTheTileAndRecordTheCraft) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const item_id lying = spawn_stack({11, 10}, ITEM_TYPE::FLOUR, 2, owner);
    activate(mill, ITEM_TYPE::FLOUR);
    take_changes();
    ASSERT_TRUE(create_workshop_outputs(&mill, {11, 10}));
    EXPECT_EQ(get_item_raw(lying)->count, 3);
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, Kind::ITEM, lying.value)->operation, Op::UPDATE);
    bool recorded = false;
    for (const CommittedWorldChange& change : changes) recorded |= change.kind == Kind::ECONOMIC_PRODUCTION;
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(CraftTest, TwoOutputRowsOfOneKindMakeOneCreateAndABadRowTakesAllBack) {
    Workshop& bench = built_workshop(owner, at, WORKSHOP_TYPE::WOODWORK);
    bench.active_recipe = two_log_rows();
    bench.active_recipe.outputs[1] = {ITEM_TYPE::AXE, 2};
    bench.active_recipe.output_count = 2;
    bench.has_active_recipe = true;
    take_changes();
    ASSERT_TRUE(create_workshop_outputs(&bench, {11, 10}));
    std::vector<CommittedWorldChange> items;
    for (const CommittedWorldChange& change : take_changes()) {
        if (change.kind == Kind::ITEM) items.push_back(change);
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation, Op::CREATE);
    EXPECT_EQ(get_item_raw(item_id{items[0].id})->count, 3);

    // A bad row after the good one takes the good one back: a stack made on a free tile goes, and a
    // stack the good row merged into is as it was.
    const item_id lying = spawn_stack({10, 11}, ITEM_TYPE::AXE, 2, owner);
    const u64 lying_revision = get_item_raw(lying)->revision;
    const s64 axes = axes_in_group_of(at);
    bench.active_recipe.outputs[1] = {ITEM_TYPE::NONE, 1};
    take_changes();
    for (const world_tile drop : {world_tile{9, 10}, world_tile{10, 11}}) {
        ASSERT_FALSE(create_workshop_outputs(&bench, drop));
        EXPECT_TRUE(take_changes().empty());
        EXPECT_EQ(axes_in_group_of(at), axes) << drop.x;
        EXPECT_EQ(get_item_raw(lying)->count, 2);
        EXPECT_EQ(get_item_raw(lying)->revision, lying_revision);
        EXPECT_TRUE(all_item_pools_valid());
    }
}

TEST_F(CraftTest, RestoredCraftResumesForItsOrderOnly) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const craftorder_id order = add_order(mill, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0).id;
    const craftorder_id other = add_order(mill, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0).id;
    activate(mill, ITEM_TYPE::FLOUR);
    mill.workshopstate = WORKSHOP_STATE::CRAFTING;
    mill.craft_progress = 0.5f;
    // As read back after a restart: no order is known to have started the craft.
    EXPECT_FALSE(start_workshop_craft(&mill, ITEM_TYPE::BREAD, order));
    fail_craft_order_cycle(&mill, other);
    EXPECT_EQ(mill.workshopstate, WORKSHOP_STATE::CRAFTING);
    ASSERT_TRUE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, order));
    EXPECT_EQ(mill.craft_progress, 0.5f);
    EXPECT_FALSE(start_workshop_craft(&mill, ITEM_TYPE::FLOUR, other));
    EXPECT_EQ(work_workshop_craft(&mill, 1, 0.25f, other), CraftWorkResult::FAILED);
    EXPECT_EQ(work_workshop_craft(&mill, 1, 0.25f, order), CraftWorkResult::WORKING);
    EXPECT_EQ(work_workshop_craft(&mill, 1, 0.25f, order), CraftWorkResult::FINISHED);
}
