// The exchange commands: how an entry finds its player and exchange, what each of the five kinds
// answers, and the command result the host and the client see.
#include <memory>

#include <gtest/gtest.h>

#include "game/block/block.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_command.h"
#include "game/item/item_spawn.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/exchange_withdraw_task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "support/exchange_world.h"

namespace {

constexpr player_id ana{1};
constexpr player_id bo{2};

struct ExchangeCommandTest : ExchangeWorldFixture {
    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        add_players({1, 2});
        Player* player = get_player(ana);
        player->task_manager = std::make_unique<TaskManager>();
        init_task_manager(*player->task_manager);
    }

    AuthoritativeCommandResult run(player_id actor, const AuthoritativeGameCommand& command) {
        return execute_authoritative_exchange_command(QueuedGameCommand{actor, command});
    }
    AuthoritativeGameCommand bid(ITEM_TYPE kind, s64 price, s64 volume) const {
        return make_bid_order_command(exchange_tile, exchange->id, kind, price, volume);
    }
};

void expect_refused(const AuthoritativeCommandResult& result, EXCHANGE_ACTION_RESULT code, u64 exchange_id) {
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.exchange_result, code);
    EXPECT_EQ(result.error, AuthoritativeCommandError::EXCHANGE_ACTION_REJECTED);
    EXPECT_EQ(result.subject_id, exchange_id);
}

TEST_F(ExchangeCommandTest, AnEntryWithoutPlayerOrExchangeIsAnInvalidRequest) {
    give(ana, ITEM_TYPE::GOLD, 100);
    const u64 id = exchange->id.value;
    const AuthoritativeGameCommand good = bid(ITEM_TYPE::LOG, 5, 2);

    const AuthoritativeCommandResult nobody = run(player_id{}, good);
    expect_refused(nobody, EXCHANGE_ACTION_RESULT::INVALID_REQUEST, id);
    EXPECT_EQ(nobody.kind, AuthoritativeGameCommandKind::BID_ORDER);
    expect_refused(run(player_id{99}, good), EXCHANGE_ACTION_RESULT::INVALID_REQUEST, id);

    // The right id with the tile of another chunk, loaded or not.
    group_of(chunk_key{1, 0});
    expect_refused(run(ana, make_bid_order_command({40, 8}, exchange->id, ITEM_TYPE::LOG, 5, 2)),
                   EXCHANGE_ACTION_RESULT::INVALID_REQUEST, id);
    expect_refused(run(ana, make_bid_order_command({9000, 8}, exchange->id, ITEM_TYPE::LOG, 5, 2)),
                   EXCHANGE_ACTION_RESULT::INVALID_REQUEST, id);
    // Not an exchange command at all: no payload names an exchange.
    AuthoritativeGameCommand other = good;
    other.kind = AuthoritativeGameCommandKind::PLACE_WALL;
    expect_refused(run(ana, other), EXCHANGE_ACTION_RESULT::INVALID_REQUEST, 0);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 0);

    exchange->state = BLOCK_STATE::DESTROYED;
    expect_refused(run(ana, good), EXCHANGE_ACTION_RESULT::INVALID_REQUEST, id);
    EXPECT_TRUE(exchange->bid_orders.empty());
}

TEST_F(ExchangeCommandTest, AnExchangeStillBeingBuiltServesEveryKind) {
    ASSERT_NE(to_underlying(exchange->state) & to_underlying(BLOCK_STATE::BUILDING), 0);
    ASSERT_TRUE(spawn_item_in_world(ITEM_TYPE::LOG, {3, 3}, 4, ana).ok);
    give(ana, ITEM_TYPE::GOLD, 10);
    give(bo, ITEM_TYPE::LOG, 3);

    const AuthoritativeCommandResult deposit =
        run(ana, make_exchange_deposit_command(exchange_tile, exchange->id, ITEM_TYPE::LOG, 4));
    EXPECT_TRUE(deposit.accepted);
    EXPECT_EQ(deposit.exchange_result, EXCHANGE_ACTION_RESULT::TASK_CREATED);
    EXPECT_EQ(deposit.count, 1u);
    EXPECT_EQ(deposit.error, AuthoritativeCommandError::NONE);
    EXPECT_EQ(deposit.subject_id, exchange->id.value);
    EXPECT_EQ(deposit.player_id, ana);

    expect_refused(run(ana, make_exchange_withdraw_command(exchange_tile, exchange->id, ITEM_TYPE::GOLD, 11)),
                   EXCHANGE_ACTION_RESULT::INSUFFICIENT_GOLD, exchange->id.value);

    const AuthoritativeCommandResult placed = run(ana, bid(ITEM_TYPE::LOG, 2, 5));
    EXPECT_TRUE(placed.accepted);
    EXPECT_EQ(placed.exchange_result, EXCHANGE_ACTION_RESULT::OK);
    ASSERT_EQ(exchange->bid_orders.size(), 1u);
    const u64 order = exchange->bid_orders.begin()->first.value;

    expect_refused(run(bo, make_ask_order_command(exchange_tile, exchange->id, ITEM_TYPE::LOG, 1, 4)),
                   EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS, exchange->id.value);
    EXPECT_TRUE(run(bo, make_ask_order_command(exchange_tile, exchange->id, ITEM_TYPE::LOG, 1, 1)).accepted);

    // Another player's order is not theirs to cancel; the owner's cancel gives back what is left.
    const auto cancel = make_cancel_order_command(exchange_tile, exchange->id, ORDER_TYPE::BIDORDER, order);
    expect_refused(run(bo, cancel), EXCHANGE_ACTION_RESULT::INVALID_REQUEST, exchange->id.value);
    EXPECT_EQ(run(ana, cancel).exchange_result, EXCHANGE_ACTION_RESULT::OK);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 0);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 8);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 1);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
}

