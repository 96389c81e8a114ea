// What an idle world costs the persistence side: 4096 chunks with nobody playing, one wandering
// animal journalled every 10 ms frame and four bushes that finish growing once every ten minutes in each, all of them
// stored already. The consumer defers the running-value changes, and the rows that become due are counted as the flush
// would write them; `rows_per_s` is per simulated second and must stay within what one connection writes beside real
// play (at most 500). The time per iteration is the cost of one frame's consume and release.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>

#include <vector>

#include "game/block/block_spawn.h"
#include "game/block/bush.h"
#include "game/entity/cow.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/id_counters.h"
#include "game/world/generated_ids.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"

namespace {

constexpr s64 world_side = 64;        // 64 x 64 = 4096 chunks
constexpr s64 animals_per_chunk = 1;  // what generation places, about one a chunk
constexpr s64 bushes_per_chunk = 4;
constexpr f64 frame_s = 0.01;
// A bush journals when its growth finishes, not at every step: once every ten minutes here,
// staggered over the frames.
constexpr s64 frames_per_bush_change = 60000;

struct IdleWorld {
    IdCounters ids;
    std::vector<Cow*> animals;
    std::vector<Bush*> bushes;

    IdleWorld() {
        init_tilemap(tilemap, ids);
        for (s64 cx = 0; cx < world_side; ++cx) {
            for (s64 cy = 0; cy < world_side; ++cy) fill_chunk({cx, cy});
        }
        // Addresses are taken once everything is in: the storages may move records while they grow.
        for (s64 cx = 0; cx < world_side; ++cx) {
            for (s64 cy = 0; cy < world_side; ++cy) collect({cx, cy});
        }
    }
    ~IdleWorld() {
        reset_server_persistence_state();
        shutdown_chunk_groups();
        reset_tilemap_chunk_storage();
        reset_tilemap_chunk_group_storage();
        clear_tilemap(tilemap);
    }

    static world_tile tile_at(chunk_key key, s64 i) { return {key.x * 32 + i * 5, key.y * 32 + i * 7}; }

