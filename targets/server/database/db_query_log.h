// The statement log: an issue line before a statement (very verbose only) and a finish line after a
// blocking statement succeeded (verbose only), both in the database category, and the hex preview
// that writers add to their failure lines. Any thread; each line goes to the calling thread's
// logger and level.
#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"

// Whether the issue line would be written: callers test it before formatting a parameter summary,
// so that below the very verbose level a statement costs one clock read.
bool db_log_issue_wanted();

// Logs "%.% sql="%" params=%" (the "upsert"/"blocks" statement only by its length, "sql_len=%"),
// without " params=%" for an empty summary; returns the monotonic start time at every level.
f64 db_log_begin(std::string_view operation, std::string_view table, std::string_view statement,
                 std::string_view summary);
// Logs "%.% ok %ms" or "%.% ok rows=% %ms" (rows < 0: no count), then " %" and the summary when it is
// not empty; milliseconds with exactly three decimals.
void db_log_finish(std::string_view operation, std::string_view table, f64 start, s32 rows, std::string_view summary);

// The first `max_bytes` bytes as lower-case hex pairs separated by blanks, then " ..." when some
// were left out.
std::string db_hex_preview(std::string_view bytes, s64 max_bytes);
