#include "targets/server/database/db_pipeline.h"

#include <string>

#include "engine/assert.h"
#include "engine/format.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "engine/thread_index.h"
#include "targets/server/database/db_requeue.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/libpq_compat.h"

namespace {

constexpr LogTags verbose_tags = DATABASE | Log_Flags::VERBOSE_ONLY;
constexpr LogTags very_verbose_tags = DATABASE | Log_Flags::VERY_VERBOSE_ONLY;
constexpr s64 drain_poll_usec = 100'000;
// Answered entries of finished batches are dropped from the front once they are this many and at
// least half of the list, so a pipeline that never runs dry keeps a bounded list.
constexpr std::size_t compact_prefix_min_entries = 1024;
// A list that grew past this in a burst gives its storage back when it empties.
constexpr std::size_t pending_keep_capacity = 4096;
// After a roll-back the frames are written again no sooner than this: a row the database goes on
// refusing is tried a few times a second, not once a frame.
constexpr f64 rewrite_wait_s = 0.25;

// The check that ends every batch, inside its transaction: the session's last committed batch must
// be the one this batch follows ($1), and this one ($2) becomes it. A session setting set inside a
// transaction is undone with it, so the setting names the last batch that committed. A mismatch
// asks for a setting that does not exist, which fails the statement and so the batch; the name it
// asks for says why.
constexpr const char* chain_check_sql =
    "SELECT CASE WHEN coalesce(nullif(current_setting('korbu.committed_batch', true), ''), '0') = $1::text "
    "THEN set_config('korbu.committed_batch', $2::text, false) "
    "ELSE current_setting('korbu.batch ' || $1::text || ' did not commit') END";

f64 milliseconds_since(f64 start) {
    return (monotonic_seconds() - start) * 1000.0;
}

PGconn* pg(Db_Connection& connection) {
    return connection.conn.get();
}

// The connection's last error; it may quote row text.
Untrusted connection_error(Db_Connection& connection) {
    return Untrusted{PQerrorMessage(pg(connection))};
}

void open_batch(Db_Connection& connection, u64 batch) {
    connection.open_batch = batch;
    connection.open_batch_started = monotonic_seconds();
}

void open_batch_if_none(Db_Connection& connection) {
    if (connection.open_batch == 0) open_batch(connection, connection.next_batch++);
}

// Sends the open batch's check of the order of commits; false when libpq refused it (logged).
bool send_chain_check(Db_Connection& connection) {
    const std::string follows = std::to_string(connection.chain_follows);
    const std::string self = std::to_string(connection.open_batch);
    const char* values[] = {follows.c_str(), self.c_str()};
    if (PQsendQueryParams(pg(connection), chain_check_sql, 2, nullptr, values, nullptr, nullptr, 0) != 1) {
        log_error(DATABASE, "db pipeline check send failed batch=%: %", connection.open_batch,
                  connection_error(connection));
        return false;
    }
    Db_Pending_Result entry;
    entry.kind = Db_Pending_Kind::CHECK;
    entry.batch = connection.open_batch;
    entry.row_id = connection.chain_follows;
    entry.expected_status = static_cast<s32>(PGRES_TUPLES_OK);
    entry.sent_at = monotonic_seconds();
    connection.pending_results.push_back(entry);
    connection.open_batch_checked = true;
    return true;
}

// Closes the open batch with its check and its sync marker; one that holds no statement is only
// forgotten (its id goes unused).
bool close_open_batch(Db_Connection& connection) {
    if (connection.unsynced == 0) {
        connection.open_batch = 0;
        connection.open_batch_started = 0;
        return true;
    }
    if (!db_async_on_owner_thread(connection, "sync")) return false;
    if (!connection.open_batch_checked && !send_chain_check(connection)) return false;
    if (db_pq_send_pipeline_sync(pg(connection)) != 1) {
        log_error(DATABASE, "db pipeline sync send failed: %", connection_error(connection));
        return false;
    }
    Db_Pending_Result marker;
    marker.kind = Db_Pending_Kind::SYNC;
    marker.batch = connection.open_batch;
    marker.statements = connection.unsynced;
    marker.batch_started = connection.open_batch_started;
    connection.pending_results.push_back(marker);
    log(verbose_tags, "db pipeline batch submitted id=% statements=% pending_results=%", marker.batch,
        marker.statements, db_async_pending_count(connection));
    connection.closed_batch = marker.batch;
    connection.chain_follows = marker.batch;
    connection.open_batch_checked = false;
    connection.unsynced = 0;
    connection.open_batch = 0;
    connection.open_batch_started = 0;
    return true;
}

// Queues the statement into the open batch.
bool send_statement(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                    const char* statement, s32 n, const Oid* types, const char* const* values, const int* lengths,
                    const int* formats, int result_format, ExecStatusType expected_status) {
    s64 sequence = connection.unsynced + 1;
    if (PQsendQueryParams(pg(connection), statement, n, types, values, lengths, formats, result_format) != 1) {
        log_error(DATABASE, "db async send failed %.% id=%: %", operation, table, row_id, connection_error(connection));
        return false;
    }
    Db_Pending_Result entry;
    entry.kind = Db_Pending_Kind::STATEMENT;
    entry.batch = connection.open_batch;
    entry.sequence = sequence;
    entry.operation = operation;
    entry.table = table;
    entry.row_id = row_id;
    entry.expected_status = static_cast<s32>(expected_status);
    entry.sent_at = monotonic_seconds();
    connection.pending_results.push_back(entry);
    connection.unsynced += 1;
    log(very_verbose_tags, "db pipeline queued batch=% sequence=% %.% id=% pending_results=%", entry.batch, sequence,
        operation, table, row_id, db_async_pending_count(connection));
    return true;
}

// Every write of a rolled-back batch goes back to its queue, to be written again whole from memory
// (the check at its end has nothing to hand back). The flush holds every later frame back until the
// batches sent behind it, which roll back with it, are answered too.
void requeue_rolled_back_batch(Db_Connection& connection, std::size_t first, std::size_t sync_index) {
    for (std::size_t i = first; i < sync_index; ++i)
        db_requeue_pending_write(connection, connection.pending_results[i]);
    if (!connection.rewrite_due) connection.rewrite_after = monotonic_seconds() + rewrite_wait_s;
    connection.rewrite_due = true;
    if (connection.batch_refused && connection.refusing_since == 0) connection.refusing_since = monotonic_seconds();
}

// Remembers what the database refused, for the line of a stop on the bound.
void note_refusal(Db_Connection& connection, std::string write, const PGresult* result) {
    std::string_view message = PQresultErrorMessage(result);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    connection.batch_refused = true;
    connection.refused_write = std::move(write);
    connection.refused_message = message;
}

void resolve_batch(Db_Connection& connection, std::size_t sync_index) {
    const Db_Pending_Result sync = connection.pending_results[sync_index];
    // The batch's statements and its check lie right before its marker.
    const auto entries = static_cast<std::size_t>(sync.statements) + 1;
    ASSERT(sync.statements >= 0 && entries <= sync_index, "db pipeline batch % claims % statements before entry %",
           sync.batch, sync.statements, sync_index);
    connection.resolved_batch = sync.batch;
    if (connection.batch_aborted) {
        log_error(DATABASE, "db pipeline batch rolled back id=% statements=% elapsed_ms=%", sync.batch, sync.statements,
                  milliseconds_since(sync.batch_started));
        connection.last_batch_rolled_back = true;
        connection.last_rolled_back_batch = sync.batch;
        requeue_rolled_back_batch(connection, sync_index - entries, sync_index);
    } else {
        log(verbose_tags, "db pipeline batch committed id=% statements=% elapsed_ms=% pending_results=%", sync.batch,
            sync.statements, milliseconds_since(sync.batch_started), db_async_pending_count(connection));
        connection.last_batch_rolled_back = false;
        connection.committed_batch = sync.batch;
        connection.refusing_since = 0;
    }
    connection.batch_aborted = false;
    connection.batch_refused = false;
}

void handle_sync_result(Db_Connection& connection, const PGresult* result, ExecStatusType status) {
    auto index = static_cast<std::size_t>(connection.pending_head);
    const Db_Pending_Result& entry = connection.pending_results[index];
    if (status != PGRES_PIPELINE_SYNC) {
        // The batch failed at its commit (a deferred constraint): the server rolled it back and its
        // sync result follows; that result, not this one, answers the marker.
        connection.batch_aborted = true;
        const char* table = PQresultErrorField(result, PG_DIAG_TABLE_NAME);
        note_refusal(connection, format("the commit of batch % (table %)", entry.batch, table != nullptr ? table : ""),
                     result);
        log_error(DATABASE, "db pipeline batch=% expected sync, got %: %", entry.batch, db_status_name(status),
                  Untrusted{PQresultErrorMessage(result)});
        return;
    }
    connection.pending_head += 1;
    resolve_batch(connection, index);
}

// A batch's check fails when the batch it follows did not commit: it is rolled back with it, and
// its writes go back to their queues like those of the batch that was refused. A check that fails
// behind a batch answered as committed means the session forgot its setting (a session reset, or a
// pooling proxy handing the server another session): no later batch can commit on it, so it is a
// refusal like any other, which the refusal bound ends.
void handle_check_result(Db_Connection& connection, const PGresult* result, Db_Pending_Result& entry,
                         ExecStatusType status) {
    if (status == PGRES_TUPLES_OK) {
        entry.outcome = Db_Statement_Outcome::DONE;
        return;
    }
    connection.batch_aborted = true;
    entry.outcome = status == PGRES_PIPELINE_ABORTED ? Db_Statement_Outcome::SKIPPED : Db_Statement_Outcome::FAILED;
    if (entry.outcome == Db_Statement_Outcome::SKIPPED) return;
    if (entry.row_id != connection.committed_batch) {
        log_error(DATABASE, "db batch=% follows batch %, which did not commit: rolled back with it.", entry.batch,
                  entry.row_id);
        return;
    }
    note_refusal(connection,
                 format("the check of batch % (the database session lost its state: batch % committed on it)",
                        entry.batch, entry.row_id),
                 result);
    log_error(DATABASE,
              "db batch=% follows batch %, which committed, but the database session lost its state: rolled back.",
              entry.batch, entry.row_id);
}

void handle_statement_result(Db_Connection& connection, const PGresult* result, ExecStatusType status) {
    Db_Pending_Result& entry = connection.pending_results[static_cast<std::size_t>(connection.pending_head)];
    connection.pending_head += 1;
    if (entry.kind == Db_Pending_Kind::CHECK) {
        handle_check_result(connection, result, entry, status);
    } else if (status == PGRES_PIPELINE_ABORTED) {
        connection.batch_aborted = true;
        entry.outcome = Db_Statement_Outcome::SKIPPED;
        log_error(DATABASE, "db batch=% sequence=% %.% id=% skipped because its frame batch was aborted.", entry.batch,
                  entry.sequence, entry.operation, entry.table, entry.row_id);
    } else if (static_cast<s32>(status) == entry.expected_status) {
        entry.outcome = Db_Statement_Outcome::DONE;
        log(very_verbose_tags, "db pipeline result batch=% sequence=% %.% id=% status=% latency_ms=%", entry.batch,
            entry.sequence, entry.operation, entry.table, entry.row_id, db_status_name(status),
            milliseconds_since(entry.sent_at));
    } else {
        connection.batch_aborted = true;
        entry.outcome = Db_Statement_Outcome::FAILED;
        note_refusal(connection, format("%.% id=%", entry.operation, entry.table, entry.row_id), result);
        log_error(DATABASE, "db batch=% sequence=% %.% id=% failed status=%: %", entry.batch, entry.sequence,
                  entry.operation, entry.table, entry.row_id, db_status_name(status),
                  Untrusted{PQresultErrorMessage(result)});
    }
}

// The index just past the sync marker of the last batch that has been answered: everything before
// it belongs to finished batches.
std::size_t resolved_prefix(const Db_Connection& connection) {
    for (auto i = static_cast<std::size_t>(connection.pending_head); i > 0; --i) {
        if (connection.pending_results[i - 1].kind == Db_Pending_Kind::SYNC) return i;
    }
    return 0;
}

}  // namespace

