// Replication batches: messages of one replication type and object type filled with items up to
// about 16 KiB, for one receiver or for every logged-in player. An item's bytes are written once
// into a scratch packet and copied into as many batches as receive it. Main thread only.
#pragma once

#include <span>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// A message is closed once adding an item would take it past this.
inline constexpr s64 replication_batch_limit_bytes = 16 * 1024;

struct ReplicationBatch {
    Packet packet;
    REPLICATION_TYPE type = REPLICATION_TYPE::NONE;
    OBJECT_TYPE object = OBJECT_TYPE::NONE;
};

// The open batches of one pass: one per receiving player and one shared by everyone. A batch is
// sent when the next item it takes has another type, when it is full, and at `flush_all`.
struct ReplicationOutbox {
    boost::unordered_flat_map<player_id, ReplicationBatch, std::hash<player_id>> per_player;
    ReplicationBatch everyone;
    s64 messages_sent = 0;
};

void replication_append_to_player(ReplicationOutbox& outbox, player_id player, REPLICATION_TYPE type,
                                  OBJECT_TYPE object, std::span<const u8> item);
void replication_append_to_everyone(ReplicationOutbox& outbox, REPLICATION_TYPE type, OBJECT_TYPE object,
                                    std::span<const u8> item);
void replication_flush_all(ReplicationOutbox& outbox);
