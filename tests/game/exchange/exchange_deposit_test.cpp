// Deposit and withdrawal requests: which stacks a deposit selects and reserves, the tasks both
// requests queue and journal, a withdrawal cancelled beside a resting order, and the refusals, each
// of which leaves goods, tasks and journals as they were.
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_deposit.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_placement.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/exchange_deposit_task.h"
#include "game/task/exchange_withdraw_task.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_manager.h"
#include "support/exchange_world.h"

namespace {

constexpr player_id ana{1};
constexpr player_id bo{2};
constexpr world_tile ground_tile{3, 3};

struct ExchangeDepositTest : ExchangeWorldFixture {
    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        add_players({1, 2});
        for (player_id id : {ana, bo}) {
            Player* player = get_player(id);
            player->task_manager = std::make_unique<TaskManager>();
            init_task_manager(*player->task_manager);
        }
    }

    static Player* player(player_id id) { return get_player(id); }
    static TaskManager& tasks_of(player_id id) { return *get_player(id)->task_manager; }

    static item_id on_ground(player_id owner, ITEM_TYPE kind, s64 count, world_tile tile = ground_tile) {
        const ItemSpawnResult result = spawn_item_in_world(kind, tile, count, owner);
        EXPECT_TRUE(result.ok);
        return result.id;
    }
    static item_id in_stockpile(Stockpile& pile, world_tile tile, player_id owner, ITEM_TYPE kind, s64 count) {
        ItemStack stack = create_item_stack(kind, count, item_id{}, owner);
        const ItemSpawnResult result = attach_item_stack_mutation(&stack, stockpile_item_owner(pile.id), tile, 0);
        EXPECT_TRUE(result.ok);
        return result.id;
    }
    static const ItemStack& stack(item_id id) { return *get_item_raw(id); }
    static bool reserved(item_id id) { return has_item_state(stack(id), ITEM_STATE::RESERVED); }
};

TEST_F(ExchangeDepositTest, ADepositTakesStacksInVisitingOrderAndReservesEachWhole) {
    Stockpile& pile = add_stockpile({12, 12}, {14, 14}, ana);
    const item_id world = on_ground(ana, ITEM_TYPE::LOG, 6);
    const item_id piled = in_stockpile(pile, {12, 12}, ana, ITEM_TYPE::LOG, 6);
    const item_id spare = on_ground(ana, ITEM_TYPE::LOG, 6, {4, 4});
    take_changes();

    ASSERT_EQ(exchange_request_deposit(exchange, player(ana), ITEM_TYPE::LOG, 10),
              EXCHANGE_ACTION_RESULT::TASK_CREATED);

    EXPECT_TRUE(reserved(world));
    EXPECT_TRUE(reserved(piled));
    EXPECT_EQ(stack(piled).count, 6);  // reserved whole although only 4 of it go
    EXPECT_FALSE(reserved(spare));
    const TaskManager& manager = tasks_of(ana);
    ASSERT_EQ(manager.taskqueue.size(), 2u);
    const s64 amounts[] = {6, 4};
    const item_id stacks[] = {world, piled};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* task =
            static_cast<const ExchangeDepositTask*>(find_task_in_storage_by_id(*manager.tasks, manager.taskqueue[i]));
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->task_type, TASK_TYPE::EXCHANGEDEPOSITTASK);
        EXPECT_EQ(task->amount, amounts[i]);
        EXPECT_EQ(task->itemid, stacks[i]);
        EXPECT_EQ(task->exchangeid, exchange->id);
        EXPECT_EQ(task->item_type_name, "Log");
        EXPECT_EQ(task->owner_id, ana);
        EXPECT_EQ(task->location, exchange_tile);
        EXPECT_EQ(task->state, TASK_STATE::QUEUED);
        EXPECT_EQ(task->parent_id.value, 0u);
        EXPECT_EQ(task->revision, 1u);
    }
    s64 trees = 0;
    s64 items = 0;
    for (const CommittedWorldChange& change : take_changes()) {
        trees +=
            change.kind == CommittedWorldObjectKind::TASK_TREE && change.operation == CommittedWorldOperation::CREATE;
        items += change.kind == CommittedWorldObjectKind::ITEM && change.operation == CommittedWorldOperation::UPDATE;
    }
    EXPECT_EQ(trees, 2);
    EXPECT_EQ(items, 2);
}

