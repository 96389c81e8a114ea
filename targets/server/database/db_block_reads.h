// Block reads: the block side of a chunk's hydration, in this order: the stored overrides of
// world-generated blocks laid over the blocks generation just placed again (a tombstone removing
// its block, which frees the tile), then the players' stored blocks put into the chunk. Each works
// on the result the generation worker prefetched, which it takes over and releases, or without one
// (and with `query`) runs its statement blocking on the given connection, which must be out of
// pipeline mode (the hydration opens a synchronous barrier).
//
// Main thread, in the integrate phase. Rows that cannot be restored are skipped with a warning and
// left in the table.
#pragma once

#include "engine/vector_math.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

void db_apply_generated_block_overrides_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched,
                                                  bool query);
void db_read_blocks_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool query);
