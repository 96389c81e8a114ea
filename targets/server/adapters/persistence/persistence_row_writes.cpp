#include "targets/server/adapters/persistence/persistence_row_writes.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "engine/log.h"
#include "game/block/block.h"
#include "game/economy/player_contract.h"
#include "game/economy/player_contracts.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_frame_flush.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_player_contract_rows.h"
#include "targets/server/database/db_stockpile_rows.h"
#include "targets/server/database/db_task_rows.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// A write that was refused keeps its object dirty; its id goes back into the queue (the object
// stays dirty, so it is still there once per dirty period).
template <class Id>
void queue_again(std::vector<Id>& queue, Id id) {
    Lock lock(persistence_state().dirty_queue_mutex);
    queue.push_back(id);
}

bool block_is_stored_kind(const Block& block) {
    return block.owner_id.value != 0 || (block.id.value & generated_id_bit) != 0;
}

bool task_row_stored(task_id id) {
    const auto& states = persistence_state().tasks;
    auto found = states.find(id);
    return found != states.end() && found->second.saved;
}

// A task names its parent and its elf worker; one whose parent or worker is gone or going is
// about to be destroyed itself and is not written. Nor is one whose parent has no row and will not
// get one in this batch: its row would name a parent the database does not hold when it commits.
bool task_writable(const Task& task, s32 depth = 0) {
    if (task.state == TASK_STATE::COMPLETED || task.state == TASK_STATE::CANCELLED) return false;
    if (task.parent_id.value != 0) {
        const Task* parent = get_task(task.parent_id);
        if (parent == nullptr) return false;
        if (has_pending_server_destroy(PendingDestroyKind::TASK, task.parent_id.value)) return false;
        if (!task_row_stored(parent->id) && (depth >= 64 || !task_writable(*parent, depth + 1))) return false;
    }
    if (task.assigned_elf_id.value != 0) {
        if (get_entity_raw(task.assigned_elf_id) == nullptr) return false;
        if (has_pending_server_destroy(PendingDestroyKind::ENTITY, task.assigned_elf_id.value)) return false;
    }
    return true;
}

bool entity_writable(const Entity* entity) {
    return entity != nullptr && !entity_is_destroyed(*entity) && entity_should_persist(entity) &&
           !has_pending_server_destroy(PendingDestroyKind::ENTITY, entity->id.value);
}

// The entity that holds a stack in its slots, when it is stored.
Entity* holding_entity(item_id id) {
    std::optional<ItemLocator> locator = get_item_locator(id);
    if (!locator) return nullptr;
    ItemPool* pool = get_item_pool(locator->pool_id);
    if (pool == nullptr || locator->stack_index < 0 ||
        static_cast<std::size_t>(locator->stack_index) >= pool->placements.size()) {
        return nullptr;
    }
    const ItemOwner& owner = pool->placements[static_cast<std::size_t>(locator->stack_index)].owner;
    if (owner.kind != OWNER_KIND::ENTITY) return nullptr;
    return get_entity_raw(entity_id{owner.key});
}

}  // namespace

bool entity_should_persist(const Entity* entity) {
    if (entity == nullptr) return false;
    return entity->owner_id.value != 0 || (entity->id.value & generated_id_bit) != 0;
}

bool persist_entity_if_needed(const Db_Frame_Flush& flush, Entity* entity, bool force) {
    if (!entity_should_persist(entity)) return false;
    if (!force && !entity_persistence_is_dirty(entity->id)) return false;
    Db_Status status = db_upsert_entity(flush.connection(), *entity);
    if (!status.ok) {
        log_error(DATABASE, "entity.persist failed id=% type=% owner=% error=%", entity->id.value,
                  entity_type_name(entity->entity_type), entity->owner_id.value, status.error);
        return false;
    }
    entity_persistence_mark_saved(*entity);
    return true;
}

s64 write_block_rows(const Db_Frame_Flush& flush, const std::vector<block_id>& ids) {
    Db_Connection& connection = flush.connection();
    s64 rows = 0;
    for (block_id id : ids) {
        Block* block = get_block_raw(id);
        if (block == nullptr || has_pending_server_destroy(PendingDestroyKind::BLOCK, id.value)) continue;
        if (!block_persistence_is_dirty(id)) continue;
        if (!block_is_stored_kind(*block)) {
            block_persistence_mark_saved(*block);
            continue;
        }
        Db_Status status = block->owner_id.value != 0 ? db_upsert_block(connection, *block)
                                                      : db_upsert_generated_block_override(connection, *block);
        if (!status.ok) {
            queue_again(persistence_state().dirty_block_ids, id);
            continue;
        }
        block_persistence_mark_saved(*block);
        ++rows;
    }
    return rows;
}

s64 write_entity_rows(const Db_Frame_Flush& flush, const std::vector<entity_id>& ids) {
    s64 rows = 0;
    for (entity_id id : ids) {
        Entity* entity = get_entity_raw(id);
        if (!entity_writable(entity) || !entity_persistence_is_dirty(id)) continue;
        if (persist_entity_if_needed(flush, entity, false)) {
            ++rows;
        } else {
            queue_again(persistence_state().dirty_entity_ids, id);
        }
    }
    return rows;
}

