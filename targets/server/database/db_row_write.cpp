#include "targets/server/database/db_row_write.h"

#include <libpq-fe.h>

#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_frame_flush.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/db_statement.h"

Db_Status db_run_row_write(Db_Connection& connection, const Db_Row_Write& write, const Db_Params& params, f64 start) {
    if (connection.pipeline_active) {
        db_require_frame_flush(connection, write.operation, write.table);
        bool queued =
            db_async_send_params(connection, write.operation, write.table, write.row_id, write.statement, params);
        return queued ? Db_Status::success() : Db_Status::failure({});
    }
    Db_Result result = db_exec_params(connection, write.statement, params, db_text_results);
    Db_Status status = db_result_ok(result.get(), PGRES_COMMAND_OK, write.operation, write.table);
    if (status.ok) db_log_finish(write.operation, write.table, start, write.finish_rows, write.finish_summary);
    return status;
}

bool db_blocking_transaction_begin(Db_Connection& connection, std::string_view operation, std::string_view table) {
    if (connection.pipeline_active || !connection.conn) return false;
    Db_Result result = db_exec(connection, "BEGIN");
    return db_result_ok(result.get(), PGRES_COMMAND_OK, operation, table).ok;
}

Db_Status db_blocking_transaction_end(Db_Connection& connection, bool open, Db_Status status,
                                      std::string_view operation, std::string_view table) {
    if (!open) return status;
    if (!status.ok) {
        Db_Result rollback = db_exec(connection, "ROLLBACK");
        return status;
    }
    Db_Result commit = db_exec(connection, "COMMIT");
    return db_result_ok(commit.get(), PGRES_COMMAND_OK, operation, table);
}
