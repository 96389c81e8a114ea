#include "targets/server/adapters/persistence/persistence_frame.h"

#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/block/block.h"
#include "game/block/block_storage.h"
#include "game/economy/economic_production_event.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/player_contract.h"
#include "game/economy/player_contracts.h"
#include "game/entity/entity.h"
#include "game/exchange/exchange.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/host_lifecycle.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/world_clock.h"
#include "game/task/task.h"
#include "game/world/chunk_lifecycle_port.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/exchange_order_persistence.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_economy_writes.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_player_contract_rows.h"
#include "targets/server/database/db_stockpile_rows.h"
#include "targets/server/database/db_task_rows.h"
#include "targets/server/database/db_world_clock.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

bool connected(const Db_Connection& connection) {
    return connection.conn != nullptr;
}

// Raises the flag that lets the row writers queue into the open batch, for one scope.
struct FrameFlushScope {
    Db_Connection& connection;
    bool previous;
    explicit FrameFlushScope(Db_Connection& c) : connection(c), previous(c.in_frame_flush) {
        connection.in_frame_flush = true;
    }
    ~FrameFlushScope() { connection.in_frame_flush = previous; }
    FrameFlushScope(const FrameFlushScope&) = delete;
    FrameFlushScope& operator=(const FrameFlushScope&) = delete;
};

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

