#include "game/world/group_membership.h"

#include "engine/assert.h"
#include "game/block/block_storage.h"
#include "game/block/block_update_list.h"
#include "game/entity/entity_migration.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/tilemap.h"

std::array<Chunk*, 4> get_neighbouring_chunks(const Chunk& chunk) {
    const chunk_key key = chunk.key;
    return {get_chunk(chunk_key{key.x, key.y + 1}), get_chunk(chunk_key{key.x, key.y - 1}),
            get_chunk(chunk_key{key.x + 1, key.y}), get_chunk(chunk_key{key.x - 1, key.y})};
}

ChunkGroup* pick_group_for_chunk(const Chunk& chunk) {
    ChunkGroup* best = nullptr;
    for (const Chunk* neighbour : get_neighbouring_chunks(chunk)) {
        if (!neighbour || !neighbour->group || neighbour->group->chunks.size() >= chunk_group_neighbour_capacity) {
            continue;
        }
        // Strictly more: on equal counts the group met first in neighbour order stays.
        if (!best || neighbour->group->chunks.size() > best->chunks.size()) {
            best = neighbour->group;
        }
    }
    if (best) {
        return best;
    }
    if (ChunkGroup* fresh = activate_new_group()) {
        return fresh;
    }
    return least_loaded_active_group();
}

void add_chunk_to_a_group_or_make_a_new_one(Chunk& chunk) {
    ChunkGroup* group = pick_group_for_chunk(chunk);
    ASSERT(group, "no chunk group available for chunk %", chunk.key);
    chunk.group_index = static_cast<u32>(group->chunks.size());
    group->chunks.push_back(chunk.key);
    group->chunk_records.push_back(&chunk);
    chunk.group = group;
    chunk.chunk_group = group->id;
    set_block_update_chunk(chunk.blocks->updates, &group->block_update_chunks, chunk.group_index);
    // Entities of any group may stand in the new chunk already.
    for (ChunkGroup* active : tilemap.active_groups) {
        active->entity_crossers_possible = true;
    }
}

ChunkGroup* activate_new_group() {
    for (ChunkGroup& group : tilemap.groups) {
        if (group.active) {
            continue;
        }
        group.active = true;
        group.accumulator = 0;
        group.gt = 0;
        reset_committed_change_journal(group.committed_changes.get());
        EconomicEventStorage().swap(group.economic_events);
        tilemap.active_groups.push_back(&group);
        return &group;
    }
    return nullptr;
}

ChunkGroup* least_loaded_active_group() {
    ChunkGroup* least = nullptr;
    for (ChunkGroup* group : tilemap.active_groups) {
        if (!least || group->chunks.size() < least->chunks.size()) {
            least = group;
        }
    }
    return least;
}

ChunkGroup* find_active_chunk_group(chunk_group_id id) {
    // Ids are the array index plus one, so this is an index and a flag, not a walk.
    if (id.value < 1 || id.value > tilemap.groups.size()) {
        return nullptr;
    }
    ChunkGroup& group = tilemap.groups[id.value - 1];
    return group.active ? &group : nullptr;
}

void migrate_group_crossers() {
    for (ChunkGroup* group : tilemap.active_groups) {
        if (group->entity_crossers_possible) {
            migrate_entities_out(*group);
        }
        migrate_items_out(group);
    }
}

namespace {

template <class Kind>
void forget_entities(BucketArray<Kind>& entities) {
    entities.for_each([](Kind& entity, BucketSlot) {
        tilemap.entity_groups.erase(entity.id);
        for (const ItemSlot& slot : entity.item_slots.slots) {
            if (slot.stack_id) {
                tilemap.item_locators.erase(slot.stack_id);
            }
        }
        ItemSlotStorage().slots.swap(entity.item_slots.slots);
    });
}

void empty_group(ChunkGroup& group) {
    forget_entities(stored_cows(*group.entities));
    forget_entities(stored_elves(*group.entities));
    forget_entities(stored_pigs(*group.entities));
    for (const ItemStack& stack : group.item_pool->stacks) {
        if (stack.id) {
            tilemap.item_locators.erase(stack.id);
        }
    }
    reset_item_pool(*group.item_pool);
    ItemSlotStorage().slots.swap(group.world_item_slots.slots);
    reset_committed_change_journal(group.committed_changes.get());
    EconomicEventStorage().swap(group.economic_events);
    reset_entity_storage(*group.entities);
    std::vector<chunk_key>().swap(group.chunks);
    std::vector<Chunk*>().swap(group.chunk_records);
    clear_block_update_chunks(group.block_update_chunks);
    group.active = false;
    group.entity_crossers_possible = true;
}

}  // namespace

void reset_tilemap_chunk_group_storage() {
    for (ChunkGroup& group : tilemap.groups) {
        empty_group(group);
    }
    std::vector<ChunkGroup*>().swap(tilemap.active_groups);
    tilemap.entity_groups.clear();
    tilemap.item_locators.clear();
}
