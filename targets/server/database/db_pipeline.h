// The asynchronous pipeline of the main connection: writers queue parameterised statements, the
// per-frame flush closes a frame's statements into one batch with a sync marker, and the pump reads
// results as they arrive; a batch commits as a whole or is rolled back as a whole, and then every
// write of it goes back to its queue (db_requeue.h), so it is written again from what memory holds.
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
// `pipeline_active` first). True when queued; false when refused (another thread, libpq refused it,
// or a held batch whose sync failed still cannot be closed; logged). A write in `isolated_writes`
// goes behind a sync of its own: at once when no batch is open, otherwise held (copied) until the
// open batch is closed.
bool db_async_send_params(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                          const char* statement, s32 n, const Oid* types, const char* const* values, const int* lengths,
                          const int* formats, int result_format, ExecStatusType expected_status);
bool db_async_send_params(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                          const char* statement, const Db_Params& params,
                          ExecStatusType expected_status = PGRES_COMMAND_OK);
// Closes the open batch with a sync marker, then sends the held isolated writes, each behind a
// marker of its own; true when there is nothing to close. False when a marker could not be sent:
// what it would have closed stays open and the writes behind it stay held. A held batch left open
// so is sent only once and takes no other statement: the next send or sync closes it first.
bool db_async_sync_frame(Db_Connection& connection);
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
// Enters pipeline mode again (next_batch unchanged).
bool db_sync_barrier_end(Db_Connection& connection, std::string_view reason);
// The last barrier, reason "shutdown", never ended: the connection is left blocking. False also when
// a batch it answered was rolled back, since nothing will write those rows again.
bool db_async_shutdown(Db_Connection& connection);
// The owner-thread rule: the first caller becomes the owner; later callers must be it.
bool db_async_on_owner_thread(Db_Connection& connection, std::string_view operation);

// Entries not yet answered.
s64 db_async_pending_count(const Db_Connection& connection);
