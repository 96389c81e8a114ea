// Replication: how clients learn of the world. Committed changes wait in a journal and go out at
// the replication tick; chunk snapshots go to the players that subscribed or logged in, followed by
// their chunk-ready events. Main thread only.
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/simulation/committed_change_journal.h"
#include "targets/server/adapters/replication/chunk_snapshot_queue.h"

struct Chunk;
typedef struct _ENetPeer ENetPeer;

// Snapshots sent per frame in all: each is a burst of messages to one client, and walks its chunk
// group's entities and stacks.
inline constexpr s64 chunk_snapshots_per_frame = 2;

// A CHUNK_READY event due to one player once the chunk's snapshot has gone out.
struct PendingChunkReadyAck {
    chunk_key key{};
    player_id player{};
};

ChunkSnapshotQueue& pending_chunk_snapshots();
std::vector<PendingChunkReadyAck>& pending_chunk_ready_acks();

// Queues the chunk's snapshot for the player unless one already waits.
void queue_chunk_snapshot(Chunk* chunk, player_id player);
// Forgets the snapshots and chunk-ready events waiting for the player, and the chunks whose
// generation it waits for (at logout): they were asked for by the session that ended, and a new
// session asks for its chunks again.
void forget_player_chunk_snapshots(player_id player);
// Sends the waiting snapshots, `chunk_snapshots_per_frame` at most, the players in turn and each
// player's oldest first, and queues their chunk-ready events.
void flush_pending_chunk_snapshots();
// Sends the chunk-ready events that are due to players with a session; drops those sent and those
// whose player has none.
void flush_pending_init_acks();
// Sends the buffered replication of committed changes to their receivers and empties the buffer.
// Called at each replication tick and once more by the shutdown.
void send_replication_update();

// At the consume of a frame's changes: writes each destroyed object's item while it is still in
// storage (sent at the next tick), and sends exchange order and transaction changes to the
// exchange's subscribers.
void replicate_consumed_world_changes(const CommittedChangeJournal& journal);
// Forgets every queued snapshot, acknowledgement, written destroy and shown position (world reset).
void reset_replication_state();
