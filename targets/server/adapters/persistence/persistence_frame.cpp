#include "targets/server/adapters/persistence/persistence_frame.h"

#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/block/block_storage.h"
#include "game/economy/economy_persistence_port.h"
#include "game/exchange/exchange.h"
#include "game/simulation/host_lifecycle.h"
#include "game/world/chunk_lifecycle_port.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/exchange_order_persistence.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/persistence_write_retries.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_frame_flush.h"
#include "targets/server/database/db_pipeline.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

void deinit_chunk_contents_hook(Chunk& chunk) {
    // The subscriber lists of the chunk's exchanges go with them.
    kind_array<Exchange>(*chunk.blocks).for_each([](const Exchange& exchange, BucketSlot) {
        server_release_exchange_subscriptions(exchange.id);
    });
    deinit_authoritative_chunk_contents(&chunk);
    server_clear_chunk_waiters(&chunk);
}

}  // namespace

void checkpoint_generated_blocks() {
    if (!db_main_connected()) return;
    const s64 marked = release_deferred_blocks(generated_block_checkpoint_per_frame, false, monotonic_seconds());
    if (marked > 0) {
        log_info(DATABASE, "generated_block.checkpoint marked=% cursor=% total=%", marked, deferred_block_cursor(),
                 deferred_block_total());
    }
}

namespace {

// Every row the frame left dirty, in foreign-key order, into the open batch, which it then closes.
void write_frame_rows(const Db_Frame_Flush& flush) {
    Db_Connection& connection = flush.connection();
    // Entities whose running values have waited their limit go with this batch.
    release_deferred_entities(false, monotonic_seconds());
    std::vector<item_id> items = take_dirty_item_ids();
    std::vector<task_id> tasks = take_dirty_task_ids();
    pull_in_holders(items, tasks);
    settle_pending_destroy_writes();
    std::vector<player_contract_id> contracts = take_player_contract_persists();
    route_write_retries(connection, contracts);
    // The production events accepted since the last flush and the days closed since, each day after
    // the events it counts, and the events and closed days handed back; the stop, with no frame
    // after it, relies on finding them here too.
    flush_economy_persistence_retries(flush);
    // A bundle's flag goes into the batch that stores its goods and elf worker, never before it: a
    // drain or barrier would commit a flag queued ahead of a held-back frame on its own.
    flush_pending_starting_bundle_markers();

    // Foreign-key order: blocks (with the tombstones), entities, stockpiles, stacks, tasks, orders
    // and transactions, contracts, then every delete.
    const s64 blocks = write_block_rows(flush, take_dirty_block_ids());
    const s64 tombstones = submit_pending_destroy_writes(true);
    const s64 entities = write_entity_rows(flush, take_dirty_entity_ids());
    const s64 stockpiles = write_stockpile_rows(flush, take_dirty_stockpile_ids());
    const s64 stacks = write_item_rows(flush, items);
    const s64 task_rows = write_task_rows(flush, tasks);
    const ExchangeFlushCounts exchange = db_flush_exchange();
    write_contract_rows(flush, contracts);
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

}  // namespace

void db_flush_frame() {
    Db_Connection& connection = db_main_connection();
    if (!db_connected(connection)) return;
    // A database that is behind: the changes stay in the dirty sets, where they merge, and nothing
    // grows while its answers are awaited.
    if (connection.pipeline_active && connection.output_backpressure) {
        db_async_pump(connection);
        return;
    }
    // A batch that rolled back is held like a database that is behind: nothing of a later frame may
    // commit before it, so its writes and those of the frames sent behind it, back in the dirty sets
    // and retry lists, wait until every one of those batches is answered; then they go out whole,
    // in one batch, from what memory holds.
    if (connection.pipeline_active && connection.rewrite_due) {
        if (!db_async_rewrite_ready(connection, monotonic_seconds())) return;
        db_async_begin_rewrite(connection);
    }
    const Db_Frame_Flush flush(connection);
    write_frame_rows(flush);
}

void db_flush_frame_at_stop() {
    Db_Connection& connection = db_main_connection();
    if (!db_connected(connection)) return;
    // Nothing may wait for a later batch: every running value deferred so far goes now.
    const f64 now = monotonic_seconds();
    const s64 blocks = release_deferred_blocks(0, true, now);
    const s64 entities = release_deferred_entities(true, now);
    log_info(DATABASE, "db stop flush deferred_blocks=% deferred_entities=%", blocks, entities);
    // What rolled back is written again now: the stop has drained what was sent before it.
    db_async_begin_rewrite(connection);
    const Db_Frame_Flush flush(connection);
    write_frame_rows(flush);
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
    set_economy_persistence_hooks({&persist_production_event, &persist_finalized_day, &economy_day_unstored});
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
        if (const PersistenceWriteRetry* first = state.write_retries.first()) {
            const PersistenceWriteRetry& retry = *first;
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
    const s64 unanswered = db_connected(connection) ? db_async_pending_count(connection) : 0;
    if (queued + retries + deferred + exchange + destroys + unanswered == 0) return true;
    log_warning(DATABASE,
                "persistence unsaved queued=% retries=% deferred=% exchange=% destroys=% unanswered=% first_retry=%",
                queued, retries, deferred, exchange, destroys, unanswered, first_retry);
    return false;
}