s64 db_async_pending_count(const Db_Connection& connection) {
    return static_cast<s64>(connection.pending_results.size()) - connection.pending_head;
}

bool db_async_on_owner_thread(Db_Connection& connection, std::string_view operation) {
    u32 current = current_thread_index();
    if (!connection.owner_thread_set) {
        connection.owner_thread = current;
        connection.owner_thread_set = true;
        log_info(DATABASE, "db pipeline owner thread established thread=%", current);
        return true;
    }
    if (current == connection.owner_thread) return true;
    log_error(DATABASE, "db pipeline thread violation operation=% owner_thread=% current_thread=%", operation,
              connection.owner_thread, current);
    return false;
}

bool db_async_start(Db_Connection& connection) {
    if (connection.pipeline_active) return true;
    if (!connection.conn) return false;
    if (!db_async_on_owner_thread(connection, "start")) return false;
    if (PQsetnonblocking(pg(connection), 1) != 0) {
        log_error(DATABASE, "Could not enable nonblocking PostgreSQL mode: %", connection_error(connection));
        return false;
    }
    if (PQenterPipelineMode(pg(connection)) != 1) {
        log_error(DATABASE, "Could not enter PostgreSQL pipeline mode: %", connection_error(connection));
        return false;
    }
    connection.pipeline_active = true;
    log(verbose_tags, "db pipeline mode active nonblocking=true next_batch=%", connection.next_batch);
    return true;
}

