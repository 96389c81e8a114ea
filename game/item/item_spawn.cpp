#include "game/item/item_spawn.h"

#include <limits>
#include <optional>

#include "game/entity/entity.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 largest_count = std::numeric_limits<s64>::max();

bool slot_is_at(const ItemSlot* slot, const ItemOwner& owner, world_tile pos) {
    return slot != nullptr && slot->owner == owner && slot->pos == pos;
}

// The live stack of the same kind and owning player lying on the tile in the owner's ground, whose
// slot comes first in the ground's slot list. The tile index gives the few stacks there; each is
// checked against its slot, so an index entry that no longer holds is passed over.
ItemStack* find_merge_target(const ItemStack& incoming, const ItemOwner& owner, const ItemSlotStorage& storage,
                             world_tile pos) {
    const ItemPool* ground = get_item_pool(chunk_group_id{owner.key});
    if (ground == nullptr) return nullptr;
    auto entry = ground->ground_by_tile.find(pos);
    if (entry == ground->ground_by_tile.end()) return nullptr;
    ItemStack* best = nullptr;
    s64 best_slot = 0;
    for (const GroundEntry& indexed : entry->second) {
        const item_id candidate = indexed.id;
        if (indexed.kind != incoming.item_type) continue;
        const std::optional<ItemLocator> locator = get_item_locator(candidate);
        if (!locator) continue;
        const ItemPool* pool = get_item_pool(locator->pool_id);
        if (pool == nullptr || locator->stack_index < 0 ||
            static_cast<u64>(locator->stack_index) >= pool->placements.size()) {
            continue;
        }
        const ItemPlacement& placement = pool->placements[static_cast<std::size_t>(locator->stack_index)];
        if (!(placement.owner == owner) || placement.slot_index < 0 ||
            static_cast<u64>(placement.slot_index) >= storage.slots.size()) {
            continue;
        }
        const ItemSlot& slot = storage.slots[static_cast<std::size_t>(placement.slot_index)];
        if (slot.stack_id != candidate || !(slot.pos == pos)) continue;
        ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED)) continue;
        if (stack->item_type != incoming.item_type || stack->owner_id != incoming.owner_id) continue;
        if (best == nullptr || placement.slot_index < best_slot) {
            best = stack;
            best_slot = placement.slot_index;
        }
    }
    return best;
}

ItemSpawnResult merge_into(ItemStack& target, ItemStack& incoming, const ItemOwner& owner, world_tile pos) {
    if (target.count > largest_count - incoming.count) return item_spawn_failed(ItemSpawnError::COUNT_OVERFLOW);
    const s64 count_before = target.count;
    const u64 revision_before = target.revision;
    const item_id target_id = target.id;
    target.count += incoming.count;
    bump_item_revision(&target);
    const u64 revision_after = target.revision;
    incoming.id = target_id;
    const bool holds = get_item_raw(target_id) == &target && slot_is_at(get_item_slot_raw(target_id), owner, pos) &&
                       target.count == count_before + incoming.count && target.revision == revision_after;
    if (!holds) {
        target.count = count_before;
        target.revision = revision_before;
        return item_spawn_failed(ItemSpawnError::IDENTITY_CONFLICT);
    }
    return item_spawn_succeeded(target_id, ItemSpawnOperation::UPDATE, revision_after);
}

// What a successful insert must have left behind: the stack where its locator says, as it came,
// in a slot of the owner at the tile, one more stack in the pool and (but in a stockpile, whose
// slots are fixed) one more slot in the storage.
bool insert_holds(const ItemStack& incoming, const ItemOwner& owner, world_tile pos, chunk_group_id pool_id,
                  std::size_t stacks_before, std::size_t slots_before) {
    const std::optional<ItemLocator> locator = get_item_locator(incoming.id);
    if (!locator || locator->pool_id != pool_id || locator->stack_index != static_cast<s64>(stacks_before)) {
        return false;
    }
    const ItemStack* stored = get_item_raw(incoming.id);
    if (stored == nullptr || stored->id != incoming.id || stored->owner_id != incoming.owner_id ||
        stored->item_type != incoming.item_type || stored->count != incoming.count ||
        stored->revision != incoming.revision) {
        return false;
    }
    if (!slot_is_at(get_item_slot_raw(incoming.id), owner, pos)) return false;
    const ItemPool* pool = get_item_pool(pool_id);
    const ItemSlotStorage* storage = resolve_item_slot_storage(owner);
    if (pool == nullptr || storage == nullptr || pool->stacks.size() != stacks_before + 1) return false;
    const std::size_t slots_expected = owner.kind == OWNER_KIND::STOCKPILE ? slots_before : slots_before + 1;
    return storage->slots.size() == slots_expected;
}