// What rests at an exchange goes to every subscriber: past the player's share a new order is an
// invalid request that reserves nothing, while other players and cancels go on as before.
TEST_F(ExchangeCommandTest, APlayerRestsNoMoreOrdersThanItsShare) {
    ServerLimits limits;
    limits.resting_orders_per_player = 2;
    set_server_limits(limits);
    give(ana, ITEM_TYPE::GOLD, 100);
    give(bo, ITEM_TYPE::LOG, 5);
    EXPECT_TRUE(run(ana, bid(ITEM_TYPE::LOG, 1, 2)).accepted);
    EXPECT_TRUE(run(ana, bid(ITEM_TYPE::BERRY, 1, 2)).accepted);
    expect_refused(run(ana, bid(ITEM_TYPE::LOG, 1, 1)), EXCHANGE_ACTION_RESULT::INVALID_REQUEST, exchange->id.value);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 4);
    EXPECT_TRUE(run(bo, make_ask_order_command(exchange_tile, exchange->id, ITEM_TYPE::LOG, 9, 1)).accepted);

    // An order that is filled or cancelled rests no more and makes room.
    EXPECT_TRUE(run(bo, make_ask_order_command(exchange_tile, exchange->id, ITEM_TYPE::LOG, 1, 2)).accepted);
    EXPECT_TRUE(run(ana, bid(ITEM_TYPE::LOG, 1, 1)).accepted);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
    set_server_limits(ServerLimits{});
}

// Each withdrawal is a task tree that every login is sent and the player's idle workers look
// through: 1,000 gold withdrawn one at a time stops at the player's share, and a refused one
// reserves nothing.
TEST_F(ExchangeCommandTest, APlayerKeepsNoMoreWithdrawalsThanItsShare) {
    give(ana, ITEM_TYPE::GOLD, 1000);
    const s64 share = server_limits().withdrawal_hauls_per_player;
    const auto withdraw_one = make_exchange_withdraw_command(exchange_tile, exchange->id, ITEM_TYPE::GOLD, 1);
    s64 accepted = 0;
    for (int i = 0; i < 1000; ++i) {
        const AuthoritativeCommandResult result = run(ana, withdraw_one);
        if (result.accepted) {
            accepted += 1;
        } else {
            expect_refused(result, EXCHANGE_ACTION_RESULT::INVALID_REQUEST, exchange->id.value);
        }
    }
    EXPECT_EQ(accepted, share);
    EXPECT_EQ(static_cast<s64>(kind_array<ExchangeWithdrawTask>(*get_player(ana)->task_manager->tasks).size()), share);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), share);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 1000 - share);
}

TEST_F(ExchangeCommandTest, ThePayloadAddressOfEachKind) {
    const world_tile tile{4, 5};
    const block_id id{42};
    const AuthoritativeGameCommand commands[] = {
        make_exchange_deposit_command(tile, id, ITEM_TYPE::LOG, 1),
        make_exchange_withdraw_command(tile, id, ITEM_TYPE::LOG, 1),
        make_bid_order_command(tile, id, ITEM_TYPE::LOG, 1, 1),
        make_ask_order_command(tile, id, ITEM_TYPE::LOG, 1, 1),
        make_cancel_order_command(tile, id, ORDER_TYPE::ASKORDER, 3),
    };
    for (const AuthoritativeGameCommand& command : commands) {
        EXPECT_TRUE(is_exchange_command_kind(command.kind));
        const ExchangeCommandAddress address = exchange_command_payload(command);
        EXPECT_EQ(address.exchange_tile, tile);
        EXPECT_EQ(address.exchange_id, id);
    }
    AuthoritativeGameCommand other{};
    other.kind = AuthoritativeGameCommandKind::SPAWN_ENTITY;
    EXPECT_EQ(exchange_command_payload(other).exchange_id, block_id{});
    EXPECT_FALSE(is_exchange_command_kind(other.kind));
}

}  // namespace
