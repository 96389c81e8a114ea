// The five exchange commands (deposit, withdraw, bid, ask, cancel): the executor that the
// simulation host's dispatcher calls for kinds EXCHANGE_DEPOSIT to CANCEL_ORDER, and the result it
// builds. Unlike most commands these are answered: the exact EXCHANGE_ACTION_RESULT travels in the
// command result to the player, while the host sees EXCHANGE_ACTION_REJECTED for every refusal.
//
// Main thread only, in the command phase.
#pragma once

#include "engine/vector_math.h"
#include "game/exchange/exchange_action_result.h"
#include "game/object/ids.h"
#include "game/simulation/authoritative_game_command.h"

// Where a command is addressed: the exchange's tile and block id.
struct ExchangeCommandAddress {
    world_tile exchange_tile{};
    block_id exchange_id{};
};

// The constructors: an all-zero command with the kind and its payload filled in field order.
AuthoritativeGameCommand make_exchange_deposit_command(world_tile exchange_tile, block_id exchange_id,
                                                       ITEM_TYPE item_type, s64 amount);
AuthoritativeGameCommand make_exchange_withdraw_command(world_tile exchange_tile, block_id exchange_id,
                                                        ITEM_TYPE item_type, s64 amount);
AuthoritativeGameCommand make_bid_order_command(world_tile exchange_tile, block_id exchange_id, ITEM_TYPE item_type,
                                                s64 price, s64 volume);
AuthoritativeGameCommand make_ask_order_command(world_tile exchange_tile, block_id exchange_id, ITEM_TYPE item_type,
                                                s64 price, s64 volume);
AuthoritativeGameCommand make_cancel_order_command(world_tile exchange_tile, block_id exchange_id,
                                                   ORDER_TYPE order_kind, u64 order_id);

// The address of the payload of kinds 18 to 22; a zero tile and id 0 for any other kind.
ExchangeCommandAddress exchange_command_payload(const AuthoritativeGameCommand& command);

// Looks up the player and the live exchange with the payload's id in the chunk of its tile (an
// exchange still being built serves; a destroyed one does not) and runs the kind's operation. A bid
// or an ask of a player already resting its share of orders there, and a withdrawal of a player
// already keeping its share of withdrawals, is an INVALID_REQUEST that changes nothing.
AuthoritativeCommandResult execute_authoritative_exchange_command(const QueuedGameCommand& entry);

// Accepted (count 1, error NONE) exactly for OK and TASK_CREATED; `subject_id` is the exchange id
// also when refused.
AuthoritativeCommandResult make_exchange_command_result(const QueuedGameCommand& entry, block_id exchange_id,
                                                        EXCHANGE_ACTION_RESULT exchange_result);
