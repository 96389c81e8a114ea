#include "targets/server/adapters/persistence/world_change_consumers.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/platform/clock.h"
#include "game/block/block.h"
#include "game/block/block_lookups.h"
#include "game/block/block_storage.h"
#include "game/block/bush.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/block/wheat.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_projections.h"
#include "game/entity/elf.h"
#include "game/entity/entity.h"
#include "game/exchange/exchange.h"
#include "game/exchange/order_book.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/world/chunk.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/exchange_order_persistence.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/adapters/rpc/exchange_change_projection.h"
#include "targets/server/database/db_requeue.h"
#include "targets/server/database/persistence_port.h"

namespace {

using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

constexpr u64 digest_basis = 1469598103934665603ull;

void mix_into(u64& digest, u64 value) {
    digest = (digest ^ value) * 1099511628211ull;
}

// What of a block may not wait: its owner, state, the materials it still needs, what it yields and
// the state of its kind (a bush's or a field's stage, a workshop's state, recipe, orders and inputs).
// Growth, build, craft and felling progress are running values and wait.
u64 lasting_block_digest(const Block& block) {
    u64 digest = digest_basis;
    mix_into(digest, to_underlying(block.block_type));
    mix_into(digest, block.owner_id.value);
    mix_into(digest, static_cast<u64>(to_underlying(block.state)));
    for (const NeededMaterial& needed : block.needed_materials) {
        mix_into(digest, to_underlying(needed.material));
        mix_into(digest, static_cast<u64>(static_cast<s64>(needed.amount)));
    }
    switch (block.block_type) {
        case BLOCK_TYPE::TREE:
            mix_into(digest, static_cast<u64>(static_cast<const Tree&>(block).material));
            break;
        case BLOCK_TYPE::IRONORE:
            mix_into(digest, static_cast<u64>(static_cast<const IronOre&>(block).material));
            break;
        case BLOCK_TYPE::BUSH: {
            const Bush& bush = static_cast<const Bush&>(block);
            mix_into(digest, static_cast<u64>(bush.material));
            mix_into(digest, to_underlying(bush.bushstate));
            break;
        }
        case BLOCK_TYPE::WHEAT:
            mix_into(digest, to_underlying(static_cast<const Wheat&>(block).wheatstate));
            break;
        case BLOCK_TYPE::WORKSHOP: {
            const Workshop& workshop = static_cast<const Workshop&>(block);
            mix_into(digest, to_underlying(workshop.workshopstate));
            mix_into(digest, workshop.has_active_recipe ? 1 : 0);
            mix_into(digest, workshop.orders.size());
            for (const ItemSlot& slot : workshop.item_slots.slots) mix_into(digest, slot.stack_id.value);
            break;
        }
        default:
            break;
    }
    return digest;
}

// The lasting digest of what each block's row holds, or will hold once its dirty write is done: noted
// when its chunk was hydrated (the row as read, or generation's block that has none) and with every
// change written in its frame. A block without an entry is written at its first change.
boost::unordered_flat_map<block_id, u64, std::hash<block_id>> lasting_block_digests;

void consume_block(const CommittedWorldChange& change, f64 now_s) {
    Block* block = get_block_raw(block_id{change.id});
    if (block == nullptr) return;
    if (change.operation == Op::DESTROY) {
        lasting_block_digests.erase(block->id);
        queue_pending_server_destroy(PendingDestroyKind::BLOCK, change.id, block->pos);
        return;
    }
    const bool generated = (change.id & generated_id_bit) != 0;
    if (block->owner_id.value == 0 && !generated) return;  // never stored
    const u64 digest = lasting_block_digest(*block);
    auto [found, added] = lasting_block_digests.try_emplace(block->id, digest);
    const bool unchanged = !added && found->second == digest;
    found->second = digest;
    if (change.operation != Op::CREATE && unchanged) {
        defer_block_persist(block->id, now_s);
        return;
    }
    block_mark_persist_dirty(block);
}

void consume_item(const CommittedWorldChange& change) {
    ItemStack* stack = get_item_raw(item_id{change.id});
    if (change.operation == Op::DESTROY || stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED)) {
        economy_remove_holding(item_id{change.id});
        if (stack != nullptr) queue_pending_server_destroy(PendingDestroyKind::ITEM, change.id, {});
        return;
    }
    economy_project_holding(stack);
    item_mark_persist_dirty(stack);
}

