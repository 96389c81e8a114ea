#include "game/entity/entity_removal.h"

#include <vector>

#include "engine/log.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool stack_is_destroyed(const ItemStack& stack) {
    return (to_underlying(stack.state) & to_underlying(ITEM_STATE::DESTROYED)) != 0;
}

// Live goods go onto the ground as a published move. A DESTROYED stack only waits for its row to be
// deleted; it moves to the ground unpublished, so that its owner's storage still resolves when the
// destroy is finished.
bool drop_held_stack(item_id id, world_tile tile) {
    const ItemStack* stack = get_item_raw(id);
    if (stack == nullptr) return true;
    if (!stack_is_destroyed(*stack)) return drop_entity_item_to_world(id, tile);
    const ChunkGroup* ground = get_chunk_group(tile);
    return ground != nullptr && move_item_between_owners(id, chunk_group_item_owner(ground->id), tile);
}

// True when the entity holds nothing any more.
bool drop_held_stacks(const Entity& entity) {
    const world_tile tile = world_to_tile(entity.p);
    // Each drop takes a slot out of the list the loop would walk.
    std::vector<item_id> held;
    for (const ItemSlot& slot : entity.item_slots.slots) {
        if (slot.stack_id) held.push_back(slot.stack_id);
    }
    bool all_dropped = true;
    for (item_id id : held) {
        if (drop_held_stack(id, tile)) continue;
        log_error(ITEMS, "entity.remove could not drop stack=% of entity=% at %", id, entity.id, tile);
        all_dropped = false;
    }
    return all_dropped;
}

// The destroyed record with that id when there is one: a live entity may share the id of one that
// is waiting for its removal (attached, or migrated, after the other was destroyed).
Entity* entity_to_remove(EntityStorage& storage, entity_id id) {
    Entity* chosen = nullptr;
    kind_storage_for_each_with_id(storage, id, [&](Entity& entity) {
        if (chosen == nullptr || (entity_is_destroyed(entity) && !entity_is_destroyed(*chosen))) chosen = &entity;
    });
    return chosen;
}

}  // namespace

bool remove_entity_from_group(ChunkGroup& group, entity_id id) {
    EntityStorage& storage = *group.entities;
    Entity* entity = entity_to_remove(storage, id);
    if (entity == nullptr) return false;
    // An entity that still holds goods stays, to be removed by a later try: removing it would
    // leave stacks whose owner is gone.
    if (!drop_held_stacks(*entity)) return false;
    remove_entity_record_from_storage(storage, *entity);
    if (find_entity_in_storage_by_id(storage, id) != nullptr) return true;
    auto entry = tilemap.entity_groups.find(id);
    if (entry != tilemap.entity_groups.end() && entry->second == group.id) tilemap.entity_groups.erase(entry);
    return true;
}
