#include "game/item/item_pool.h"

#include <algorithm>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/item_storage_port.h"
#include "game/world/tile_geometry.h"

namespace {

constexpr LogTags pool_error_tags{0, ITEMS | LOG_CRITICAL};

std::vector<s64>& kind_list(ItemPool& pool, ITEM_TYPE kind) {
    return pool.stacks_by_kind[item_kind_slot(kind)];
}

// Takes stack i out of its kind's list, the list's last entry filling the hole.
void unlist_kind(ItemPool& pool, std::size_t i) {
    std::vector<s64>& list = kind_list(pool, pool.stacks[i].item_type);
    const s64 position = pool.kind_positions[i];
    const s64 last = list.back();
    list[static_cast<std::size_t>(position)] = last;
    pool.kind_positions[static_cast<std::size_t>(last)] = position;
    list.pop_back();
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
    for (std::vector<s64>& list : pool.stacks_by_kind) list.clear();
    pool.kind_positions.clear();
    pool.ground_by_tile.clear();
    for (auto& chunks : pool.ground_by_kind) chunks.clear();
    pool.ground_per_chunk.clear();
}

void index_ground_stack(ItemPool& pool, world_tile tile, item_id id, ITEM_TYPE kind) {
    if (id.value == 0) return;
    std::vector<GroundEntry>& entries = pool.ground_by_tile[tile];
    for (const GroundEntry& entry : entries) {
        if (entry.id == id) return;
    }
    entries.push_back({id, kind});
    const chunk_key chunk = chunk_key_of_tile(tile);
    pool.ground_by_kind[item_kind_slot(kind)][chunk].insert(id);
    pool.ground_per_chunk[chunk] += 1;
}

void unindex_ground_stack(ItemPool& pool, world_tile tile, item_id id) {
    auto at_tile = pool.ground_by_tile.find(tile);
    if (at_tile == pool.ground_by_tile.end()) return;
    std::vector<GroundEntry>& entries = at_tile->second;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const GroundEntry& e) { return e.id == id; });
    if (found == entries.end()) return;
    const ITEM_TYPE kind = found->kind;
    *found = entries.back();
    entries.pop_back();
    if (entries.empty()) pool.ground_by_tile.erase(at_tile);

    const chunk_key chunk = chunk_key_of_tile(tile);
    auto& chunks = pool.ground_by_kind[item_kind_slot(kind)];
    auto of_kind = chunks.find(chunk);
    if (of_kind != chunks.end()) {
        of_kind->second.erase(id);
        if (of_kind->second.empty()) chunks.erase(of_kind);
    }
    auto counted = pool.ground_per_chunk.find(chunk);
    if (counted != pool.ground_per_chunk.end() && --counted->second <= 0) pool.ground_per_chunk.erase(counted);
}

ItemPool* ground_index_pool(const ItemOwner& owner) {
    if (owner.kind != OWNER_KIND::CHUNK_GROUP) return nullptr;
    return get_item_pool(chunk_group_id{owner.key});
}

ItemPool* get_item_pool(chunk_group_id pool) {
    return get_item_pool_for_target(pool);
}

s64 item_pool_append(ItemPool& pool, const ItemStack& stack, const ItemPlacement& placement) {
    const s64 index = static_cast<s64>(pool.stacks.size());
    std::vector<s64>& list = kind_list(pool, stack.item_type);
    pool.kind_positions.push_back(static_cast<s64>(list.size()));
    list.push_back(index);
    pool.stacks.push_back(stack);
    pool.placements.push_back(placement);
    return index;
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
    make_room_for_one(pool->kind_positions);
    make_room_for_one(kind_list(*pool, copy.item_type));
    const s64 slot_index = item_slot_storage_add(storage, filled);
    if (slot_index < 0) return false;

    item_pool_append(*pool, copy, {slot.owner, slot_index});
    // The slot went in before its stack, so the ground index learns the stack's kind only now.
    if (ItemPool* ground = ground_index_pool(slot.owner))
        index_ground_stack(*ground, slot.pos, copy.id, copy.item_type);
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
    unlist_kind(*pool, i);
    if (i != last) {
        pool->stacks[i] = pool->stacks[last];
        pool->placements[i] = pool->placements[last];
        pool->kind_positions[i] = pool->kind_positions[last];
        kind_list(*pool, pool->stacks[i].item_type)[static_cast<std::size_t>(pool->kind_positions[i])] = index;
        set_item_locator(pool->stacks[i].id, {pool_id, index});
        update_moved_owner_slot(pool, index);
    }
    pool->stacks.pop_back();
    pool->placements.pop_back();
    pool->kind_positions.pop_back();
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
