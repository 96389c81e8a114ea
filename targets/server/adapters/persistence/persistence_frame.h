// The persistence frame: the per-frame passes that turn dirty marks into row writes, the checkpoint
// of changed generated blocks, the retry passes, and the install and reset of the persistence hooks.
// The frame loop calls these in its flush phase; shutdown asks `persistence_everything_saved`. The
// row writes of each table and the economy's writes stand in files of their own, included here for
// the frame's callers.
//
// Threads: main thread only. The marks themselves may come from any thread (persistence_port.h).
//
// What must stay true: both sides of a change (a trade's stacks, orders and transaction; a felled
// tree's tombstone and its logs; an entity and the stacks it holds) are queued into the same batch,
// so no drain or barrier commits half of such a pair. Game rows enter a batch only here, inside the
// frame's or the stop's flush (db_frame_flush.h); every other pass only marks rows dirty for it.
#pragma once

#include "engine/types.h"
#include "targets/server/adapters/persistence/economy_persistence.h"
#include "targets/server/adapters/persistence/persistence_row_writes.h"

// Marks at most 64 deferred blocks a frame (changed generated blocks, running values of owned ones)
// that have waited, from a cursor.
void checkpoint_generated_blocks();
// Writes the economy's rows (production events, then the days they close), the starting-bundle
// flags and every dirty row in foreign-key order (blocks, entities, each with the stacks it holds
// and the tasks assigned to it, stockpiles, stacks, tasks, orders and transactions, then delete
// retries) into the frame's batch. An entity whose only change advances a running value waits up
// to 10 s, a block for the checkpoint. While the database is behind (output backpressure) a frame
// writes nothing and the rows wait, merged, for a later frame.
void db_flush_frame();
// While a batch that rolled back is answered, or until its wait is over, a frame writes nothing
// either, and its rows wait in the same way; then they are written whole in one batch.
//
// The same writes whether or not the database is behind, with every deferred block and entity: the
// stop has no later frame, and what it left in the dirty sets would be lost with them. What rolled
// back is written again with them, so the caller first drains what was sent before.
void db_flush_frame_at_stop();
// Sends again the deletes and tombstones of destroyed objects that did not commit, then removes
// from storage the objects whose destroy has committed.
void retry_pending_server_destroys();
// Drops every dirty mark, retry, pending destroy and cursor (start-up, world reset, shutdown).
void reset_server_persistence_state();
// Installs the committed-change consumer, the economy persistence hooks and the chunk lifecycle
// hooks. Before the first frame.
void install_server_persistence_hooks();
// True when nothing is dirty, queued, pending or awaiting an answer: what shutdown checks after
// its last flush and drain before it reports a clean stop. Timetable retries are not counted here
// (the timetable persistence owns them). False logs what is left.
bool persistence_everything_saved();
