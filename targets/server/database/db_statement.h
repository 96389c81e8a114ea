// The common paths of a statement on a Db_Connection: a write that is queued on the pipeline when
// it is active and otherwise run blocking, and a blocking query for the readers. Each on the thread
// that owns the connection (the main thread for the main one).
#pragma once

#include <libpq-fe.h>

#include <string_view>

#include "engine/types.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_result.h"

// Pipeline active: queues the statement (text results, expecting PGRES_COMMAND_OK); success means
// queued, the outcome arrives through the pump, and a refusal is "%.%.async_send failed". Otherwise
// runs it blocking and checks PGRES_COMMAND_OK (db_result_ok). Logs nothing of its own: the
// writer logs its begin and finish lines. `operation` and `table` must be constant texts.
Db_Status db_send_or_exec_params(Db_Connection& connection, const char* statement, s32 n, const Oid* types,
                                 const char* const* values, const int* lengths, const int* formats,
                                 std::string_view operation, std::string_view table, u64 row_id);
Db_Status db_send_or_exec_params(Db_Connection& connection, const char* statement, const Db_Params& params,
                                 std::string_view operation, std::string_view table, u64 row_id);

inline constexpr int db_text_results = 0;
inline constexpr int db_binary_results = 1;

// A blocking statement with parameters; the caller checks the status (db_result_ok). Null when there
// is no connection, or it is lost to the pipeline (`pipeline_lost`). The connection must not be in pipeline mode (open
// a barrier first).
Db_Result db_exec_params(Db_Connection& connection, const char* statement, const Db_Params& params, int result_format);
// A blocking statement without parameters, text results.
Db_Result db_exec(Db_Connection& connection, const char* statement);
