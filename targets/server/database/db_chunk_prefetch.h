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
#include "targets/server/database/db_result.h"

struct Db_Connection;
struct EntityStorage;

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
