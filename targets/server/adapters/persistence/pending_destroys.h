// Pending destroys: world objects whose destroy has been journalled and that stay in storage until
// their stored row is gone. A destroy goes replication (the DESTROY entered the replication journal
// when it was consumed), then the row delete or tombstone, then removal from storage; an object
// that was never stored skips the row step, a world-generated one still gets its tombstone.
//
// Threads: main thread only.
//
// What must stay true: an object is removed from storage only once its delete or tombstone has
// committed (or none was needed), so a rolled-back batch can always write it again; each object
// has at most one pending destroy.
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"

enum class PendingDestroyKind : u8 { BLOCK = 1, ENTITY = 2, ITEM = 3, TASK = 4, STOCKPILE = 5 };

struct PendingServerDestroy {
    PendingDestroyKind kind = PendingDestroyKind::BLOCK;
    u64 id = 0;
    world_tile tile{};          // blocks: the chunk to remove it from
    bool write_needed = false;  // a delete or tombstone still has to reach the database
    u64 batch = 0;              // the pipeline batch that carries the write; 0 while unsent
};

// Records the destroy of a journalled object, deciding whether a row write is needed from its
// persistence state; a second destroy of the same object is ignored.
void queue_pending_server_destroy(PendingDestroyKind kind, u64 id, world_tile tile);
// Whether the object waits for its destroy (the flush writes no upsert for it then).
bool has_pending_server_destroy(PendingDestroyKind kind, u64 id);
// Makes every write that the database handed back unsent again, so the next submit sends it (also
// when no frame runs in between, as at the stop).
void settle_pending_destroy_writes();
// The frame flush's part: tombstones of generated blocks (with the block rows), then deletes in
// the reverse order of the foreign keys (stacks, tasks, entities, stockpiles, blocks). Returns the
// number of writes queued.
s64 submit_pending_destroy_writes(bool tombstones_only);
// Advances every pending destroy: a write that committed lets the object leave storage, one that
// was handed back is sent again. Returns the number finished.
s64 finish_pending_server_destroys();
s64 pending_server_destroy_count();
// Destroys whose row write is unsent or not yet answered by the database.
s64 pending_server_destroy_writes_unresolved();
void reset_pending_server_destroys();