bool db_async_send_params(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                          const char* statement, s32 n, const Oid* types, const char* const* values, const int* lengths,
                          const int* formats, int result_format, ExecStatusType expected_status) {
    ASSERT(connection.pipeline_active, "db_async_send_params requires pipeline mode");
    if (!db_async_on_owner_thread(connection, "send")) return false;
    open_batch_if_none(connection);
    const bool queued = send_statement(connection, operation, table, row_id, statement, n, types, values, lengths,
                                       formats, result_format, expected_status);
    if (queued) connection.last_write_batch = connection.open_batch;
    return queued;
}

bool db_async_send_params(Db_Connection& connection, std::string_view operation, std::string_view table, u64 row_id,
                          const char* statement, const Db_Params& params, ExecStatusType expected_status) {
    return db_async_send_params(connection, operation, table, row_id, statement, params.count(), params.types(),
                                params.values(), params.lengths(), params.formats(), 0, expected_status);
}

bool db_async_sync_frame(Db_Connection& connection) {
    if (!connection.pipeline_active) return true;
    return connection.open_batch == 0 || close_open_batch(connection);
}

bool db_async_rewrite_ready(const Db_Connection& connection, f64 now) {
    return connection.rewrite_due && connection.resolved_batch == connection.closed_batch &&
           !(now < connection.rewrite_after);
}

