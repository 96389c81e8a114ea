#include "game/item/item_count.h"

#include <limits>

#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/item_storage_port.h"

namespace {

bool passes_reservation(const ItemStack& stack, ITEM_RESERVATION_FILTER reservation) {
    const bool reserved = has_item_state(stack, ITEM_STATE::RESERVED);
    switch (reservation) {
        case ITEM_RESERVATION_FILTER::UNRESERVED:
            return !reserved;
        case ITEM_RESERVATION_FILTER::RESERVED:
            return reserved;
        default:
            return true;
    }
}

// The slot's stack when it is a live stack of the kind; otherwise null.
ItemStack* live_stack_of_kind(const ItemSlot& slot, ITEM_TYPE kind) {
    ItemStack* stack = slot_get_stack(&slot);
    if (stack == nullptr || stack->item_type != kind || has_item_state(*stack, ITEM_STATE::DESTROYED)) return nullptr;
    return stack;
}

}  // namespace

s64 add_item_counts(s64 a, s64 b) {
    s64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<s64>::max() : std::numeric_limits<s64>::min();
}

s64 item_amount_in_pool(const ItemPool* pool, player_id player, bool filter_by_owner, ITEM_TYPE kind, u8 owner_kinds,
                        ITEM_RESERVATION_FILTER reservation) {
    if (pool == nullptr) return 0;
    s64 sum = 0;
    // Only the stacks of the kind are walked; the order of a sum does not matter.
    for (const s64 index : pool->stacks_by_kind[item_kind_slot(kind)]) {
        const std::size_t i = static_cast<std::size_t>(index);
        const ItemStack& stack = pool->stacks[i];
        if (has_item_state(stack, ITEM_STATE::DESTROYED)) continue;
        if (filter_by_owner && stack.owner_id != player) continue;
        if (stack.item_type != kind || i >= pool->placements.size()) continue;
        if ((owner_kind_mask(pool->placements[i].owner) & owner_kinds) == 0) continue;
        if (!passes_reservation(stack, reservation)) continue;
        sum = add_item_counts(sum, stack.count);
    }
    return sum;
}

s64 item_amount(player_id player, ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation) {
    return item_amount_for_target(player, kind, owner_kinds, reservation);
}

s64 item_amount_all_owners(ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation) {
    return item_amount_all_owners_for_target(kind, owner_kinds, reservation);
}

s64 sum_items_of_type_in_storage(const ItemSlotStorage* storage, ITEM_TYPE kind) {
    if (storage == nullptr) return 0;
    s64 sum = 0;
    for (const ItemSlot& slot : storage->slots) {
        if (const ItemStack* stack = live_stack_of_kind(slot, kind)) sum = add_item_counts(sum, stack->count);
    }
    return sum;
}

s64 consume_items_of_type_in_storage(ItemSlotStorage* storage, ITEM_TYPE kind, s64 amount,
                                     std::vector<ItemConsumption>* records) {
    if (storage == nullptr) return 0;
    s64 consumed = 0;
    s64 remaining = amount;
    for (const ItemSlot& slot : storage->slots) {
        if (remaining <= 0) break;
        ItemStack* stack = live_stack_of_kind(slot, kind);
        if (stack == nullptr) continue;
        ItemConsumption record{stack->id, CommittedWorldOperation::UPDATE, stack->count, stack->state, stack->revision};
        if (stack->count > remaining) {
            stack->count -= remaining;
            consumed += remaining;
            remaining = 0;
        } else {
            // A used-up stack keeps its count: the undo and the stored row's last state need it.
            consumed += stack->count;
            remaining -= stack->count;
            set_item_state(*stack, ITEM_STATE::DESTROYED);
            record.operation = CommittedWorldOperation::DESTROY;
        }
        bump_item_revision(stack);
        if (records != nullptr) records->push_back(record);
    }
    return consumed;
}
