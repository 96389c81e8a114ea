// Db_Connection: one PostgreSQL connection of the server and the pipeline bookkeeping kept with it.
// There is one main connection (db_main_connection), used by the main thread alone: blocking while
// the persistent state loads, then nonblocking in pipeline mode (db_pipeline.h). Each chunk-generation
// worker owns one more, which only ever runs blocking statements on that worker's thread.
//
// What must stay true:
// - `conn` is null exactly when the record is not connected.
// - Entries of `pending_results` before `pending_head` are answered; those from it on are not, in
//   the order in which they were sent, which is the order in which the server answers them.
// - `next_batch` only grows, also across a disconnect: a batch id is never used twice by a process.
//
// The type registries, the start-up caches and the persistence dirty queues live beside this record,
// each in the file of its own noun; `db_disconnect` leaves them alone.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "targets/server/database/db_pending_result.h"
#include "targets/server/database/db_status.h"

// The client library's connection, declared as the library declares it: this header stays free of
// the library, so the persistence adapters can hold the record without calling the library.
typedef struct pg_conn PGconn;

struct Db_Conn_Closer {
    void operator()(PGconn* conn) const;
};
using Db_Pg_Conn = std::unique_ptr<PGconn, Db_Conn_Closer>;

struct Db_Connection {
    Db_Pg_Conn conn;
    bool pipeline_active = false;
    // A barrier could not take the connection back into pipeline mode: from then on it counts as
    // lost (db_connection_loss.h) and runs no statement, since writes made one at a time would
    // commit without the order of commits and outside any frame's batch.
    bool pipeline_lost = false;
    s64 unsynced = 0;            // statements queued since the last sync marker
    bool batch_aborted = false;  // a statement of the batch being answered failed, or the batch failed at its sync
    std::vector<Db_Pending_Result> pending_results;
    s64 pending_head = 0;
    u64 next_batch = 1;
    u64 open_batch = 0;  // 0 when none
    f64 open_batch_started = 0;
    bool output_backpressure = false;
    f64 backpressure_started = 0;
    u32 owner_thread = 0;
    bool owner_thread_set = false;

    // The id of the last batch whose sync result has been handled. Batches are answered in order,
    // so every batch up to it has committed or rolled back (a rolled-back one had its writes
    // handed back).
    u64 resolved_batch = 0;
    // Whether the last batch answered was rolled back (the drain then reports failure).
    bool last_batch_rolled_back = false;
    // The id of the last batch answered with a roll-back; 0 when none.
    u64 last_rolled_back_batch = 0;
    // The batch that carries the write queued last: a caller that must remember a write until it
    // has committed notes this after queueing it and waits for `resolved_batch` to reach it.
    u64 last_write_batch = 0;

    // The order of commits. Every batch ends with a check, run by the server inside its
    // transaction, that the session's last committed batch is `chain_follows`, and records itself
    // as the last committed: so a batch commits only when the one it follows did, and a frame sent
    // behind one that rolls back rolls back too, whatever it holds.
    u64 chain_follows = 0;            // the batch the next one closed must follow; 0 for none yet
    u64 committed_batch = 0;          // the last batch answered as committed
    u64 closed_batch = 0;             // the last batch whose sync marker was sent
    bool open_batch_checked = false;  // the open batch holds its check already (its sync failed)
    // A batch rolled back: every write of it and of the batches behind it goes back to its queue,
    // and the flush writes nothing until all of them are answered (and `rewrite_after` has passed),
    // then writes them whole from memory in a batch that follows the last committed one.
    bool rewrite_due = false;
    f64 rewrite_after = 0;  // monotonic seconds
    // Since when the database refuses the frame's writes: the monotonic seconds of the first
    // roll-back of its own since the last commit, 0 while batches commit; with the last write it
    // refused ("upsert.blocks id=12") and its message.
    f64 refusing_since = 0;
    std::string refused_write;
    std::string refused_message;
    // The batch being answered had a write refused or failed at its sync, not only a failed check.
    bool batch_refused = false;

    // Whether a frame's flush is open (db_frame_flush.h): while the pipeline is active, game rows
    // enter the open batch only then, and the object upserts otherwise only mark dirty.
    bool in_frame_flush() const { return frame_flush_open; }

private:
    // Raised and lowered by the flush's scope alone.
    friend class Db_Frame_Flush;
    bool frame_flush_open = false;
};

// The process-wide main connection. Main thread.
Db_Connection& db_main_connection();
// Whether the record holds a connection; it may still be lost (db_connection_loss.h).
bool db_connected(const Db_Connection& connection);
// The same of the main connection. Main thread.
bool db_main_connected();

// Opens `conn` from a libpq connection URL or key/value text; blocking, no time-out of its own. A
// text that does not parse is refused with a fixed reason, so the URL (and any password in it)
// never reaches a log line or an error text.
Db_Status db_connect(Db_Connection& connection, std::string_view url);
// Drains a pipelined connection, closes it and clears its state; `next_batch` keeps counting. A
// record that was never connected only has its fields cleared.
void db_disconnect(Db_Connection& connection);
// The default value of the record, keeping only `next_batch` (so ids stay unique). For a record
// that is disconnected.
void db_reset_connection(Db_Connection& connection);

inline constexpr std::size_t db_worker_connection_count = 8;

// The records of the chunk-generation workers: worker i uses element i, on its own thread, with
// blocking statements only.
std::array<Db_Connection, db_worker_connection_count>& db_worker_connections();
// Resets every worker record and connects it; when one connect fails, the records already
// connected are disconnected again and that failure is returned. Main thread, before the workers run.
Db_Status db_connect_workers(std::string_view url);
// Disconnects every worker record and resets it. Main thread, once the workers have stopped.
void db_disconnect_workers();
