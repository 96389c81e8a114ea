// The replication tick: the changes that waited in the replication journal go out with each
// object's state at this moment, chunk-scoped objects to their chunk's subscribers and tasks and
// stockpiles to every logged-in player. Destroys are written when their change is consumed, while
// the object is still in storage, and sent at the tick; exchange orders and transactions go out
// when consumed.
#include <optional>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "engine/packet/packet.h"
#include "game/block/block.h"
#include "game/block/block_lookups.h"
#include "game/economy/player_contracts.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/adapters/replication/replication_batches.h"
#include "targets/server/adapters/replication/replication_change.h"
#include "targets/server/adapters/replication/replication_destroy_capture.h"
#include "targets/server/adapters/replication/replication_exchange_changes.h"
#include "targets/server/adapters/replication/replication_items.h"
#include "targets/server/adapters/replication/replication_tracking.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

std::span<const u8> bytes_of(const Packet& packet) {
    return packet_bytes(packet);
}

// One pass of the tick: the scratch packet that each object is written into once, and the
// batches its bytes are copied into.
struct TickPass {
    Packet scratch;
    ReplicationOutbox outbox;

    Packet& begin_item() {
        packet_clear(scratch);
        return scratch;
    }

    // To the subscribers of the chunk and, for an object that left another chunk, to that
    // chunk's subscribers who do not watch the new one.
    void to_chunk(REPLICATION_TYPE type, OBJECT_TYPE object, std::span<const u8> item, chunk_key key,
                  std::optional<chunk_key> left = std::nullopt) {
        for (player_id player : chunk_subscribers(key)) {
            if (player_has_session(player)) replication_append_to_player(outbox, player, type, object, item);
        }
        if (!left || *left == key) return;
        for (player_id player : chunk_subscribers(*left)) {
            if (player_has_session(player) && !is_chunk_subscribed(player, key)) {
                replication_append_to_player(outbox, player, type, object, item);
            }
        }
    }

    void to_everyone(REPLICATION_TYPE type, OBJECT_TYPE object, std::span<const u8> item) {
        replication_append_to_everyone(outbox, type, object, item);
    }
};
bool send_captured_destroy(TickPass& pass, const CommittedWorldChange& change) {
    std::optional<CapturedDestroy> captured = take_captured_destroy(change);
    if (!captured) return false;
    if (captured->to_everyone) {
        pass.to_everyone(REPLICATION_TYPE::DESTROY, captured->object, captured->bytes);
    } else {
        pass.to_chunk(REPLICATION_TYPE::DESTROY, captured->object, captured->bytes, captured->key);
    }
    return true;
}

void replicate_block(TickPass& pass, const CommittedWorldChange& change) {
    if (change.operation == Op::DESTROY && send_captured_destroy(pass, change)) return;
    const Block* block = get_block_raw(block_id{change.id});
    if (block == nullptr) return;
    chunk_key key = chunk_key_of_tile(block->pos);
    if (!chunk_is_watched(key)) return;
    if (!write_block_item(pass.begin_item(), *block)) return;
    pass.to_chunk(replication_type_of(change.operation), OBJECT_TYPE::BLOCK, bytes_of(pass.scratch), key);
}

void replicate_entity(TickPass& pass, const CommittedWorldChange& change) {
    entity_id id{change.id};
    if (change.operation == Op::DESTROY) {
        if (!send_captured_destroy(pass, change)) {
            if (std::optional<chunk_key> key = replicated_entity_chunk(id)) {
                packet_write(pass.begin_item(), id);
                pass.to_chunk(REPLICATION_TYPE::DESTROY, OBJECT_TYPE::ENTITY, bytes_of(pass.scratch), *key);
            }
        }
        forget_replicated_entity(id);
        return;
    }
    const Entity* entity = get_entity_raw(id);
    if (entity == nullptr) return;
    chunk_key key = world_to_chunk(entity->p);
    std::optional<chunk_key> left = replicated_entity_chunk(id);
    note_replicated_entity_chunk(id, key);
    if (!chunk_is_watched(key) && !(left && chunk_is_watched(*left))) return;
    if (!write_entity_item(pass.begin_item(), *entity, REPLICATION_TYPE::UPDATE)) return;
    pass.to_chunk(replication_type_of(change.operation), OBJECT_TYPE::ENTITY, bytes_of(pass.scratch), key, left);
}

