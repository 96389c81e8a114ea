#include "game/simulation/item_storage_port.h"

#include "engine/assert.h"
#include "game/block/block_lookups.h"
#include "game/entity/entity.h"
#include "game/exchange/exchange.h"
#include "game/item/item_count.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

std::optional<chunk_group_id> group_id_of_chunk(const Chunk* chunk) {
    if (chunk == nullptr || chunk->group == nullptr) return std::nullopt;
    return chunk->group->id;
}

std::optional<chunk_group_id> group_id_of_block(block_id id) {
    const auto entry = tilemap.block_chunks.find(id);
    if (entry == tilemap.block_chunks.end()) return std::nullopt;
    return group_id_of_chunk(get_chunk(entry->second));
}

s64 amount_over_active_pools(player_id owner, bool filter_by_owner, ITEM_TYPE kind, u8 owner_kinds,
                             ITEM_RESERVATION_FILTER reservation) {
    s64 sum = 0;
    for (const ChunkGroup* group : tilemap.active_groups) {
        sum = add_item_counts(
            sum, item_amount_in_pool(group->item_pool.get(), owner, filter_by_owner, kind, owner_kinds, reservation));
    }
    return sum;
}

}  // namespace

ItemPool* get_item_pool_for_target(chunk_group_id pool) {
    ChunkGroup* group = find_active_chunk_group(pool);
    return group == nullptr ? nullptr : group->item_pool.get();
}

std::optional<ItemLocator> get_item_locator_for_target(item_id id) {
    const auto entry = tilemap.item_locators.find(id);
    if (entry == tilemap.item_locators.end()) return std::nullopt;
    return entry->second;
}

void set_item_locator_for_target(item_id id, ItemLocator locator) {
    tilemap.item_locators.insert_or_assign(id, locator);
}

void remove_item_locator_for_target(item_id id) {
    tilemap.item_locators.erase(id);
}

s64 item_amount_all_owners_for_target(ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation) {
    return amount_over_active_pools(player_id{}, false, kind, owner_kinds, reservation);
}

s64 item_amount_for_target(player_id owner, ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation) {
    return amount_over_active_pools(owner, true, kind, owner_kinds, reservation);
}

std::optional<chunk_group_id> item_pool_id_for_owner_for_target(const ItemOwner& owner, world_tile tile) {
    switch (owner.kind) {
        case OWNER_KIND::CHUNK_GROUP:
            return chunk_group_id{owner.key};
        case OWNER_KIND::ENTITY: {
            const auto entry = tilemap.entity_groups.find(entity_id{owner.key});
            if (entry == tilemap.entity_groups.end()) return std::nullopt;
            return entry->second;
        }
        case OWNER_KIND::WORKSHOP:
        case OWNER_KIND::EXCHANGE:
            return group_id_of_block(block_id{owner.key});
        case OWNER_KIND::STOCKPILE:
            return group_id_of_chunk(get_chunk_of_tile(tile));
        default:
            return std::nullopt;
    }
}

ItemSlotStorage* resolve_item_slot_storage_for_target(const ItemOwner& owner) {
    switch (owner.kind) {
        case OWNER_KIND::CHUNK_GROUP: {
            ChunkGroup* group = find_active_chunk_group(chunk_group_id{owner.key});
            return group == nullptr ? nullptr : &group->world_item_slots;
        }
        case OWNER_KIND::ENTITY: {
            Entity* entity = get_entity_raw(entity_id{owner.key});
            return entity == nullptr ? nullptr : &entity->item_slots;
        }
        case OWNER_KIND::WORKSHOP: {
            Workshop* workshop = get_workshop_globally_raw(block_id{owner.key});
            return workshop == nullptr ? nullptr : &workshop->item_slots;
        }
        case OWNER_KIND::EXCHANGE: {
            Exchange* exchange = get_exchange_globally_raw(block_id{owner.key});
            return exchange == nullptr ? nullptr : &exchange->item_slots;
        }
        case OWNER_KIND::STOCKPILE: {
            Stockpile* stockpile = get_stockpile(stockpile_id{owner.key});
            return stockpile == nullptr ? nullptr : &stockpile->item_slots;
        }
        default:
            return nullptr;
    }
}
