#include "game/exchange/exchange_delivery.h"

#include "engine/assert.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_change_records.h"
#include "game/item/item_move.h"
#include "game/item/item_owner.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/tilemap.h"

namespace {

bool deposit_whole_stack(Exchange& exchange, ItemStack& stack) {
    const item_id id = stack.id;
    clear_item_state(stack, ITEM_STATE::RESERVED);
    if (transfer_item_between_owners(id, exchange_item_owner(exchange.id), exchange.pos)) return true;
    if (ItemStack* back = get_item_raw(id)) set_item_state(*back, ITEM_STATE::RESERVED);
    return false;
}

// The amount goes into a new exchange stack and the rest of the carried stack onto the ground;
// when the ground refuses it, the new stack is taken out again and the carried one restored.
bool deposit_part_of_stack(Exchange& exchange, item_id carried, player_id owner, ITEM_TYPE kind, s64 amount,
                           world_tile worker_tile) {
    ChunkGroup* group = get_chunk_group(worker_tile);
    if (group == nullptr) return false;
    ItemStack part = create_item_stack(kind, amount, item_id{}, owner);
    const ItemSpawnResult attached = attach_item_stack_mutation(&part, exchange_item_owner(exchange.id), exchange.pos,
                                                                static_cast<s64>(exchange.item_slots.slots.size()));
    if (!attached.ok) return false;
    ItemStack* stack = get_item_raw(carried);
    ASSERT(stack != nullptr, "carried stack % vanished during its deposit", carried.value);
    const s64 count_before = stack->count;
    const ITEM_STATE state_before = stack->state;
    stack->count -= amount;
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    if (transfer_item_between_owners(carried, chunk_group_item_owner(group->id), worker_tile)) {
        // The exchange's new stack reaches storage and clients like every change of goods; one that
        // could not be journalled would never be stored, as the ledger's own new stacks.
        ASSERT(record_item_spawn_committed_change(attached), "exchange deposit stack publication failed stack=%",
               attached.id.value);
        return true;
    }
    if (ItemStack* back = get_item_raw(carried)) {
        back->count = count_before;
        back->state = state_before;
    }
    // The carried stack holds the whole amount again: the part left at the exchange would double it.
    ASSERT(remove_item_from_owner(attached.id), "exchange deposit rollback failed stack=%", attached.id.value);
    return false;
}

}  // namespace

bool deposit_carried_stack_at_exchange(Exchange* exchange, item_id carried, player_id owner, ITEM_TYPE kind, s64 amount,
                                       world_tile worker_tile) {
    ItemStack* stack = get_item(carried);
    if (exchange == nullptr || stack == nullptr || stack->owner_id != owner || stack->item_type != kind) return false;
    if (amount < 1 || stack->count < amount) return false;
    const bool moved = stack->count == amount
                           ? deposit_whole_stack(*exchange, *stack)
                           : deposit_part_of_stack(*exchange, carried, owner, kind, amount, worker_tile);
    if (!moved) return false;
    record_exchange_assets_changed(exchange, owner);
    return true;
}

bool withdraw_exchange_goods_to_world(Exchange* exchange, player_id owner, ITEM_TYPE kind, s64 amount,
                                      world_tile tile) {
    if (exchange == nullptr || amount < 1) return false;
    if (exchange_asset_amount(exchange, owner, kind, true) < amount) return false;
    ChunkGroup* group = get_chunk_group(tile);
    if (group == nullptr) return false;
    ItemStack goods = create_item_stack(kind, amount, item_id{}, owner);
    const ItemSpawnResult placed = attach_item_to_world(group, &goods, tile);
    if (!placed.ok) return false;
    ASSERT(consume_reserved_exchange_asset(exchange, owner, kind, amount),
           "reserved goods counted for a withdrawal could not be consumed exchange=% owner=%", exchange->id.value,
           owner.value);
    ASSERT(record_item_spawn_committed_change(placed), "Exchange withdrawal item publication failed exchange=% stack=%",
           exchange->id.value, placed.id.value);
    record_exchange_assets_changed(exchange, owner);
    return true;
}
