#include "targets/server/database/db_pipeline.h"

#include "engine/assert.h"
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

// Closes the open batch with its sync marker; one that holds no statement is only forgotten (its id
// goes unused).
bool close_open_batch(Db_Connection& connection) {
    if (connection.unsynced == 0) {
        connection.open_batch = 0;
        connection.open_batch_started = 0;
        return true;
    }
    if (!db_async_on_owner_thread(connection, "sync")) return false;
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

// The write a statement belongs to, named by the statement that opens it. The parts of a row (a
// stack's slot, a contract's terms, a stockpile's slots) are written only right after the row, and
// a write held for a batch of its own is held from that first statement on, with its parts: held
// from a part only, the write's delete of the parts would commit in the frame's batch ahead of a
// re-insert that fails again, and the stored row would hold none of them while the refusal lasts.
Db_Write_Key isolation_key(const Db_Pending_Result& entry) {
    if (entry.table == "item_slots") return {"upsert", "item_stacks", entry.row_id};
    if (entry.table == "player_contract_terms") return {"upsert", "player_contracts", entry.row_id};
    if (entry.table == "stockpile_slots") return {"upsert", "stockpiles", entry.row_id};
    return {entry.operation, entry.table, entry.row_id};
}

// Every write of a rolled-back batch goes back to its queue. When a statement itself failed, only
// it is blamed and retried alone; when the batch failed at its sync (a deferred constraint) no
// statement can be blamed, so each write of the table the failure names (every write when it names
// none) is retried alone and the one that fails again is found, while the others go back together.
void requeue_rolled_back_batch(Db_Connection& connection, std::size_t first, std::size_t sync_index) {
    bool one_to_blame = false;
    for (std::size_t i = first; i < sync_index; ++i) {
        one_to_blame |= connection.pending_results[i].outcome == Db_Statement_Outcome::FAILED;
    }
    const std::string_view failed_table = connection.sync_failure_table;
    for (std::size_t i = first; i < sync_index; ++i) {
        const Db_Pending_Result entry = connection.pending_results[i];
        const bool alone = one_to_blame ? entry.outcome == Db_Statement_Outcome::FAILED
                                        : failed_table.empty() || entry.table == failed_table;
        if (db_requeue_pending_write(connection, entry) && alone)
            connection.isolated_writes.insert(isolation_key(entry));
    }
}

Db_Held_Statement held_copy(std::string_view operation, std::string_view table, u64 row_id, const char* statement,
                            s32 n, const Oid* types, const char* const* values, const int* lengths, const int* formats,
                            int result_format, ExecStatusType expected_status) {
    Db_Held_Statement held;
    held.operation = operation;
    held.table = table;
    held.row_id = row_id;
    held.statement = statement;
    for (s32 i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        held.types.push_back(types != nullptr ? types[at] : 0);
        const int length = lengths != nullptr ? lengths[at] : 0;
        const int format = formats != nullptr ? formats[at] : 0;
        // A text value is read up to its end, as libpq reads it; a binary one by its length.
        if (values[at] == nullptr) {
            held.values.emplace_back();
        } else if (format == 0) {
            held.values.emplace_back(std::string(values[at]));
        } else {
            held.values.emplace_back(std::string(values[at], static_cast<std::size_t>(length)));
        }
        held.lengths.push_back(length);
        held.formats.push_back(format);
    }
    held.result_format = result_format;
    held.expected_status = static_cast<s32>(expected_status);
    return held;
}

// Rows that belong to another row are written right after it, with its id: a stack's slot, a
// contract's terms, a stockpile's slots. The statements of one such write stay in their order: once
// one of them is held, those after it go with it (a slot upserted in the frame's batch before a
// held delete of the slots would be deleted again).
int write_family(std::string_view table) {
    if (table == "item_stacks" || table == "item_slots") return 1;
    if (table == "player_contracts" || table == "player_contract_terms") return 2;
    if (table == "stockpiles" || table == "stockpile_slots") return 3;
    return 0;
}

bool written_with(const Db_Held_Statement& held, std::string_view table, u64 row_id) {
    const int family = write_family(table);
    return family != 0 && held.row_id == row_id && write_family(held.table) == family;
}

// A held statement that libpq refused goes back to its queue as a failed one would, to be held
// again the next time it is written.
void hand_back_held(Db_Connection& connection, const Db_Held_Statement& held, u64 batch) {
    Db_Pending_Result entry;
    entry.batch = batch;
    entry.operation = held.operation;
    entry.table = held.table;
    entry.row_id = held.row_id;
    if (db_requeue_pending_write(connection, entry)) connection.isolated_writes.insert(isolation_key(entry));
}

// Sends one held batch under the id taken for it, behind its own sync; false when the sync could
// not be sent (the batch then stays open).
bool send_held_batch(Db_Connection& connection, const Db_Held_Batch& held) {
    open_batch(connection, held.batch);
    std::vector<const char*> values;
    for (std::size_t i = 0; i < held.statements.size(); ++i) {
        const Db_Held_Statement& statement = held.statements[i];
        values.clear();
        for (const std::optional<std::string>& value : statement.values) {
            values.push_back(value ? value->c_str() : nullptr);
        }
        if (!send_statement(connection, statement.operation, statement.table, statement.row_id,
                            statement.statement.c_str(), static_cast<s32>(values.size()), statement.types.data(),
                            values.data(), statement.lengths.data(), statement.formats.data(), statement.result_format,
                            static_cast<ExecStatusType>(statement.expected_status))) {
            // What was not sent goes back; what was sent is answered with its batch.
            for (std::size_t j = i; j < held.statements.size(); ++j)
                hand_back_held(connection, held.statements[j], held.batch);
            break;
        }
    }
    return close_open_batch(connection);
}

// The held batches go out once the batch open beside them is closed, in the order (and so with the
// ids) in which they were held. One whose statements went out leaves the list even when its sync
// could not be sent: it stays open, for its own sync alone, and is never sent again.
bool send_held_batches(Db_Connection& connection) {
    std::vector<Db_Held_Batch>& held = connection.held_batches;
    connection.holding = false;
    std::size_t sent = 0;
    bool closed = true;
    while (closed && sent < held.size()) closed = send_held_batch(connection, held[sent++]);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(sent));
    connection.held_batch_open = !closed;
    return closed && held.empty();
}