// What of an entity may not wait: who owns it, its health and life, what it holds and, for an elf
// worker, its task. Every entity change is journalled as one UPDATE, so the consumer tells a
// change of these from a step that only advanced a running value (position, hunger, timers) by
// this digest, compared with the one of its last change that was written at once.
u64 lasting_digest(const Entity& entity) {
    u64 digest = 1469598103934665603ull;
    auto mix = [&digest](u64 value) { digest = (digest ^ value) * 1099511628211ull; };
    mix(to_underlying(entity.entity_type));
    mix(entity.owner_id.value);
    mix(static_cast<u64>(static_cast<s64>(entity.health)));
    mix(static_cast<u64>(to_underlying(entity.lifecycle_state)));
    for (const ItemSlot& slot : entity.item_slots.slots) mix(slot.stack_id.value);
    if (entity.entity_type == ENTITY_TYPE::ELF) {
        const Elf& elf = static_cast<const Elf&>(entity);
        mix(elf.taskid.value);
        mix(elf.assigned ? 1 : 0);
        mix(to_underlying(elf.state));
        mix(elf.equipped_tool_id.value);
    }
    return digest;
}

boost::unordered_flat_map<entity_id, u64, std::hash<entity_id>> lasting_digests;

void consume_entity(const CommittedWorldChange& change, f64 now_s) {
    Entity* entity = get_entity_raw(entity_id{change.id});
    if (entity == nullptr) return;
    if (change.operation == Op::DESTROY) {
        forget_deferred_entity(entity->id);
        lasting_digests.erase(entity->id);
        queue_pending_server_destroy(PendingDestroyKind::ENTITY, change.id, {});
        return;
    }
    if (!entity_should_persist(entity)) return;
    const u64 digest = lasting_digest(*entity);
    auto [found, added] = lasting_digests.try_emplace(entity->id, digest);
    // First seen since the start: nothing says what its row holds (its first step may have taken a
    // stack, a task or a blow), so the row is written once and the digest known from then on.
    const bool unchanged = !added && found->second == digest;
    if (change.operation != Op::CREATE && unchanged) {
        // Walking, wandering, hunger and timers: the row may be up to 10 s behind.
        defer_entity_persist(entity->id, now_s);
        return;
    }
    found->second = digest;
    forget_deferred_entity(entity->id);
    entity_mark_persist_dirty(entity);
}

void consume_task(const CommittedWorldChange& change) {
    Task* task = get_task(task_id{change.id});
    if (task == nullptr) return;
    if (change.operation == Op::DESTROY) {
        queue_pending_server_destroy(PendingDestroyKind::TASK, change.id, {});
        return;
    }
    task_mark_db_dirty(task);
}

// A new or changed task tree (a build site with its haul, a felling, a deposit) is stored whole: the
// root with every task under it, so that no child row goes out without the parent it names.
void consume_task_tree(const CommittedWorldChange& change) {
    if (change.operation == Op::DESTROY) {
        queue_pending_server_destroy(PendingDestroyKind::TASK, change.id, {});
        return;
    }
    std::vector<task_id> open{task_id{change.id}};
    while (!open.empty()) {
        const Task* task = get_task(open.back());
        open.pop_back();
        if (task == nullptr) continue;
        task_mark_db_dirty(task);
        open.insert(open.end(), task->children.begin(), task->children.end());
    }
}

