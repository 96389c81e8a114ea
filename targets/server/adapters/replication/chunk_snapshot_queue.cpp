#include "targets/server/adapters/replication/chunk_snapshot_queue.h"

bool chunk_snapshot_queue_push(ChunkSnapshotQueue& queue, const PendingChunkSnapshot& snapshot) {
    ChunkSnapshotQueue::PlayerSnapshots& waiting = queue.by_player[snapshot.player];
    if (!waiting.keys.insert(snapshot.key).second) return false;
    if (waiting.order.empty()) queue.turns.push_back(snapshot.player);
    waiting.order.push_back(snapshot);
    ++queue.count;
    return true;
}

std::optional<PendingChunkSnapshot> chunk_snapshot_queue_pop(ChunkSnapshotQueue& queue) {
    if (queue.turns.empty()) return std::nullopt;
    const player_id player = queue.turns.front();
    queue.turns.pop_front();
    auto entry = queue.by_player.find(player);
    ChunkSnapshotQueue::PlayerSnapshots& waiting = entry->second;
    const PendingChunkSnapshot next = waiting.order.front();
    waiting.order.pop_front();
    waiting.keys.erase(next.key);
    --queue.count;
    if (waiting.order.empty()) {
        queue.by_player.erase(entry);
    } else {
        queue.turns.push_back(player);
    }
    return next;
}

void chunk_snapshot_queue_forget_player(ChunkSnapshotQueue& queue, player_id player) {
    auto entry = queue.by_player.find(player);
    if (entry == queue.by_player.end()) return;
    queue.count -= static_cast<s64>(entry->second.order.size());
    queue.by_player.erase(entry);
    // At most one turn per player, among at most one per player with a snapshot waiting.
    std::erase(queue.turns, player);
}

bool chunk_snapshot_queue_holds(const ChunkSnapshotQueue& queue, player_id player, chunk_key key) {
    auto entry = queue.by_player.find(player);
    return entry != queue.by_player.end() && entry->second.keys.contains(key);
}