void resolve_batch(Db_Connection& connection, std::size_t sync_index) {
    const Db_Pending_Result sync = connection.pending_results[sync_index];
    ASSERT(sync.statements >= 0 && static_cast<std::size_t>(sync.statements) <= sync_index,
           "db pipeline batch % claims % statements before entry %", sync.batch, sync.statements, sync_index);
    std::size_t first = sync_index - static_cast<std::size_t>(sync.statements);
    connection.resolved_batch = sync.batch;
    if (connection.batch_aborted) {
        log_error(DATABASE, "db pipeline batch rolled back id=% statements=% elapsed_ms=%", sync.batch, sync.statements,
                  milliseconds_since(sync.batch_started));
        connection.last_batch_rolled_back = true;
        connection.last_rolled_back_batch = sync.batch;
        requeue_rolled_back_batch(connection, first, sync_index);
    } else {
        log(verbose_tags, "db pipeline batch committed id=% statements=% elapsed_ms=% pending_results=%", sync.batch,
            sync.statements, milliseconds_since(sync.batch_started), db_async_pending_count(connection));
        connection.last_batch_rolled_back = false;
    }
    connection.batch_aborted = false;
    connection.sync_failure_table.clear();
}

void handle_sync_result(Db_Connection& connection, const PGresult* result, ExecStatusType status) {
    auto index = static_cast<std::size_t>(connection.pending_head);
    const Db_Pending_Result& entry = connection.pending_results[index];
    if (status != PGRES_PIPELINE_SYNC) {
        // The batch failed at its commit (a deferred constraint): the server rolled it back and its
        // sync result follows; that result, not this one, answers the marker.
        connection.batch_aborted = true;
        const char* table = PQresultErrorField(result, PG_DIAG_TABLE_NAME);
        connection.sync_failure_table = table != nullptr ? table : "";
        log_error(DATABASE, "db pipeline batch=% expected sync, got %: %", entry.batch, db_status_name(status),
                  Untrusted{PQresultErrorMessage(result)});
        return;
    }
    connection.pending_head += 1;
    resolve_batch(connection, index);
}

void handle_statement_result(Db_Connection& connection, const PGresult* result, ExecStatusType status) {
    Db_Pending_Result& entry = connection.pending_results[static_cast<std::size_t>(connection.pending_head)];
    connection.pending_head += 1;
    if (status == PGRES_PIPELINE_ABORTED) {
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
    // A held batch left open by a failed sync takes nothing more: its sync goes first, with the
    // batches held behind it, so no row shares a held write's transaction and ids keep the send order.
    if (connection.held_batch_open && !db_async_sync_frame(connection)) return false;
    Db_Write_Key key{operation, table, row_id};
    const bool alone = !connection.isolated_writes.empty() && connection.isolated_writes.erase(key) > 0;
    // A write that failed before goes into a batch of its own, with the statements of its row that
    // follow it, so the frame's batch commits whatever becomes of it. It waits for the frame's batch
    // to be closed, with the next batch id taken now: sent at once it would cut that batch in two
    // transactions.
    const bool companion = connection.holding && !connection.held_batches.empty() &&
                           written_with(connection.held_batches.back().statements.back(), table, row_id);
    if (alone || companion) {
        // The open batch takes its id first, even before its first statement: it is sent first.
        open_batch_if_none(connection);
        if (alone && !companion) connection.held_batches.push_back({connection.next_batch++, {}});
        Db_Held_Batch& held = connection.held_batches.back();
        held.statements.push_back(held_copy(operation, table, row_id, statement, n, types, values, lengths, formats,
                                            result_format, expected_status));
        connection.holding = true;
        connection.last_write_batch = held.batch;
        return true;
    }
    connection.holding = false;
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
    if (connection.open_batch != 0 && !close_open_batch(connection)) return false;
    connection.held_batch_open = false;
    return connection.held_batches.empty() || send_held_batches(connection);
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
    bool started = db_async_start(connection);
    if (started) log(verbose_tags, "db synchronous barrier end reason=\"%\"", reason);
    return started;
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
