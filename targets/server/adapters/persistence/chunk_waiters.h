// Chunk waiters: per chunk, the players waiting for its generation to finish, each at most once,
// in the order they asked. The integrate phase queues the chunk's snapshot to each and clears the
// list; a chunk whose generation is retried keeps its list.
//
// Threads: main thread only.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/object/ids.h"

struct Chunk;

// Adds the player (not 0) to the chunk's waiters unless it waits already. Nothing for a null chunk.
void server_add_chunk_waiter(Chunk* chunk, player_id player);
// The chunk's waiters, or null when it has none; with `create` an empty list is made when absent.
std::vector<player_id>* server_chunk_waiter_list(Chunk* chunk, bool create);
s64 server_chunk_waiter_count(Chunk* chunk);
// Forgets the chunk's waiters.
void server_clear_chunk_waiters(Chunk* chunk);
// Takes the player out of every chunk's waiters (at logout): what it waited for was asked by the
// session that ended.
void server_forget_chunk_waiter(player_id player);
// Forgets every chunk's waiters.
void reset_server_chunk_waiters();
