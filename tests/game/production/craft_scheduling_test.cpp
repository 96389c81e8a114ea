// Craft scheduling: which workshops and orders get a tree, the haul children for short inputs, one
// tree per workshop and frame, and the wait of a failed order.
#include <gtest/gtest.h>

#include "game/block/block_model.h"
#include "game/production/craft_scheduling.h"
#include "game/production/recipe.h"
#include "game/simulation/players_table.h"
#include "game/task/craft_haul_task.h"
#include "game/task/craft_task.h"
#include "game/task/task_storage.h"
#include "support/production_world.h"

namespace {

constexpr player_id owner{7};
constexpr world_tile at{10, 10};

struct CraftSchedulingTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
    }
    TaskManager& manager() { return manager_of(owner); }
    Task* task(task_id id) { return find_task_in_storage_by_id(*manager().tasks, id); }
    CraftTask* last_root() {
        if (manager().taskqueue.empty()) return nullptr;
        return static_cast<CraftTask*>(task(manager().taskqueue.back()));
    }
};

}  // namespace

TEST_F(CraftSchedulingTest, FirstWaitingOrderGetsARootWithHaulsForShortKinds) {
    Workshop& bench = built_workshop(owner, at, WORKSHOP_TYPE::WOODWORK);
    add_order(bench, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::ITEMBED, 0);
    const craftorder_id endless = add_order(bench, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::ITEMBED, 0).id;
    put_into(bench, ITEM_TYPE::LOG, 10);
    take_changes();
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 1);
    EXPECT_EQ(workshop_find_craft_order(&bench, endless)->state, CRAFT_ORDER_STATE::INPROGRESS);
    CraftTask* root = last_root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->craftorderid, endless);
    EXPECT_EQ(root->workshopid, bench.id);
    EXPECT_EQ(root->item_type, ITEM_TYPE::ITEMBED);
    EXPECT_EQ(root->location, at);
    ASSERT_EQ(root->children.size(), 1u);
    const auto* haul = static_cast<const CraftHaulTask*>(task(root->children[0]));
    EXPECT_EQ(haul->task_type, TASK_TYPE::CRAFTHAULTASK);
    EXPECT_EQ(haul->item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(haul->itemamount, 6);
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::CRAFT_ORDER, endless.value)->operation,
              CommittedWorldOperation::UPDATE);
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::TASK_TREE, root->id.value)->operation,
              CommittedWorldOperation::CREATE);
}

TEST_F(CraftSchedulingTest, InputsHeldInFullGiveNoHaulAndOrdersComeOnePerFrame) {
    Workshop& bench = built_workshop(owner, at, WORKSHOP_TYPE::WOODWORK);
    add_order(bench, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::AXE, 1);
    add_order(bench, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::AXE, 1);
    put_into(bench, ITEM_TYPE::LOG, 16);
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 1);
    ASSERT_NE(last_root(), nullptr);
    EXPECT_TRUE(last_root()->children.empty());
    EXPECT_EQ(bench.orders[1].state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 1);
    EXPECT_EQ(bench.orders[1].state, CRAFT_ORDER_STATE::INPROGRESS);
    EXPECT_EQ(manager().taskqueue.size(), 2u);
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 0);
}

TEST_F(CraftSchedulingTest, WorkshopsThatCannotCraftTheOrderAreLeftAlone) {
    Workshop& building = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    building.state = BLOCK_STATE::BUILDING;
    add_order(building, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0);
    Workshop& crafting = built_workshop(owner, {14, 10}, WORKSHOP_TYPE::MILL);
    crafting.workshopstate = WORKSHOP_STATE::CRAFTING;
    add_order(crafting, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0);
    Workshop& wrong = built_workshop(owner, {18, 10}, WORKSHOP_TYPE::MILL);
    add_order(wrong, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::BREAD, 0);
    Workshop& ownerless = built_workshop(player_id{99}, {22, 10}, WORKSHOP_TYPE::MILL);
    add_order(ownerless, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0);
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 0);
    EXPECT_TRUE(manager().taskqueue.empty());
    EXPECT_EQ(wrong.orders[0].state, CRAFT_ORDER_STATE::NONE);
}

TEST_F(CraftSchedulingTest, FailedOrderWaitsBeforeItsNextTree) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const craftorder_id order = add_order(mill, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0).id;
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 1);
    fail_craft_order_cycle(&mill, order);
    EXPECT_EQ(workshop_find_craft_order(&mill, order)->state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 0);
    reset_craft_order_retries();
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 1);
}

TEST_F(CraftSchedulingTest, RollbackTakesTheUnpublishedTreeOut) {
    Workshop& mill = built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    const CraftOrder& order = add_order(mill, CRAFT_ORDER_TYPE::INFINITE, ITEM_TYPE::FLOUR, 0);
    Player* player = get_player(owner);
    CraftTask* root = create_authoritative_craft_task_tree(player, &mill, &order);
    ASSERT_NE(root, nullptr);
    const task_id root_id = root->id;
    ASSERT_EQ(root->children.size(), 1u);
    const task_id child = root->children[0];
    EXPECT_TRUE(rollback_authoritative_craft_task_tree(&manager(), root));
    EXPECT_EQ(task(root_id), nullptr);
    EXPECT_EQ(task(child), nullptr);
    EXPECT_TRUE(manager().taskqueue.empty());
    EXPECT_FALSE(rollback_authoritative_craft_task_tree(&manager(), nullptr));
}

TEST_F(CraftSchedulingTest, RowsOfOneKindMakeOneHaulOfTheirSum) {
    RecipeDefinition pickaxe{
        "Pickaxe", WORKSHOP_TYPE::WOODWORK, {{"Log", 2}, {"IronOreItem", 1}, {"Log", 3}}, {{"Pickaxe", 1}}};
    ASSERT_TRUE(add_recipe_definition(pickaxe));
    Workshop& bench = built_workshop(owner, at, WORKSHOP_TYPE::WOODWORK);
    add_order(bench, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::PICKAXE, 1);
    put_into(bench, ITEM_TYPE::LOG, 1);
    EXPECT_EQ(schedule_authoritative_workshop_crafts(), 1);
    CraftTask* root = last_root();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children.size(), 2u);
    const auto* logs = static_cast<const CraftHaulTask*>(task(root->children[0]));
    const auto* ore = static_cast<const CraftHaulTask*>(task(root->children[1]));
    EXPECT_EQ(logs->item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(logs->itemamount, 4);
    EXPECT_EQ(ore->item_type, ITEM_TYPE::IRONOREITEM);
    EXPECT_EQ(ore->itemamount, 1);
}
