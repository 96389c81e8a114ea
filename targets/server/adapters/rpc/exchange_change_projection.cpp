#include "targets/server/adapters/rpc/exchange_change_projection.h"

#include "engine/log.h"
#include "game/block/block_lookups.h"
#include "game/economy/economy_projections.h"
#include "game/exchange/exchange.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "targets/server/adapters/rpc/rpc_command_results.h"
#include "targets/server/database/persistence_port.h"

void project_server_exchange_change(const CommittedWorldChange& change) {
    if (change.kind != CommittedWorldObjectKind::EXCHANGE_ASSETS) return;
    // A destroyed exchange still has goods to account for, so it is looked up raw.
    const Exchange* exchange = get_exchange_globally_raw(block_id{change.scope_id});
    if (exchange == nullptr) {
        log_warning("exchange change projection skipped missing exchange=% kind=% id=%", change.scope_id, change.kind,
                    change.id);
        return;
    }
    player_id owner{change.id};
    for (const ItemSlot& slot : exchange->item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || stack->owner_id != owner) continue;
        economy_project_holding(stack);
        if (!has_item_state(*stack, ITEM_STATE::DESTROYED)) item_mark_persist_dirty(stack);
    }
    send_exchange_items_snapshot(exchange, owner);
}
