// Chunk snapshots and their chunk-ready events.
#include "targets/server/adapters/replication/replication.h"

#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/platform/clock.h"
#include "game/block/block_kinds.h"
#include "game/block/block_storage.h"
#include "game/entity/entity.h"
#include "game/entity/entity_kinds.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/object/kind_list.h"
#include "game/production/stockpile.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/replication/replication_batches.h"
#include "targets/server/adapters/replication/replication_items.h"
#include "targets/server/adapters/replication/replication_tracking.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/runtime.h"

namespace {

ChunkSnapshotQueue snapshots;
std::vector<PendingChunkReadyAck> ready_acks;

// Fills messages of one type for one peer, closing each at the batch limit.
struct PeerStream {
    ENetPeer* peer = nullptr;
    Packet message;
    Packet item;
    REPLICATION_TYPE type = REPLICATION_TYPE::UPSERT;
    OBJECT_TYPE object = OBJECT_TYPE::NONE;

    Packet& begin_item() {
        packet_clear(item);
        return item;
    }
    void add(OBJECT_TYPE kind) {
        std::span<const u8> bytes = packet_bytes(item);
        bool full = message.count + static_cast<s64>(bytes.size()) > replication_batch_limit_bytes;
        if (message.count > 0 && (kind != object || full)) close();
        if (message.count == 0) {
            packet_begin_replication(message, type, kind);
            object = kind;
        }
        pw_bytes(message, bytes.data(), static_cast<s64>(bytes.size()));
    }
    void close() {
        if (message.count > 0) server_send_packet(peer, message);
        packet_clear(message);
    }
};

void stream_chunk_blocks(PeerStream& stream, BlockStorage& blocks) {
    for_each_kind(BlockKinds{}, [&]<class K>(Tag<K>) {
        kind_array<K>(blocks).for_each([&](const K& block, auto) {
            if (has_pending_server_destroy(PendingDestroyKind::BLOCK, block.id.value)) return;
            if (write_block_item(stream.begin_item(), block)) stream.add(OBJECT_TYPE::BLOCK);
        });
    });
}

void stream_chunk_entities(PeerStream& stream, EntityStorage& entities, chunk_key key) {
    for_each_kind(EntityKinds{}, [&]<class K>(Tag<K>) {
        kind_array<K>(entities).for_each([&](const K& entity, auto) {
            if (entity_is_destroyed(entity) || world_to_chunk(entity.p) != key) return;
            if (!write_entity_item(stream.begin_item(), entity, REPLICATION_TYPE::UPSERT)) return;
            stream.add(OBJECT_TYPE::ENTITY);
            note_replicated_entity_chunk(entity.id, key);
        });
    });
}

// Every stack whose slot lies in the chunk, but those held at an exchange.
void stream_chunk_stacks(PeerStream& stream, const ItemPool& pool, chunk_key key) {
    for (const ItemStack& stack : pool.stacks) {
        if (has_item_state(stack, ITEM_STATE::DESTROYED)) continue;
        const ItemSlot* slot = get_item_slot_raw(stack.id);
        if (slot == nullptr || slot->owner.kind == OWNER_KIND::EXCHANGE || chunk_key_of_tile(slot->pos) != key) {
            continue;
        }
        write_item_stack_item(stream.begin_item(), stack, *slot);
        stream.add(OBJECT_TYPE::ITEMSTACK);
        note_replicated_stack_chunk(stack.id, key);
    }
}

void send_chunk_snapshot(Chunk& chunk, ENetPeer* peer) {
    s64 packets = 0;
    s64 bytes = 0;
    ServerContext& context = server_context();
    context.chunk_snapshot_packet_count = &packets;
    context.chunk_snapshot_byte_count = &bytes;
    f64 started = monotonic_seconds();
    PeerStream stream;
    stream.peer = peer;
    stream_chunk_blocks(stream, *chunk.blocks);
    if (chunk.group != nullptr) {
        stream_chunk_entities(stream, *chunk.group->entities, chunk.key);
        stream_chunk_stacks(stream, *chunk.group->item_pool, chunk.key);
    }
    stream.close();
    context.chunk_snapshot_packet_count = nullptr;
    context.chunk_snapshot_byte_count = nullptr;
    log_info(LogTags{Log_Flags::VERBOSE_ONLY} | PERF,
             "chunk.timeline server_snapshot_sent key=% packets=% bytes=% ms=%", chunk.key, packets, bytes,
             (monotonic_seconds() - started) * 1000.0);
}

}  // namespace

ChunkSnapshotQueue& pending_chunk_snapshots() {
    return snapshots;
}

std::vector<PendingChunkReadyAck>& pending_chunk_ready_acks() {
    return ready_acks;
}

void queue_chunk_snapshot(Chunk* chunk, player_id player) {
    if (!chunk_snapshot_queue_push(snapshots, {chunk->key, player, monotonic_seconds()})) return;
    log_info(LogTags{Log_Flags::VERBOSE_ONLY} | PERF,
             "chunk.timeline server_snapshot_queued key=% player=% frame=% queue_depth=%", chunk->key, player,
             server_runtime.frame_counter, snapshots.count);
}

void forget_player_chunk_snapshots(player_id player) {
    server_forget_chunk_waiter(player);
    chunk_snapshot_queue_forget_player(snapshots, player);
    std::erase_if(ready_acks, [&](const PendingChunkReadyAck& ack) { return ack.player == player; });
}

void flush_pending_chunk_snapshots() {
    s64 sent = 0;
    while (sent < chunk_snapshots_per_frame) {
        const std::optional<PendingChunkSnapshot> entry = chunk_snapshot_queue_pop(snapshots);
        if (!entry) break;
        ENetPeer* peer = server_player_session_peer(entry->player);
        // A player who has left has nothing more to wait for; a chunk that is gone, nothing to send.
        if (peer == nullptr) {
            chunk_snapshot_queue_forget_player(snapshots, entry->player);
            continue;
        }
        Chunk* chunk = get_chunk(entry->key);
        if (chunk == nullptr || !chunk_is_ready(chunk)) continue;
        send_chunk_snapshot(*chunk, peer);
        ready_acks.push_back({entry->key, entry->player});
        ++sent;
    }
}

void flush_pending_init_acks() {
    for (const PendingChunkReadyAck& ack : ready_acks) {
        ENetPeer* peer = server_player_session_peer(ack.player);
        const Chunk* chunk = get_chunk(ack.key);
        if (peer == nullptr || chunk == nullptr) continue;
        send_rpc_chunk_ready(peer, ack.key, chunk->chunk_group, chunk->owner_id);
    }
    ready_acks.clear();
}