    void fill_chunk(chunk_key key) {
        Chunk* chunk = init_chunk(key);
        chunk->tiles.fill(TILE_TYPE::GRASS);
        chunk->generation_state = ChunkGenerationState::FINALIZING;
        add_chunk_to_a_group_or_make_a_new_one(*chunk);
        chunk->generation_state = ChunkGenerationState::READY;
        for (s64 i = 0; i < animals_per_chunk; ++i) {
            Cow cow;
            cow.id = make_generated_entity_id(ENTITY_TYPE::COW, tile_at(key, i));
            cow.p = make_vec2(static_cast<f32>(tile_at(key, i).x * 32), static_cast<f32>(tile_at(key, i).y * 32));
            cow.health = 100;
            entity_storage_add(*chunk->group->entities, cow);
            register_entity_in_group(cow.id, chunk->group);
        }
        for (s64 i = 0; i < bushes_per_chunk; ++i) {
            Bush bush;
            bush.id = make_generated_block_id(BLOCK_TYPE::BUSH, tile_at(key, i));
            bush.pos = tile_at(key, i);
            insert_block_into_world_storage<Bush>(chunk, bush);
        }
    }
    void collect(chunk_key key) {
        for (s64 i = 0; i < animals_per_chunk; ++i) {
            animals.push_back(
                static_cast<Cow*>(get_entity_raw(make_generated_entity_id(ENTITY_TYPE::COW, tile_at(key, i)))));
        }
        for (s64 i = 0; i < bushes_per_chunk; ++i) {
            bushes.push_back(
                static_cast<Bush*>(get_block_raw(make_generated_block_id(BLOCK_TYPE::BUSH, tile_at(key, i)))));
        }
    }
};

// The flush's part: what became due is written and saved.
s64 write_due_rows() {
    s64 rows = 0;
    for (entity_id id : take_dirty_entity_ids()) {
        if (Entity* entity = get_entity_raw(id)) entity_persistence_mark_saved(*entity);
        ++rows;
    }
    for (block_id id : take_dirty_block_ids()) {
        if (Block* block = get_block_raw(id)) block_persistence_mark_saved(*block);
        ++rows;
    }
    return rows;
}

void BM_IdleWorldPersistenceFrame(benchmark::State& state) {
    IdleWorld world;
    reset_server_persistence_state();
    // As after a restart: every object's row is current, the bushes are noted as their chunks'
    // hydration notes them, and every animal has made the first step after the start, whose row is
    // written once (nothing says what the row held before it).
    for (Cow* cow : world.animals) entity_persistence_mark_saved(*cow);
    for (Bush* bush : world.bushes) block_persistence_mark_saved(*bush);
    for (s64 cx = 0; cx < world_side; ++cx) {
        for (s64 cy = 0; cy < world_side; ++cy) note_stored_chunk_blocks(*get_chunk(chunk_key{cx, cy}));
    }
    CommittedChangeJournal journal;
    for (Cow* cow : world.animals) {
        record_committed_world_change(&journal, {CommittedWorldObjectKind::ENTITY, CommittedWorldOperation::UPDATE,
                                                 cow->id.value, ++cow->revision, 0});
    }
    consume_committed_world_changes_at(journal, 0);
    reset_committed_change_journal(&journal);
    write_due_rows();
    f64 now = 0;
    s64 rows = 0;
    s64 frames = 0;
    for (auto _ : state) {
        now += frame_s;
        for (Cow* cow : world.animals) {
            cow->p.x += 0.25f;
            record_committed_world_change(&journal, {CommittedWorldObjectKind::ENTITY, CommittedWorldOperation::UPDATE,
                                                     cow->id.value, ++cow->revision, 0});
        }
        for (std::size_t i = static_cast<std::size_t>(frames % frames_per_bush_change); i < world.bushes.size();
             i += frames_per_bush_change) {
            Bush* bush = world.bushes[i];
            bush->growthprogress += 0.001f;
            record_committed_world_change(&journal, {CommittedWorldObjectKind::BLOCK, CommittedWorldOperation::UPDATE,
                                                     bush->id.value, ++bush->revision, 0});
        }
        consume_committed_world_changes_at(journal, now);
        reset_committed_change_journal(&journal);
        release_deferred_entities(false, now);
        release_deferred_blocks(generated_block_checkpoint_per_frame, false, now);
        rows += write_due_rows();
        ++frames;
    }
    state.counters["rows_per_s"] = static_cast<f64>(rows) / (static_cast<f64>(frames) * frame_s);
    state.counters["objects"] = static_cast<f64>(world.animals.size() + world.bushes.size());
}
BENCHMARK(BM_IdleWorldPersistenceFrame)->Iterations(6000)->Unit(benchmark::kMillisecond);

// What the stop writes for the same world when every object changed since its last row: the forced
// sweeps and one frame flush into a fresh schema of KORBU_TEST_DATABASE_URL, until the batch has
// committed. The stop of a full idle world must take at most 5 s.
bool fresh_public_schema(const char* url) {
    PGconn* admin = PQconnectdb(url);
    bool ok = PQstatus(admin) == CONNECTION_OK;
    if (ok) {
        Db_Result result(PQexec(admin,
                                "SET client_min_messages = warning; DROP SCHEMA IF EXISTS public CASCADE; "
                                "CREATE SCHEMA public; GRANT ALL ON SCHEMA public TO public"));
        ok = PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    }
    PQfinish(admin);
    return ok;
}

void BM_FullIdleWorldStopFlush(benchmark::State& state) {
    const char* url = std::getenv("KORBU_TEST_DATABASE_URL");
    if (url == nullptr || url[0] == '\0') {
        state.SkipWithError("KORBU_TEST_DATABASE_URL is unset: no database to write to (scripts/bench sets it).");
        return;
    }
    Db_Connection& db = db_main_connection();
    db_reset_type_registries();
    if (!fresh_public_schema(url) || !db_connect(db, url).ok || !run_migrations(db).ok ||
        !db_seed_entity_types(db).ok || !db_seed_block_types(db).ok || !db_async_start(db)) {
        state.SkipWithError("the database of KORBU_TEST_DATABASE_URL cannot be prepared.");
        db_disconnect(db);
        return;
    }
    IdleWorld world;
    reset_server_persistence_state();
    for (auto _ : state) {
        for (const Cow* cow : world.animals) entity_mark_persist_dirty(cow);
        for (const Bush* bush : world.bushes) block_mark_persist_dirty(bush);
        const auto started = std::chrono::steady_clock::now();
        db_flush_frame_at_stop();
        const bool drained = db_async_drain(db);
        state.SetIterationTime(std::chrono::duration<f64>(std::chrono::steady_clock::now() - started).count());
        if (!drained || db.last_batch_rolled_back) state.SkipWithError("the stop's batch did not commit.");
    }
    state.counters["objects"] = static_cast<f64>(world.animals.size() + world.bushes.size());
    db_async_shutdown(db);
    db_disconnect(db);
    db_reset_type_registries();
}
BENCHMARK(BM_FullIdleWorldStopFlush)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A frame of write retries while the database refuses them all: every waiting retry is taken and
// queued again, as the flush does with those it cannot send, and each row's write is handed back
// once more, as a second statement of it would be. The time per iteration is one such frame with
// `range(0)` retries waiting.
void BM_RetriesWaitingThroughAnOutage(benchmark::State& state) {
    const auto waiting = static_cast<u64>(state.range(0));
    reset_persistence_state();
    for (u64 id = 1; id <= waiting; ++id) queue_persistence_write_retry("delete", "item_stacks", id);
    for (auto _ : state) {
        for (const PersistenceWriteRetry& retry : take_persistence_write_retries()) {
            queue_persistence_write_retry(retry.operation, retry.table, retry.row_id);
        }
        for (u64 id = 1; id <= waiting; ++id) queue_persistence_write_retry("delete", "item_stacks", id);
    }
    benchmark::DoNotOptimize(persistence_state().write_retries.size());
    reset_persistence_state();
}
BENCHMARK(BM_RetriesWaitingThroughAnOutage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
