// The economy load: rebuilds the daily economy's runtime state from the economy tables at start-up
// and after the debug world reset: the accounting epoch and open day, the frozen base prices, the
// highest production event id, what the running economy keeps of the closed days (the records,
// final prices and players' closing wealth of the last `economy_snapshot_history_days`, and each
// kind's newest final price and each player's newest closing wealth before them), the economy's
// copy of every stored item stack, the production events and fills of the open day, and the
// resting orders of the start-up caches. What it reads grows with the world (its stacks, orders
// and accounts), not with its age: the rest of the past stays in the database. On first use it
// creates the `economy_state` row from the world clock and freezes the configuration's base
// prices; otherwise it changes no row.
//
// Main thread, on the main connection out of pipeline mode (before the pipeline starts, or inside
// a synchronous barrier), after the start-up caches have loaded.
#pragma once

#include <libpq-fe.h>

#include <string_view>

#include "engine/types.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

// The whole load; false at the first step that fails (what was handed to the economy before stays).
bool db_load_economy_state(Db_Connection& connection);

// A parameterless query with text results; null when its status is not PGRES_TUPLES_OK ("read" and
// the table in the logged error).
Db_Result db_economy_query(Db_Connection& connection, const char* statement, std::string_view table);
struct Db_Economy_S64 {
    s64 value = 0;
    bool ok = false;
};
// The named column's text as a base-10 s64; (0, false) for a missing column, a NULL or other text.
Db_Economy_S64 db_economy_s64(const PGresult* result, s32 row, const char* column);
// True exactly for the texts "t", "true" and "1"; false for a missing column or a NULL.
bool db_economy_bool(const PGresult* result, s32 row, const char* column);
