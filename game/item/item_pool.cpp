#include "game/item/item_pool.h"

#include <algorithm>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/item_storage_port.h"
#include "game/world/tile_geometry.h"

namespace {

constexpr LogTags pool_error_tags{0, ITEMS | LOG_CRITICAL};

ItemIdSet& kind_set(ItemPool& pool, ITEM_TYPE kind) {
    return pool.stacks_by_kind[item_kind_slot(kind)];
}

bool index_in(s64 index, std::size_t size) {
    return index >= 0 && static_cast<u64>(index) < size;
}

// The tests of one entry, in the order the whole-pool check runs them.
bool check_pool_entry(chunk_group_id id, const ItemPool& pool, s64 i) {
    const ItemStack& stack = pool.stacks[static_cast<std::size_t>(i)];
    const ItemPlacement& placement = pool.placements[static_cast<std::size_t>(i)];
    const std::optional<ItemLocator> locator = get_item_locator(stack.id);
    if (!locator) {
        log_error(pool_error_tags, "item.pool invalid: missing locator pool=% stack_index=% stack=% type=%", id, i,
                  stack.id, stack.item_type);
        return false;
    }
    if (locator->pool_id != id || locator->stack_index != i) {
        log_error(pool_error_tags,
                  "item.pool invalid: locator mismatch pool=% stack_index=% stack=% type=% locator_pool=% "
                  "locator_index=%",
                  id, i, stack.id, stack.item_type, locator->pool_id, locator->stack_index);
        return false;
    }
    const ItemSlotStorage* storage = resolve_item_slot_storage(placement.owner);
    if (storage == nullptr) {
        log_error(pool_error_tags,
                  "item.pool invalid: missing owner storage pool=% stack_index=% stack=% type=% owner=% slot_index=%",
                  id, i, stack.id, stack.item_type, placement.owner, placement.slot_index);
        return false;
    }
    if (!index_in(placement.slot_index, storage->slots.size())) {
        log_error(pool_error_tags,
                  "item.pool invalid: placement slot out of range pool=% stack_index=% stack=% type=% owner=% "
                  "slot_index=% storage_slots=%",
                  id, i, stack.id, stack.item_type, placement.owner, placement.slot_index, storage->slots.size());
        return false;
    }
    const ItemSlot& slot = storage->slots[static_cast<std::size_t>(placement.slot_index)];
    if (slot.stack_id != stack.id || slot.pool_id != id || slot.pool_index != i) {
        log_error(pool_error_tags,
                  "item.pool invalid: slot backlink mismatch pool=% stack_index=% stack=% type=% owner=% slot_index=% "
                  "slot_stack=% slot_pool=% slot_pool_index=% slot_state=% slot_pos=%",
                  id, i, stack.id, stack.item_type, placement.owner, placement.slot_index, slot.stack_id, slot.pool_id,
                  slot.pool_index, slot.state, slot.pos);
        return false;
    }
    return true;
}

// The tests that come before any entry: the pool exists and its two arrays agree.
const ItemPool* checked_pool(chunk_group_id id) {
    const ItemPool* pool = get_item_pool(id);
    if (pool == nullptr) {
        log_error(pool_error_tags, "item.pool invalid: missing pool pool=%", id);
        return nullptr;
    }
    if (pool->stacks.size() != pool->placements.size()) {
        log_error(pool_error_tags, "item.pool invalid: count mismatch pool=% stacks=% placements=%", id,
                  pool->stacks.size(), pool->placements.size());
        return nullptr;
    }
    return pool;
}

}  // namespace

void reset_item_pool(ItemPool& pool) {
    pool.stacks.clear();
    pool.placements.clear();
    for (ItemIdSet& set : pool.stacks_by_kind) set.clear();
    pool.ground_by_tile.clear();
    pool.ground_per_chunk.clear();
}

void index_ground_stack(ItemPool& pool, world_tile tile, item_id id) {
    if (id.value == 0) return;
    std::vector<item_id>& ids = pool.ground_by_tile[tile];
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.push_back(id);
    pool.ground_per_chunk[chunk_key_of_tile(tile)] += 1;
}

void unindex_ground_stack(ItemPool& pool, world_tile tile, item_id id) {
    auto entry = pool.ground_by_tile.find(tile);
    if (entry == pool.ground_by_tile.end()) return;
    std::vector<item_id>& ids = entry->second;
    auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return;
    *found = ids.back();
    ids.pop_back();
    if (ids.empty()) pool.ground_by_tile.erase(entry);
    auto chunk = pool.ground_per_chunk.find(chunk_key_of_tile(tile));
    if (chunk != pool.ground_per_chunk.end() && --chunk->second <= 0) pool.ground_per_chunk.erase(chunk);
}

