#include "game/simulation/entity_storage_port.h"

#include "engine/assert.h"
#include "game/entity/elf.h"
#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool destroyed(const Entity& entity) {
    return (to_underlying(entity.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0;
}

}  // namespace

Entity* get_entity_raw(entity_id id) {
    const auto entry = tilemap.entity_groups.find(id);
    if (entry == tilemap.entity_groups.end()) return nullptr;
    ChunkGroup* group = find_active_chunk_group(entry->second);
    if (group == nullptr || !group->entities) return nullptr;
    return find_entity_in_storage_by_id(*group->entities, id);
}

Entity* get_entity(entity_id id) {
    Entity* entity = get_entity_raw(id);
    return entity == nullptr || destroyed(*entity) ? nullptr : entity;
}

Elf* get_elf_raw(entity_id id) {
    Entity* entity = get_entity_raw(id);
    if (entity == nullptr || entity->entity_type != ENTITY_TYPE::ELF) return nullptr;
    return static_cast<Elf*>(entity);
}

Elf* get_elf(entity_id id) {
    Elf* elf = get_elf_raw(id);
    return elf == nullptr || destroyed(*elf) ? nullptr : elf;
}

bool entity_is_huntable(const Entity* entity) {
    if (entity == nullptr || entity->owner_id.value != 0 || destroyed(*entity) || entity->health < 1) return false;
    return entity->entity_type == ENTITY_TYPE::COW || entity->entity_type == ENTITY_TYPE::PIG;
}

s64 synchronize_authoritative_entity_item_positions(Entity* entity) {
    if (entity == nullptr) return 0;
    const world_tile tile = world_to_tile(entity->p);
    s64 republished = 0;
    for (ItemSlot& slot : entity->item_slots.slots) {
        if (slot.pos == tile) continue;
        slot.pos = tile;
        ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr) continue;
        bump_item_revision(stack);
        ASSERT(record_item_committed_change(stack, CommittedWorldOperation::UPDATE),
               "entity-owned item position publication failed entity=% stack=%", entity->id, stack->id);
        ++republished;
    }
    return republished;
}
