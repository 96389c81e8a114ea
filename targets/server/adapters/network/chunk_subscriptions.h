// Chunk subscriptions: which players watch which chunks. A watching player is sent the chunk's
// snapshot once it is ready and afterwards every change of the world objects in it. The list is
// indexed both by chunk and by player, so a send to one chunk's subscribers walks only them and a
// logout walks only that player's chunks. Also the two requests that change it.
//
// One player's subscriptions bring at most `subscription_chunks_per_player` chunks into the world,
// and none once it holds `tilemap_chunk_limit - chunks_kept_for_homes`: the rest of the world is kept
// for the home chunks of newcomers and the rings their starter elf worker is sought in, so one
// client, or a few, cannot fill the world and leave a newcomer without a home. A subscription to a
// chunk already loaded is never refused.
//
// What must stay true: a (player, chunk) pair is held at most once, and both indexes hold the same
// pairs. The order of a chunk's subscribers carries no meaning. Runtime state only: never stored,
// emptied by the world reset; a reconnecting client subscribes again.
//
// Main thread only; the chunk-group threads never touch it.
#pragma once

#include <span>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/world/tilemap.h"

struct Packet;

// Chunks: a square of 16 by 16 around a player is more than any view asks for (the load run's
// clients watch 5 by 5).
inline constexpr s64 subscription_chunks_per_player = 256;
// Chunks of the world's `tilemap_chunk_limit` that subscriptions never take: at least a home and its
// ring for each of 113 newcomers, a home alone for each of 1,024.
inline constexpr s64 chunks_kept_for_homes = 1024;
static_assert(chunks_kept_for_homes < tilemap_chunk_limit);

bool is_chunk_subscribed(player_id player, chunk_key key);
// Adds the pair unless it is held already; true when it was added.
bool add_chunk_subscription(player_id player, chunk_key key);
// Removes the pair if it is held.
void remove_chunk_subscription(player_id player, chunk_key key);
// Removes every pair of the player (at logout).
void remove_all_chunk_subscriptions(player_id player);
// Empties the list and forgets what each player's subscriptions brought (the world reset).
void reset_chunk_subscriptions();
// How many chunks the player's subscriptions have brought into the world since the last reset.
s64 chunks_brought_by_subscriptions(player_id player);

// The players watching the chunk, each once, in no meaningful order. Valid until the list changes.
std::span<const player_id> chunk_subscribers(chunk_key key);
// The chunks the player watches. Valid until the list changes.
std::span<const chunk_key> player_chunk_subscriptions(player_id player);
// The number of pairs held.
s64 chunk_subscription_count();

// Sends the packet to every subscriber of the chunk who is logged in with a session; the others are
// skipped without a word. Returns how many it was sent to.
s64 packet_send_to_chunk_subscribers(const Packet& packet, chunk_key key);

// SUBSCRIBE_CHUNK: watches the chunk and asks for it to be generated, and for its snapshot once it
// is ready (again on each request, so a request for a ready chunk whose last snapshot has gone
// brings a fresh one; while one waits, the request adds none).
// A key the world refuses (outside the world, or the world store full) is ignored, and so is a chunk
// not loaded that the player's bound or the home chunks' reserve leaves no room for. Sends no reply.
void handle_rpc_subscribe_chunk(chunk_key key);
// UNSUBSCRIBE_CHUNK: stops watching; the chunk stays loaded. Sends no reply.
void handle_rpc_unsubscribe_chunk(chunk_key key);
