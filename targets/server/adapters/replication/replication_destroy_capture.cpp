#include "targets/server/adapters/replication/replication_destroy_capture.h"

#include <span>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/packet/packet.h"
#include "game/block/block.h"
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

}  // namespace

void capture_destroy(const CommittedWorldChange& change) {
    CapturedDestroy captured;
    Packet packet;
    switch (change.kind) {
        case Kind::BLOCK: {
            const Block* block = get_block_raw(block_id{change.id});
            if (block == nullptr || !chunk_is_watched(chunk_key_of_tile(block->pos))) return;
            if (!write_block_item(packet, *block)) return;
            captured.object = OBJECT_TYPE::BLOCK;
            captured.key = chunk_key_of_tile(block->pos);
            break;
        }
        case Kind::ENTITY: {
            const Entity* entity = get_entity_raw(entity_id{change.id});
            std::optional<chunk_key> key = replicated_entity_chunk(entity_id{change.id});
            if (entity == nullptr && !key) return;
            packet_write(packet, entity_id{change.id});
            captured.object = OBJECT_TYPE::ENTITY;
            captured.key = key ? *key : world_to_chunk(entity->p);
            break;
        }
        case Kind::ITEM: {
            std::optional<chunk_key> key = replicated_stack_chunk(item_id{change.id});
            const ItemStack* stack = get_item_raw(item_id{change.id});
            const ItemSlot* slot = get_item_slot_raw(item_id{change.id});
            // A stack no client was shown needs no destroy.
            if (!key || stack == nullptr || slot == nullptr) return;
            write_item_stack_item(packet, *stack, *slot);
            captured.object = OBJECT_TYPE::ITEMSTACK;
            captured.key = *key;
            break;
        }
        case Kind::CRAFT_ORDER: {
            const Workshop* workshop = workshop_of_scope(change.scope_id);
            const CraftOrder* order =
                workshop_find_craft_order(const_cast<Workshop*>(workshop), craftorder_id{change.id});
            if (workshop == nullptr || order == nullptr || !chunk_is_watched(chunk_key_of_tile(workshop->pos))) return;
            write_craft_order_item(packet, *order);
            captured.object = OBJECT_TYPE::CRAFTORDER;
            captured.key = chunk_key_of_tile(workshop->pos);
            break;
        }
        case Kind::STOCKPILE: {
            const Stockpile* stockpile = get_stockpile(stockpile_id{change.id});
            if (stockpile == nullptr || !anyone_logged_in()) return;
            write_stockpile_item(packet, *stockpile);
            captured.object = OBJECT_TYPE::STOCKPILE;
            captured.to_everyone = true;
            break;
        }
        default:
            return;
    }
    std::span<const u8> bytes = packet_bytes(packet);
    captured.bytes.assign(bytes.begin(), bytes.end());
    captured_destroys[CommittedChangeKey{change.kind, change.id, change.scope_id}] = std::move(captured);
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
