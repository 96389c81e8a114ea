// The transactional transfer of the item storage port: capture, move, publish, and the undo of a
// move whose publication failed.
#include "engine/assert.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/item_storage_port.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

bool is_stockpile(const ItemOwner& owner) {
    return owner.kind == OWNER_KIND::STOCKPILE;
}

// A stockpile taking part in a transfer must exist and lie in a chunk of some group, so that its
// publication after the move cannot fail.
bool stockpile_can_publish(const ItemOwner& owner) {
    const Stockpile* stockpile = get_stockpile(stockpile_id{owner.key});
    if (stockpile == nullptr) return false;
    const Chunk* chunk = get_chunk_of_tile(stockpile->start);
    return chunk != nullptr && chunk->group != nullptr;
}

const ItemSlot* first_slot_on_tile(const ItemSlotStorage& storage, world_tile tile) {
    for (const ItemSlot& slot : storage.slots) {
        if (slot.pos == tile) return &slot;
    }
    return nullptr;
}

void publish_transferred_stockpiles(const ItemOwner& source, const ItemOwner& target, item_id id) {
    if (is_stockpile(source)) {
        ASSERT(publish_transferred_stockpile(source),
               "source stockpile transfer publication failed stockpile=% stack=%", source.key, id);
    }
    if (is_stockpile(target) && !(is_stockpile(source) && source.key == target.key)) {
        ASSERT(publish_transferred_stockpile(target),
               "target stockpile transfer publication failed stockpile=% stack=%", target.key, id);
    }
}

}  // namespace

ItemOwnerTransferSnapshot init_item_owner_transfer_snapshot() {
    ItemOwnerTransferSnapshot snapshot;
    snapshot.source_slot.pool_index = -1;
    snapshot.target_slot.pool_index = -1;
    return snapshot;
}

std::optional<ItemOwnerTransferSnapshot> capture_item_owner_transfer(item_id id, const ItemOwner& target,
                                                                     std::optional<world_tile> target_tile) {
    const ItemStack* stack = get_item_raw(id);
    const ItemSlot* slot = get_item_slot_raw(id);
    if (stack == nullptr || slot == nullptr) return std::nullopt;
    ItemOwnerTransferSnapshot snapshot = init_item_owner_transfer_snapshot();
    snapshot.source_slot = *slot;
    snapshot.stack_revision = stack->revision;
    if (!is_stockpile(target)) return snapshot;

    const world_tile tile = target_tile.value_or(snapshot.source_slot.pos);
    const ItemSlotStorage* storage = resolve_item_slot_storage(target);
    if (storage == nullptr) return std::nullopt;
    const ItemSlot* target_slot = first_slot_on_tile(*storage, tile);
    if (target_slot == nullptr) return std::nullopt;
    snapshot.target_slot = *target_slot;
    snapshot.has_target_slot = true;
    return snapshot;
}

bool restore_item_owner_transfer(item_id id, const ItemOwnerTransferSnapshot& snapshot) {
    const ItemSlot& source = snapshot.source_slot;
    if (get_item_raw(id) == nullptr) return false;
    if (!move_item_between_owners(id, source.owner, source.pos)) return false;
    ItemStack* stack = get_item_raw(id);
    ItemSlot* slot = get_item_slot_raw(id);
    if (stack == nullptr || slot == nullptr) return false;
    stack->revision = snapshot.stack_revision;
    slot->index = source.index;
    slot->state = source.state;
    if (snapshot.has_target_slot) {
        Stockpile* stockpile = get_stockpile(stockpile_id{snapshot.target_slot.owner.key});
        if (stockpile == nullptr || !stockpile_store_slot_in_memory(stockpile, snapshot.target_slot)) return false;
    }
    const std::optional<ItemOwner> owner = get_item_owner(id);
    const ItemSlot* back = get_item_slot_raw(id);
    const ItemStack* restored = get_item_raw(id);
    return owner && *owner == source.owner && back != nullptr && back->pos == source.pos && restored != nullptr &&
           restored->revision == snapshot.stack_revision;
}

bool publish_committed_item_move(ItemStack& stack) {
    return record_item_committed_change(&stack, CommittedWorldOperation::MOVE);
}

bool publish_transferred_stockpile(const ItemOwner& owner) {
    if (!is_stockpile(owner)) return true;
    Stockpile* stockpile = get_stockpile(stockpile_id{owner.key});
    if (stockpile == nullptr) return false;
    const Chunk* chunk = get_chunk_of_tile(stockpile->start);
    if (chunk == nullptr || chunk->group == nullptr) return false;
    stockpile_bump_revision(stockpile);
    return stockpile_publish_update(stockpile);
}

bool transfer_item_between_owners_transactional(item_id id, const ItemOwner& target,
                                                std::optional<world_tile> target_tile,
                                                ItemMovePublication publication) {
    if (publication == nullptr) return false;
    const std::optional<ItemOwnerTransferSnapshot> snapshot = capture_item_owner_transfer(id, target, target_tile);
    if (!snapshot) return false;
    const ItemOwner source = snapshot->source_slot.owner;
    if (is_stockpile(source) && !stockpile_can_publish(source)) return false;
    if (is_stockpile(target) && !stockpile_can_publish(target)) return false;
    if (!move_item_between_owners(id, target, target_tile)) return false;

    ItemStack* stack = get_item_raw(id);
    if (stack == nullptr) {
        restore_item_owner_transfer(id, *snapshot);
        ASSERT(false, "item transfer rollback lost stack=%", id);
        return false;
    }
    bump_item_revision(stack);
    if (!publication(*stack)) {
        ASSERT(restore_item_owner_transfer(id, *snapshot), "item transfer publication rollback failed stack=%", id);
        return false;
    }
    publish_transferred_stockpiles(source, target, id);
    return true;
}

bool transfer_item_between_owners_for_target(item_id id, const ItemOwner& target,
                                             std::optional<world_tile> target_tile) {
    return transfer_item_between_owners_transactional(id, target, target_tile, publish_committed_item_move);
}