void consume_stockpile(const CommittedWorldChange& change) {
    if (change.operation == Op::DESTROY) {
        queue_pending_server_destroy(PendingDestroyKind::STOCKPILE, change.id, {});
        return;
    }
    stockpile_mark_db_dirty(get_stockpile(stockpile_id{change.id}));
}

void consume_production_event(const CommittedWorldChange& change) {
    ChunkGroup* group = find_active_chunk_group(chunk_group_id{change.scope_id});
    // An event from before the accounting epoch is left out by the economy, not fatal here.
    economy_commit_group_production_event(group, economic_event_id{change.id});
}

void consume_change(const CommittedWorldChange& change, f64 now_s) {
    switch (change.kind) {
        case Kind::BLOCK:
            consume_block(change, now_s);
            break;
        case Kind::ITEM:
            consume_item(change);
            break;
        case Kind::ENTITY:
            consume_entity(change, now_s);
            break;
        case Kind::TASK:
            consume_task(change);
            break;
        case Kind::TASK_TREE:
            consume_task_tree(change);
            break;
        case Kind::STOCKPILE:
            consume_stockpile(change);
            break;
        case Kind::CRAFT_ORDER:
            // Craft orders are stored inside their workshop's row.
            block_mark_persist_dirty(get_block_raw(block_id{change.scope_id}));
            break;
        case Kind::PLAYER_CONTRACT:
            queue_player_contract_persist(player_contract_id{change.id});
            break;
        case Kind::EXCHANGE_ASSETS:
            project_server_exchange_change(change);
            break;
        case Kind::EXCHANGE_BID_ORDER:
        case Kind::EXCHANGE_ASK_ORDER:
            project_server_exchange_order_change(change);
            break;
        case Kind::EXCHANGE_TRANSACTION:
            project_server_exchange_transaction_change(change);
            break;
        case Kind::ECONOMIC_PRODUCTION:
            consume_production_event(change);
            break;
        default:
            break;
    }
}

// A book keeps its newest fills alone, and this frame's until every consumer has looked them up.
void forget_consumed_fills(const CommittedChangeJournal& journal) {
    u64 last_exchange = 0;
    for (const CommittedWorldChange& change : journal.changes) {
        if (change.kind != Kind::EXCHANGE_TRANSACTION || change.scope_id == last_exchange) continue;
        last_exchange = change.scope_id;
        if (Exchange* exchange = get_exchange_globally_raw(block_id{change.scope_id}))
            forget_old_fills(exchange->books);
    }
}

bool replicated_kind(Kind kind) {
    return to_underlying(kind) >= to_underlying(Kind::BLOCK) &&
           to_underlying(kind) <= to_underlying(Kind::PLAYER_CONTRACT);
}

}  // namespace

CommittedChangeJournal& pending_replication_journal() {
    static CommittedChangeJournal journal;
    return journal;
}

void consume_committed_world_changes(const CommittedChangeJournal& journal) {
    consume_committed_world_changes_at(journal, monotonic_seconds());
}

void consume_committed_world_changes_at(const CommittedChangeJournal& journal, f64 now_s) {
    CommittedChangeJournal& replication = pending_replication_journal();
    for (const CommittedWorldChange& change : journal.changes) {
        consume_change(change, now_s);
        if (replicated_kind(change.kind)) record_committed_world_change(&replication, change);
    }
    // Destroyed objects are written for replication while they still stand in storage.
    replicate_consumed_world_changes(journal);
    forget_consumed_fills(journal);
}

void note_stored_chunk_blocks(Chunk& chunk) {
    if (chunk.blocks == nullptr) return;
    for_each_stored_block(*chunk.blocks, [](const Block& block) {
        lasting_block_digests.insert_or_assign(block.id, lasting_block_digest(block));
    });
}

void reset_server_world_change_consumers() {
    reset_committed_change_journal(&pending_replication_journal());
    reset_pending_server_destroys();
    lasting_digests.clear();
    lasting_block_digests.clear();
}
