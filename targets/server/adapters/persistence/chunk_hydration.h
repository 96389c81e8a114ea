// Chunk hydration: the stored rows that bring a newly generated chunk into line with the database.
// On the worker, the generated candidates receive their ids and the chunk's rows are prefetched
// through the worker's own connection; on the main thread the results are applied in order: the
// stored overrides of generated blocks, the stored blocks, the repair of build tasks, the stored
// entities, the stored item stacks, the exchanges' markets. Last, what the stored rows no longer
// account for is let go: reservations that neither a resting order nor a restored task holds, cargo
// that no task accounts for (dropped on its carrier's tile) and stockpile slots that no haul fills.
//
// Threads: `prepare_generated_chunk_work_for_target` on the worker that owns the item, with its own
// connection; `finalize_generated_chunk` on the main thread in the integrate phase, outside the
// chunk-group window.
#pragma once

#include "targets/server/database/db_chunk_prefetch.h"

struct Chunk;
struct ChunkGenerationWork;
struct Db_Connection;

// Ids for every candidate, then, with a connection, the chunk's rows into `hydration`; candidates
// that already have a stored row are removed. True when the chunk's stored rows are known: no
// connection at all (a world without a database), or every query answered. False when the
// connection is closed (a lost worker connection that could not be reopened) or a query gave no
// usable result; such a chunk must not be hydrated or marked READY.
bool prepare_generated_chunk_work_for_target(ChunkGenerationWork& work, Db_Connection* connection,
                                             ChunkHydrationResults& hydration);

// Applies the prefetched rows to a FINALIZING chunk in its group (taking over each result it uses)
// and gives the generated blocks their ids. The caller marks the chunk READY.
void finalize_generated_chunk(Chunk& chunk, ChunkHydrationResults& hydration);

// The last step of the above: lets go of the chunk's stored stacks and stockpile slots that nothing
// restored accounts for. The chunk is in its group.
void release_stale_chunk_reservations(Chunk& chunk);
