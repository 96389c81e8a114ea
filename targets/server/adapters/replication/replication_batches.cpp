#include "targets/server/adapters/replication/replication_batches.h"

#include "targets/server/adapters/network/server_send.h"

namespace {

constexpr s64 replication_header_bytes = 3;

bool batch_has_items(const ReplicationBatch& batch) {
    return batch.packet.count > replication_header_bytes;
}

// Sends a batch that holds items and leaves it empty. `player` 0 stands for everyone.
void send_batch(ReplicationOutbox& outbox, ReplicationBatch& batch, player_id player) {
    if (batch_has_items(batch)) {
        if (player.value == 0) {
            packet_broadcast(batch.packet);
        } else {
            packet_send_to_player_id(batch.packet, player);
        }
        ++outbox.messages_sent;
    }
    packet_clear(batch.packet);
    batch.type = REPLICATION_TYPE::NONE;
    batch.object = OBJECT_TYPE::NONE;
}

void append(ReplicationOutbox& outbox, ReplicationBatch& batch, player_id player, REPLICATION_TYPE type,
            OBJECT_TYPE object, std::span<const u8> item) {
    bool other_kind = batch.type != type || batch.object != object;
    bool full = batch.packet.count + static_cast<s64>(item.size()) > replication_batch_limit_bytes;
    if (batch_has_items(batch) && (other_kind || full)) send_batch(outbox, batch, player);
    if (!batch_has_items(batch)) {
        packet_clear(batch.packet);
        packet_begin_replication(batch.packet, type, object);
        batch.type = type;
        batch.object = object;
    }
    pw_bytes(batch.packet, item.data(), static_cast<s64>(item.size()));
}

}  // namespace

void replication_append_to_player(ReplicationOutbox& outbox, player_id player, REPLICATION_TYPE type,
                                  OBJECT_TYPE object, std::span<const u8> item) {
    append(outbox, outbox.per_player[player], player, type, object, item);
}

void replication_append_to_everyone(ReplicationOutbox& outbox, REPLICATION_TYPE type, OBJECT_TYPE object,
                                    std::span<const u8> item) {
    append(outbox, outbox.everyone, player_id{0}, type, object, item);
}

void replication_flush_all(ReplicationOutbox& outbox) {
    for (auto& [player, batch] : outbox.per_player) send_batch(outbox, batch, player);
    send_batch(outbox, outbox.everyone, player_id{0});
}
