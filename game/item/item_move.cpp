#include "game/item/item_move.h"

#include "engine/assert.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/item_storage_port.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool index_in(s64 index, std::size_t size) {
    return index >= 0 && static_cast<u64>(index) < size;
}

// The stack whose slot fills the hole when slot `index` leaves a storage that is not a
// stockpile's: its placement is repointed, so its pool entry is one the removal touched.
item_id stack_of_last_slot(const ItemOwner& owner, const ItemSlotStorage& storage, s64 index) {
    if (owner.kind == OWNER_KIND::STOCKPILE || storage.slots.empty()) return item_id{};
    if (static_cast<std::size_t>(index) + 1 == storage.slots.size()) return item_id{};
    return storage.slots.back().stack_id;
}

void require_valid(bool valid, item_id id) {
    ASSERT(valid, "item pool invalid after an item operation on stack %", id);
}

// Everything a move needs, read before its first change.
struct MovePlan {
    item_id id{};
    chunk_group_id source_pool{};
    s64 stack_index = 0;
    ItemSlot source_slot{};
    world_tile new_tile{};
    chunk_group_id target_pool{};
    ItemSlotStorage* target_storage = nullptr;
    ItemPlacement placement{};
    ItemSlotStorage* source_storage = nullptr;
};

std::optional<MovePlan> plan_move(item_id id, const ItemOwner& target, std::optional<world_tile> target_tile) {
    MovePlan plan;
    plan.id = id;
    const std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return std::nullopt;
    plan.source_pool = locator->pool_id;
    plan.stack_index = locator->stack_index;
    const ItemPool* source = get_item_pool(plan.source_pool);
    if (source == nullptr || !index_in(plan.stack_index, source->stacks.size())) return std::nullopt;
    const ItemSlot* slot = get_item_slot_raw(id);
    if (slot == nullptr) return std::nullopt;
    plan.source_slot = *slot;
    plan.new_tile = target_tile.value_or(plan.source_slot.pos);
    const std::optional<chunk_group_id> target_pool = item_pool_id_for_owner(target, plan.new_tile);
    if (!target_pool) return std::nullopt;
    plan.target_pool = *target_pool;
    plan.target_storage = resolve_item_slot_storage(target);
    if (plan.target_storage == nullptr) return std::nullopt;
    if (target.kind != OWNER_KIND::STOCKPILE) make_room_for_one(plan.target_storage->slots);
    plan.placement = source->placements[static_cast<std::size_t>(plan.stack_index)];
    plan.source_storage = resolve_item_slot_storage(plan.placement.owner);
    if (plan.source_storage == nullptr) return std::nullopt;
    return plan;
}

// Only the tile changes: the stack stays in its slot, its pool entry and its locator.
bool move_to_same_place(const MovePlan& plan) {
    ItemSlot& slot = plan.source_storage->slots[static_cast<std::size_t>(plan.placement.slot_index)];
    ItemPool* ground = ground_index_pool(plan.placement.owner);
    if (ground != nullptr && !(slot.pos == plan.new_tile)) {
        const ItemPool* pool = get_item_pool(plan.source_pool);
        unindex_ground_stack(*ground, slot.pos, plan.id);
        index_ground_stack(*ground, plan.new_tile, plan.id,
                           pool->stacks[static_cast<std::size_t>(plan.stack_index)].item_type);
    }
    slot.pos = plan.new_tile;
    require_valid(validate_item_pool_entry(plan.source_pool, plan.stack_index), plan.id);
    return true;
}

bool move_within_pool(const MovePlan& plan, const ItemOwner& target, ItemSlot new_slot) {
    const ItemOwner& source_owner = plan.placement.owner;
    const item_id filler = stack_of_last_slot(source_owner, *plan.source_storage, plan.placement.slot_index);
    if (!item_slot_storage_remove(source_owner, plan.source_storage, plan.placement.slot_index)) return false;
    new_slot.pool_id = plan.source_pool;
    new_slot.pool_index = plan.stack_index;
    ItemPool* pool = get_item_pool(plan.source_pool);
    ItemPlacement& placement = pool->placements[static_cast<std::size_t>(plan.stack_index)];
    const s64 added = item_slot_storage_add(plan.target_storage, new_slot);
    if (added >= 0) {
        placement = {target, added};
    } else {
        const s64 back = item_slot_storage_add(plan.source_storage, plan.source_slot);
        ASSERT(back >= 0, "item move rollback failed stack=% source_pool=% target_pool=%", plan.id, plan.source_pool,
               plan.target_pool);
        placement = {source_owner, back};
    }
    require_valid(validate_item_pool_entry(plan.source_pool, plan.stack_index), plan.id);
    require_valid(validate_item_stack_entry(filler), filler);
    return added >= 0;
}

bool move_between_pools(const MovePlan& plan, const ItemSlot& new_slot) {
    ItemPool* target = get_item_pool(plan.target_pool);
    if (target == nullptr) return false;
    make_room_for_one(target->stacks);
    make_room_for_one(target->placements);
    const ItemPool* source = get_item_pool(plan.source_pool);
    const ItemStack stack = source->stacks[static_cast<std::size_t>(plan.stack_index)];
    const ItemOwner& source_owner = plan.placement.owner;
    const item_id filler = stack_of_last_slot(source_owner, *plan.source_storage, plan.placement.slot_index);
    if (!item_slot_storage_remove(source_owner, plan.source_storage, plan.placement.slot_index)) return false;
    // Cannot fail: the pool and the index were found valid above and nothing has changed them.
    require_valid(item_pool_remove_at(plan.source_pool, plan.stack_index), plan.id);
    require_valid(validate_item_pool_entry(plan.source_pool, plan.stack_index), plan.id);
    require_valid(validate_item_stack_entry(filler), filler);
    if (item_pool_add(plan.target_pool, stack, new_slot)) return true;
    ASSERT(item_pool_add(plan.source_pool, stack, plan.source_slot),
           "item move rollback failed stack=% source_pool=% target_pool=%", plan.id, plan.source_pool,
           plan.target_pool);
    return false;
}

}  // namespace

