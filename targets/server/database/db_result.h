// Statement results: the owning handle of a libpq result (Db_Status comes with it), the status check that logs a
// failure, and the readers of cells in text and binary form. Any thread, each on the results of its own connection.
//
// Cells are outside data: every binary reader checks the length the server sent and answers none
// for a NULL or a cell of another size, so a row that cannot be restored is skipped, never trusted.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/types.h"
#include "targets/server/database/db_status.h"

struct Db_Result_Clear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Db_Result = std::unique_ptr<PGresult, Db_Result_Clear>;

// "%.% failed: %" with the result's error message, or "%.% failed: no PGresult" for none.
std::string db_error_message(const PGresult* result, std::string_view operation, std::string_view table);
// Success when the result has the expected status; otherwise the error of db_error_message, also
// logged as an error line (category database).
Db_Status db_result_ok(const PGresult* result, ExecStatusType expected, std::string_view operation,
                       std::string_view table);

// The status by its libpq name ("PGRES_FATAL_ERROR").
std::string_view db_status_name(ExecStatusType status);

// The cell's bytes; empty for NULL. A view into the result, valid until the result is cleared.
std::string_view db_text_value(const PGresult* result, s32 row, s32 column);
bool db_is_null(const PGresult* result, s32 row, s32 column);
// The column of that name, or none.
std::optional<s32> db_column(const PGresult* result, const char* name);

// Binary cells (result format 1), big-endian as the server sends them.
// int2, int4 or int8, sign-extended.
std::optional<s64> db_binary_integer(const PGresult* result, s32 row, s32 column);
// float4 or float8.
std::optional<f64> db_binary_float(const PGresult* result, s32 row, s32 column);
std::optional<bool> db_binary_bool(const PGresult* result, s32 row, s32 column);
