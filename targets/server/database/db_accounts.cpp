#include "targets/server/database/db_accounts.h"

#include <cmath>
#include <limits>
#include <string>

#include "engine/assert.h"
#include "engine/format.h"
#include "engine/log.h"
#include "engine/utf8.h"
#include "game/simulation/id_counters.h"
#include "json/json_record.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_frame_flush.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"

namespace {

constexpr s64 username_max_characters = 20;  // users.username is varchar(20)

constexpr const char* create_user_sql =
    "WITH new_subscription AS (INSERT INTO subscriptions (id, stripe_subscription_id, stripe_checkout_id, status) "
    "VALUES ($1, '', '', 'active')) INSERT INTO users (id, username, password, firstname, lastname, email, "
    "subscription_id) VALUES ($2, $3, '', '', '', '', $1)";
constexpr const char* update_timetable_sql = "UPDATE users SET timetable = $1::jsonb WHERE id = $2";
constexpr const char* update_camera_sql =
    "UPDATE users SET camera_x = $1, camera_y = $2, camera_position_set = true WHERE id = $3";
constexpr const char* mark_bundle_sql = "UPDATE users SET starting_bundle_issued = true WHERE id = $1";
constexpr const char* read_bundle_sql = "SELECT starting_bundle_issued::int::int8 AS issued FROM users WHERE id = $1";
constexpr const char* read_accounts_sql = "SELECT users.*, timetable::text AS timetable_text FROM users";

// One user write, named as the pipeline and the requeue know it.
struct User_Write {
    std::string_view operation;
    std::string_view table;
    u64 row_id = 0;
    const char* statement = nullptr;
    std::string_view log_text;  // what the issue line shows in place of the statement; empty: none
    std::string_view summary;
};

// Queued into the frame's batch when the pipeline is active (ok: queued), else run blocking with
// its finish line (rows 1) on success.
Db_Status run_user_write(Db_Connection& connection, const User_Write& write, const Db_Params& params,
                         std::string_view finish_summary = {}) {
    f64 start = write.log_text.empty() ? 0 : db_log_begin(write.operation, write.table, write.log_text, write.summary);
    bool queued = connection.pipeline_active;
    Db_Status status =
        db_send_or_exec_params(connection, write.statement, params, write.operation, write.table, write.row_id);
    if (status.ok && !queued && !write.log_text.empty()) {
        db_log_finish(write.operation, write.table, start, 1, finish_summary);
    }
    return status;
}

struct Account_Columns {
    s32 id, username, password, colour, firstname, lastname, email, created, camera_x, camera_y, camera_position_set,
        timetable_text;
};

std::optional<Account_Columns> find_account_columns(const PGresult* result) {
    const char* names[] = {"id",    "username", "password", "colour",   "firstname",           "lastname",
                           "email", "created",  "camera_x", "camera_y", "camera_position_set", "timetable_text"};
    s32 found[12];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::optional<s32> column = db_column(result, names[i]);
        if (!column) return std::nullopt;
        found[i] = *column;
    }
    return Account_Columns{found[0], found[1], found[2], found[3], found[4],  found[5],
                           found[6], found[7], found[8], found[9], found[10], found[11]};
}

// The stored timetable, or the default with the repair flag and its warning.
void restore_timetable(Account& account, const PGresult* result, s32 row, s32 column) {
    account.timetable = default_player_timetable();
    account.timetable_needs_repair = true;
    if (db_is_null(result, row, column)) {
        log_warning(DATABASE,
                    "CONTENT WARNING: missing timetable for user id=%; using compiled default and scheduling repair.",
                    account.id);
        return;
    }
    JsonRead<PlayerTimetable> read = json_parse_string<PlayerTimetable>(db_text_value(result, row, column));
    if (read.ok && player_timetable_valid(read.value)) {
        account.timetable = read.value;
        account.timetable_needs_repair = false;
        return;
    }
    log_warning(DATABASE,
                "CONTENT WARNING: invalid/unsupported timetable for user id=%; using compiled default and "
                "scheduling repair.",
                account.id);
}

bool fits_f32(f64 value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<f32>::max();
}

// A client saves only finite cameras, so a stored one that is no such number was never saved:
// it is set aside and the login puts the camera on the player's home, as for a new account.
void restore_camera(Account& account, f64 x, f64 y, bool set) {
    if (set && (!fits_f32(x) || !fits_f32(y))) {
        log_warning(DATABASE, "read.users: user % camera_x=% camera_y=% is no position; restoring no camera.",
                    account.id, x, y);
        return;
    }
    account.camera_x = static_cast<f32>(x);
    account.camera_y = static_cast<f32>(y);
    account.camera_position_set = set;
}

std::optional<Account> account_from_row(const PGresult* result, s32 row, const Account_Columns& c) {
    std::optional<s64> id = db_binary_integer(result, row, c.id);
    std::optional<s64> colour = db_binary_integer(result, row, c.colour);
    std::optional<s64> created = db_binary_integer(result, row, c.created);
    std::optional<f64> camera_x = db_binary_float(result, row, c.camera_x);
    std::optional<f64> camera_y = db_binary_float(result, row, c.camera_y);
    std::optional<bool> camera_set = db_binary_bool(result, row, c.camera_position_set);
    if (!id || *id < 0 || !colour || !created || !camera_x || !camera_y || !camera_set) return std::nullopt;
    Account account;
    account.id = player_id{static_cast<u64>(*id)};
    account.username = db_text_value(result, row, c.username);
    account.password = db_text_value(result, row, c.password);
    account.colour = static_cast<u32>(static_cast<s32>(*colour));
    account.first_name = db_text_value(result, row, c.firstname);
    account.last_name = db_text_value(result, row, c.lastname);
    account.email = db_text_value(result, row, c.email);
    account.created = *created;
    restore_camera(account, *camera_x, *camera_y, *camera_set);
    restore_timetable(account, result, row, c.timetable_text);
    return account;
}

}  // namespace