TEST_F(ExchangeDepositTest, OnlyThePlayersFreeStacksInTheWorldOrAStockpileCount) {
    on_ground(ana, ITEM_TYPE::LOG, 2);
    Elf& elf = add_elf({5, 5}, ana);
    const item_id carried = on_ground(ana, ITEM_TYPE::LOG, 50, {5, 5});
    ASSERT_TRUE(move_item_between_owners(carried, entity_item_owner(elf.id), std::nullopt));
    const item_id held = on_ground(ana, ITEM_TYPE::LOG, 50, {6, 6});
    set_item_state(*get_item_raw(held), ITEM_STATE::RESERVED);
    on_ground(bo, ITEM_TYPE::LOG, 50, {7, 7});
    on_ground(ana, ITEM_TYPE::BERRY, 50, {9, 9});
    give(ana, ITEM_TYPE::LOG, 50);  // already at the exchange
    take_changes();

    EXPECT_EQ(exchange_request_deposit(exchange, player(ana), ITEM_TYPE::LOG, 3),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS);
    EXPECT_FALSE(reserved(carried));
    EXPECT_TRUE(tasks_of(ana).taskqueue.empty());
    EXPECT_EQ(tasks_of(ana).tasks->count, 0);
    EXPECT_TRUE(take_changes().empty());

    EXPECT_EQ(exchange_request_deposit(exchange, player(ana), ITEM_TYPE::LOG, 2), EXCHANGE_ACTION_RESULT::TASK_CREATED);
}

TEST_F(ExchangeDepositTest, RequestsForKindsAndAmountsTheExchangeDoesNotTakeAreInvalid) {
    on_ground(ana, ITEM_TYPE::AXE, 1);
    give(ana, ITEM_TYPE::AXE, 1);
    struct Case {
        ITEM_TYPE kind;
        s64 amount;
    };
    const Case cases[] = {{ITEM_TYPE::AXE, 1},  {ITEM_TYPE::PICKAXE, 1},
                          {ITEM_TYPE::NONE, 1}, {static_cast<ITEM_TYPE>(12), 1},
                          {ITEM_TYPE::LOG, 0},  {ITEM_TYPE::GOLD, -5}};
    for (const Case& c : cases) {
        EXPECT_EQ(exchange_request_deposit(exchange, player(ana), c.kind, c.amount),
                  EXCHANGE_ACTION_RESULT::INVALID_REQUEST);
        EXPECT_EQ(exchange_request_withdraw(exchange, player(ana), c.kind, c.amount),
                  EXCHANGE_ACTION_RESULT::INVALID_REQUEST);
    }
    EXPECT_EQ(exchange_request_deposit(nullptr, player(ana), ITEM_TYPE::LOG, 1),
              EXCHANGE_ACTION_RESULT::INVALID_REQUEST);
    EXPECT_EQ(exchange_request_withdraw(exchange, nullptr, ITEM_TYPE::LOG, 1), EXCHANGE_ACTION_RESULT::INVALID_REQUEST);
    EXPECT_EQ(tasks_of(ana).tasks->count, 0);

    on_ground(ana, ITEM_TYPE::GOLD, 5);
    EXPECT_EQ(exchange_request_deposit(exchange, player(ana), ITEM_TYPE::GOLD, 5),
              EXCHANGE_ACTION_RESULT::TASK_CREATED);
    EXPECT_EQ(exchange_request_deposit(exchange, player(ana), ITEM_TYPE::GOLD, 1),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS);  // gold is short as items are
}

TEST_F(ExchangeDepositTest, AWithdrawalReservesFreeGoodsOnlyAndQueuesOneTask) {
    give(ana, ITEM_TYPE::GOLD, 50);
    ASSERT_TRUE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 20));  // what a resting bid holds
    take_changes();

    EXPECT_EQ(exchange_request_withdraw(exchange, player(ana), ITEM_TYPE::GOLD, 31),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_GOLD);
    EXPECT_EQ(exchange_request_withdraw(exchange, player(ana), ITEM_TYPE::BREAD, 1),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS);
    EXPECT_EQ(exchange_request_withdraw(exchange, player(bo), ITEM_TYPE::GOLD, 1),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_GOLD);
    EXPECT_TRUE(take_changes().empty());
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 30);

    ASSERT_EQ(exchange_request_withdraw(exchange, player(ana), ITEM_TYPE::GOLD, 30),
              EXCHANGE_ACTION_RESULT::TASK_CREATED);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 0);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 50);
    const TaskManager& manager = tasks_of(ana);
    ASSERT_EQ(manager.taskqueue.size(), 1u);
    const auto* task =
        static_cast<const ExchangeWithdrawTask*>(find_task_in_storage_by_id(*manager.tasks, manager.taskqueue[0]));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->task_type, TASK_TYPE::EXCHANGEWITHDRAWTASK);
    EXPECT_EQ(task->amount, 30);
    EXPECT_EQ(task->item_type_name, "Gold");
    EXPECT_EQ(task->exchangeid, exchange->id);
    EXPECT_EQ(task->location, exchange_tile);
    EXPECT_TRUE(all_item_pools_valid());
}

