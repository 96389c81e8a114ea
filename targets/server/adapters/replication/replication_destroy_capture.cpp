#include "targets/server/adapters/replication/replication_destroy_capture.h"

#include <span>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/packet/packet.h"
#include "game/block/block.h"
#include "game/block/block_lookups.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/replication/replication_change.h"
#include "targets/server/adapters/replication/replication_items.h"
#include "targets/server/adapters/replication/replication_tracking.h"

namespace {

using Kind = CommittedWorldObjectKind;

boost::unordered_flat_map<CommittedChangeKey, CapturedDestroy, CommittedChangeKeyHash> captured_destroys;

std::optional<CapturedDestroy> captured_item(OBJECT_TYPE object, const Packet& packet, chunk_key key,
                                             bool to_everyone = false) {
    std::span<const u8> bytes = packet_bytes(packet);
    return CapturedDestroy{object, {bytes.begin(), bytes.end()}, key, to_everyone};
}

std::optional<CapturedDestroy> capture_block(u64 id) {
    const Block* block = get_block_raw(block_id{id});
    if (block == nullptr || !chunk_is_watched(chunk_key_of_tile(block->pos))) return std::nullopt;
    Packet packet;
    if (!write_block_item(packet, *block)) return std::nullopt;
    return captured_item(OBJECT_TYPE::BLOCK, packet, chunk_key_of_tile(block->pos));
}

// An entity's destroy names only its id; it goes to the chunk it was last shown in.
std::optional<CapturedDestroy> capture_entity(u64 id) {
    const Entity* entity = get_entity_raw(entity_id{id});
    std::optional<chunk_key> key = replicated_entity_chunk(entity_id{id});
    if (entity == nullptr && !key) return std::nullopt;
    Packet packet;
    packet_write(packet, entity_id{id});
    return captured_item(OBJECT_TYPE::ENTITY, packet, key ? *key : world_to_chunk(entity->p));
}

std::optional<CapturedDestroy> capture_stack(u64 id) {
    std::optional<chunk_key> key = replicated_stack_chunk(item_id{id});
    const ItemStack* stack = get_item_raw(item_id{id});
    const ItemSlot* slot = get_item_slot_raw(item_id{id});
    // A stack no client was shown needs no destroy.
    if (!key || stack == nullptr || slot == nullptr) return std::nullopt;
    Packet packet;
    write_item_stack_item(packet, *stack, *slot);
    return captured_item(OBJECT_TYPE::ITEMSTACK, packet, *key);
}

std::optional<CapturedDestroy> capture_craft_order(u64 id, u64 workshop_id) {
    Workshop* workshop = get_workshop_globally_raw(block_id{workshop_id});
    const CraftOrder* order = workshop_find_craft_order(workshop, craftorder_id{id});
    if (workshop == nullptr || order == nullptr || !chunk_is_watched(chunk_key_of_tile(workshop->pos))) {
        return std::nullopt;
    }
    Packet packet;
    write_craft_order_item(packet, *order);
    return captured_item(OBJECT_TYPE::CRAFTORDER, packet, chunk_key_of_tile(workshop->pos));
}

std::optional<CapturedDestroy> capture_stockpile(u64 id) {
    const Stockpile* stockpile = get_stockpile(stockpile_id{id});
    if (stockpile == nullptr || !anyone_logged_in()) return std::nullopt;
    Packet packet;
    write_stockpile_item(packet, *stockpile);
    return captured_item(OBJECT_TYPE::STOCKPILE, packet, chunk_key{}, true);
}

std::optional<CapturedDestroy> capture_of_kind(const CommittedWorldChange& change) {
    switch (change.kind) {
        case Kind::BLOCK:
            return capture_block(change.id);
        case Kind::ENTITY:
            return capture_entity(change.id);
        case Kind::ITEM:
            return capture_stack(change.id);
        case Kind::CRAFT_ORDER:
            return capture_craft_order(change.id, change.scope_id);
        case Kind::STOCKPILE:
            return capture_stockpile(change.id);
        default:
            return std::nullopt;
    }
}

}  // namespace

void capture_destroy(const CommittedWorldChange& change) {
    std::optional<CapturedDestroy> captured = capture_of_kind(change);
    if (!captured) return;
    captured_destroys[CommittedChangeKey{change.kind, change.id, change.scope_id}] = std::move(*captured);
}

std::optional<CapturedDestroy> take_captured_destroy(const CommittedWorldChange& change) {
    auto found = captured_destroys.find(CommittedChangeKey{change.kind, change.id, change.scope_id});
    if (found == captured_destroys.end()) return std::nullopt;
    CapturedDestroy captured = std::move(found->second);
    captured_destroys.erase(found);
    return captured;
}

void forget_captured_destroys() {
    captured_destroys.clear();
}
