// Entity rows: one row of `entities` per cow, elf worker and pig that is to survive a restart, its
// kind as a registry id, its owner, position and health in columns and the kind's own members in
// `data`. The writers store and remove rows; the chunk reader brings a hydrated chunk's stored
// entities back into its group through the injector. A world-generated entity (bit 62) that dies
// keeps its row, marked deleted, so that regenerating its chunk does not bring it back; that
// tombstone is the whole row, so it stands whether or not a live row of the entity ever committed.
//
// Main thread, on the main connection (the reader on a connection out of pipeline mode: the
// hydration opens a synchronous barrier), while the chunk-group threads wait at their barrier.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"
#include "targets/server/database/db_result.h"

struct ChunkGroup;
struct Db_Connection;
struct Entity;

// Writes or overwrites the row, live again (`deleted` false). While the pipeline is active and no
// frame flush runs it sends nothing: the entity is marked dirty and the next flush writes it. In
// pipeline mode success means queued. A kind without a registry id is refused
// ("upsert.entities: unknown entity_type % (not seeded)").
Db_Status db_upsert_entity(Db_Connection& connection, const Entity& entity);
// Removes the row, or marks it deleted for a world-generated id (which needs a committed row: with
// the entity at hand, write its tombstone instead); never deferred.
Db_Status db_delete_entity(Db_Connection& connection, entity_id id);
// The row of a world-generated entity, written whole and marked deleted, under the operation
// "delete"; for any other id, the delete. Never deferred.
Db_Status db_tombstone_generated_entity(Db_Connection& connection, const Entity& entity);

// Creates the live stored entities whose position lies in the loaded chunk, in its group: from the
// prefetched result when there is one (taken over and released), else, when `may_query` is set,
// from a blocking query of its own. A row whose kind the registry does not know is skipped with a
// warning and stays in the table. Nothing for a chunk that is not loaded or has no group.
void db_read_entities_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool may_query);

// One entity of the kind from stored values: the kind's defaults, replaced as a whole by the
// `data` text when it reads, then the row's id, owner, position and health, alive. Added to the
// group's storage and the world's entity table, the entity counter raised past a counted id, and
// marked saved. The stored entity, or null for a kind outside the family or an elf worker holding
// a value that play never makes (stored_ranges.h), which is logged and set aside.
Entity* db_inject_entity(ChunkGroup& group, ENTITY_TYPE kind, entity_id id, player_id owner_id, world_pos p, s32 health,
                         std::string_view data);