ItemSpawnResult insert_new_stack(ItemStack& incoming, const ItemOwner& owner, world_tile pos, s64 slot_index) {
    const std::optional<chunk_group_id> pool_id = item_pool_id_for_owner(owner, pos);
    if (!pool_id) return item_spawn_failed(ItemSpawnError::MISSING_CHUNK_GROUP);
    const ItemPool* pool = get_item_pool(*pool_id);
    const ItemSlotStorage* storage = resolve_item_slot_storage(owner);
    if (pool == nullptr || storage == nullptr) return item_spawn_failed(ItemSpawnError::STORAGE_INSERT_FAILED);
    const std::size_t stacks_before = pool->stacks.size();
    const std::size_t slots_before = storage->slots.size();
    ItemSlot slot;
    slot.owner = owner;
    slot.pos = pos;
    slot.index = slot_index;
    slot.stack_id = incoming.id;
    slot.state = ITEM_SLOT_STATE::OCCUPIED;
    if (!item_pool_add(*pool_id, incoming, slot)) return item_spawn_failed(ItemSpawnError::STORAGE_INSERT_FAILED);
    if (!insert_holds(incoming, owner, pos, *pool_id, stacks_before, slots_before)) {
        const std::optional<ItemLocator> locator = get_item_locator(incoming.id);
        if (locator && locator->pool_id == *pool_id && get_item_raw(incoming.id) != nullptr) {
            remove_item_from_owner(incoming.id);
        }
        return item_spawn_failed(ItemSpawnError::IDENTITY_CONFLICT);
    }
    return item_spawn_succeeded(incoming.id, ItemSpawnOperation::CREATE, incoming.revision);
}

}  // namespace

ItemSpawnResult attach_item_stack_mutation(ItemStack* stack, const ItemOwner& owner, world_tile pos, s64 slot_index) {
    if (stack == nullptr || stack->id.value == 0) return item_spawn_failed(ItemSpawnError::INVALID_ID);
    if (stack->count <= 0) return item_spawn_failed(ItemSpawnError::INVALID_COUNT);
    if (get_item_locator(stack->id)) return item_spawn_failed(ItemSpawnError::IDENTITY_CONFLICT);
    if (stack->revision == 0) stack->revision = 1;
    if (owner.kind == OWNER_KIND::CHUNK_GROUP) {
        if (const ItemSlotStorage* ground = resolve_item_slot_storage(owner)) {
            if (ItemStack* target = find_merge_target(*stack, owner, *ground, pos)) {
                return merge_into(*target, *stack, owner, pos);
            }
        }
    }
    return insert_new_stack(*stack, owner, pos, slot_index);
}

ItemSpawnResult attach_item_to_world(ChunkGroup* group, ItemStack* stack, world_tile tile) {
    if (group == nullptr) return item_spawn_failed(ItemSpawnError::MISSING_CHUNK_GROUP);
    const ChunkGroup* tile_group = get_chunk_group(tile);
    const ChunkGroup* active = find_active_chunk_group(group->id);
    if (tile_group == nullptr || active == nullptr) return item_spawn_failed(ItemSpawnError::MISSING_CHUNK_GROUP);
    if (tile_group->id != group->id || active != group) {
        return item_spawn_failed(ItemSpawnError::CHUNK_GROUP_MISMATCH);
    }
    return attach_item_stack_mutation(stack, chunk_group_item_owner(group->id), tile, 0);
}

ItemSpawnResult spawn_item_in_world(ITEM_TYPE kind, world_tile tile, s64 count, player_id owner) {
    if (count <= 0) return item_spawn_failed(ItemSpawnError::INVALID_COUNT);
    ChunkGroup* group = get_chunk_group(tile);
    if (group == nullptr) return item_spawn_failed(ItemSpawnError::MISSING_CHUNK_GROUP);
    ItemStack stack = create_item_stack(kind, count, item_id{}, owner);
    return attach_item_to_world(group, &stack, tile);
}

bool drop_entity_item_to_world(item_id id, world_tile fallback) {
    const std::optional<ItemOwner> owner = get_item_owner(id);
    if (!owner || owner->kind != OWNER_KIND::ENTITY) return false;
    world_tile tile = fallback;
    if (const Entity* carrier = get_entity(entity_id{owner->key})) tile = world_to_tile(carrier->p, 0);
    const ChunkGroup* group = get_chunk_group(tile);
    if (group == nullptr) return false;
    ItemStack* stack = get_item(id);
    if (stack == nullptr) return false;
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    return transfer_item_between_owners(id, chunk_group_item_owner(group->id), tile);
}
