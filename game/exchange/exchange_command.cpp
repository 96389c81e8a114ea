#include "game/exchange/exchange_command.h"

#include "game/block/block_lookups.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_deposit.h"
#include "game/exchange/order_cancellation.h"
#include "game/exchange/order_placement.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/players_table.h"
#include "game/task/exchange_withdraw_task.h"

namespace {

EXCHANGE_ACTION_RESULT run_exchange_operation(const AuthoritativeGameCommand& command, Exchange* exchange,
                                              Player* player, player_id actor) {
    switch (command.kind) {
        case AuthoritativeGameCommandKind::EXCHANGE_DEPOSIT: {
            const ExchangeAmountPayload& payload = command.exchange_deposit;
            return exchange_request_deposit(exchange, player, payload.item_type, payload.amount);
        }
        case AuthoritativeGameCommandKind::EXCHANGE_WITHDRAW: {
            const ExchangeAmountPayload& payload = command.exchange_withdraw;
            return exchange_request_withdraw(exchange, player, payload.item_type, payload.amount);
        }
        case AuthoritativeGameCommandKind::BID_ORDER: {
            const ExchangeOrderPayload& payload = command.bid_order;
            return exchange_place_bid(exchange, actor, payload.item_type, payload.price, payload.volume);
        }
        case AuthoritativeGameCommandKind::ASK_ORDER: {
            const ExchangeOrderPayload& payload = command.ask_order;
            return exchange_place_ask(exchange, actor, payload.item_type, payload.price, payload.volume);
        }
        case AuthoritativeGameCommandKind::CANCEL_ORDER: {
            const CancelOrderPayload& payload = command.cancel_order;
            return exchange_cancel_order(exchange, actor, payload.order_kind, payload.order_id);
        }
        default:
            return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    }
}

// What a command would leave standing is bounded: a new order may rest, and what rests at an
// exchange goes to each of its subscribers; a withdrawal is a task tree that every login is sent.
// A player already keeping its share is refused, as any request the exchange cannot take.
bool may_keep_what_it_orders(const AuthoritativeGameCommand& command, const Exchange& exchange, const Player& player) {
    const ServerLimits& limits = server_limits();
    switch (command.kind) {
        case AuthoritativeGameCommandKind::BID_ORDER:
        case AuthoritativeGameCommandKind::ASK_ORDER:
            return player_may_keep(player.id, "resting_orders_per_player", limits.resting_orders_per_player,
                                   player_resting_orders(exchange, player.id), 1);
        case AuthoritativeGameCommandKind::EXCHANGE_WITHDRAW:
            return player_may_keep(player.id, "withdrawal_hauls_per_player", limits.withdrawal_hauls_per_player,
                                   player_tasks_of_kind<ExchangeWithdrawTask>(player), 1);
        default:
            return true;
    }
}

AuthoritativeGameCommand command_of(AuthoritativeGameCommandKind kind) {
    AuthoritativeGameCommand command{};
    command.kind = kind;
    return command;
}

}  // namespace

AuthoritativeGameCommand make_exchange_deposit_command(world_tile exchange_tile, block_id exchange_id,
                                                       ITEM_TYPE item_type, s64 amount) {
    AuthoritativeGameCommand command = command_of(AuthoritativeGameCommandKind::EXCHANGE_DEPOSIT);
    command.exchange_deposit = {exchange_tile, exchange_id, item_type, amount};
    return command;
}

AuthoritativeGameCommand make_exchange_withdraw_command(world_tile exchange_tile, block_id exchange_id,
                                                        ITEM_TYPE item_type, s64 amount) {
    AuthoritativeGameCommand command = command_of(AuthoritativeGameCommandKind::EXCHANGE_WITHDRAW);
    command.exchange_withdraw = {exchange_tile, exchange_id, item_type, amount};
    return command;
}

AuthoritativeGameCommand make_bid_order_command(world_tile exchange_tile, block_id exchange_id, ITEM_TYPE item_type,
                                                s64 price, s64 volume) {
    AuthoritativeGameCommand command = command_of(AuthoritativeGameCommandKind::BID_ORDER);
    command.bid_order = {exchange_tile, exchange_id, item_type, price, volume};
    return command;
}

AuthoritativeGameCommand make_ask_order_command(world_tile exchange_tile, block_id exchange_id, ITEM_TYPE item_type,
                                                s64 price, s64 volume) {
    AuthoritativeGameCommand command = command_of(AuthoritativeGameCommandKind::ASK_ORDER);
    command.ask_order = {exchange_tile, exchange_id, item_type, price, volume};
    return command;
}

AuthoritativeGameCommand make_cancel_order_command(world_tile exchange_tile, block_id exchange_id,
                                                   ORDER_TYPE order_kind, u64 order_id) {
    AuthoritativeGameCommand command = command_of(AuthoritativeGameCommandKind::CANCEL_ORDER);
    command.cancel_order = {exchange_tile, exchange_id, order_kind, order_id};
    return command;
}

ExchangeCommandAddress exchange_command_payload(const AuthoritativeGameCommand& command) {
    switch (command.kind) {
        case AuthoritativeGameCommandKind::EXCHANGE_DEPOSIT:
            return {command.exchange_deposit.exchange_tile, command.exchange_deposit.exchange_id};
        case AuthoritativeGameCommandKind::EXCHANGE_WITHDRAW:
            return {command.exchange_withdraw.exchange_tile, command.exchange_withdraw.exchange_id};
        case AuthoritativeGameCommandKind::BID_ORDER:
            return {command.bid_order.exchange_tile, command.bid_order.exchange_id};
        case AuthoritativeGameCommandKind::ASK_ORDER:
            return {command.ask_order.exchange_tile, command.ask_order.exchange_id};
        case AuthoritativeGameCommandKind::CANCEL_ORDER:
            return {command.cancel_order.exchange_tile, command.cancel_order.exchange_id};
        default:
            return {};
    }
}

AuthoritativeCommandResult execute_authoritative_exchange_command(const QueuedGameCommand& entry) {
    const ExchangeCommandAddress address = exchange_command_payload(entry.command);
    if (entry.player_id.value == 0) {
        return make_exchange_command_result(entry, address.exchange_id, EXCHANGE_ACTION_RESULT::INVALID_REQUEST);
    }
    Player* player = get_player(entry.player_id);
    Exchange* exchange = get_exchange_from_chunk(address.exchange_tile, address.exchange_id);
    if (player == nullptr || exchange == nullptr || !may_keep_what_it_orders(entry.command, *exchange, *player)) {
        return make_exchange_command_result(entry, address.exchange_id, EXCHANGE_ACTION_RESULT::INVALID_REQUEST);
    }
    return make_exchange_command_result(entry, address.exchange_id,
                                        run_exchange_operation(entry.command, exchange, player, entry.player_id));
}

AuthoritativeCommandResult make_exchange_command_result(const QueuedGameCommand& entry, block_id exchange_id,
                                                        EXCHANGE_ACTION_RESULT exchange_result) {
    const bool accepted =
        exchange_result == EXCHANGE_ACTION_RESULT::OK || exchange_result == EXCHANGE_ACTION_RESULT::TASK_CREATED;
    AuthoritativeCommandResult result = make_authoritative_command_outcome(
        entry, accepted, exchange_id.value, AuthoritativeCommandError::EXCHANGE_ACTION_REJECTED);
    result.exchange_result = exchange_result;
    return result;
}
