#include "targets/server/adapters/replication/replication.h"

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/world/chunk.h"
#include "targets/server/runtime.h"

namespace {

std::vector<PendingChunkSnapshot> snapshots;
std::vector<PendingChunkReadyAck> ready_acks;

}  // namespace

std::vector<PendingChunkSnapshot>& pending_chunk_snapshots() {
    return snapshots;
}

std::vector<PendingChunkReadyAck>& pending_chunk_ready_acks() {
    return ready_acks;
}

void queue_chunk_snapshot(Chunk* chunk, player_id player) {
    snapshots.push_back({chunk->key, player, monotonic_seconds()});
    log_info(LogTags{Log_Flags::VERBOSE_ONLY} | PERF,
             "chunk.timeline server_snapshot_queued key=% player=% frame=% queue_depth=%", chunk->key, player,
             server_runtime.frame_counter, snapshots.size());
}

// The sending of snapshots, chunk-ready events and the change journal comes with the replication
// of the world's objects; until then nothing is sent and the queues are kept.
void flush_pending_chunk_snapshots() {}
void flush_pending_init_acks() {}
void send_replication_update() {}
void send_init_players(ENetPeer*) {}
void send_init_stockpiles(ENetPeer*) {}
void send_init_tasks(ENetPeer*, player_id) {}