bool remove_item_from_owner(item_id id) {
    const std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return false;
    const ItemPool* pool = get_item_pool(locator->pool_id);
    if (pool == nullptr || !index_in(locator->stack_index, pool->placements.size())) return false;
    const ItemPlacement placement = pool->placements[static_cast<std::size_t>(locator->stack_index)];
    ItemSlotStorage* storage = resolve_item_slot_storage(placement.owner);
    if (storage == nullptr) return false;
    const item_id filler = index_in(placement.slot_index, storage->slots.size())
                               ? stack_of_last_slot(placement.owner, *storage, placement.slot_index)
                               : item_id{};
    if (!item_slot_storage_remove(placement.owner, storage, placement.slot_index)) return false;
    if (!item_pool_remove_at(locator->pool_id, locator->stack_index)) return false;
    require_valid(validate_item_pool_entry(locator->pool_id, locator->stack_index), id);
    require_valid(validate_item_stack_entry(filler), filler);
    return true;
}

void clear_item_slot_storage(ItemSlotStorage* storage) {
    if (storage == nullptr) return;
    while (!storage->slots.empty()) {
        const ItemSlot last = storage->slots.back();
        if (last.stack_id.value != 0 && remove_item_from_owner(last.stack_id)) {
            // A stockpile empties the slot in place; its emptied slot is dropped on the next pass.
            continue;
        }
        if (ItemPool* ground = ground_index_pool(last.owner)) unindex_ground_stack(*ground, last.pos, last.stack_id);
        storage->slots.pop_back();
    }
}

bool move_item_between_owners(item_id id, const ItemOwner& target, std::optional<world_tile> target_tile) {
    const std::optional<MovePlan> plan = plan_move(id, target, target_tile);
    if (!plan) return false;
    const bool same_owner = plan->placement.owner == target;
    if (same_owner && (target.kind != OWNER_KIND::STOCKPILE || plan->source_slot.pos == plan->new_tile)) {
        return move_to_same_place(*plan);
    }
    ItemSlot new_slot;
    new_slot.owner = target;
    new_slot.pos = plan->new_tile;
    new_slot.index = plan->source_slot.index;
    new_slot.stack_id = id;
    new_slot.state = ITEM_SLOT_STATE::OCCUPIED;
    if (plan->target_pool == plan->source_pool) return move_within_pool(*plan, target, new_slot);
    return move_between_pools(*plan, new_slot);
}

bool transfer_item_between_owners(item_id id, const ItemOwner& target, std::optional<world_tile> target_tile) {
    return transfer_item_between_owners_for_target(id, target, target_tile);
}

bool migrate_item_stack_to_pool(item_id id, chunk_group_id target_pool) {
    const std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return false;
    if (locator->pool_id == target_pool) return true;
    ItemPool* source = get_item_pool(locator->pool_id);
    ItemPool* target = get_item_pool(target_pool);
    if (source == nullptr || target == nullptr || !index_in(locator->stack_index, source->stacks.size())) {
        return false;
    }
    const ItemStack stack = source->stacks[static_cast<std::size_t>(locator->stack_index)];
    const ItemPlacement placement = source->placements[static_cast<std::size_t>(locator->stack_index)];
    if (get_item_slot_raw(id) == nullptr) return false;
    make_room_for_one(target->stacks);
    make_room_for_one(target->placements);
    if (!item_pool_remove_at(locator->pool_id, locator->stack_index)) return false;

    const s64 n = item_pool_append(*target, stack, placement);
    set_item_locator(id, {target_pool, n});
    // The slot is looked up again: the removal may have repointed the slot list it lies in.
    ItemSlotStorage* storage = resolve_item_slot_storage(placement.owner);
    ItemSlot& slot = storage->slots[static_cast<std::size_t>(placement.slot_index)];
    slot.pool_id = target_pool;
    slot.pool_index = n;
    require_valid(validate_item_pool_entry(locator->pool_id, locator->stack_index), id);
    require_valid(validate_item_pool_entry(target_pool, n), id);
    return true;
}

void migrate_items_out(ChunkGroup* group) {
    if (group == nullptr) return;
    const ItemPool* pool = get_item_pool(group->id);
    if (pool != nullptr) {
        bool any_elsewhere = false;
        for (const auto& [key, count] : pool->ground_per_chunk) {
            const ChunkGroup* holder = get_chunk_group(world_tile{key.x * chunk_side_tiles, key.y * chunk_side_tiles});
            if (holder != nullptr && holder != group) {
                any_elsewhere = true;
                break;
            }
        }
        // Ground stacks only change group with their chunk; most frames nothing has to move.
        if (!any_elsewhere) return;
    }
    std::vector<ItemSlot>& slots = group->world_item_slots.slots;
    std::size_t i = 0;
    while (i < slots.size()) {
        const ItemSlot slot = slots[i];
        const ChunkGroup* holder = get_chunk_group(slot.pos);
        if (holder != nullptr && holder != group &&
            transfer_item_between_owners(slot.stack_id, chunk_group_item_owner(holder->id), slot.pos)) {
            continue;  // the last slot now sits at i
        }
        ++i;
    }
}
