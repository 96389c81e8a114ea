// The craft order commands: adding to an owned, built workshop with each refusal (none of which
// takes an id), an infinite order's amount, the order limit, and cancelling an order that waits
// or that a craft is working on, and one whose tree waits beside another order's craft.
#include <gtest/gtest.h>

#include "game/production/workshop_craft_owner.h"
#include "game/simulation/craft_order_commands.h"
#include "game/simulation/game_command_queue.h"
#include "support/production_world.h"

namespace {

using enum AuthoritativeCommandError;
constexpr auto MANY = CRAFT_ORDER_TYPE::MANY;
constexpr auto INFINITE = CRAFT_ORDER_TYPE::INFINITE;

constexpr player_id owner{7};
constexpr player_id other{8};
constexpr world_tile at{10, 10};

struct CraftOrderCommandsTest : ProductionWorldFixture {
    Workshop* mill = nullptr;
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        add_worker_player(other);
        mill = &built_workshop(owner, at, WORKSHOP_TYPE::MILL);
    }
    AuthoritativeCommandResult add(player_id actor, CRAFT_ORDER_TYPE type, ITEM_TYPE product, s32 amount,
                                   world_tile tile = at) {
        return execute_authoritative_game_command(
            QueuedGameCommand{actor, make_add_craft_order_command(tile, mill->id, type, product, amount)});
    }
    AuthoritativeCommandResult cancel(player_id actor, craftorder_id order) {
        return execute_authoritative_game_command(
            QueuedGameCommand{actor, make_cancel_craft_order_command(at, mill->id, order)});
    }
};

TEST_F(CraftOrderCommandsTest, RefusedOrdersChangeNothingAndTakeNoId) {
    const struct {
        player_id actor;
        CRAFT_ORDER_TYPE type;
        ITEM_TYPE product;
        s32 amount;
        world_tile tile;
        AuthoritativeCommandError error;
    } cases[] = {
        {player_id{}, MANY, ITEM_TYPE::FLOUR, 1, at, INVALID_ACTOR},
        {player_id{99}, MANY, ITEM_TYPE::FLOUR, 1, at, MISSING_PLAYER},
        {owner, MANY, ITEM_TYPE::FLOUR, 1, {at.x + 1, at.y}, BLOCK_LOOKUP_FAILED},
        {owner, MANY, ITEM_TYPE::FLOUR, 1, {90000000, 90000000}, MISSING_CHUNK},
        {other, MANY, ITEM_TYPE::FLOUR, 1, at, WORKSHOP_NOT_OWNED},
        {owner, MANY, ITEM_TYPE::BREAD, 1, at, INVALID_CRAFT_ORDER},  // a bakery's product
        {owner, MANY, ITEM_TYPE::FLOUR, 0, at, INVALID_CRAFT_ORDER},
        {owner, CRAFT_ORDER_TYPE::NONE, ITEM_TYPE::FLOUR, 3, at, INVALID_CRAFT_ORDER},
        {owner, static_cast<CRAFT_ORDER_TYPE>(9), ITEM_TYPE::FLOUR, 3, at, INVALID_CRAFT_ORDER},
    };
    for (const auto& c : cases) {
        const AuthoritativeCommandResult result = add(c.actor, c.type, c.product, c.amount, c.tile);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.error, c.error) << to_underlying(c.error);
        EXPECT_EQ(result.subject_id, 0u);
    }
    EXPECT_TRUE(mill->orders.empty());
    const AuthoritativeCommandResult first = add(owner, INFINITE, ITEM_TYPE::FLOUR, 7);
    ASSERT_TRUE(first.accepted);
    EXPECT_EQ(first.subject_id, 1u);
    ASSERT_EQ(mill->orders.size(), 1u);
    EXPECT_EQ(mill->orders[0].amount, 0);
    EXPECT_EQ(mill->orders[0].state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(add(owner, MANY, ITEM_TYPE::FLOUR, 3).subject_id, 2u);
}

TEST_F(CraftOrderCommandsTest, AWorkshopStillBeingBuiltOrHoldingTheLimitTakesNoOrder) {
    mill->orders.resize(workshop_craft_order_limit);
    EXPECT_EQ(add(owner, MANY, ITEM_TYPE::FLOUR, 1).error, INVALID_CRAFT_ORDER);
    mill->orders.clear();
    mill->state = BLOCK_STATE::BUILDING;
    EXPECT_EQ(add(owner, MANY, ITEM_TYPE::FLOUR, 1).error, INVALID_CRAFT_ORDER);
}

TEST_F(CraftOrderCommandsTest, CancellingRemovesAWaitingOrderAndPutsACraftingWorkshopAtRest) {
    const craftorder_id waiting{add(owner, MANY, ITEM_TYPE::FLOUR, 2).subject_id};
    const craftorder_id working{add(owner, INFINITE, ITEM_TYPE::FLOUR, 0).subject_id};
    EXPECT_EQ(cancel(owner, craftorder_id{77}).error, CRAFT_ORDER_NOT_FOUND);
    EXPECT_EQ(cancel(other, waiting).error, WORKSHOP_NOT_OWNED);
    EXPECT_EQ(mill->orders.size(), 2u);

    const AuthoritativeCommandResult removed = cancel(owner, waiting);
    EXPECT_TRUE(removed.accepted);
    EXPECT_EQ(removed.subject_id, waiting.value);
    ASSERT_EQ(mill->orders.size(), 1u);

    // A second order whose tree is still hauling while the first one's craft is under way: cancelling
    // it leaves that craft alone.
    const craftorder_id hauling{add(owner, MANY, ITEM_TYPE::FLOUR, 1).subject_id};
    for (CraftOrder& order : mill->orders) order.state = CRAFT_ORDER_STATE::INPROGRESS;
    mill->workshopstate = WORKSHOP_STATE::CRAFTING;
    mill->has_active_recipe = true;
    mill->craft_progress = 0.5f;
    set_workshop_craft_owner(mill, working);
    EXPECT_TRUE(cancel(owner, hauling).accepted);
    EXPECT_EQ(mill->workshopstate, WORKSHOP_STATE::CRAFTING);
    EXPECT_TRUE(mill->has_active_recipe);
    EXPECT_EQ(mill->craft_progress, 0.5f);

    EXPECT_TRUE(cancel(owner, working).accepted);
    EXPECT_TRUE(mill->orders.empty());
    EXPECT_EQ(mill->workshopstate, WORKSHOP_STATE::IDLE);
    EXPECT_FALSE(mill->has_active_recipe);
    EXPECT_EQ(mill->craft_progress, 0.0f);
}

}  // namespace
