#include "targets/server/chunk_generation/chunk_generation_workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk.h"
#include "game/world/home_claims.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/chunk_hydration.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_integration_step.h"
#include "targets/server/chunk_generation/chunk_work_pool.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/runtime.h"

namespace {

constexpr u32 chunk_generation_worker_count = static_cast<u32>(db_worker_connection_count);

ChunkWorkPool pool;
std::string database_url;

// Chunks whose prefetch failed, each once, with the monotonic time from which they may be queued
// again. A chunk listed here is not queued by `ensure_server_chunk_generation` before that time.
struct ChunkRetry {
    chunk_key key{};
    f64 due_s = 0;
};
std::vector<ChunkRetry> retries;

bool retry_waiting(chunk_key key) {
    return std::ranges::any_of(retries, [key](const ChunkRetry& retry) { return retry.key == key; });
}

// Reopens a worker connection whose prefetch failed, which is most often a connection the server
// dropped. On the worker's own thread; the connection is nobody else's.
void reconnect_worker(Db_Connection& connection) {
    db_disconnect(connection);
    db_reset_connection(connection);
    if (!db_connect(connection, database_url).ok) {
        log_warning(DATABASE, "Chunk generation worker could not reconnect to the database.");
    }
}

// Raised by a worker whose prefetch failed. The usual cause, a dropped database connection, ends
// every worker's connection at once, so each worker reopens its own before its next prefetch
// instead of failing a chunk of its own first.
std::atomic<u64> reconnect_epoch{0};
// Per worker, the epoch up to which it has reopened; each entry is touched by its worker only.
std::array<u64, db_worker_connection_count> worker_epochs{};

void generate_chunk_async(u32 worker, ServerChunkWork& item) {
    item.work.worker_start_time_s = monotonic_seconds();
    generate_chunk(item.work);
    Db_Connection& connection = db_worker_connections()[worker];
    if (const u64 epoch = reconnect_epoch.load(); worker_epochs[worker] != epoch) {
        reconnect_worker(connection);
        worker_epochs[worker] = epoch;
    }
    item.stored_rows_known = prepare_generated_chunk_work_for_target(item.work, &connection, item.hydration);
    if (!item.stored_rows_known) {
        reconnect_worker(connection);
        worker_epochs[worker] = reconnect_epoch.fetch_add(1) + 1;
    }
    item.work.worker_end_time_s = monotonic_seconds();
}

// The persistence fence, then the hand-over to the pool. False (the chunk left EMPTY) when the fence
// fails or no worker runs; a later ensure tries again.
bool queue_chunk_generation(Chunk& chunk) {
    if (!chunk_work_pool_running(pool)) return false;
    Db_Connection& main = db_main_connection();
    // Every write the main thread has sent must be committed before a worker reads the chunk's rows
    // through its own connection, or the chunk would come back without them.
    if (main.pipeline_active && !db_async_drain(main)) {
        log_error(DATABASE, "Could not establish the persistence fence for chunk %.", chunk.key);
        return false;
    }
    chunk.generation_state = ChunkGenerationState::GENERATING_TILES;
    auto item = std::make_unique<ServerChunkWork>();
    item->work = make_chunk_generation_work(&chunk, monotonic_seconds());
    chunk_work_pool_push(pool, std::move(item));
    log_info(LogTags{Log_Flags::VERBOSE_ONLY} | PERF, "chunk.timeline server_generation_queued key=% serial=% frame=%",
             chunk.key, chunk.generation_serial, server_runtime.frame_counter);
    return true;
}

void release_item(ServerChunkWork& item) {
    release_chunk_hydration_results(item.hydration);
    if (item.work.generated_entities) reset_entity_storage(*item.work.generated_entities);
}

void queue_due_retries() {
    const f64 now = monotonic_seconds();
    std::vector<ChunkRetry> due;
    std::erase_if(retries, [&](const ChunkRetry& retry) {
        if (retry.due_s > now) return false;
        due.push_back(retry);
        return true;
    });
    for (const ChunkRetry& retry : due) {
        Chunk* chunk = get_chunk(retry.key);
        if (!chunk || chunk->generation_state != ChunkGenerationState::EMPTY) continue;
        if (!queue_chunk_generation(*chunk)) retries.push_back({retry.key, now + chunk_generation_retry_delay_s});
    }
}

}  // namespace

bool start_server_chunk_generation(std::string_view url) {
    // The workers read the URL when they reconnect, so it changes only while none runs.
    if (chunk_work_pool_running(pool)) return true;
    database_url = std::string(url);
    if (!db_connect_workers(database_url).ok) return false;
    reconnect_epoch = 0;
    worker_epochs = {};
    chunk_work_pool_start(pool, chunk_generation_worker_count, generate_chunk_async);
    log_info(DATABASE, "Chunk generation ready with % worker-owned database connections.",
             chunk_generation_worker_count);
    return true;
}

void stop_server_chunk_generation() {
    if (chunk_work_pool_running(pool)) {
        for (ServerChunkWorkPtr& item : chunk_work_pool_stop(pool)) release_item(*item);
    }
    retries.clear();
    db_disconnect_workers();
}

bool server_chunk_generation_running() {
    return chunk_work_pool_running(pool);
}

const std::string& chunk_generation_database_url() {
    return database_url;
}

Chunk* ensure_server_chunk_generation(chunk_key key, player_id player, bool queue_snapshot_if_ready) {
    Chunk* chunk = get_chunk(key);
    if (!chunk) chunk = init_chunk(key);
    if (!chunk) return nullptr;
    apply_chunk_claim_owner(chunk);
    const bool waiting_player = player != player_id{} && get_player(player) != nullptr;
    if (waiting_player) server_add_chunk_waiter(chunk, player);
    if (chunk->generation_state != ChunkGenerationState::EMPTY) {
        if (queue_snapshot_if_ready && waiting_player && chunk->generation_state == ChunkGenerationState::READY) {
            queue_chunk_snapshot(chunk, player);
        }
        return chunk;
    }
    if (!retry_waiting(key)) queue_chunk_generation(*chunk);
    return chunk;
}

void pre_update() {
    ChunkIntegrationTimings timings;
    timings.frame_start_s = monotonic_seconds();
    if (chunk_work_pool_running(pool)) {
        for (ServerChunkWorkPtr& item : chunk_work_pool_take_completed(pool)) {
            const ChunkIntegrationOutcome outcome = integrate_finished_chunk_work(*item, timings);
            if (outcome == ChunkIntegrationOutcome::STORED_ROWS_UNKNOWN) {
                retries.push_back({item->work.key, monotonic_seconds() + chunk_generation_retry_delay_s});
            }
            const f64 cleanup_start = monotonic_seconds();
            release_item(*item);
            item.reset();
            if (outcome == ChunkIntegrationOutcome::INTEGRATED) {
                timings.cleanup_ms += (monotonic_seconds() - cleanup_start) * 1000.0;
            }
        }
        queue_due_retries();
    }
    finish_chunk_integration_frame(timings);
}

s64 chunk_generation_items_in_flight() {
    return chunk_work_pool_items_in_flight(pool);
}

s64 chunk_generation_retries_waiting() {
    return static_cast<s64>(retries.size());
}
