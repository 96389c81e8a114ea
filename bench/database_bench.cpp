// Entity-like upserts in batches of 100 through the pipeline of the database layer, beside a bare
// libpq pipeline loop sending the same statement, in the same run against the same server, so the
// two rates compare what the layer adds. At most four batches are in flight in either loop.
// Needs KORBU_TEST_DATABASE_URL (scripts/bench starts a throw-away server and sets it); the rows go
// to a schema of the benchmark's own.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/log.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/libpq_compat.h"

namespace {

constexpr s64 batch_statements = 100;
constexpr s64 batches_in_flight = 4;
constexpr u64 distinct_rows = 10'000;  // ids repeat, so most upserts update a row
constexpr s64 poll_wait_usec = 100'000;

constexpr const char* upsert_entity =
    "INSERT INTO database_bench.entities(id, entity_type, owner_id, x, y, health, data, deleted) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, false) ON CONFLICT (id) DO UPDATE SET entity_type = EXCLUDED.entity_type, "
    "owner_id = EXCLUDED.owner_id, x = EXCLUDED.x, y = EXCLUDED.y, health = EXCLUDED.health, data = EXCLUDED.data, "
    "deleted = false";
constexpr const char* entity_data =
    "{\n\t\"state\": \"IDLE\",\n\t\"eatingspeed\": 1,\n\t\"eatingtimer\": 5,\n\t\"wander_think_timer\": -1\n}";

const char* database_url() {
    const char* url = std::getenv("KORBU_TEST_DATABASE_URL");
    return url != nullptr && url[0] != '\0' ? url : nullptr;
}

bool prepare_schema(const char* url) {
    Db_Pg_Conn admin(PQconnectdb(url));
    if (PQstatus(admin.get()) != CONNECTION_OK) return false;
    Db_Result result(PQexec(admin.get(),
                            "SET client_min_messages = warning; DROP SCHEMA IF EXISTS database_bench CASCADE; "
                            "CREATE SCHEMA database_bench; CREATE TABLE database_bench.entities(id int8 PRIMARY KEY, "
                            "entity_type int8 NOT NULL, owner_id int8 NOT NULL, x float4 NOT NULL, y float4 NOT NULL, "
                            "health int8 NOT NULL, data jsonb, deleted boolean NOT NULL DEFAULT false)"));
    return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
}

// Skips the benchmark, saying why, unless a database is there to write to.
bool database_ready(benchmark::State& state) {
    const char* url = database_url();
    if (url == nullptr) {
        state.SkipWithError("KORBU_TEST_DATABASE_URL is unset: no database to write to (scripts/bench sets it).");
        return false;
    }
    if (!prepare_schema(url)) {
        state.SkipWithError("the database of KORBU_TEST_DATABASE_URL cannot be reached or written.");
        return false;
    }
    return true;
}

void fill_entity(Db_Params& params, u64 id) {
    params.add_u64(id);
    params.add_s64(2);
    params.add_s64(0);
    params.add_float(static_cast<f64>(static_cast<f32>(id % 977) * 32.5f));
    params.add_float(static_cast<f64>(static_cast<f32>(id % 613) * 32.25f));
    params.add_s64(100);
    params.add_text(entity_data);
}

void wait_readable(PGconn* conn) {
    db_pq_socket_poll(PQsocket(conn), true, PQflush(conn) == 1, db_pq_current_time_usec() + poll_wait_usec);
}

void BM_database_layer_entity_upserts(benchmark::State& state) {
    if (!database_ready(state)) return;
    context_set_log_level(Log_Level::NORMAL);
    Db_Connection connection;
    if (!db_connect(connection, database_url()).ok || !db_async_start(connection)) {
        state.SkipWithError("the database layer could not open its pipeline.");
        return;
    }
    u64 next_id = 0;
    std::size_t largest_list = 0;
    for (auto _ : state) {
        for (s64 i = 0; i < batch_statements; ++i) {
            u64 id = next_id++ % distinct_rows + 1;
            Db_Params params;
            fill_entity(params, id);
            db_async_send_params(connection, "upsert", "entities", id, upsert_entity, params);
        }
        db_async_sync_frame(connection);
        db_async_pump(connection);
        u64 submitted = connection.pending_results.back().batch;
        while (submitted - connection.resolved_batch > static_cast<u64>(batches_in_flight)) {
            wait_readable(connection.conn.get());
            db_async_pump(connection);
        }
        largest_list = std::max(largest_list, connection.pending_results.size());
    }
    if (!db_async_drain(connection) || connection.last_batch_rolled_back) state.SkipWithError("a batch failed.");
    state.SetItemsProcessed(state.iterations() * batch_statements);
    state.counters["pending_list_max"] = static_cast<f64>(largest_list);
    db_disconnect(connection);
}
BENCHMARK(BM_database_layer_entity_upserts)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Reads every complete result; returns the number of syncs seen.
s64 read_bare_results(PGconn* conn) {
    s64 syncs = 0;
    PQconsumeInput(conn);
    while (PQisBusy(conn) == 0) {
        Db_Result result(PQgetResult(conn));
        if (!result) {
            // The end of one statement's results, or nothing more queued at all.
            if (PQisBusy(conn) != 0) break;
            Db_Result next(PQgetResult(conn));
            if (!next) break;
            syncs += PQresultStatus(next.get()) == PGRES_PIPELINE_SYNC;
            continue;
        }
        syncs += PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC;
    }
    return syncs;
}

void BM_bare_libpq_entity_upserts(benchmark::State& state) {
    if (!database_ready(state)) return;
    Db_Pg_Conn conn(PQconnectdb(database_url()));
    if (PQstatus(conn.get()) != CONNECTION_OK || PQsetnonblocking(conn.get(), 1) != 0 ||
        PQenterPipelineMode(conn.get()) != 1) {
        state.SkipWithError("no pipeline on a bare connection.");
        return;
    }
    u64 next_id = 0;
    s64 submitted = 0;
    s64 answered = 0;
    for (auto _ : state) {
        for (s64 i = 0; i < batch_statements; ++i) {
            u64 id = next_id++ % distinct_rows + 1;
            Db_Params params;
            fill_entity(params, id);
            PQsendQueryParams(conn.get(), upsert_entity, params.count(), params.types(), params.values(),
                              params.lengths(), params.formats(), 0);
        }
        db_pq_send_pipeline_sync(conn.get());
        submitted += 1;
        PQflush(conn.get());
        answered += read_bare_results(conn.get());
        while (submitted - answered > batches_in_flight) {
            wait_readable(conn.get());
            answered += read_bare_results(conn.get());
        }
    }
    while (answered < submitted) {
        wait_readable(conn.get());
        answered += read_bare_results(conn.get());
    }
    state.SetItemsProcessed(state.iterations() * batch_statements);
}
BENCHMARK(BM_bare_libpq_entity_upserts)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
