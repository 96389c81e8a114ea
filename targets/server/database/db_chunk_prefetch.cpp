#include "targets/server/database/db_chunk_prefetch.h"

#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/platform/clock.h"
#include "game/entity/entity_storage.h"
#include "game/world/tile_geometry.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"

namespace {

constexpr const char* generated_entities_sql_head =
    "SELECT id, entity_type, owner_id, x, y, health, data::text AS data, deleted::text AS deleted FROM entities "
    "WHERE id IN (";

world_tile first_tile_of(chunk_key key) {
    return {key.x * chunk_side_tiles, key.y * chunk_side_tiles};
}

std::string summary_of_chunk(chunk_key key) {
    return db_log_issue_wanted() ? format("chunk=%", key) : std::string{};
}

// Logs the finish line of a successful prefetch; a failed one was logged by the status check.
void finish_prefetch(const Db_Result& result, std::string_view table, f64 start, std::string_view summary_text) {
    if (!db_result_ok(result.get(), PGRES_TUPLES_OK, "prefetch", table).ok) return;
    db_log_finish("prefetch", table, start, PQntuples(result.get()), summary_text);
}

// The live world-generated candidates, in storage walk order: cows, elf workers, pigs.
std::vector<u64> generated_candidate_ids(const EntityStorage& candidates) {
    std::vector<u64> ids;
    auto take = [&](const Entity& entity, BucketSlot) {
        if (entity_is_destroyed(entity) || !entity.id || !is_generated_entity_id(entity.id)) return;
        ids.push_back(entity.id.value);
    };
    kind_array<Cow>(candidates).for_each(take);
    kind_array<Elf>(candidates).for_each(take);
    kind_array<Pig>(candidates).for_each(take);
    return ids;
}

std::string generated_entities_sql(std::size_t count) {
    std::string sql = generated_entities_sql_head;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) sql += ", ";
        sql += '$';
        sql += std::to_string(i + 1);
    }
    sql += ')';
    return sql;
}

}  // namespace

void release_chunk_hydration_results(ChunkHydrationResults& results) {
    results = ChunkHydrationResults{};
}

void db_add_chunk_tile_bounds(Db_Params& params, chunk_key key) {
    const world_tile first = first_tile_of(key);
    params.add_s64(first.x);
    params.add_s64(first.x + chunk_side_tiles - 1);
    params.add_s64(first.y);
    params.add_s64(first.y + chunk_side_tiles - 1);
}

void db_add_chunk_world_bounds(Db_Params& params, chunk_key key) {
    const world_tile first = first_tile_of(key);
    const world_pos lower = tile_to_world(first);
    const world_pos upper = tile_to_world({first.x + chunk_side_tiles, first.y + chunk_side_tiles});
    params.add_float(lower.x, db_oid_float4);
    params.add_float(upper.x, db_oid_float4);
    params.add_float(lower.y, db_oid_float4);
    params.add_float(upper.y, db_oid_float4);
}

Db_Result db_chunk_read_result(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool may_query,
                               std::string_view operation, std::string_view table, const char* sql,
                               const Db_Params& params) {
    Db_Result result = std::move(prefetched);
    if (!result && may_query) {
        db_log_begin(operation, table, sql, summary_of_chunk(key));
        result = db_exec_params(connection, sql, params, db_binary_results);
    }
    if (!result) return nullptr;
    if (!db_result_ok(result.get(), PGRES_TUPLES_OK, operation, table).ok) return nullptr;
    return result;
}

Db_Result db_prefetch_tile_chunk_query(Db_Connection& connection, chunk_key key, std::string_view table,
                                       const char* sql) {
    Db_Params params;
    db_add_chunk_tile_bounds(params, key);
    const std::string summary = summary_of_chunk(key);
    const f64 start = db_log_begin("prefetch", table, sql, summary);
    Db_Result result = db_exec_params(connection, sql, params, db_binary_results);
    finish_prefetch(result, table, start, format("chunk=%", key));
    return result;
}

