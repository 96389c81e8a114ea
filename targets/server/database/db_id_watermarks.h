// Id watermarks: at start-up (and after the debug world reset) every id counter is set past the
// highest id stored in its table, so that no new id repeats a stored one, also for objects whose
// chunk has not been loaded yet. Generated blocks and entities (bit 62 set) are left aside: their
// ids come from the world seed, not from a counter. Craft-order ids live inside the workshops'
// stored data and are read from there.
//
// Main thread, on a connection that is not in pipeline mode, before any id is allocated.
#pragma once

#include <optional>

#include <libpq-fe.h>

#include "engine/types.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;
struct IdCounters;

// Reads the largest stored ids in one statement ("read" "id_watermarks" in error texts) and sets
// the player, subscription, ask-order, bid-order, transaction and player-contract counters to the
// next id; raises (never lowers) the block, entity, item-stack, task, stockpile and craft-order
// counters past theirs. A missing, unparsable or negative maximum, or one of the largest s64, fails with the
// column's message ("invalid player id watermark", ...); counters of the columns before it keep
// their new values.
Db_Status db_initialize_application_ids(Db_Connection& connection, IdCounters& ids);

// The next id from one watermark column of the result's first row (text results): the value plus
// one; none when the column is absent, or its text is not a base-10 s64, is negative or is the
// largest s64.
std::optional<s64> parse_next(const PGresult* result, const char* column);
