// Item stack rows: every stack is two rows, its `item_stacks` row (kind, count, owner, state) and
// its `item_slots` row (the owner kind and key, tile and slot index that hold it), written together
// and deleted together (the slot row goes with the stack's through the schema's cascade). The
// chunk reader restores the stacks whose slot lies in a hydrated chunk into the pool of the chunk's
// group, after the chunk's blocks and entities, so that their owners already exist.
//
// Main thread, on the main connection (the reader on a connection out of pipeline mode), while
// the chunk-group threads wait at their barrier.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;
struct ItemStack;

// Writes the stack's two rows. While the pipeline is active and no frame flush runs it sends
// nothing: the stack is marked dirty. Refused: no stack ("upsert.item_stacks: null stack"), a stack
// without a slot ("upsert.item_stacks: missing slot stack=%"), a kind without a registry id. In
// pipeline mode both statements are queued back to back and success means both were queued.
Db_Status db_upsert_item(Db_Connection& connection, const ItemStack* stack);
// Deletes the stack's rows; never deferred.
Db_Status db_delete_item(Db_Connection& connection, item_id id);

// Restores the stored stacks whose slot lies in the loaded chunk into its group's pool, each at
// its stored owner (a ground stack at the chunk's group now), marked saved; reservations come back
// as stored. Rows of an unknown kind, a missing owner or an unsupported owner kind are skipped and
// stay in the table. The prefetched result, when given, is taken over and released; without it and
// with `may_query` a blocking query of its own runs.
void db_read_items_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool may_query);
