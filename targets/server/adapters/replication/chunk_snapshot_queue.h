// The chunk snapshots waiting to be sent: at most one of a chunk for a player, each player's in the
// order asked, and the players served in turn. A player who asks for thousands of chunks, or for one
// chunk thousands of times, then delays nobody else: a newcomer's home chunk goes out within the
// first turns after it is queued, whatever the others wait for.
//
// What must stay true: a (player, chunk) pair waits at most once; a player is in the turns exactly
// while a snapshot of theirs waits. Runtime state only, emptied by the world reset. Main thread
// only.
#pragma once

#include <deque>
#include <optional>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/world/tilemap.h"

// A chunk snapshot waiting to be sent to one player.
struct PendingChunkSnapshot {
    chunk_key key{};
    player_id player{};
    f64 queued_time = 0;  // seconds since process start
};

struct ChunkSnapshotQueue {
    struct PlayerSnapshots {
        std::deque<PendingChunkSnapshot> order;  // oldest first
        boost::unordered_flat_set<chunk_key, ChunkTableHash> keys;
    };
    boost::unordered_flat_map<player_id, PlayerSnapshots, std::hash<player_id>> by_player;
    std::deque<player_id> turns;  // the next player to be served first
    s64 count = 0;
};

// Queues the snapshot unless the same chunk already waits for the player; true when it was queued.
// The one that waits is made when it is sent, so it is as fresh as a second would be.
bool chunk_snapshot_queue_push(ChunkSnapshotQueue& queue, const PendingChunkSnapshot& snapshot);
// The oldest snapshot of the player whose turn it is; that player's turn then passes to the next.
std::optional<PendingChunkSnapshot> chunk_snapshot_queue_pop(ChunkSnapshotQueue& queue);
// Drops every snapshot waiting for the player (one who has left).
void chunk_snapshot_queue_forget_player(ChunkSnapshotQueue& queue, player_id player);
bool chunk_snapshot_queue_holds(const ChunkSnapshotQueue& queue, player_id player, chunk_key key);