Db_Result db_prefetch_blocks_for_chunk(Db_Connection& connection, chunk_key key) {
    return db_prefetch_tile_chunk_query(connection, key, "blocks", db_blocks_in_chunk_sql);
}

Db_Result db_prefetch_generated_block_overrides_for_chunk(Db_Connection& connection, chunk_key key) {
    return db_prefetch_tile_chunk_query(connection, key, "blocks.generated", db_generated_blocks_in_chunk_sql);
}

Db_Result db_prefetch_items_for_chunk(Db_Connection& connection, chunk_key key) {
    return db_prefetch_tile_chunk_query(connection, key, "items", db_items_in_chunk_sql);
}

Db_Result db_prefetch_entities_for_chunk(Db_Connection& connection, chunk_key key) {
    Db_Params params;
    db_add_chunk_world_bounds(params, key);
    const f64 start = db_log_begin("prefetch", "entities", db_entities_in_chunk_sql, summary_of_chunk(key));
    Db_Result result = db_exec_params(connection, db_entities_in_chunk_sql, params, db_binary_results);
    finish_prefetch(result, "entities", start, format("chunk=%", key));
    return result;
}

Db_Result db_prefetch_generated_entities_for_storage(Db_Connection& connection, const EntityStorage* candidates) {
    if (candidates == nullptr || candidates->count < 1 || !connection.conn) return nullptr;
    const std::vector<u64> ids = generated_candidate_ids(*candidates);
    if (ids.empty()) return nullptr;
    // One parameter per id, which can be more than a Db_Params holds: the arrays are built here.
    // Each id goes as its decimal text under the int8 type.
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (u64 id : ids) texts.push_back(std::to_string(id));
    const std::size_t n = ids.size();
    std::vector<Oid> types(n, db_oid_int8);
    std::vector<const char*> values(n);
    std::vector<int> lengths(n);
    std::vector<int> formats(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = texts[i].c_str();
        lengths[i] = static_cast<int>(texts[i].size());
    }
    const std::string sql = generated_entities_sql(n);
    const std::string summary = format("count=%", static_cast<s64>(n));
    const f64 start = db_log_begin("prefetch", "entities.generated", sql, summary);
    Db_Result result(PQexecParams(connection.conn.get(), sql.c_str(), static_cast<int>(n), types.data(), values.data(),
                                  lengths.data(), formats.data(), db_binary_results));
    if (!db_result_ok(result.get(), PGRES_TUPLES_OK, "prefetch", "entities.generated").ok) return nullptr;
    db_log_finish("prefetch", "entities.generated", start, PQntuples(result.get()), summary);
    return result;
}

bool db_entity_result_contains_id(const PGresult* result, entity_id id) {
    if (result == nullptr || !id) return false;
    std::optional<s32> column = db_column(result, "id");
    if (!column) return false;
    const s32 rows = PQntuples(result);
    for (s32 row = 0; row < rows; ++row) {
        std::optional<s64> stored = db_binary_integer(result, row, *column);
        if (stored && static_cast<u64>(*stored) == id.value) return true;
    }
    return false;
}

void db_prefetch_chunk_rows(Db_Connection& connection, chunk_key key, const EntityStorage* candidates,
                            ChunkHydrationResults& results) {
    if (!connection.conn) return;
    results.generated_block_overrides = db_prefetch_generated_block_overrides_for_chunk(connection, key);
    if (candidates != nullptr && candidates->count >= 1) {
        results.persisted_generated_entities = db_prefetch_generated_entities_for_storage(connection, candidates);
        results.persisted_id_prefetch_failed = !results.persisted_generated_entities;
    }
    results.blocks = db_prefetch_blocks_for_chunk(connection, key);
    results.entities = db_prefetch_entities_for_chunk(connection, key);
    results.items = db_prefetch_items_for_chunk(connection, key);
}
