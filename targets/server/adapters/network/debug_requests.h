// Debug requests: the game-state query (a fixed-size picture of a tile rectangle), the chunk-group
// statistics broadcast at every replication tick, and the clear-world request that wipes the world
// and the database. Clearing the world is served to loopback peers only; the query needs a login
// from anywhere else.
//
// Main thread only: the query and the clear-world request in the process phase, the statistics in
// the publish phase.
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/transport/debug_game_state_snapshot.h"

struct Packet;
typedef struct _ENetPeer ENetPeer;

// Whether the peer's address is in 127.0.0.0/8.
bool peer_is_loopback(const ENetPeer* peer);

// The wheat fields, exchanges and elf workers in the rectangle (corners in any order, both ends
// included) and the item stacks of the owner anywhere, each list cut at its capacity.
DebugGameStateSnapshot build_debug_game_state_snapshot(world_tile first_tile, world_tile second_tile,
                                                       player_id owner_id);
// What one query costs of the debug-query allowance: a share for each `debug_query_walk_records`
// of the chunks, item stacks and entities its walk passes over, at least one, so that a query
// costs as the world it walks grows.
f64 debug_query_cost();
// DEBUG_QUERY_GAME_STATE with the cursor after the type byte; answers DEBUG_GAME_STATE_SNAPSHOT.
void handle_debug_query_game_state(ENetPeer* peer, Packet& packet);
// DEBUG_GROUP_STATS to every logged-in player.
void send_debug_group_stats();
// DEBUG_CLEAR_WORLD of the authenticated client in the request context; no answer.
void handle_rpc_debug_clear_world();
