// Db_Pending_Result: the pipeline's record of one queued statement or sync marker, kept from the
// moment it is sent until its batch is answered, so that every write of a batch that the server
// rolls back can be handed back to its queue. Main thread (the pipeline's owner) only.
#pragma once

#include <string_view>

#include "engine/types.h"

// A batch's check of the order of commits (db_connection.h) is an entry of its own, sent right
// before its sync marker and not counted among the batch's statements.
enum class Db_Pending_Kind : u8 { STATEMENT = 0, SYNC = 1, CHECK = 2 };

// What the server said about a statement so far.
enum class Db_Statement_Outcome : u8 {
    WAITING = 0,  // no result yet
    DONE = 1,     // the expected status; commits with its batch
    FAILED = 2,   // the statement itself failed; it rolled its batch back
    SKIPPED = 3,  // PGRES_PIPELINE_ABORTED: an earlier failure of the batch skipped it
};

struct Db_Pending_Result {
    Db_Pending_Kind kind = Db_Pending_Kind::STATEMENT;
    u64 batch = 0;
    s64 sequence = 0;            // statements: position in the batch, from 1; 0 for sync markers
    std::string_view operation;  // statements: a constant text of the writer ("upsert", "delete", ...)
    std::string_view table;      // statements: a constant text of the writer ("tasks", "users.timetable", ...)
    u64 row_id = 0;              // checks: the batch this one follows
    s32 expected_status = 0;     // statements: an ExecStatusType; every writer passes PGRES_COMMAND_OK
    f64 sent_at = 0;             // statements: monotonic seconds
    s64 statements = 0;          // sync markers: statements in the batch, its check not counted
    f64 batch_started = 0;       // sync markers: monotonic seconds
    Db_Statement_Outcome outcome = Db_Statement_Outcome::WAITING;
};
