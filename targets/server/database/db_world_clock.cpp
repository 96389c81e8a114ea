#include "targets/server/database/db_world_clock.h"

#include <charconv>
#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"

namespace {

constexpr const char* upsert_clock_sql =
    "INSERT INTO world_clock (id, elapsed_game_seconds) VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET "
    "elapsed_game_seconds = EXCLUDED.elapsed_game_seconds";
constexpr const char* read_clock_sql = "SELECT elapsed_game_seconds FROM world_clock WHERE id = 1";
constexpr u64 clock_row_id = 1;

std::optional<f64> parse_float8_text(std::string_view text) {
    f64 value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Db_Status db_upsert_world_clock(Db_Connection& connection, f64 seconds) {
    std::string summary = db_log_issue_wanted() ? format("elapsed=%", seconds) : std::string{};
    f64 start = db_log_begin("upsert", "world_clock", upsert_clock_sql, summary);
    Db_Params params;
    params.add_float(seconds, db_oid_float8);
    bool queued = connection.pipeline_active;
    Db_Status status =
        db_send_or_exec_params(connection, upsert_clock_sql, params, "upsert", "world_clock", clock_row_id);
    if (status.ok && !queued) db_log_finish("upsert", "world_clock", start, -1, "");
    return status;
}

Db_World_Clock db_read_world_clock(Db_Connection& connection) {
    f64 start = db_log_begin("read", "world_clock", read_clock_sql, "");
    Db_Result result = db_exec(connection, read_clock_sql);
    Db_Status status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "world_clock");
    if (!status.ok) return {std::move(status), 0};
    int rows = PQntuples(result.get());
    if (rows != 1) {
        std::string error = format("read.world_clock expected 1 row, got %", rows);
        log_error(DATABASE, "%", error);
        return {Db_Status::failure(std::move(error)), 0};
    }
    std::optional<s32> column = db_column(result.get(), "elapsed_game_seconds");
    std::optional<f64> seconds =
        column ? parse_float8_text(db_text_value(result.get(), 0, *column)) : std::optional<f64>{};
    if (!seconds) {
        std::string error = "read.world_clock elapsed_game_seconds is not a number";
        log_error(DATABASE, "%", error);
        return {Db_Status::failure(std::move(error)), 0};
    }
    db_log_finish("read", "world_clock", start, 1, "");
    return {Db_Status::success(), *seconds};
}
