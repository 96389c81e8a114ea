#include "targets/server/database/db_migrations.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/log.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"

namespace {

constexpr const char* create_schema_migrations_sql =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, applied_at timestamptz NOT NULL "
    "DEFAULT now())";
constexpr const char* read_schema_migrations_sql = "SELECT version FROM schema_migrations";

struct Applied_Versions {
    Db_Status status;
    std::vector<s64> versions;
};

Applied_Versions read_applied_versions(Db_Connection& connection) {
    Db_Result created = db_exec(connection, create_schema_migrations_sql);
    Db_Status status = db_result_ok(created.get(), PGRES_COMMAND_OK, "migrate", "schema_migrations");
    if (!status.ok) return {std::move(status), {}};

    Db_Params none;
    Db_Result read = db_exec_params(connection, read_schema_migrations_sql, none, db_binary_results);
    status = db_result_ok(read.get(), PGRES_TUPLES_OK, "migrate", "schema_migrations");
    if (!status.ok) return {std::move(status), {}};

    Applied_Versions applied;
    applied.status = Db_Status::success();
    std::optional<s32> column = db_column(read.get(), "version");
    for (s32 row = 0; column && row < PQntuples(read.get()); ++row) {
        if (std::optional<s64> version = db_binary_integer(read.get(), row, *column)) {
            applied.versions.push_back(*version);
        }
    }
    return applied;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The migration and its version row in one query string, so they commit or fail together.
std::string migration_statement(const Db_Migration& migration) {
    return format("BEGIN;\n%\nINSERT INTO schema_migrations(version) VALUES (%);\nCOMMIT;", migration.sql,
                  migration.version);
}

Db_Status apply_migration(Db_Connection& connection, const Db_Migration& migration) {
    std::string statement = migration_statement(migration);
    std::string summary = format("version %", migration.version);
    f64 start = db_log_begin("migrate", "schema", statement, summary);
    Db_Result result = db_exec(connection, statement.c_str());
    std::string table = format("v%", migration.version);
    Db_Status status = db_result_ok(result.get(), PGRES_COMMAND_OK, "migrate", table);
    if (!status.ok) {
        // The failed statement left its transaction aborted; its outcome is already known.
        db_exec(connection, "ROLLBACK");
        std::string error = format("migration % failed: %", migration.version, status.error);
        log_error(DATABASE, "%", Untrusted{error});
        return Db_Status::failure(std::move(error));
    }
    db_log_finish("migrate", "schema", start, -1, summary);
    log_info(DATABASE, "Applied migration %.", migration.version);
    return Db_Status::success();
}

}  // namespace

Db_Status run_migrations(Db_Connection& connection) {
    return run_migrations(connection, db_carried_migrations());
}

Db_Status run_migrations(Db_Connection& connection, std::span<const Db_Migration> migrations) {
    Applied_Versions applied = read_applied_versions(connection);
    if (!applied.status.ok) return applied.status;

    s64 schema_version = 0;
    for (s64 version : applied.versions) schema_version = std::max(schema_version, version);
    s64 applied_count = 0;
    for (const Db_Migration& migration : migrations) {
        if (is_blank(migration.sql)) continue;
        if (std::ranges::find(applied.versions, migration.version) != applied.versions.end()) continue;
        Db_Status status = apply_migration(connection, migration);
        if (!status.ok) return status;
        applied_count += 1;
        schema_version = std::max(schema_version, migration.version);
    }
    if (applied_count == 0) {
        log_info(DATABASE, "Database schema up to date (version %).", schema_version);
    } else {
        log_info(DATABASE, "Database migrations: applied % (schema now at version %).", applied_count, schema_version);
    }
    return Db_Status::success();
}