void db_async_begin_rewrite(Db_Connection& connection) {
    if (!connection.rewrite_due) return;
    log_info(DATABASE, "db pipeline writing again what was rolled back after batch %", connection.committed_batch);
    connection.chain_follows = connection.committed_batch;
    connection.rewrite_due = false;
}

void db_async_handle_result(Db_Connection& connection, const PGresult* result) {
    ExecStatusType status = PQresultStatus(result);
    if (db_async_pending_count(connection) <= 0) {
        log_error(DATABASE, "db pipeline returned an untracked result status=%", db_status_name(status));
        return;
    }
    if (connection.pending_results[static_cast<std::size_t>(connection.pending_head)].kind == Db_Pending_Kind::SYNC) {
        handle_sync_result(connection, result, status);
    } else {
        handle_statement_result(connection, result, status);
    }
}

void db_async_compact_results(Db_Connection& connection) {
    std::vector<Db_Pending_Result>& entries = connection.pending_results;
    if (connection.pending_head <= 0) return;
    std::size_t prefix = resolved_prefix(connection);
    if (prefix == entries.size()) {
        entries.clear();
        if (entries.capacity() > pending_keep_capacity) entries.shrink_to_fit();
        connection.pending_head = 0;
        return;
    }
    if (prefix >= compact_prefix_min_entries && prefix * 2 >= entries.size()) {
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(prefix));
        connection.pending_head -= static_cast<s64>(prefix);
    }
}

