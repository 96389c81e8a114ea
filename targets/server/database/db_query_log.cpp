#include "targets/server/database/db_query_log.h"

#include <cmath>

#include "engine/log.h"
#include "engine/platform/clock.h"

namespace {

constexpr LogTags issue_tags = DATABASE | Log_Flags::VERY_VERBOSE_ONLY;
constexpr LogTags finish_tags = DATABASE | Log_Flags::VERBOSE_ONLY;

// Milliseconds with exactly three decimals ("0.500"), rounded to the nearest microsecond.
std::string milliseconds_text(f64 seconds) {
    f64 microseconds = std::round(seconds * 1'000'000.0);
    if (!(microseconds >= 0)) microseconds = 0;
    auto whole = static_cast<u64>(microseconds);
    std::string text = format("%.", whole / 1000);
    u64 fraction = whole % 1000;
    text += static_cast<char>('0' + fraction / 100);
    text += static_cast<char>('0' + fraction / 10 % 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

}  // namespace

bool db_log_issue_wanted() {
    return log_wanted(issue_tags);
}

f64 db_log_begin(std::string_view operation, std::string_view table, std::string_view statement,
                 std::string_view summary) {
    if (db_log_issue_wanted()) {
        // The block upsert is long and the same every time: only its length says anything.
        if (operation == "upsert" && table == "blocks") {
            if (summary.empty()) {
                log(issue_tags, "%.% sql_len=%", operation, table, statement.size());
            } else {
                log(issue_tags, "%.% sql_len=% params=%", operation, table, statement.size(), Untrusted{summary});
            }
        } else if (summary.empty()) {
            log(issue_tags, "%.% sql=\"%\"", operation, table, statement);
        } else {
            log(issue_tags, "%.% sql=\"%\" params=%", operation, table, statement, Untrusted{summary});
        }
    }
    return monotonic_seconds();
}

void db_log_finish(std::string_view operation, std::string_view table, f64 start, s32 rows, std::string_view summary) {
    if (!log_wanted(finish_tags)) return;
    std::string elapsed = milliseconds_text(monotonic_seconds() - start);
    if (rows < 0) {
        if (summary.empty()) {
            log(finish_tags, "%.% ok %ms", operation, table, elapsed);
        } else {
            log(finish_tags, "%.% ok %ms %", operation, table, elapsed, Untrusted{summary});
        }
    } else if (summary.empty()) {
        log(finish_tags, "%.% ok rows=% %ms", operation, table, rows, elapsed);
    } else {
        log(finish_tags, "%.% ok rows=% %ms %", operation, table, rows, elapsed, Untrusted{summary});
    }
}

std::string db_hex_preview(std::string_view bytes, s64 max_bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t n = bytes.size();
    if (max_bytes < 0) max_bytes = 0;
    if (static_cast<u64>(max_bytes) < n) n = static_cast<std::size_t>(max_bytes);
    std::string text;
    text.reserve(n * 3 + 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += ' ';
        auto byte = static_cast<u8>(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    if (n < bytes.size()) text += " ...";
    return text;
}
