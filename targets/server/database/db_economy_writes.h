// Economy writes: each production event the economy accepts, with its lines, and each closed
// economic day (its final prices, its day record, every player's closing wealth with its item
// lines, the advance of the open day and the world clock) are each one statement, so a reader
// never sees half an event or half a day, and a restart never resumes inside a closed day.
//
// Main thread, on the main connection: queued into the frame's batch when the pipeline is active
// (ok means queued; a write of a rolled-back batch goes to the economy retry lists by its table),
// otherwise run blocking. Values reach the statement texts only as numbers the server formats.
#pragma once

#include "engine/types.h"
#include "targets/server/database/db_status.h"

struct Db_Connection;
struct EconomicProductionEvent;

// "upsert" "economic_production_events" with the event id; a stored event keeps its stored lines
// and gains the missing ones. "invalid economic production event" for id 0 or a line count outside
// 1..32, nothing sent.
Db_Status db_create_economic_production_event(Db_Connection& connection, const EconomicProductionEvent& event);
// "upsert" "daily_economy" with the day: the day's 11 final prices, its day record and its players'
// wealth as the economy holds them, the open day raised to at least `next_open_day`, and the world
// clock stored at no earlier than the start of the next day, all in one statement. Writing a day
// again changes no stored value. Refused, nothing sent: "invalid economic day close" (day below 1,
// or a next open day other than day + 1), "missing finalized economic record for day %",
// "incomplete finalized price set for day %: %/%".
Db_Status db_create_final_economic_day_atomic(Db_Connection& connection, s64 day, s64 next_open_day);
// "upsert" "economy_state": sets the open day, also lower than the stored one.
Db_Status db_update_economy_open_day(Db_Connection& connection, s64 open_day);