s64 write_stockpile_rows(const Db_Frame_Flush& flush, const std::vector<stockpile_id>& ids) {
    Db_Connection& connection = flush.connection();
    s64 rows = 0;
    for (stockpile_id id : ids) {
        Stockpile* stockpile = get_stockpile(id);
        if (stockpile == nullptr || has_pending_server_destroy(PendingDestroyKind::STOCKPILE, id.value)) continue;
        if (!stockpile_persistence_is_dirty(stockpile)) continue;
        if (!db_upsert_stockpile(connection, stockpile).ok || !db_replace_stockpile_slots(connection, stockpile).ok) {
            queue_again(persistence_state().dirty_stockpile_ids, id);
            continue;
        }
        stockpile_persistence_mark_saved(stockpile);
        ++rows;
    }
    return rows;
}

s64 write_item_rows(const Db_Frame_Flush& flush, const std::vector<item_id>& ids) {
    Db_Connection& connection = flush.connection();
    s64 rows = 0;
    for (item_id id : ids) {
        ItemStack* stack = get_item_raw(id);
        if (stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED)) continue;
        if (has_pending_server_destroy(PendingDestroyKind::ITEM, id.value) || !item_persistence_is_dirty(id)) continue;
        if (!db_upsert_item(connection, stack).ok) {
            queue_again(persistence_state().dirty_item_ids, id);
            continue;
        }
        item_persistence_mark_saved(*stack);
        ++rows;
    }
    return rows;
}

s64 write_task_rows(const Db_Frame_Flush& flush, const std::vector<task_id>& ids) {
    Db_Connection& connection = flush.connection();
    s64 rows = 0;
    for (task_id id : ids) {
        Task* task = get_task(id);
        if (task == nullptr || has_pending_server_destroy(PendingDestroyKind::TASK, id.value)) continue;
        if (!task_persistence_is_dirty(id)) continue;
        if (!task_writable(*task)) {
            // Held back, it stays dirty, so no later mark would queue it: it waits in the queue
            // until its parent and elf worker allow its row, or it is destroyed.
            queue_again(persistence_state().dirty_task_ids, id);
            continue;
        }
        if (!db_upsert_task(connection, task).ok) {
            queue_again(persistence_state().dirty_task_ids, id);
            continue;
        }
        task_persistence_mark_saved(*task);
        ++rows;
    }
    return rows;
}

namespace {

// The contract as it stands now; false (logged, and noted for a retry) when it was not written.
bool write_contract_row(const Db_Frame_Flush& flush, player_contract_id id) {
    const PlayerContract* contract = get_player_contract(id);
    if (contract == nullptr) return true;
    Db_Status status = db_upsert_player_contract(flush.connection(), contract);
    if (status.ok) return true;
    // Noted as a rolled-back write is, so the next flush writes it again and the stop counts it.
    log_error(DATABASE, "Player contract persistence failed id=%: %", id.value, status.error);
    queue_persistence_write_retry("upsert", "player_contracts", id.value);
    return false;
}

// A retired contract leaves memory only once every row written of it has committed: a batch that
// rolls back is written again from what memory holds, and must still find it. Each waits for the
// batch that carries the last write queued when it was first seen here, or when it was written again.
void settle_retired_contracts(const Db_Connection& connection, const std::vector<player_contract_id>& written,
                              const std::vector<player_contract_id>& failed) {
    const u64 batch = connection.pipeline_active ? connection.last_write_batch : 0;
    std::vector<RetiredPlayerContract>& retired = retired_player_contracts();
    std::erase_if(retired, [&](RetiredPlayerContract& entry) {
        if (!entry.noted || std::ranges::find(written, entry.id) != written.end()) {
            entry.noted = true;
            entry.batch = batch;
        }
        if (std::ranges::find(failed, entry.id) != failed.end() || connection.rewrite_due) return false;
        if (entry.batch != 0 && connection.resolved_batch < entry.batch) return false;
        forget_retired_player_contract(entry.id);
        return true;
    });
}

}  // namespace

s64 write_contract_rows(const Db_Frame_Flush& flush, const std::vector<player_contract_id>& ids) {
    std::vector<player_contract_id> failed;
    for (player_contract_id id : ids) {
        if (!write_contract_row(flush, id)) failed.push_back(id);
    }
    settle_retired_contracts(flush.connection(), ids, failed);
    return std::ssize(ids) - std::ssize(failed);
}

void pull_in_holders(const std::vector<item_id>& items, const std::vector<task_id>& tasks) {
    for (item_id id : items) {
        Entity* entity = holding_entity(id);
        if (entity_writable(entity)) {
            forget_deferred_entity(entity->id);
            entity_mark_persist_dirty(entity);
        }
    }
    for (task_id id : tasks) {
        const Task* task = get_task(id);
        if (task == nullptr || task->assigned_elf_id.value == 0) continue;
        Entity* elf = get_entity_raw(task->assigned_elf_id);
        if (entity_writable(elf)) {
            forget_deferred_entity(elf->id);
            entity_mark_persist_dirty(elf);
        }
    }
}
