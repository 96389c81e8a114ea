#include "support/client_mirror.h"

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/block/block_kinds.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/order_kinds.h"
#include "game/exchange/transaction.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/object/kind_list.h"
#include "game/production/craft_order.h"
#include "game/simulation/player.h"
#include "game/task/task_kinds.h"
#include "game/world/tile_geometry.h"

namespace {

// What reading one item tells: whose it is and where it stands.
struct ReadItem {
    MirrorKey key;
    std::optional<chunk_key> chunk;
};

// The kind byte, then the record of that kind. `place` finds the chunk of the decoded record.
template <class... Kinds, class Place>
std::optional<ReadItem> read_kind_and_record(Packet& packet, OBJECT_TYPE object, KindList<Kinds...>, Place place) {
    u8 kind = 0;
    if (!packet_read(packet, &kind)) return std::nullopt;
    std::optional<ReadItem> out;
    u8 value = 0;
    auto read_if_kind = [&]<class K>(Tag<K>) {
        if (++value != kind) return;
        K record;
        if (!packet_read(packet, &record)) return;
        out = ReadItem{{object, 0, record.id.value}, place(record)};
    };
    (read_if_kind(Tag<Kinds>{}), ...);
    return out;
}

std::optional<ReadItem> read_id_alone(Packet& packet, OBJECT_TYPE object) {
    u64 id = 0;
    if (!packet_read(packet, &id)) return std::nullopt;
    return ReadItem{{object, 0, id}, std::nullopt};
}

std::optional<ReadItem> read_stack(Packet& packet) {
    ItemStack stack;
    ItemSlot slot;
    if (!packet_read(packet, &stack) || !packet_read(packet, &slot)) return std::nullopt;
    return ReadItem{{OBJECT_TYPE::ITEMSTACK, 0, stack.id.value}, chunk_key_of_tile(slot.pos)};
}

std::optional<ReadItem> read_stockpile(Packet& packet) {
    const std::optional<MirrorStockpile> stockpile = read_mirror_stockpile(packet);
    std::vector<ItemSlot> slots;
    packet_read(packet, &slots);
    if (!stockpile || packet.failed) return std::nullopt;
    return ReadItem{{OBJECT_TYPE::STOCKPILE, 0, stockpile->id}, std::nullopt};
}

template <class R>
std::optional<ReadItem> read_record(Packet& packet, OBJECT_TYPE object) {
    R record;
    if (!packet_read(packet, &record)) return std::nullopt;
    return ReadItem{{object, 0, record.id.value}, std::nullopt};
}

std::optional<ReadItem> read_item(Packet& packet, REPLICATION_TYPE type, OBJECT_TYPE object) {
    const bool destroy = type == REPLICATION_TYPE::DESTROY;
    auto at_tile = [](const auto& record) { return std::optional<chunk_key>(chunk_key_of_tile(record.pos)); };
    auto at_position = [](const auto& record) { return std::optional<chunk_key>(world_to_chunk(record.p)); };
    auto nowhere = [](const auto&) { return std::optional<chunk_key>(); };
    switch (object) {
        case OBJECT_TYPE::BLOCK:
            return read_kind_and_record(packet, object, BlockKinds{}, at_tile);
        case OBJECT_TYPE::ENTITY:
            if (destroy) return read_id_alone(packet, object);
            return read_kind_and_record(packet, object, EntityKinds{}, at_position);
        case OBJECT_TYPE::TASK:
            if (destroy) return read_id_alone(packet, object);
            return read_kind_and_record(packet, object, TaskKinds{}, nowhere);
        case OBJECT_TYPE::ORDER: {
            const s64 start = packet.cursor;
            std::optional<ReadItem> item = read_kind_and_record(packet, object, OrderKinds{}, nowhere);
            if (item) item->key.family = packet_bytes(packet)[static_cast<std::size_t>(start)];
            return item;
        }
        case OBJECT_TYPE::ITEMSTACK:
            return read_stack(packet);
        case OBJECT_TYPE::STOCKPILE:
            return read_stockpile(packet);
        case OBJECT_TYPE::CRAFTORDER:
            return read_record<CraftOrder>(packet, object);
        case OBJECT_TYPE::PLAYER:
            return read_record<Player>(packet, object);
        case OBJECT_TYPE::TRANSACTION:
            return read_record<Transaction>(packet, object);
        default:
            return std::nullopt;
    }
}

std::string key_text(const MirrorKey& key) {
    return std::string(object_type_name(key.object)) + (key.family != 0 ? "/" + std::to_string(key.family) : "") + " " +
           std::to_string(key.id);
}

std::string chunk_text(const std::optional<chunk_key>& chunk) {
    if (!chunk) return "";
    return " (" + std::to_string(chunk->x) + "," + std::to_string(chunk->y) + ")";
}

std::size_t first_difference(const std::vector<u8>& a, const std::vector<u8>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

std::optional<MirrorStockpile> read_mirror_stockpile(Packet& packet) {
    OBJECT_TYPE type{};
    MirrorStockpile stockpile;
    packet_read(packet, &type);
    packet_read(packet, &stockpile.id);
    packet_read(packet, &stockpile.owner);
    packet_read(packet, &stockpile.start);
    packet_read(packet, &stockpile.end);
    packet_read(packet, &stockpile.current);
    packet_read(packet, &stockpile.capacity);
    if (packet.failed || type != OBJECT_TYPE::STOCKPILE) return std::nullopt;
    return stockpile;
}

std::optional<MirrorStockpile> mirror_stockpile(const MirrorObject& object) {
    Packet packet = packet_from_bytes(object.bytes);
    return read_mirror_stockpile(packet);
}

bool apply_replication_message(ClientMirror& mirror, std::span<const u8> message) {
    if (message.size() < 3 || message[0] != to_underlying(PACKET_TYPE::REPLICATION)) return false;
    const auto type = static_cast<REPLICATION_TYPE>(message[1]);
    const auto object = static_cast<OBJECT_TYPE>(message[2]);
    Packet packet = packet_from_bytes(message.subspan(3));
    ++mirror.messages_applied;
    while (packet_remaining(packet) > 0) {
        const s64 start = packet.cursor;
        std::optional<ReadItem> item = read_item(packet, type, object);
        if (!item || packet.failed) {
            if (mirror.first_fault.empty()) {
                mirror.first_fault = "unreadable item at byte " + std::to_string(start + 3) + " of a message of " +
                                     std::to_string(message.size()) + " bytes, replication " +
                                     std::to_string(message[1]) + " object " + std::to_string(message[2]);
            }
            return true;
        }
        ++mirror.items_applied;
        if (type == REPLICATION_TYPE::DESTROY) {
            mirror.objects.erase(item->key);
            continue;
        }
        std::span<const u8> bytes = packet_bytes(packet).subspan(static_cast<std::size_t>(start),
                                                                 static_cast<std::size_t>(packet.cursor - start));
        mirror.objects[item->key] = MirrorObject{{bytes.begin(), bytes.end()}, item->chunk};
    }
    return true;
}

MirrorObjects mirror_objects_in_chunks(const ClientMirror& mirror, const ChunkSet& chunks) {
    MirrorObjects out;
    for (const auto& [key, object] : mirror.objects) {
        if (object.chunk && chunks.contains(*object.chunk)) out.emplace(key, object);
    }
    return out;
}

MirrorObjects mirror_objects_of_type(const ClientMirror& mirror, OBJECT_TYPE object) {
    MirrorObjects out;
    for (const auto& [key, value] : mirror.objects) {
        if (key.object == object) out.emplace(key, value);
    }
    return out;
}

ChunkSet chunk_square(chunk_key centre, s64 side) {
    const s64 half = side / 2;
    ChunkSet chunks;
    for (s64 dy = -half; dy < side - half; ++dy) {
        for (s64 dx = -half; dx < side - half; ++dx) chunks.insert({centre.x + dx, centre.y + dy});
    }
    return chunks;
}

std::string describe_mirror_difference(const MirrorObjects& expected, const MirrorObjects& actual) {
    std::string out;
    for (const auto& [key, object] : expected) {
        auto found = actual.find(key);
        if (found == actual.end()) {
            out += "missing " + key_text(key) + chunk_text(object.chunk) + "\n";
        } else if (found->second != object) {
            out += "differs " + key_text(key) + chunk_text(object.chunk) + " ->" + chunk_text(found->second.chunk) +
                   " from byte " + std::to_string(first_difference(object.bytes, found->second.bytes)) + "\n";
        }
    }
    for (const auto& [key, object] : actual) {
        if (!expected.contains(key)) out += "extra " + key_text(key) + chunk_text(object.chunk) + "\n";
    }
    return out;
}
