// Chunk row prefetch: the stored rows that belong inside a chunk that is being generated (overrides
// of its world-generated blocks, the players' blocks, the entities standing in it, the item stacks
// whose slot lies in it, and the stored rows of the entities generation proposes), fetched by the
// chunk-generation worker on its own blocking connection and parked in ChunkHydrationResults until
// the main thread applies them in the integrate phase. The main thread drains its pipeline before
// it queues the chunk, so every write queued before is visible here.
//
// Threads: the queries on the worker that owns the connection; the record travels with its work
// item, so the worker and the main thread never use one result at the same time.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;
struct EntityStorage;

// The statements of the chunk reads, shared by the prefetch and by the readers that query for
// themselves. The tile-bounded ones take the chunk's tile bounds, both inclusive; the entity one its
// world-position bounds, the upper ones exclusive.
inline constexpr const char* db_blocks_in_chunk_sql =
    "SELECT id, block_type, owner_id, x, y, health, state, build_progress, needed_materials::text AS "
    "needed_materials, data::text AS data FROM blocks WHERE generated = false AND deleted = false AND x >= $1 AND "
    "x <= $2 AND y >= $3 AND y <= $4";
inline constexpr const char* db_generated_blocks_in_chunk_sql =
    "SELECT id, block_type, x, y, health, state, build_progress, needed_materials::text AS needed_materials, "
    "data::text AS data, deleted::text AS deleted FROM blocks WHERE generated = true AND x >= $1 AND x <= $2 AND y "
    ">= $3 AND y <= $4";
inline constexpr const char* db_items_in_chunk_sql =
    "SELECT s.id, s.owner_id, s.item_type, s.count, s.state, sl.owner_kind, sl.owner_key, sl.x, sl.y, "
    "sl.slot_index, sl.state AS slot_state FROM item_stacks s JOIN item_slots sl ON sl.stack_id = s.id WHERE sl.x "
    ">= $1 AND sl.x <= $2 AND sl.y >= $3 AND sl.y <= $4";
inline constexpr const char* db_entities_in_chunk_sql =
    "SELECT id, entity_type, owner_id, x, y, health, data::text AS data FROM entities WHERE deleted = false AND x "
    ">= $1 AND x < $2 AND y >= $3 AND y < $4";

// The four int8 parameters of the chunk's tile bounds: lowest x, highest x, lowest y, highest y.
void db_add_chunk_tile_bounds(Db_Params& params, chunk_key key);
// The four float4 parameters (type 700, sent as text) of the chunk's world-position bounds: the
// corners of tile (32 kx, 32 ky) and tile (32 (kx + 1), 32 (ky + 1)) as 32-bit world positions.
void db_add_chunk_world_bounds(Db_Params& params, chunk_key key);

// The common frame of a chunk reader: the prefetched result, or without one and with `may_query` the
// statement run blocking (its issue line with the summary "chunk=%"); then the status check. Null
// when there is no result or it failed (logged and released).
Db_Result db_chunk_read_result(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool may_query,
                               std::string_view operation, std::string_view table, const char* sql,
                               const Db_Params& params);

// Every field empty when a work item is made. A reader that is handed a result owns it from then
// on; the hydration moves each out as it hands it over.
struct ChunkHydrationResults {
    Db_Result generated_block_overrides;
    Db_Result persisted_generated_entities;
    bool persisted_id_prefetch_failed = false;  // generation candidates exist but their rows are unknown
    Db_Result blocks;
    Db_Result entities;
    Db_Result items;
};

// Releases every result still held and empties the record.
void release_chunk_hydration_results(ChunkHydrationResults& results);

// The shared query of the tile-bounded tables: the chunk's inclusive tile bounds as four int8
// parameters, binary results. Returns whatever the server answered, also a failed result (logged).
Db_Result db_prefetch_tile_chunk_query(Db_Connection& connection, chunk_key key, std::string_view table,
                                       const char* sql);
Db_Result db_prefetch_blocks_for_chunk(Db_Connection& connection, chunk_key key);
Db_Result db_prefetch_generated_block_overrides_for_chunk(Db_Connection& connection, chunk_key key);
Db_Result db_prefetch_items_for_chunk(Db_Connection& connection, chunk_key key);
// The live entity rows whose position lies in the chunk's world bounds (lower inclusive, upper
// exclusive), world-generated ones included.
Db_Result db_prefetch_entities_for_chunk(Db_Connection& connection, chunk_key key);
// The stored rows (deleted ones too) of the live world-generated candidates, by id in one
// statement; none when there is nothing to ask or the query failed.
Db_Result db_prefetch_generated_entities_for_storage(Db_Connection& connection, const EntityStorage* candidates);
// Whether the result of the query above holds a row with the id; false for none, id 0 or a result
// without an "id" column. Only reads the result.
bool db_entity_result_contains_id(const PGresult* result, entity_id id);

// The worker's sequence for one chunk, on a connected worker connection: overrides, the candidates'
// rows (setting `persisted_id_prefetch_failed` when candidates exist but no result came back),
// blocks, entities, items. Pruning the candidates is the caller's. Nothing without a connection.
void db_prefetch_chunk_rows(Db_Connection& connection, chunk_key key, const EntityStorage* candidates,
                            ChunkHydrationResults& results);