bool db_username_storable(std::string_view username) {
    if (username.find('\0') != std::string_view::npos) return false;
    std::optional<s64> characters = utf8_code_point_count(username);
    return characters && *characters <= username_max_characters;
}

Db_Accounts db_read_accounts(Db_Connection& connection) {
    f64 start = db_log_begin("read", "users", read_accounts_sql, "");
    Db_Params none;
    Db_Result result = db_exec_params(connection, read_accounts_sql, none, db_binary_results);
    Db_Status status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "users");
    if (!status.ok) return {std::move(status), {}};
    std::optional<Account_Columns> columns = find_account_columns(result.get());
    if (!columns) {
        std::string error = "read.users failed: a column of users is missing";
        log_error(DATABASE, "%", error);
        return {Db_Status::failure(std::move(error)), {}};
    }
    Db_Accounts read{Db_Status::success(), {}};
    int rows = PQntuples(result.get());
    read.accounts.reserve(static_cast<std::size_t>(rows));
    for (s32 row = 0; row < rows; ++row) {
        std::optional<Account> account = account_from_row(result.get(), row, *columns);
        if (!account) {
            log_warning(DATABASE, "Skipping user row % that cannot be restored.", row);
            continue;
        }
        read.accounts.push_back(std::move(*account));
    }
    db_log_finish("read", "users", start, rows, "");
    return read;
}

Db_Created_User db_create_user(Db_Connection& connection, IdCounters& ids, std::string_view username) {
    if (!db_username_storable(username)) {
        return {Db_Status::failure("username not storable"), player_id{}};
    }
    player_id player = allocate_player_id(ids);
    u64 subscription = allocate_subscription_id(ids);

    // A user counts as created once its rows have committed, so the insert never joins a batch.
    bool pipelined = connection.pipeline_active;
    if (pipelined && !db_sync_barrier_begin(connection, "user creation")) {
        return {Db_Status::failure("create.users failed: the pipeline could not be drained"), player_id{}};
    }
    Db_Params params;
    params.add_u64(subscription);
    params.add_id(player);
    params.add_text(username);
    std::string summary = db_log_issue_wanted() ? format("username=%", Untrusted{username}) : std::string{};
    User_Write write{"create", "users", player.value, create_user_sql, "INSERT subscription + user", summary};
    Db_Status status = run_user_write(connection, write, params, format("id=%", player));
    // A connection that cannot go back to pipeline mode is lost: the login goes no further, and the
    // frame stops the server. The rows that committed are found by the next start.
    if (pipelined && !db_sync_barrier_end(connection, "user creation") && status.ok) {
        status = Db_Status::failure("create.users: the pipeline could not be entered again");
    }
    if (!status.ok) return {std::move(status), player_id{}};
    return {Db_Status::success(), player};
}

Db_Status db_update_player_timetable(Db_Connection& connection, player_id player, const PlayerTimetable& timetable) {
    if (!player_timetable_valid(timetable)) return Db_Status::failure("invalid player timetable");
    std::string json = json_write_string(timetable);
    Db_Params params;
    params.add_text(json);
    params.add_id(player);
    std::string summary = db_log_issue_wanted() ? format("owner=%", player) : std::string{};
    return run_user_write(
        connection, {"upsert", "users.timetable", player.value, update_timetable_sql, update_timetable_sql, summary},
        params);
}

Db_Status db_update_player_camera_position(Db_Connection& connection, player_id player, vec2 position) {
    Db_Params params;
    params.add_float(position.x, db_oid_float4);
    params.add_float(position.y, db_oid_float4);
    params.add_id(player);
    std::string summary = db_log_issue_wanted() ? format("owner=% pos=%", player, position) : std::string{};
    return run_user_write(
        connection, {"update", "users.camera", player.value, update_camera_sql, update_camera_sql, summary}, params);
}

Db_Status db_mark_starting_bundle_issued(Db_Connection& connection, player_id player) {
    // The flag commits in the batch that stores the bundle's goods and elf worker.
    db_require_frame_flush(connection, "update", "users.starting_bundle");
    Db_Params params;
    params.add_id(player);
    return run_user_write(connection, {"update", "users.starting_bundle", player.value, mark_bundle_sql, {}, {}},
                          params);
}

Db_Bundle_Flag db_starting_bundle_issued(Db_Connection& connection, player_id player) {
    ASSERT(!connection.pipeline_active, "db_starting_bundle_issued runs inside a synchronous barrier");
    Db_Params params;
    params.add_id(player);
    Db_Result result = db_exec_params(connection, read_bundle_sql, params, db_binary_results);
    Db_Status status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "users.starting_bundle");
    if (!status.ok) return {std::move(status), false};
    std::optional<s32> column = db_column(result.get(), "issued");
    if (PQntuples(result.get()) != 1 || !column) {
        return {Db_Status::failure("starting bundle player not found"), false};
    }
    std::optional<s64> issued = db_binary_integer(result.get(), 0, *column);
    return {Db_Status::success(), issued.value_or(0) != 0};
}
