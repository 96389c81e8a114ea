// The asynchronous pipeline of the main connection: writers queue parameterised statements, the
// per-frame flush closes a frame's statements into one batch with a sync marker, and the pump reads
// results as they arrive; a batch commits as a whole or is rolled back as a whole, and then every
// write of it goes back to its queue (db_requeue.h), so it is written again from what memory holds.
// Batches commit in the order they were sent or not at all: each ends with a check that the one
// before it committed, so the frames sent behind a rolled-back one roll back with it, and the flush
// writes them all again whole (`db_async_rewrite_ready`) once every one is answered.
// A synchronous barrier drains the pipeline and leaves pipeline mode for blocking statements.
//
// Threads: the connection's owner thread only (the first to start the pipeline, the main thread);
// any other thread is refused with an error line and nothing is touched.
//
// What must stay true:
// - Every statement sent and every sync marker has one entry in `pending_results`, in send order; a
//   statement's entry stays until its batch's sync result has been handled.
// - A sync marker's entry is consumed only by PGRES_PIPELINE_SYNC: an error at the sync (a deferred
//   constraint) marks the batch rolled back and leaves the entry for the sync result that follows.
// - A batch commits only when the batch it follows did: the one closed before it, or after a
//   roll-back, for the batch that writes the frames again, the last one that committed.
// - A check that fails behind a batch answered as committed is a refusal (the session lost the
//   setting that names the last commit), so the refusal bound ends a session no batch can commit on.
// - No call waits on the network except the drain (and the barrier and shutdown that use it), and
//   the drain gives up when the connection is lost.
#pragma once

#include <libpq-fe.h>

#include <string_view>

#include "engine/types.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"

// Switches to nonblocking pipeline mode; true when it already is.
bool db_async_start(Db_Connection& connection);
// Queues one statement. Requires pipeline mode (a fatal assertion otherwise: writers test
// `pipeline_active` first). True when queued into the open batch; false when refused (another
// thread, or libpq refused it; logged).
bool db_async_send_params(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                          const char* statement, s32 n, const Oid* types, const char* const* values, const int* lengths,
                          const int* formats, int result_format, ExecStatusType expected_status);
bool db_async_send_params(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                          const char* statement, const Db_Params& params,
                          ExecStatusType expected_status = PGRES_COMMAND_OK);
// Closes the open batch with its check and a sync marker; true when there is nothing to close.
// False when the marker could not be sent: the batch stays open, and the next sync closes it.
bool db_async_sync_frame(Db_Connection& connection);
// Whether the frames of a rolled-back batch may be written again now: a batch rolled back, every
// batch closed since has been answered (all of them rolled back with it and handed their writes
// back), and the wait after the roll-back has passed. Until then the flush writes nothing.
bool db_async_rewrite_ready(const Db_Connection& connection, f64 now);
// The next batch closed follows the last one that committed: the flush calls it right before it
// writes the frames again. Nothing when no roll-back is waiting for it.
void db_async_begin_rewrite(Db_Connection& connection);
// Pushes output, reads input and handles every result that is complete; never waits.
void db_async_pump(Db_Connection& connection);
// Matches one result with the oldest unanswered entry.
void db_async_handle_result(Db_Connection& connection, const PGresult* result);
// Frees the entries once every one is answered and no batch is open.
void db_async_compact_results(Db_Connection& connection);
// Syncs, then waits (100 ms per poll) until every entry is answered. False when the sync, a flush or
// the poll fails, or when the connection is lost. A rolled-back batch is not a failure here: its
// writes are back in their queues, and one row that keeps failing must not block every fence;
// only the shutdown drain reports it.
bool db_async_drain(Db_Connection& connection);
// Drains and leaves pipeline mode; true at once when the pipeline is off.
bool db_sync_barrier_begin(Db_Connection& connection, std::string_view reason);
// Enters pipeline mode again (next_batch unchanged). When it cannot, the connection is lost
// (`pipeline_lost`): it runs nothing more, and the frame stops the server as for a dropped one.
bool db_sync_barrier_end(Db_Connection& connection, std::string_view reason);
// The last barrier, reason "shutdown", never ended: the connection is left blocking. False also when
// a batch it answered was rolled back, since nothing will write those rows again.
bool db_async_shutdown(Db_Connection& connection);
// The owner-thread rule: the first caller becomes the owner; later callers must be it.
bool db_async_on_owner_thread(Db_Connection& connection, std::string_view operation);

// Entries not yet answered.
s64 db_async_pending_count(const Db_Connection& connection);