ItemPool* get_item_pool(chunk_group_id pool) {
    return get_item_pool_for_target(pool);
}

std::optional<ItemLocator> get_item_locator(item_id id) {
    return get_item_locator_for_target(id);
}

void set_item_locator(item_id id, ItemLocator locator) {
    set_item_locator_for_target(id, locator);
}

void remove_item_locator(item_id id) {
    remove_item_locator_for_target(id);
}

ItemStack* get_item_raw(item_id id) {
    const std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return nullptr;
    ItemPool* pool = get_item_pool(locator->pool_id);
    if (pool == nullptr || !index_in(locator->stack_index, pool->stacks.size())) return nullptr;
    ItemStack& stack = pool->stacks[static_cast<std::size_t>(locator->stack_index)];
    return stack.id == id ? &stack : nullptr;
}

ItemStack* get_item(item_id id) {
    ItemStack* stack = get_item_raw(id);
    if (stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED)) return nullptr;
    return stack;
}

std::optional<chunk_group_id> item_pool_id_for_owner(const ItemOwner& owner, world_tile pos) {
    return item_pool_id_for_owner_for_target(owner, pos);
}

bool item_pool_add(chunk_group_id pool_id, const ItemStack& stack, const ItemSlot& slot) {
    if (stack.id.value == 0 || get_item_raw(stack.id) != nullptr) return false;
    ItemPool* pool = get_item_pool(pool_id);
    ItemSlotStorage* storage = resolve_item_slot_storage(slot.owner);
    if (pool == nullptr || storage == nullptr) return false;

    ItemStack copy = stack;
    if (copy.revision == 0) copy.revision = 1;
    const s64 pool_index = static_cast<s64>(pool->stacks.size());
    ItemSlot filled = slot;
    filled.stack_id = stack.id;
    filled.state = ITEM_SLOT_STATE::OCCUPIED;
    filled.pool_id = pool_id;
    filled.pool_index = pool_index;
    // Room first, so that nothing can fail between the slot going in and the stack following it.
    make_room_for_one(pool->stacks);
    make_room_for_one(pool->placements);
    const s64 slot_index = item_slot_storage_add(storage, filled);
    if (slot_index < 0) return false;

    pool->stacks.push_back(copy);
    pool->placements.push_back({slot.owner, slot_index});
    kind_set(*pool, copy.item_type).insert(copy.id);
    set_item_locator(stack.id, {pool_id, pool_index});
    if (!validate_item_pool_entry(pool_id, pool_index)) {
        log_error(pool_error_tags,
                  "item.pool add validation failed incoming_stack=% type=% owner=% pos=% slot_index=% stack_count=% "
                  "pool=% pool_stack_index=%",
                  stack.id, stack.item_type, slot.owner, slot.pos, slot_index, stack.count, pool_id, pool_index);
        ASSERT(false, "item pool % is invalid after adding stack %", pool_id, stack.id);
    }
    return true;
}

bool item_pool_remove_at(chunk_group_id pool_id, s64 index) {
    ItemPool* pool = get_item_pool(pool_id);
    if (pool == nullptr || !index_in(index, pool->stacks.size())) return false;
    ASSERT(pool->stacks.size() == pool->placements.size(), "item pool % stacks % placements %", pool_id,
           pool->stacks.size(), pool->placements.size());

    const std::size_t i = static_cast<std::size_t>(index);
    const std::size_t last = pool->stacks.size() - 1;
    const item_id removed = pool->stacks[i].id;
    kind_set(*pool, pool->stacks[i].item_type).erase(removed);
    if (i != last) {
        pool->stacks[i] = pool->stacks[last];
        pool->placements[i] = pool->placements[last];
        set_item_locator(pool->stacks[i].id, {pool_id, index});
        update_moved_owner_slot(pool, index);
    }
    pool->stacks.pop_back();
    pool->placements.pop_back();
    remove_item_locator(removed);
    return true;
}

bool validate_item_pool(chunk_group_id pool_id) {
    const ItemPool* pool = checked_pool(pool_id);
    if (pool == nullptr) return false;
    for (std::size_t i = 0; i < pool->stacks.size(); ++i) {
        if (!check_pool_entry(pool_id, *pool, static_cast<s64>(i))) return false;
    }
    return true;
}

bool validate_item_pool_entry(chunk_group_id pool_id, s64 index) {
    const ItemPool* pool = checked_pool(pool_id);
    if (pool == nullptr) return false;
    if (!index_in(index, pool->stacks.size())) return true;
    return check_pool_entry(pool_id, *pool, index);
}

bool validate_item_stack_entry(item_id id) {
    const std::optional<ItemLocator> locator = get_item_locator(id);
    return !locator || validate_item_pool_entry(locator->pool_id, locator->stack_index);
}
