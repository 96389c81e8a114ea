#include "game/exchange/exchange_change_records.h"

#include "engine/assert.h"
#include "game/exchange/exchange.h"
#include "game/exchange/transaction.h"
#include "game/item/item_stack.h"
#include "game/task/task.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"

namespace {

// Every exchange-scoped change carries this revision: the consumers read the exchange's objects
// again and need no ordering from it.
constexpr u64 exchange_change_revision = 1;

// A group thread writes only its own group's journal (its open scope); the main thread the journal
// of the exchange's group, or the host's when the exchange's chunk is in none.
CommittedChangeJournal* exchange_journal(const Exchange& exchange) {
    if (CommittedChangeJournal* own = group_scope_journal()) return own;
    const Chunk* chunk = get_chunk_of_tile(exchange.pos);
    if (chunk != nullptr && chunk->group != nullptr && chunk->group->committed_changes) {
        return chunk->group->committed_changes.get();
    }
    return &host_change_journal();
}

}  // namespace

bool record_exchange_committed_change(const Exchange* exchange, CommittedWorldObjectKind kind, u64 id,
                                      CommittedWorldOperation operation) {
    if (exchange == nullptr || exchange->id.value == 0 || id == 0 || operation == CommittedWorldOperation::NONE) {
        return false;
    }
    return record_committed_world_change(exchange_journal(*exchange),
                                         {kind, operation, id, exchange_change_revision, exchange->id.value});
}

bool record_exchange_assets_changed(const Exchange* exchange, player_id owner) {
    if (exchange == nullptr || owner.value == 0) return false;
    return record_exchange_committed_change(exchange, CommittedWorldObjectKind::EXCHANGE_ASSETS, owner.value,
                                            CommittedWorldOperation::UPDATE);
}

bool record_exchange_order_changed(const Exchange* exchange, ORDER_TYPE order_type, u64 order_id,
                                   CommittedWorldOperation operation) {
    CommittedWorldObjectKind kind = CommittedWorldObjectKind::NONE;
    switch (order_type) {
        case ORDER_TYPE::BIDORDER:
            kind = CommittedWorldObjectKind::EXCHANGE_BID_ORDER;
            break;
        case ORDER_TYPE::ASKORDER:
            kind = CommittedWorldObjectKind::EXCHANGE_ASK_ORDER;
            break;
        default:
            return false;
    }
    return record_exchange_committed_change(exchange, kind, order_id, operation);
}

bool record_exchange_transaction_created(const Exchange* exchange, const Transaction* transaction) {
    if (exchange == nullptr || transaction == nullptr) return false;
    return record_exchange_committed_change(exchange, CommittedWorldObjectKind::EXCHANGE_TRANSACTION,
                                            transaction->id.value, CommittedWorldOperation::CREATE);
}

bool record_exchange_task_tree_created(const Exchange* exchange, const Task* root) {
    if (exchange == nullptr || root == nullptr) return false;
    return record_task_tree_committed_change(root->id, CommittedWorldOperation::CREATE, exchange_change_revision);
}

void publish_exchange_item_change(ItemStack* stack, CommittedWorldOperation operation) {
    ASSERT(stack != nullptr, "exchange item publication requires a live stack");
    ASSERT(record_item_committed_change(stack, operation), "exchange item publication failed stack=% operation=%",
           stack->id.value, operation);
}
