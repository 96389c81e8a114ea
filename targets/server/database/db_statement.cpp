#include "targets/server/database/db_statement.h"

#include "engine/format.h"
#include "targets/server/database/db_pipeline.h"

Db_Status db_send_or_exec_params(Db_Connection& connection, const char* statement, s32 n, const Oid* types,
                                 const char* const* values, const int* lengths, const int* formats,
                                 std::string_view operation, std::string_view table, u64 row_id) {
    if (connection.pipeline_active) {
        if (db_async_send_params(connection, operation, table, row_id, statement, n, types, values, lengths, formats,
                                 db_text_results, PGRES_COMMAND_OK)) {
            return Db_Status::success();
        }
        return Db_Status::failure(format("%.%.async_send failed", operation, table));
    }
    if (!connection.conn || connection.pipeline_lost) return db_result_ok(nullptr, PGRES_COMMAND_OK, operation, table);
    Db_Result result(
        PQexecParams(connection.conn.get(), statement, n, types, values, lengths, formats, db_text_results));
    return db_result_ok(result.get(), PGRES_COMMAND_OK, operation, table);
}

Db_Status db_send_or_exec_params(Db_Connection& connection, const char* statement, const Db_Params& params,
                                 std::string_view operation, std::string_view table, u64 row_id) {
    return db_send_or_exec_params(connection, statement, params.count(), params.types(), params.values(),
                                  params.lengths(), params.formats(), operation, table, row_id);
}

Db_Result db_exec_params(Db_Connection& connection, const char* statement, const Db_Params& params, int result_format) {
    if (!connection.conn || connection.pipeline_lost) return nullptr;
    return Db_Result(PQexecParams(connection.conn.get(), statement, params.count(), params.types(), params.values(),
                                  params.lengths(), params.formats(), result_format));
}

Db_Result db_exec(Db_Connection& connection, const char* statement) {
    if (!connection.conn || connection.pipeline_lost) return nullptr;
    return Db_Result(PQexec(connection.conn.get(), statement));
}
