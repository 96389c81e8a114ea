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

#include <boost/unordered/unordered_flat_set.hpp>

#include "engine/types.h"
#include "targets/server/database/db_held_batch.h"
#include "targets/server/database/db_pending_result.h"
#include "targets/server/database/db_status.h"

// The client library's connection, declared as the library declares it: this header stays free of
// the library, so the persistence adapters can hold the record without calling the library.
typedef struct pg_conn PGconn;

struct Db_Conn_Closer {
    void operator()(PGconn* conn) const;
};
using Db_Pg_Conn = std::unique_ptr<PGconn, Db_Conn_Closer>;

// A write named the way the pipeline names it: operation, table and row id.
struct Db_Write_Key {
    std::string_view operation;
    std::string_view table;
    u64 row_id = 0;
    friend bool operator==(const Db_Write_Key&, const Db_Write_Key&) = default;
};
struct Db_Write_Key_Hash {
    std::size_t operator()(const Db_Write_Key& key) const noexcept;
};

struct Db_Connection {
    Db_Pg_Conn conn;
    bool pipeline_active = false;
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
    // The id of the last batch answered with a roll-back; 0 when none. A held batch is sent after
    // the frame's, so whether any batch since a moment rolled back is read here, not from the last.
    u64 last_rolled_back_batch = 0;
    // Writes whose own statement failed (or, when their batch failed at its sync with no statement
    // to blame, the writes of the table the failure names). The next time one is queued it goes
    // behind a sync of its own, so that a row that keeps failing rolls back only itself and the rest
    // of the frame commits.
    boost::unordered_flat_set<Db_Write_Key, Db_Write_Key_Hash> isolated_writes;
    // Those queued since the last sync, held until the batch open beside them is closed: a write
    // sent alone in the middle of a batch would cut it in two transactions.
    std::vector<Db_Held_Batch> held_batches;
    // Whether the statement queued last was held: one of the same row sent right after it joins it.
    bool holding = false;
    // Whether the open batch is a held one whose sync could not be sent: it waits for that sync alone.
    bool held_batch_open = false;
    // The batch that carries the write queued last (a held one's included): a caller that must
    // remember a write until it has committed notes this after queueing it and waits for
    // `resolved_batch` to reach it.
    u64 last_write_batch = 0;
    // The table a failure at the sync of the batch being answered names; empty when none.
    std::string sync_failure_table;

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