void replicate_stack(TickPass& pass, const CommittedWorldChange& change) {
    item_id id{change.id};
    if (change.operation == Op::DESTROY) {
        send_captured_destroy(pass, change);
        forget_replicated_stack(id);
        return;
    }
    const ItemStack* stack = get_item_raw(id);
    const ItemSlot* slot = get_item_slot_raw(id);
    if (stack == nullptr || slot == nullptr) return;
    std::optional<chunk_key> left = replicated_stack_chunk(id);
    // Goods held at an exchange reach only their owner, through the exchange's own snapshot: for
    // the chunk's subscribers such a stack is gone.
    if (slot->owner.kind == OWNER_KIND::EXCHANGE) {
        if (left) {
            write_item_stack_item(pass.begin_item(), *stack, *slot);
            pass.to_chunk(REPLICATION_TYPE::DESTROY, OBJECT_TYPE::ITEMSTACK, bytes_of(pass.scratch), *left);
            forget_replicated_stack(id);
        }
        return;
    }
    chunk_key key = chunk_key_of_tile(slot->pos);
    note_replicated_stack_chunk(id, key);
    if (!chunk_is_watched(key) && !(left && chunk_is_watched(*left))) return;
    write_item_stack_item(pass.begin_item(), *stack, *slot);
    pass.to_chunk(replication_type_of(change.operation), OBJECT_TYPE::ITEMSTACK, bytes_of(pass.scratch), key, left);
}

// A craft order is followed by its workshop's block UPDATE, which tells clients where it belongs.
void replicate_craft_order(TickPass& pass, const CommittedWorldChange& change,
                           boost::unordered_flat_set<u64>& workshops_to_update) {
    Workshop* workshop = get_workshop_globally_raw(block_id{change.scope_id});
    if (workshop == nullptr) return;
    chunk_key key = chunk_key_of_tile(workshop->pos);
    workshops_to_update.insert(change.scope_id);
    if (!chunk_is_watched(key)) return;
    if (change.operation == Op::DESTROY && send_captured_destroy(pass, change)) return;
    const CraftOrder* order = workshop_find_craft_order(workshop, craftorder_id{change.id});
    CraftOrder gone;
    if (order == nullptr) {
        // Already taken out of its workshop: the id is what a client needs to drop it.
        gone.id = craftorder_id{change.id};
        order = &gone;
    }
    write_craft_order_item(pass.begin_item(), *order);
    pass.to_chunk(replication_type_of(change.operation), OBJECT_TYPE::CRAFTORDER, bytes_of(pass.scratch), key);
}

void replicate_workshop_update(TickPass& pass, u64 workshop_id) {
    const Workshop* workshop = get_workshop_globally_raw(block_id{workshop_id});
    if (workshop == nullptr) return;
    chunk_key key = chunk_key_of_tile(workshop->pos);
    if (!chunk_is_watched(key) || !write_block_item(pass.begin_item(), *workshop)) return;
    pass.to_chunk(REPLICATION_TYPE::UPDATE, OBJECT_TYPE::BLOCK, bytes_of(pass.scratch), key);
}

void replicate_task_record(TickPass& pass, const Task& task, REPLICATION_TYPE type) {
    if (!write_task_item(pass.begin_item(), task, type)) return;
    pass.to_everyone(type, OBJECT_TYPE::TASK, bytes_of(pass.scratch));
}

// Children before their parent, so that a client meets every child a record names first.
void replicate_task_tree(TickPass& pass, const Task& task, REPLICATION_TYPE type, s32 depth = 0) {
    if (depth > 64) return;
    for (task_id child : task.children) {
        if (const Task* record = get_task(child)) replicate_task_tree(pass, *record, type, depth + 1);
    }
    replicate_task_record(pass, task, type);
}

void replicate_task(TickPass& pass, const CommittedWorldChange& change, bool whole_tree) {
    REPLICATION_TYPE type = replication_type_of(change.operation);
    const Task* task = get_task(task_id{change.id});
    if (change.operation == Op::DESTROY || task == nullptr) {
        if (change.operation != Op::DESTROY) return;
        packet_write(pass.begin_item(), task_id{change.id});
        pass.to_everyone(REPLICATION_TYPE::DESTROY, OBJECT_TYPE::TASK, bytes_of(pass.scratch));
        return;
    }
    if (whole_tree) {
        replicate_task_tree(pass, *task, type);
    } else {
        replicate_task_record(pass, *task, type);
    }
}