void db_async_pump(Db_Connection& connection) {
    if (!connection.pipeline_active || !connection.conn) return;
    if (!db_async_on_owner_thread(connection, "pump")) return;
    int flushed = PQflush(pg(connection));
    if (flushed < 0) {
        log_error(DATABASE, "db pipeline flush failed: %", connection_error(connection));
        return;
    }
    if (flushed == 1 && !connection.output_backpressure) {
        connection.output_backpressure = true;
        connection.backpressure_started = monotonic_seconds();
        log(verbose_tags, "db pipeline output backpressure began pending_results=%",
            db_async_pending_count(connection));
    } else if (flushed == 0 && connection.output_backpressure) {
        log(verbose_tags, "db pipeline output backpressure cleared elapsed_ms=%",
            milliseconds_since(connection.backpressure_started));
        connection.output_backpressure = false;
        connection.backpressure_started = 0;
    }
    if (PQconsumeInput(pg(connection)) != 1) {
        log_error(DATABASE, "db pipeline input failed: %", connection_error(connection));
        return;
    }
    s64 iterations = 0;
    while (db_async_pending_count(connection) > 0 && PQisBusy(pg(connection)) == 0) {
        Db_Result result(PQgetResult(pg(connection)));
        if (result) db_async_handle_result(connection, result.get());
        iterations += 1;
        if (iterations > 2 * static_cast<s64>(connection.pending_results.size()) + 8) {
            log_error(DATABASE, "db pipeline pump guard exhausted pending_results=%",
                      db_async_pending_count(connection));
            break;
        }
    }
    db_async_compact_results(connection);
}

bool db_async_drain(Db_Connection& connection) {
    if (!connection.pipeline_active) return true;
    if (!db_async_on_owner_thread(connection, "drain")) return false;
    f64 start = monotonic_seconds();
    s64 pending = connection.unsynced + db_async_pending_count(connection);
    if (pending > 0) log(verbose_tags, "db pipeline drain began pending=%", pending);
    if (!db_async_sync_frame(connection)) return false;
    while (db_async_pending_count(connection) > 0) {
        db_async_pump(connection);
        if (db_async_pending_count(connection) == 0) break;
        // A lost connection answers nothing more: waiting for it would never end.
        if (PQstatus(pg(connection)) == CONNECTION_BAD) {
            log_error(DATABASE, "db pipeline drain failed: the connection is lost with % result(s) pending.",
                      db_async_pending_count(connection));
            return false;
        }
        int flushed = PQflush(pg(connection));
        if (flushed < 0) return false;
        int ready = db_pq_socket_poll(PQsocket(pg(connection)), true, flushed == 1,
                                      db_pq_current_time_usec() + drain_poll_usec);
        if (ready < 0) {
            log_error(DATABASE, "db pipeline socket poll failed: %", connection_error(connection));
            return false;
        }
    }
    if (pending > 0) {
        log(verbose_tags, "db pipeline drain complete pending=% elapsed_ms=%", pending, milliseconds_since(start));
    }
    return true;
}

bool db_sync_barrier_begin(Db_Connection& connection, std::string_view reason) {
    if (!connection.pipeline_active) return true;
    f64 start = monotonic_seconds();
    log(verbose_tags, "db synchronous barrier begin reason=\"%\" pending_results=% unsynced=%", reason,
        db_async_pending_count(connection), connection.unsynced);
    if (!db_async_drain(connection)) return false;
    if (PQexitPipelineMode(pg(connection)) != 1) {
        log_error(DATABASE, "Could not leave PostgreSQL pipeline mode: %", connection_error(connection));
        return false;
    }
    connection.pipeline_active = false;
    log(verbose_tags, "db synchronous barrier ready reason=\"%\" elapsed_ms=%", reason, milliseconds_since(start));
    return true;
}

bool db_sync_barrier_end(Db_Connection& connection, std::string_view reason) {
    if (db_async_start(connection)) {
        log(verbose_tags, "db synchronous barrier end reason=\"%\"", reason);
        return true;
    }
    connection.pipeline_lost = true;
    log_error(DATABASE,
              "db synchronous barrier end reason=\"%\" could not return to pipeline mode: the connection is lost.",
              reason);
    return false;
}

bool db_async_shutdown(Db_Connection& connection) {
    if (!connection.pipeline_active) return true;
    f64 start = monotonic_seconds();
    log_info(DATABASE, "db pipeline shutdown drain begin pending_results=% unsynced=%",
             db_async_pending_count(connection), connection.unsynced);
    u64 resolved_before = connection.resolved_batch;
    if (!db_sync_barrier_begin(connection, "shutdown")) return false;
    log_info(DATABASE, "db pipeline shutdown drain complete elapsed_ms=%", milliseconds_since(start));
    // What a batch answered here held went back to the queues, which nobody writes after shutdown.
    return connection.last_rolled_back_batch <= resolved_before;
}
