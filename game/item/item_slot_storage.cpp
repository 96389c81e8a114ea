#include "game/item/item_slot_storage.h"

#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/item_storage_port.h"

namespace {

bool index_in(s64 index, std::size_t size) {
    return index >= 0 && static_cast<u64>(index) < size;
}

// The stockpile slot standing on the tile. The slots are built one per tile in row order, each tile
// once, so the slot is found by arithmetic; the walk in storage order is only the fallback for
// slots laid out some other way, and finds the first slot of the tile as well.
s64 stockpile_slot_at(const ItemSlotStorage& storage, world_tile tile) {
    const std::vector<ItemSlot>& slots = storage.slots;
    if (slots.empty()) return -1;
    const world_tile first = slots.front().pos;
    const world_tile last = slots.back().pos;
    if (tile.x >= first.x && tile.x <= last.x && tile.y >= first.y && tile.y <= last.y) {
        const s64 width = last.x - first.x + 1;
        const s64 guess = (tile.y - first.y) * width + (tile.x - first.x);
        if (index_in(guess, slots.size()) && slots[static_cast<std::size_t>(guess)].pos == tile) return guess;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].pos == tile) return static_cast<s64>(i);
    }
    return -1;
}

s64 stockpile_slot_add(ItemSlotStorage& storage, const ItemSlot& slot) {
    const s64 index = stockpile_slot_at(storage, slot.pos);
    if (index < 0) return -1;
    const ItemSlot& there = storage.slots[static_cast<std::size_t>(index)];
    if (there.stack_id.value != 0 && there.stack_id != slot.stack_id) return -1;
    Stockpile* stockpile = get_stockpile(stockpile_id{slot.owner.key});
    if (stockpile == nullptr || !stockpile_store_slot_in_memory(stockpile, slot)) return -1;
    return index;
}

}  // namespace

ItemSlotStorage* resolve_item_slot_storage(const ItemOwner& owner) {
    return resolve_item_slot_storage_for_target(owner);
}

s64 item_slot_storage_add(ItemSlotStorage* storage, const ItemSlot& slot) {
    if (storage == nullptr) return -1;
    if (slot.owner.kind == OWNER_KIND::STOCKPILE) return stockpile_slot_add(*storage, slot);
    const s64 index = static_cast<s64>(storage->slots.size());
    storage->slots.push_back(slot);
    // A stack not yet in its pool (an insertion) is indexed by item_pool_add once it is.
    if (ItemPool* ground = ground_index_pool(slot.owner)) {
        if (const ItemStack* stack = get_item_raw(slot.stack_id)) {
            index_ground_stack(*ground, slot.pos, slot.stack_id, stack->item_type);
        }
    }
    return index;
}

bool item_slot_storage_remove(const ItemOwner& owner, ItemSlotStorage* storage, s64 index) {
    if (storage == nullptr || !index_in(index, storage->slots.size())) return false;
    std::vector<ItemSlot>& slots = storage->slots;
    const std::size_t i = static_cast<std::size_t>(index);
    if (owner.kind == OWNER_KIND::STOCKPILE) {
        ItemSlot& slot = slots[i];
        slot.stack_id = item_id{};
        slot.state = ITEM_SLOT_STATE::NONE;
        slot.pool_id = chunk_group_id{};
        slot.pool_index = -1;
        const ItemSlot emptied = slot;
        return stockpile_store_slot_in_memory(get_stockpile(stockpile_id{owner.key}), emptied);
    }
    if (ItemPool* ground = ground_index_pool(owner)) unindex_ground_stack(*ground, slots[i].pos, slots[i].stack_id);
    const std::size_t last = slots.size() - 1;
    if (i != last) {
        slots[i] = slots[last];
        const ItemSlot& moved = slots[i];
        if (moved.stack_id.value != 0) {
            if (const std::optional<ItemLocator> locator = get_item_locator(moved.stack_id)) {
                ItemPool* pool = get_item_pool(locator->pool_id);
                if (pool != nullptr && index_in(locator->stack_index, pool->placements.size())) {
                    pool->placements[static_cast<std::size_t>(locator->stack_index)].slot_index = index;
                }
            }
        }
    }
    slots.pop_back();
    return true;
}

void update_moved_owner_slot(ItemPool* pool, s64 stack_index) {
    if (pool == nullptr || !index_in(stack_index, pool->stacks.size()) ||
        !index_in(stack_index, pool->placements.size())) {
        return;
    }
    const ItemPlacement& placement = pool->placements[static_cast<std::size_t>(stack_index)];
    ItemSlotStorage* storage = resolve_item_slot_storage(placement.owner);
    if (storage == nullptr || !index_in(placement.slot_index, storage->slots.size())) return;
    ItemSlot& slot = storage->slots[static_cast<std::size_t>(placement.slot_index)];
    slot.pool_index = stack_index;
    slot.stack_id = pool->stacks[static_cast<std::size_t>(stack_index)].id;
}

std::optional<ItemOwner> get_item_owner(item_id id) {
    const std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return std::nullopt;
    const ItemPool* pool = get_item_pool(locator->pool_id);
    if (pool == nullptr || !index_in(locator->stack_index, pool->placements.size())) return std::nullopt;
    return pool->placements[static_cast<std::size_t>(locator->stack_index)].owner;
}

ItemSlot* get_item_slot_raw(item_id id) {
    const std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return nullptr;
    const ItemPool* pool = get_item_pool(locator->pool_id);
    if (pool == nullptr || !index_in(locator->stack_index, pool->placements.size())) return nullptr;
    const ItemPlacement& placement = pool->placements[static_cast<std::size_t>(locator->stack_index)];
    ItemSlotStorage* storage = resolve_item_slot_storage(placement.owner);
    if (storage == nullptr || !index_in(placement.slot_index, storage->slots.size())) return nullptr;
    ItemSlot& slot = storage->slots[static_cast<std::size_t>(placement.slot_index)];
    return slot.stack_id == id ? &slot : nullptr;
}

ItemSlot* get_item_slot(item_id id) {
    if (get_item(id) == nullptr) return nullptr;
    return get_item_slot_raw(id);
}

ItemStack* slot_get_stack(const ItemSlot* slot) {
    if (slot == nullptr || slot->stack_id.value == 0) return nullptr;
    ItemPool* pool = get_item_pool(slot->pool_id);
    if (pool == nullptr || !index_in(slot->pool_index, pool->stacks.size())) return nullptr;
    ItemStack& stack = pool->stacks[static_cast<std::size_t>(slot->pool_index)];
    return stack.id == slot->stack_id ? &stack : nullptr;
}

std::optional<world_tile> get_item_pos_raw(item_id id) {
    const ItemSlot* slot = get_item_slot_raw(id);
    if (slot == nullptr) return std::nullopt;
    return slot->pos;
}

std::optional<world_tile> get_item_pos(item_id id) {
    const ItemSlot* slot = get_item_slot(id);
    if (slot == nullptr) return std::nullopt;
    return slot->pos;
}
