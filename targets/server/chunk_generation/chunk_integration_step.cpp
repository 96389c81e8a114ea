#include "targets/server/chunk_generation/chunk_integration_step.h"

#include <vector>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/production/stockpile_hauling.h"
#include "game/simulation/entity_storage_port.h"
#include "game/task/idle_elf_wake.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/chunk_integration.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/chunk_hydration.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/chunk_generation/chunk_work_pool.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/persistence_port.h"
#include "targets/server/runtime.h"

namespace {

const LogTags verbose_content = CONTENT | Log_Flags::VERBOSE_ONLY;
const LogTags verbose_perf = LogTags{Log_Flags::VERBOSE_ONLY} | PERF;

f64 elapsed_ms(f64 since_s) {
    return (monotonic_seconds() - since_s) * 1000.0;
}

s64 candidate_count(const ServerChunkWork& item) {
    return item.work.generated_entities ? item.work.generated_entities->count : 0;
}

bool item_is_current(const ServerChunkWork& item) {
    const Chunk* chunk = item.work.chunk;
    return chunk_generation_matches(chunk, item.work.key, item.work.generation_serial) &&
           chunk->generation_state == ChunkGenerationState::GENERATING_TILES;
}

// A chunk whose stored rows are unknown must not join the world: hydrated from nothing, its stored
// objects would be missing and writes of the regenerated content could replace their rows. Its
// generated content goes, it is EMPTY again, and its waiters stay for the retry.
void discard_generated_content(Chunk& chunk) {
    std::vector<player_id> waiters;
    if (const std::vector<player_id>* list = server_chunk_waiter_list(&chunk, false)) waiters = *list;
    chunk.generation_state = ChunkGenerationState::EMPTY;
    deinit_chunk_contents(&chunk);
    chunk.tiles = {};
    chunk.block_occupants = {};
    for (const player_id player : waiters) server_add_chunk_waiter(&chunk, player);
}

void log_generation_complete(const ServerChunkWork& item) {
    const f64 now = monotonic_seconds();
    const ChunkGenerationWork& work = item.work;
    log_info(verbose_perf,
             "chunk.timeline server_generation_complete key=% serial=% frame=% queue_ms=% worker_ms=% collect_ms=% "
             "total_ms=%",
             work.key, work.generation_serial, server_runtime.frame_counter,
             (work.worker_start_time_s - work.queued_time_s) * 1000.0,
             (work.worker_end_time_s - work.worker_start_time_s) * 1000.0, (now - work.worker_end_time_s) * 1000.0,
             (now - work.queued_time_s) * 1000.0);
}

void queue_snapshots_to_waiters(Chunk& chunk) {
    // A copy: queueing a snapshot never changes the waiters, but the list is cleared right after.
    std::vector<player_id> waiters;
    if (const std::vector<player_id>* list = server_chunk_waiter_list(&chunk, false)) waiters = *list;
    for (const player_id player : waiters) queue_chunk_snapshot(&chunk, player);
    log_info(verbose_content, "gen-complete: chunk % done (% players)", chunk.key, waiters.size());
    server_clear_chunk_waiters(&chunk);
}

template <class Kind>
void note_live_candidates(BucketArray<Kind>& candidates, std::vector<entity_id>& ids) {
    candidates.for_each([&](const Kind& entity, BucketSlot) {
        if ((to_underlying(entity.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) == 0) {
            ids.push_back(entity.id);
        }
    });
}

std::vector<entity_id> live_candidate_ids(ServerChunkWork& item) {
    std::vector<entity_id> ids;
    if (!item.work.generated_entities) return ids;
    EntityStorage& candidates = *item.work.generated_entities;
    note_live_candidates(stored_cows(candidates), ids);
    note_live_candidates(stored_elves(candidates), ids);
    note_live_candidates(stored_pigs(candidates), ids);
    return ids;
}

// A generated animal is written by the flush of the frame it joins the world in: from then on its
// stored row, not generation, says where it is, so an animal that wanders into another chunk is not
// generated again beside its stored self after a restart.
void persist_attached_candidates(const std::vector<entity_id>& ids) {
    if (!db_main_connection().conn) return;
    for (const entity_id id : ids) {
        Entity* entity = get_entity(id);
        if (entity && entity_should_persist(entity)) entity_mark_persist_dirty(entity);
    }
}

void integrate_current(ServerChunkWork& item, Chunk& chunk, ChunkIntegrationTimings& timings) {
    log_info(verbose_content, "gen-complete: chunk % assigning group (entities=%)", chunk.key, candidate_count(item));
    // The candidates that already had a stored row were pruned on the worker; the hydration
    // restores those from their rows.
    f64 stage = monotonic_seconds();
    const std::vector<entity_id> candidates = live_candidate_ids(item);
    begin_chunk_integration(item.work);
    timings.group_ms += elapsed_ms(stage);
    stage = monotonic_seconds();
    persist_attached_candidates(candidates);
    timings.generated_entities_ms += elapsed_ms(stage);
    log_info(verbose_content, "gen-complete: chunk % -> group % (active=%)", chunk.key,
             chunk.group ? chunk.group->id : chunk_group_id{}, tilemap.active_groups.size());

    stage = monotonic_seconds();
    finalize_generated_chunk(chunk, item.hydration);
    chunk.generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(chunk);
    timings.finalize_ms += elapsed_ms(stage);

    stage = monotonic_seconds();
    queue_snapshots_to_waiters(chunk);
    timings.snapshot_ms += elapsed_ms(stage);

    stage = monotonic_seconds();
    notify_idle_elves_of_every_player();
    timings.notify_ms += elapsed_ms(stage);
}

}  // namespace

ChunkIntegrationOutcome integrate_finished_chunk_work(ServerChunkWork& item, ChunkIntegrationTimings& timings) {
    if (!item_is_current(item)) {
        log_info(verbose_content, "gen-complete: chunk % MISSING from tilemap; skipping (entities=%)", item.work.key,
                 candidate_count(item));
        ++timings.missing;
        return ChunkIntegrationOutcome::MISSING;
    }
    Chunk& chunk = *item.work.chunk;
    log_generation_complete(item);
    if (!item.stored_rows_known) {
        log_warning(
            CONTENT,
            "Discarding generated chunk % because its stored rows could not be read; it is queued again in % s.",
            chunk.key, chunk_generation_retry_delay_s);
        discard_generated_content(chunk);
        ++timings.missing;
        return ChunkIntegrationOutcome::STORED_ROWS_UNKNOWN;
    }
    ++timings.integrated;
    integrate_current(item, chunk, timings);
    return ChunkIntegrationOutcome::INTEGRATED;
}

void finish_chunk_integration_frame(const ChunkIntegrationTimings& timings) {
    if (timings.integrated > 0 || timings.missing > 0) {
        log_info(verbose_perf,
                 "gen-complete frame timing frame=% integrated=% missing=% total_ms=% group_ms=% "
                 "generated_entities_ms=% finalize_ms=% snapshot_ms=% cleanup_ms=% notify_ms=%",
                 server_runtime.frame_counter, timings.integrated, timings.missing, elapsed_ms(timings.frame_start_s),
                 timings.group_ms, timings.generated_entities_ms, timings.finalize_ms, timings.snapshot_ms,
                 timings.cleanup_ms, timings.notify_ms);
    }
    schedule_stockpile_hauling();
}
