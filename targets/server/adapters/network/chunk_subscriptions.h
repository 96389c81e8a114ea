// Chunk subscriptions: which players watch which chunks. A watching player is sent the chunk's
// snapshot once it is ready and afterwards every change of the world objects in it. The list is
// indexed both by chunk and by player, so a send to one chunk's subscribers walks only them and a
// logout walks only that player's chunks. Also the two requests that change it.
//
// One player watches at most `subscription_chunks_per_player` chunks at once (a chunk given up, or a
// logout, makes room again). Its subscriptions bring `subscription_chunks_brought_per_burst` chunks
// into the world at once, then `subscription_chunks_brought_per_s`, so that watching and giving up
// new ground cannot keep the generation workers and the main thread's integration busy; and none
// once the world holds all but `chunks_kept_for_homes` of its `tilemap_chunk_limit`: the rest is
// kept for the home chunks of newcomers and the rings their starter elf worker is sought in, so one
// client, or a few, cannot fill the world and leave a newcomer without a home. A subscription a
// bound refuses is answered with CHUNK_READY naming no chunk group, and logged once per player per
// interval.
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

bool is_chunk_subscribed(player_id player, chunk_key key);
// Adds the pair unless it is held already; true when it was added.
bool add_chunk_subscription(player_id player, chunk_key key);
// Removes the pair if it is held.
void remove_chunk_subscription(player_id player, chunk_key key);
// Removes every pair of the player (at logout).
void remove_all_chunk_subscriptions(player_id player);
// Empties the list (the world reset).
void reset_chunk_subscriptions();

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
// A key the world refuses (outside the world, or the world store full) is ignored. A chunk past the
// player's bound, or one not loaded that the home chunks' reserve leaves no room for, is not watched
// and gets CHUNK_READY with chunk group 0 at once.
void handle_rpc_subscribe_chunk(chunk_key key);
// UNSUBSCRIBE_CHUNK: stops watching; the chunk stays loaded. Sends no reply.
void handle_rpc_unsubscribe_chunk(chunk_key key);
