// Exchange subscriptions: which players watch which exchanges. A watching player is sent the
// replication of the exchange's orders and transactions. One state per exchange with at least one
// subscriber, keyed by the exchange's block id; and the two requests that change them.
//
// What must stay true: a state's list holds each player once and is never empty (the state goes
// with its last subscriber); ids 0 are never held. Runtime state only, never stored.
//
// Main thread only.
#pragma once

#include <span>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct ExchangeSubscriptionState {
    block_id exchange_id{};
    std::vector<player_id> players;  // each once, in no meaningful order
};

// Adds the player to the exchange's list; true when the list changed. Either id 0: false.
bool server_subscribe_to_exchange(block_id exchange_id, player_id player);
// Removes the player from the exchange's list, dropping the state when the list empties; true when
// the list changed. No state, or player 0: false.
bool server_unsubscribe_from_exchange(block_id exchange_id, player_id player);
// Removes the player from every exchange (at logout).
void server_remove_exchange_subscriptions_for_player(player_id player);
// The exchange's subscribers; empty without a state. Valid until the subscriptions change.
std::span<const player_id> server_exchange_subscribers(block_id exchange_id);
// Drops the exchange's state (its block was destroyed or its chunk's contents released).
void server_release_exchange_subscriptions(block_id exchange_id);
// Drops every state (the world reset).
void reset_server_exchange_subscriptions();
// The number of exchanges with subscribers.
s64 server_exchange_subscription_count();

// SUBSCRIBE_TO_EXCHANGE and DESUBSCRIBE_FROM_EXCHANGE from the context's client: the live exchange
// of that id in the chunk holding the tile, else nothing at all (no line, no reply). Each logs its
// line, the second also when the player was not subscribed. Neither sends a reply.
void handle_rpc_subscribe_to_exchange(world_tile exchange_tile, u64 exchange_id);
void handle_rpc_desubscribe_from_exchange(world_tile exchange_tile, u64 exchange_id);
