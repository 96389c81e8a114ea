// The query replies: six requests answered at once, during their dispatch, from the state of the
// world as it stands before this frame's commands run. A reply goes to the sender; a query whose
// exchange cannot be found gets no reply. No reply carries a list longer than the 4096 entries that
// clients read: beyond that it keeps the newest transactions, the best-priced orders and the first
// stacks.
//
// Main thread only, called by the RPC dispatcher while `network_client` is set.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

void handle_rpc_get_economy_snapshot();
void handle_rpc_get_player_timetable();
void handle_rpc_get_ask_orders(world_tile exchange_tile, u64 exchange_id);
void handle_rpc_get_bid_orders(world_tile exchange_tile, u64 exchange_id);
void handle_rpc_get_transactions(world_tile exchange_tile, u64 exchange_id);
void handle_rpc_get_exchange_items(world_tile exchange_tile, u64 exchange_id);

struct Exchange;
typedef struct _ENetPeer ENetPeer;

// The most entries of one list in a reply: clients refuse a longer one.
inline constexpr s64 rpc_reply_list_limit = 4096;

// Sends `peer` the EXCHANGE_ITEMS_SNAPSHOT of the player's goods at the exchange, naming the
// exchange by `exchange_tile` and `exchange_id`: every live stack of the player in slot order (the
// first 4096), each with its slot.
void send_player_exchange_items(ENetPeer* peer, world_tile exchange_tile, u64 exchange_id, const Exchange& exchange,
                                player_id player);