s64 write_blocks(Db_Connection& connection, const std::vector<block_id>& ids) {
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

bool entity_writable(const Entity* entity) {
    return entity != nullptr && !entity_is_destroyed(*entity) && entity_should_persist(entity) &&
           !has_pending_server_destroy(PendingDestroyKind::ENTITY, entity->id.value);
}

s64 write_entities(const std::vector<entity_id>& ids) {
    s64 rows = 0;
    for (entity_id id : ids) {
        Entity* entity = get_entity_raw(id);
        if (!entity_writable(entity) || !entity_persistence_is_dirty(id)) continue;
        if (persist_entity_if_needed(entity, false)) {
            ++rows;
        } else {
            queue_again(persistence_state().dirty_entity_ids, id);
        }
    }
    return rows;
}

s64 write_stockpiles(Db_Connection& connection, const std::vector<stockpile_id>& ids) {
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

s64 write_items(Db_Connection& connection, const std::vector<item_id>& ids) {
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

s64 write_tasks(Db_Connection& connection, const std::vector<task_id>& ids) {
    s64 rows = 0;
    for (task_id id : ids) {
        Task* task = get_task(id);
        if (task == nullptr || has_pending_server_destroy(PendingDestroyKind::TASK, id.value)) continue;
        if (!task_persistence_is_dirty(id) || !task_writable(*task)) continue;
        if (!db_upsert_task(connection, task).ok) {
            queue_again(persistence_state().dirty_task_ids, id);
            continue;
        }
        task_persistence_mark_saved(*task);
        ++rows;
    }
    return rows;
}

void write_contract(Db_Connection& connection, player_contract_id id) {
    const PlayerContract* contract = get_player_contract(id);
    if (contract == nullptr) return;
    Db_Status status = db_upsert_player_contract(connection, contract);
    if (!status.ok) log_error(DATABASE, "Player contract persistence failed id=%: %", id.value, status.error);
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

// An entity is written with the stacks it holds and the tasks assigned to it, so that a batch
// never stores a stack in the slot of an entity whose row is behind.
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

// The user-row updates handed back: written again from what the player holds now; a player that
// is gone has nothing left to write.
bool retry_user_update(Db_Connection& connection, const PersistenceWriteRetry& retry) {
    const Player* player = get_player(player_id{retry.row_id});
    if (player == nullptr) return true;
    if (retry.table == "users.camera") {
        if (!player->saved_camera_pos_set) return true;
        return db_update_player_camera_position(connection, player->id, player->saved_camera_pos).ok;
    }
    if (!player->starting_bundle_issued) return true;
    return db_mark_starting_bundle_issued(connection, player->id).ok;
}

// The write retries the flush answers itself: contracts (written whole again), the camera, the
// bundle flag and the world clock, and the upsert of a block that is gone. The rest stay for their own passes.
void route_write_retries(Db_Connection& connection, std::vector<player_contract_id>& contracts) {
    std::vector<PersistenceWriteRetry> retries = take_persistence_write_retries();
    std::vector<PersistenceWriteRetry> kept;
    for (const PersistenceWriteRetry& retry : retries) {
        if (retry.table == "player_contracts") {
            contracts.push_back(player_contract_id{retry.row_id});
        } else if (retry.table == "users.camera" || retry.table == "users.starting_bundle") {
            if (!retry_user_update(connection, retry)) kept.push_back(retry);
        } else if (retry.table == "world_clock") {
            // The clock goes out again as it stands now; a later write that landed answers for it too.
            if (!db_upsert_world_clock(connection, world_clock.seconds).ok) kept.push_back(retry);
        } else if (retry.operation == "upsert" && retry.table == "blocks" &&
                   !has_pending_server_destroy(PendingDestroyKind::BLOCK, retry.row_id)) {
            continue;  // an upsert overtaken by the block's own destroy
        } else {
            kept.push_back(retry);
        }
    }
    for (const PersistenceWriteRetry& retry : kept) {
        queue_persistence_write_retry(retry.operation, retry.table, retry.row_id);
    }
}

struct DeleteCounts {
    s64 sent = 0;
    s64 never_submitted = 0;
};

DeleteCounts write_delete_retries(Db_Connection& connection) {
    DeleteCounts counts;
    for (task_id id : take_task_delete_retries()) {
        if (db_delete_task(connection, id).ok) {
            ++counts.sent;
        } else {
            ++counts.never_submitted;
            queue_task_persistence_delete_retry(id);
        }
    }
    for (entity_id id : take_entity_delete_retries()) {
        if (db_delete_entity(connection, id).ok) {
            ++counts.sent;
        } else {
            ++counts.never_submitted;
            queue_entity_persistence_delete_retry(id);
        }
    }
    return counts;
}

void persist_production_event(const EconomicProductionEvent& event) {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    if (!db_create_economic_production_event(connection, event).ok) {
        queue_economy_persistence_retry("economic_production_events", event.id.value);
    }
}

void deinit_chunk_contents_hook(Chunk& chunk) {
    // The subscriber lists of the chunk's exchanges go with them.
    kind_array<Exchange>(*chunk.blocks).for_each([](const Exchange& exchange, BucketSlot) {
        server_release_exchange_subscriptions(exchange.id);
    });
    deinit_authoritative_chunk_contents(&chunk);
    server_clear_chunk_waiters(&chunk);
}

void persist_finalized_day(s64 closed_day, s64 next_open_day) {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    if (!db_create_final_economic_day_atomic(connection, closed_day, next_open_day).ok) {
        queue_economy_persistence_retry("daily_economy", static_cast<u64>(closed_day));
    }
}

}  // namespace

bool entity_should_persist(const Entity* entity) {
    if (entity == nullptr) return false;
    return entity->owner_id.value != 0 || (entity->id.value & generated_id_bit) != 0;
}

bool persist_entity_if_needed(Entity* entity, bool force) {
    if (!entity_should_persist(entity)) return false;
    if (!force && !entity_persistence_is_dirty(entity->id)) return false;
    Db_Connection& connection = db_main_connection();
    Db_Status status = db_upsert_entity(connection, *entity);
    if (!status.ok) {
        log_error(DATABASE, "entity.persist failed id=% type=% owner=% error=%", entity->id.value,
                  entity_type_name(entity->entity_type), entity->owner_id.value, status.error);
        return false;
    }
    // Outside the flush a pipelined write is only a dirty mark; the flush writes it.
    if (!connection.pipeline_active || connection.in_frame_flush) entity_persistence_mark_saved(*entity);
    return true;
}

void persist_dirty_blocks(bool force) {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    if (force) release_deferred_blocks(0, true, monotonic_seconds());
    FrameFlushScope scope(connection);
    const s64 rows = write_blocks(connection, take_dirty_block_ids());
    if (force || rows > 0) log_info(DATABASE, "block.persist flush force=% rows=%", force, rows);
}

void persist_dirty_entities(bool force) {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    release_deferred_entities(force, monotonic_seconds());
    FrameFlushScope scope(connection);
    const s64 rows = write_entities(take_dirty_entity_ids());
    if (force || rows > 0) log_info(DATABASE, "entity.persist flush force=% rows=%", force, rows);
}

void checkpoint_generated_blocks() {
    if (!connected(db_main_connection())) return;
    const s64 marked = release_deferred_blocks(generated_block_checkpoint_per_frame, false, monotonic_seconds());
    if (marked > 0) {
        log_info(DATABASE, "generated_block.checkpoint marked=% cursor=% total=%", marked, deferred_block_cursor(),
                 deferred_block_total());
    }
}

void flush_economy_persistence_retries() {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    PersistenceState& state = persistence_state();
    std::vector<u64> events;
    std::vector<s64> days;
    bool open_day = false;
    {
        Lock lock(state.dirty_queue_mutex);
        events.swap(state.economy_event_retries);
        days.swap(state.economy_day_retries);
        open_day = std::exchange(state.economy_open_day_retry, false);
    }
    for (u64 id : events) {
        // An event no longer among the accepted ones has nothing left to write.
        if (const EconomicProductionEvent* event = economy_find_accepted_event(economic_event_id{id})) {
            persist_production_event(*event);
        }
    }
    for (s64 day : days) persist_finalized_day(day, day + 1);
    if (open_day && !db_update_economy_open_day(connection, economy_runtime().open_day).ok) {
        queue_economy_persistence_retry("economy_state", 1);
    }
}

void db_flush_frame() {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    // A database that is behind: the changes stay in the dirty sets, where they merge, and nothing
    // grows while its answers are awaited.
    if (connection.pipeline_active && connection.output_backpressure) {
        db_async_pump(connection);
        return;
    }
    db_flush_frame_at_stop();
}

void db_flush_frame_at_stop() {
    Db_Connection& connection = db_main_connection();
    if (!connected(connection)) return;
    // Entities whose running values have waited their limit go with this batch.
    release_deferred_entities(false, monotonic_seconds());
    FrameFlushScope scope(connection);
    std::vector<item_id> items = take_dirty_item_ids();
    std::vector<task_id> tasks = take_dirty_task_ids();
    pull_in_holders(items, tasks);
    settle_pending_destroy_writes();
    std::vector<player_contract_id> contracts = take_player_contract_persists();
    route_write_retries(connection, contracts);

    // Foreign-key order: blocks (with the tombstones), entities, stockpiles, stacks, tasks, orders
    // and transactions, contracts, then every delete.
    const s64 blocks = write_blocks(connection, take_dirty_block_ids());
    const s64 tombstones = submit_pending_destroy_writes(true);
    const s64 entities = write_entities(take_dirty_entity_ids());
    const s64 stockpiles = write_stockpiles(connection, take_dirty_stockpile_ids());
    const s64 stacks = write_items(connection, items);
    const s64 task_rows = write_tasks(connection, tasks);
    const ExchangeFlushCounts exchange = db_flush_exchange();
    for (player_contract_id id : contracts) write_contract(connection, id);
    DeleteCounts deletes = write_delete_retries(connection);
    deletes.sent += submit_pending_destroy_writes(false);

    // An idle frame writes nothing and says nothing, so the log is not a line per frame.
    const s64 total = stockpiles + task_rows + entities + stacks + blocks + tombstones + exchange.asks + exchange.bids +
                      exchange.transactions + deletes.sent + deletes.never_submitted;
    if (total > 0) {
        log_info(DATABASE,
                 "db frame flush stockpiles=% tasks=% entities=% items=% blocks=% asks=% bids=% transactions=% "
                 "deletes=% never_submitted_deletes=%",
                 stockpiles, task_rows, entities, stacks, blocks + tombstones, exchange.asks, exchange.bids,
                 exchange.transactions, deletes.sent, deletes.never_submitted);
    }
    if (!connection.pipeline_active) return;
    if (!db_async_sync_frame(connection)) log_error(DATABASE, "db frame flush could not submit pipeline sync");
    db_async_pump(connection);
}

void retry_pending_server_destroys() {
    finish_pending_server_destroys();
}

void reset_server_persistence_state() {
    reset_persistence_state();
    reset_deferred_persistence();
    reset_pending_server_destroys();
    reset_exchange_order_persistence();
}

void install_server_persistence_hooks() {
    set_committed_change_consumer(&consume_committed_world_changes);
    set_economy_persistence_hooks({&persist_production_event, &persist_finalized_day});
    // A changed generated block is found by its change, so its generation time is not needed here.
    set_chunk_lifecycle_hooks({&deinit_chunk_contents_hook, &reset_server_chunk_waiters, nullptr});
}

// The timetable retries are the timetable persistence's own to flush and to answer for.
bool persistence_everything_saved() {
    PersistenceState& state = persistence_state();
    s64 queued = 0;
    s64 retries = 0;
    std::string first_retry;
    {
        Lock lock(state.dirty_queue_mutex);
        queued = static_cast<s64>(state.dirty_task_ids.size() + state.dirty_stockpile_ids.size() +
                                  state.dirty_entity_ids.size() + state.dirty_item_ids.size() +
                                  state.dirty_block_ids.size());
        retries = static_cast<s64>(state.task_delete_retries.size() + state.entity_delete_retries.size() +
                                   state.economy_event_retries.size() + state.economy_day_retries.size() +
                                   state.write_retries.size()) +
                  (state.economy_open_day_retry ? 1 : 0);
        if (!state.write_retries.empty()) {
            const PersistenceWriteRetry& retry = state.write_retries.front();
            first_retry = format("%.% id=%", retry.operation, retry.table, retry.row_id);
        } else if (!state.economy_event_retries.empty() || !state.economy_day_retries.empty() ||
                   state.economy_open_day_retry) {
            first_retry = "economy";
        }
    }
    const s64 deferred = deferred_persistence_count();
    const s64 exchange = exchange_persistence_unsaved_count();
    const s64 destroys = pending_server_destroy_writes_unresolved();
    const Db_Connection& connection = db_main_connection();
    const s64 unanswered = connected(connection) ? db_async_pending_count(connection) : 0;
    if (queued + retries + deferred + exchange + destroys + unanswered == 0) return true;
    log_warning(DATABASE,
                "persistence unsaved queued=% retries=% deferred=% exchange=% destroys=% unanswered=% first_retry=%",
                queued, retries, deferred, exchange, destroys, unanswered, first_retry);
    return false;
}
