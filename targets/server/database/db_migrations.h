// Migrations: the numbered steps that create and upgrade the schema, carried in the program as the
// .sql files of migrations/ (embedded at build time), and the runner that applies them. A
// migration counts as applied exactly when its version has a row in `schema_migrations`, written
// in the same transaction as the migration itself, so a failed one leaves nothing behind and the
// next start retries it.
//
// Main thread, on a connection that is not in pipeline mode (start-up before the pipeline starts;
// the debug world reset inside a synchronous barrier).
#pragma once

#include <span>
#include <string_view>

#include "engine/types.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

struct Db_Migration {
    s64 version = 0;
    std::string_view sql;  // one or more statements, each ending in ";"
};

// The carried migrations, versions 1 to 11 in ascending order.
std::span<const Db_Migration> db_carried_migrations();

// Creates `schema_migrations` when missing, then applies, in list order, every migration whose
// version is not recorded (a gap below the highest recorded version is filled) and whose text is
// not blank, each with its version row in one transaction; stops at the first failure with
// "migration % failed: %".
Db_Status run_migrations(Db_Connection& connection);
Db_Status run_migrations(Db_Connection& connection, std::span<const Db_Migration> migrations);
