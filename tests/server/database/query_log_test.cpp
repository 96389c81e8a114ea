// The statement log lines and the hex preview.
#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "support/log_capture.h"
#include "targets/server/database/db_query_log.h"

namespace {

// The line with its milliseconds ("1.234ms") replaced by "<t>ms", and those milliseconds.
std::pair<std::string, f64> split_milliseconds(const std::string& line) {
    std::size_t ms = line.find("ms");
    std::size_t start = line.rfind(' ', ms);
    if (ms == std::string::npos || start == std::string::npos) return {line, -1};
    std::string number = line.substr(start + 1, ms - start - 1);
    bool three_decimals = number.size() >= 5 && number[number.size() - 4] == '.';
    if (!three_decimals) return {line, -1};
    return {line.substr(0, start + 1) + "<t>" + line.substr(ms), std::stod(number)};
}

TEST(DbHexPreview, PairsOfLowerCaseDigitsCutAtTheMaximum) {
    EXPECT_EQ(db_hex_preview(std::string_view("\x00\xab\x10", 3), 64), "00 ab 10");
    EXPECT_EQ(db_hex_preview("", 64), "");
    std::string hundred(100, '\x7f');
    std::string preview = db_hex_preview(hundred, 64);
    EXPECT_EQ(preview.size(), 64u * 3 - 1 + 4);
    EXPECT_EQ(preview.substr(preview.size() - 9), "7f 7f ...");
}

TEST(DbQueryLog, IssueLinesOnlyAtTheMostVerboseLevelFinishLinesFromVerbose) {
    LogCapture capture;
    context_set_log_level(Log_Level::VERY_VERBOSE);
    db_log_begin("upsert", "tasks", "INSERT INTO tasks VALUES ($1)", "id=3");
    db_log_begin("upsert", "blocks", "INSERT INTO blocks VALUES ($1)", "");
    db_log_finish("read", "tasks", monotonic_seconds() - 0.0012, 3, "");
    db_log_finish("delete", "tasks", monotonic_seconds(), -1, "id=3");
    context_set_log_level(Log_Level::VERBOSE);
    db_log_begin("upsert", "tasks", "INSERT", "");
    db_log_finish("read", "users", monotonic_seconds(), 0, "");
    context_set_log_level(Log_Level::NORMAL);
    db_log_finish("read", "users", monotonic_seconds(), 0, "");
    context_set_log_level(Log_Level::VERY_VERBOSE);

    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[Info] [Database] upsert.tasks sql=\"INSERT INTO tasks VALUES ($1)\" params=id=3\n");
    EXPECT_EQ(lines[1], "[Info] [Database] upsert.blocks sql_len=30\n");
    auto [read_tasks, read_ms] = split_milliseconds(lines[2]);
    EXPECT_EQ(read_tasks, "[Info] [Database] read.tasks ok rows=3 <t>ms\n");
    EXPECT_GE(read_ms, 1.2);
    EXPECT_EQ(split_milliseconds(lines[3]).first, "[Info] [Database] delete.tasks ok <t>ms id=3\n");
    EXPECT_EQ(split_milliseconds(lines[4]).first, "[Info] [Database] read.users ok rows=0 <t>ms\n");
}

}  // namespace