void replicate_stockpile(TickPass& pass, const CommittedWorldChange& change) {
    if (change.operation == Op::DESTROY && send_captured_destroy(pass, change)) return;
    const Stockpile* stockpile = get_stockpile(stockpile_id{change.id});
    if (stockpile == nullptr) return;
    write_stockpile_item(pass.begin_item(), *stockpile);
    pass.to_everyone(replication_type_of(change.operation), OBJECT_TYPE::STOCKPILE, bytes_of(pass.scratch));
}

// Contracts travel as their event, to the liege and to a vassal who is another player.
void replicate_contract(const CommittedWorldChange& change) {
    const PlayerContract* contract = get_player_contract(player_contract_id{change.id});
    if (contract == nullptr) return;
    send_rpc_player_contract_upsert(server_player_session_peer(contract->liege_id), *contract);
    if (contract->vassal_id != contract->liege_id) {
        send_rpc_player_contract_upsert(server_player_session_peer(contract->vassal_id), *contract);
    }
}

using Changes = std::vector<CommittedWorldChange>;

void replicate_each(TickPass& pass, const Changes& changes, Kind kind,
                    void (*replicate)(TickPass&, const CommittedWorldChange&)) {
    for (const CommittedWorldChange& change : changes) {
        if (change.kind == kind) replicate(pass, change);
    }
}

// A workshop whose craft orders changed is not sent here: its UPDATE follows its orders.
void replicate_blocks(TickPass& pass, const Changes& changes) {
    boost::unordered_flat_set<u64> workshops_with_orders;
    for (const CommittedWorldChange& change : changes) {
        if (change.kind == Kind::CRAFT_ORDER) workshops_with_orders.insert(change.scope_id);
    }
    for (const CommittedWorldChange& change : changes) {
        bool workshop_waits = change.operation != Op::DESTROY && workshops_with_orders.contains(change.id);
        if (change.kind == Kind::BLOCK && !workshop_waits) replicate_block(pass, change);
    }
}

// The craft orders, then each of their workshops once, in the order its first order came.
void replicate_craft_orders(TickPass& pass, const Changes& changes) {
    boost::unordered_flat_set<u64> workshops_to_update;
    std::vector<u64> workshop_order;
    for (const CommittedWorldChange& change : changes) {
        if (change.kind != Kind::CRAFT_ORDER) continue;
        if (!workshops_to_update.contains(change.scope_id)) workshop_order.push_back(change.scope_id);
        replicate_craft_order(pass, change, workshops_to_update);
    }
    for (u64 workshop : workshop_order) replicate_workshop_update(pass, workshop);
}

// The changes of the interval being sent. Main thread only.
std::vector<CommittedWorldChange> sent_changes;

void replicate_tasks(TickPass& pass, const Changes& changes) {
    for (const CommittedWorldChange& change : changes) {
        if (change.kind == Kind::TASK) replicate_task(pass, change, false);
        if (change.kind == Kind::TASK_TREE) replicate_task(pass, change, true);
    }
}

}  // namespace

void replicate_consumed_world_changes(const CommittedChangeJournal& journal) {
    for (const CommittedWorldChange& change : journal.changes) {
        if (change.operation == Op::DESTROY) capture_destroy(change);
        replicate_exchange_change(change);
    }
}

void send_replication_update() {
    CommittedChangeJournal& journal = pending_replication_journal();
    if (journal.changes.empty()) return;
    // The journal and this list trade their storage, and the index keeps its own: the next
    // interval brings about as many changes, which then need no growing of either from nothing.
    std::vector<CommittedWorldChange>& changes = sent_changes;
    changes.clear();
    changes.swap(journal.changes);
    journal.index.clear();

    // Chunk objects in the order blocks, entities, stacks, craft orders and the workshops they
    // belong to; then what every player sees.
    TickPass pass;
    replicate_blocks(pass, changes);
    replicate_each(pass, changes, Kind::ENTITY, &replicate_entity);
    replicate_each(pass, changes, Kind::ITEM, &replicate_stack);
    replicate_craft_orders(pass, changes);
    if (anyone_logged_in()) {
        replicate_tasks(pass, changes);
        replicate_each(pass, changes, Kind::STOCKPILE, &replicate_stockpile);
    }
    replication_flush_all(pass.outbox);
    for (const CommittedWorldChange& change : changes) {
        if (change.kind == Kind::PLAYER_CONTRACT) replicate_contract(change);
    }
    // A destroy whose object nobody watched was captured for nothing.
    forget_captured_destroys();
}

void reset_replication_state() {
    forget_captured_destroys();
    reset_replication_tracking();
    pending_chunk_snapshots() = {};
    pending_chunk_ready_acks().clear();
}
