// The moves at the end of the exchange tasks: a carried stack deposited whole or in part, and
// reserved goods withdrawn onto the ground; each refusal leaves goods, reservations and journals
// as they were.
#include <gtest/gtest.h>

#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_delivery.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "support/exchange_world.h"

namespace {

constexpr player_id ana{1};
constexpr player_id bo{2};
constexpr world_tile worker_tile{6, 6};

struct ExchangeDeliveryTest : ExchangeWorldFixture {
    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        add_players({1, 2});
    }

    // A reserved stack that an elf worker of the owner carries, as a deposit task's pickup leaves it.
    item_id carried_stack(player_id owner, ITEM_TYPE kind, s64 count) {
        Elf& elf = add_elf(worker_tile, owner);
        const ItemSpawnResult spawned = spawn_item_in_world(kind, worker_tile, count, owner);
        EXPECT_TRUE(spawned.ok);
        set_item_state(*get_item_raw(spawned.id), ITEM_STATE::RESERVED);
        EXPECT_TRUE(move_item_between_owners(spawned.id, entity_item_owner(elf.id), std::nullopt));
        return spawned.id;
    }
    static const ItemStack& stack(item_id id) { return *get_item_raw(id); }
};

TEST_F(ExchangeDeliveryTest, AWholeStackMovesIntoTheExchangeAsFreeGoods) {
    const item_id logs = carried_stack(ana, ITEM_TYPE::LOG, 6);
    take_changes();
    ASSERT_TRUE(deposit_carried_stack_at_exchange(exchange, logs, ana, ITEM_TYPE::LOG, 6, worker_tile));
    EXPECT_EQ(get_item_owner(logs), exchange_item_owner(exchange->id));
    EXPECT_FALSE(has_item_state(stack(logs), ITEM_STATE::RESERVED));
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 6);
    bool assets = false;
    for (const CommittedWorldChange& change : take_changes()) {
        assets |= change.kind == CommittedWorldObjectKind::EXCHANGE_ASSETS && change.id == ana.value;
    }
    EXPECT_TRUE(assets);
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeDeliveryTest, PartOfAStackGoesInAndTheRestIsSetDown) {
    const item_id logs = carried_stack(ana, ITEM_TYPE::LOG, 10);
    ASSERT_TRUE(deposit_carried_stack_at_exchange(exchange, logs, ana, ITEM_TYPE::LOG, 4, worker_tile));
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 4);
    EXPECT_EQ(stack(logs).count, 6);
    EXPECT_FALSE(has_item_state(stack(logs), ITEM_STATE::RESERVED));
    EXPECT_EQ(get_item_owner(logs), ground_of(worker_tile));
    EXPECT_EQ(get_item_pos(logs), worker_tile);
    EXPECT_EQ(exchange_total(*exchange, ITEM_TYPE::LOG) + stack(logs).count, 10);
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeDeliveryTest, ADepositThatDoesNotFitTheStackIsRefused) {
    const item_id logs = carried_stack(ana, ITEM_TYPE::LOG, 5);
    take_changes();
    EXPECT_FALSE(deposit_carried_stack_at_exchange(exchange, logs, bo, ITEM_TYPE::LOG, 5, worker_tile));
    EXPECT_FALSE(deposit_carried_stack_at_exchange(exchange, logs, ana, ITEM_TYPE::BERRY, 5, worker_tile));
    EXPECT_FALSE(deposit_carried_stack_at_exchange(exchange, logs, ana, ITEM_TYPE::LOG, 6, worker_tile));
    EXPECT_FALSE(deposit_carried_stack_at_exchange(exchange, logs, ana, ITEM_TYPE::LOG, 0, worker_tile));
    EXPECT_FALSE(deposit_carried_stack_at_exchange(nullptr, logs, ana, ITEM_TYPE::LOG, 5, worker_tile));
    // Setting the rest down on a tile of no loaded chunk fails before the exchange gets anything.
    EXPECT_FALSE(deposit_carried_stack_at_exchange(exchange, logs, ana, ITEM_TYPE::LOG, 2, {9000, 9000}));
    EXPECT_EQ(stack(logs).count, 5);
    EXPECT_TRUE(has_item_state(stack(logs), ITEM_STATE::RESERVED));
    EXPECT_TRUE(exchange->item_slots.slots.empty());
    EXPECT_TRUE(take_changes().empty());
}

TEST_F(ExchangeDeliveryTest, AWithdrawalLeavesTheGoodsOnTheGroundBesideTheExchange) {
    give(ana, ITEM_TYPE::BREAD, 9);
    ASSERT_TRUE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::BREAD, 7));
    const world_tile beside{exchange_tile.x + 1, exchange_tile.y};
    ASSERT_TRUE(withdraw_exchange_goods_to_world(exchange, ana, ITEM_TYPE::BREAD, 7, beside));
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::BREAD), 0);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::BREAD), 2);
    const ItemSlotStorage* ground = resolve_item_slot_storage(ground_of(beside));
    ASSERT_NE(ground, nullptr);
    s64 on_ground = 0;
    for (const ItemSlot& slot : ground->slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack != nullptr && slot.pos == beside && stack->owner_id == ana) on_ground += stack->count;
    }
    EXPECT_EQ(on_ground, 7);
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeDeliveryTest, AWithdrawalThatCannotBePlacedKeepsTheReservation) {
    give(ana, ITEM_TYPE::GOLD, 5);
    ASSERT_TRUE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 5));
    take_changes();
    EXPECT_FALSE(withdraw_exchange_goods_to_world(exchange, ana, ITEM_TYPE::GOLD, 5, {9000, 9000}));
    EXPECT_FALSE(withdraw_exchange_goods_to_world(exchange, ana, ITEM_TYPE::GOLD, 6, {9, 8}));
    EXPECT_FALSE(withdraw_exchange_goods_to_world(exchange, ana, ITEM_TYPE::GOLD, 0, {9, 8}));
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 5);  // the task's cancellation can still release it
    EXPECT_TRUE(take_changes().empty());
}

}  // namespace
