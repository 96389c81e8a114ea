// The write path of the game-state tables (stockpiles, contracts, orders, transactions): one
// statement queued into the open batch when the pipeline is active, or else run blocking and
// checked, with the finish line of the statement log on success; and a blocking transaction
// around a write of several statements, so that a failure part-way leaves the rows as they were.
//
// Main thread, on the main connection.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_status.h"

struct Db_Connection;

struct Db_Row_Write {
    std::string_view operation;  // constant texts: the pipeline keeps them until the batch is answered
    std::string_view table;
    u64 row_id = 0;
    const char* statement = nullptr;
    s32 finish_rows = -1;  // the row count of the finish line; -1 for none
    std::string_view finish_summary;
};

// Pipeline active: ok exactly when queued, with an empty error, and no finish line (the pipeline
// reports the outcome). Otherwise blocking, expecting PGRES_COMMAND_OK; on success the finish line
// is logged from `start` (the begin line's time). The caller logs the begin line.
Db_Status db_run_row_write(Db_Connection& connection, const Db_Row_Write& write, const Db_Params& params, f64 start);

// Outside pipeline mode, opens a transaction ("BEGIN") and answers whether it is open; with the
// pipeline active, answers false and does nothing (the batch is the transaction there).
bool db_blocking_transaction_begin(Db_Connection& connection, std::string_view operation, std::string_view table);
// Commits an open blocking transaction when `status` is ok, else rolls it back; answers `status`,
// or the commit's failure.
Db_Status db_blocking_transaction_end(Db_Connection& connection, bool open, Db_Status status,
                                      std::string_view operation, std::string_view table);