// A withdrawal cancelled beside a resting order of the same player and kind gives back only what it
// reserved: the order keeps its reserve, and when it fills it settles from that reserve.
TEST_F(ExchangeDepositTest, ACancelledWithdrawalLeavesTheRestingOrdersReserve) {
    using R = EXCHANGE_ACTION_RESULT;
    give(ana, ITEM_TYPE::GOLD, 200);
    give(bo, ITEM_TYPE::LOG, 20);
    ASSERT_EQ(exchange_place_bid(exchange, ana, ITEM_TYPE::LOG, 6, 5), R::OK);  // holds 30 gold
    ASSERT_EQ(exchange_place_ask(exchange, bo, ITEM_TYPE::LOG, 7, 5), R::OK);   // holds 5 logs
    ASSERT_EQ(exchange_request_withdraw(exchange, player(ana), ITEM_TYPE::GOLD, 100), R::TASK_CREATED);
    ASSERT_EQ(exchange_request_withdraw(exchange, player(bo), ITEM_TYPE::LOG, 10), R::TASK_CREATED);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 130);
    EXPECT_EQ(reserved_amount(bo, ITEM_TYPE::LOG), 15);

    for (const player_id owner : {ana, bo}) {
        TaskManager& manager = tasks_of(owner);
        ASSERT_EQ(manager.taskqueue.size(), 1u);
        Task* withdrawal = find_task_in_storage_by_id(*manager.tasks, manager.taskqueue[0]);
        ASSERT_NE(withdrawal, nullptr);
        task_cancel(withdrawal, "cancelled", entity_id{});
        EXPECT_EQ(withdrawal->state, TASK_STATE::CANCELLED);
    }
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 30);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 170);
    EXPECT_EQ(reserved_amount(bo, ITEM_TYPE::LOG), 5);
    EXPECT_EQ(free_amount(bo, ITEM_TYPE::LOG), 15);
    EXPECT_TRUE(exchange_books_consistent(*exchange));

    // Each resting order fills and is paid from its own reserve.
    ASSERT_EQ(exchange_place_ask(exchange, bo, ITEM_TYPE::LOG, 6, 5), R::OK);
    ASSERT_EQ(exchange_place_bid(exchange, ana, ITEM_TYPE::LOG, 7, 5), R::OK);
    EXPECT_EQ(get_orderbook(exchange, ITEM_TYPE::LOG)->fillbook.size(), 2u);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 200 - 30 - 35);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 10);
    EXPECT_EQ(free_amount(bo, ITEM_TYPE::GOLD), 30 + 35);
    EXPECT_EQ(free_amount(bo, ITEM_TYPE::LOG), 10);
    for (const player_id owner : {ana, bo}) {
        EXPECT_EQ(reserved_amount(owner, ITEM_TYPE::GOLD), 0);
        EXPECT_EQ(reserved_amount(owner, ITEM_TYPE::LOG), 0);
    }
    EXPECT_EQ(exchange_total(*exchange, ITEM_TYPE::GOLD), 200);
    EXPECT_EQ(exchange_total(*exchange, ITEM_TYPE::LOG), 20);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeDepositTest, BothRequestsOfferTheirTasksToTheIdleElfWorkersAtOnce) {
    Elf& ana_worker = add_elf({5, 5}, ana);
    Elf& bo_worker = add_elf({6, 5}, bo);
    on_ground(ana, ITEM_TYPE::LOG, 4);
    give(bo, ITEM_TYPE::GOLD, 10);

    ASSERT_EQ(exchange_request_deposit(exchange, player(ana), ITEM_TYPE::LOG, 4), EXCHANGE_ACTION_RESULT::TASK_CREATED);
    ASSERT_EQ(exchange_request_withdraw(exchange, player(bo), ITEM_TYPE::GOLD, 10),
              EXCHANGE_ACTION_RESULT::TASK_CREATED);
    const std::pair<const Elf*, TASK_TYPE> expected[] = {{&ana_worker, TASK_TYPE::EXCHANGEDEPOSITTASK},
                                                         {&bo_worker, TASK_TYPE::EXCHANGEWITHDRAWTASK}};
    for (const auto& [worker, kind] : expected) {
        const Task* task = find_task_in_storage_by_id(*tasks_of(worker->owner_id).tasks, worker->taskid);
        ASSERT_NE(task, nullptr) << worker->owner_id.value;
        EXPECT_EQ(task->task_type, kind);
        EXPECT_EQ(task->assigned_elf_id, worker->id);
    }
}

TEST_F(ExchangeDepositTest, APlayerWithoutTaskManagerGetsNoTaskAndKeepsItsGoods) {
    give(bo, ITEM_TYPE::LOG, 5);
    const item_id world = on_ground(bo, ITEM_TYPE::LOG, 5);
    get_player(bo)->task_manager.reset();
    take_changes();
    EXPECT_EQ(exchange_request_withdraw(exchange, player(bo), ITEM_TYPE::LOG, 5),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS);
    EXPECT_EQ(exchange_request_deposit(exchange, player(bo), ITEM_TYPE::LOG, 5),
              EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS);
    EXPECT_EQ(free_amount(bo, ITEM_TYPE::LOG), 5);
    EXPECT_FALSE(reserved(world));
    EXPECT_TRUE(take_changes().empty());
}

}  // namespace
