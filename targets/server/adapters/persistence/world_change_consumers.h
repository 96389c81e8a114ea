// The world change consumers: the committed-change consumer that turns each frame's merged journal
// into dirty marks, pending destroys and the replication journal that the replication services read.
//
// Threads: main thread only.
#pragma once

#include "engine/types.h"
#include "game/simulation/committed_change_journal.h"

struct Chunk;

// The changes of the frames since replication last took them, merged as the journal merges.
CommittedChangeJournal& pending_replication_journal();
// The consumer installed with set_committed_change_consumer.
void consume_committed_world_changes(const CommittedChangeJournal& journal);
// The same at a given monotonic time (what the deferred writes count their wait from).
void consume_committed_world_changes_at(const CommittedChangeJournal& journal, f64 now_s);
// Notes what the rows of the chunk's blocks hold, or for a generated block without a row what
// generation made, once its hydration has applied them and before anything changes them: a block's
// later change waits only when it leaves all of that as it was.
void note_stored_chunk_blocks(Chunk& chunk);
// Empties the replication journal and the pending destroys (start-up, world reset, shutdown).
void reset_server_world_change_consumers();
