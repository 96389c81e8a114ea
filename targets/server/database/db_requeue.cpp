#include "targets/server/database/db_requeue.h"

#include "game/block/block.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/world/tilemap.h"
#include "targets/server/database/persistence_port.h"

namespace {

bool mark_task(u64 id) {
    Task* task = get_task(task_id{id});
    if (task == nullptr) return false;
    task_mark_db_dirty(task);
    return true;
}

bool mark_stockpile(u64 id) {
    Stockpile* stockpile = get_stockpile(stockpile_id{id});
    if (stockpile == nullptr) return false;
    // A stockpile that is dirty already is written by the next flush all the same.
    stockpile_mark_db_dirty(stockpile);
    return true;
}

bool mark_entity(u64 id) {
    Entity* entity = get_entity_raw(entity_id{id});
    if (entity == nullptr) return false;
    entity_mark_persist_dirty(entity);
    return true;
}

bool mark_item(u64 id) {
    ItemStack* stack = get_item_raw(item_id{id});
    if (stack == nullptr) return false;
    item_mark_persist_dirty(stack);
    return true;
}

bool retry_write(std::string_view operation, std::string_view table, u64 id) {
    queue_persistence_write_retry(operation, table, id);
    return true;
}

bool is_economy_table(std::string_view table) {
    return table.starts_with("economic_") || table.starts_with("daily_") || table == "economy_state";
}

// Rows that belong to another row are written with it: a contract with its terms, a stockpile with
// its slots, an item stack with its slot. Their retry is the whole write of the owning row.
bool requeue_delete(std::string_view table, u64 id) {
    if (table == "tasks") {
        queue_task_persistence_delete_retry(task_id{id});
        return true;
    }
    if (table == "entities") {
        queue_entity_persistence_delete_retry(entity_id{id});
        return true;
    }
    if (table == "stockpile_slots") return mark_stockpile(id);
    if (table == "player_contract_terms") return retry_write("upsert", "player_contracts", id);
    // Item stack, block, stockpile and order deletes: the row's id is all the retry needs.
    return retry_write("delete", table, id);
}

bool requeue_upsert(std::string_view table, u64 id) {
    if (table == "users.timetable") {
        queue_player_timetable_persistence_retry(player_id{id});
        return true;
    }
    if (is_economy_table(table)) {
        queue_economy_persistence_retry(table, id);
        return true;
    }
    if (table == "tasks") return mark_task(id);
    if (table == "stockpiles" || table == "stockpile_slots") return mark_stockpile(id);
    if (table == "entities") return mark_entity(id);
    if (table == "item_stacks" || table == "item_slots") return mark_item(id);
    if (table == "blocks") {
        Block* block = get_block_raw(block_id{id});
        if (block != nullptr) {
            block_mark_persist_dirty(block);
            return true;
        }
        // A block that is gone: the write was its tombstone, which the persistence side remembers
        // until it has committed (or an upsert overtaken by the block's own destroy, which it drops).
        return retry_write("upsert", "blocks", id);
    }
    return retry_write("upsert", table, id);
}

}  // namespace

bool db_requeue_pending_write(Db_Connection&, const Db_Pending_Result& entry) {
    if (entry.kind != Db_Pending_Kind::STATEMENT) return false;
    if (entry.operation == "delete") return requeue_delete(entry.table, entry.row_id);
    if (entry.operation == "upsert") return requeue_upsert(entry.table, entry.row_id);
    if (entry.operation == "insert" && entry.table == "player_contract_terms") {
        return retry_write("upsert", "player_contracts", entry.row_id);
    }
    // Creates and updates: orders, transactions, users, claims, the camera and the bundle flag.
    return retry_write(entry.operation, entry.table, entry.row_id);
}

void stockpile_mark_db_dirty(const Stockpile* stockpile) {
    if (stockpile == nullptr || stockpile_persistence_is_dirty(stockpile)) return;
    StockpilePersistenceState* state = stockpile_persistence_state(stockpile->id, true);
    if (state == nullptr) return;
    state->dirty = true;
    queue_dirty_stockpile_id(stockpile->id);
}
