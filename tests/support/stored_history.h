// A long economic past written straight into a stopped world's tables, as months of play would
// have left it: accounts, each closed day's record and final prices, each account's closing wealth
// of every day with two item lines, and fills spread over the days at a few exchanges far from
// every home. The world must have started once, so that its schema, its frozen base prices and its
// economy state exist. Test thread only.
#pragma once

#include <string>

#include "engine/types.h"

struct StoredHistory {
    s64 accounts = 0;     // made beside the world's own, each valued on every day
    s64 closed_days = 0;  // days 1 to this are closed and stored
    s64 fills = 0;        // over the closed days and the open one
    // The clock stands this many days past the open day (closed_days + 1), which the next start
    // closes before it is ready; 0 leaves the open day running.
    s64 days_to_close = 0;
};

// Writes the history in a few statements, each a series the database makes itself, and sets the
// clock and the economy's open day.
void write_stored_history(const std::string& url, const StoredHistory& history);

// The first account the history made; the others follow it one by one.
inline constexpr s64 stored_history_first_account = 1'000'001;
