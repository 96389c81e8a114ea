// World clock row: the one row of `world_clock` holds the elapsed game seconds of the world clock
// (the rate is not stored). The migrations seed it at 06:00 of day 1; it is overwritten in place
// every 30 s of server time, at shutdown, and in the batch that closes an economic day, so that a
// restart never resumes inside a closed day.
//
// Main thread, on the main connection: the write is queued into the frame's batch when the
// pipeline is active; the read runs before the pipeline starts.
#pragma once

#include "engine/types.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

struct Db_World_Clock {
    Db_Status status;
    f64 seconds = 0;
};

// "upsert" "world_clock" with row id 1; the seconds go as float8 text.
Db_Status db_upsert_world_clock(Db_Connection& connection, f64 seconds);
// "read.world_clock expected 1 row, got %" when the row is missing.
Db_World_Clock db_read_world_clock(Db_Connection& connection);
