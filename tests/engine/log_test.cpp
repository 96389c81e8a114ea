#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"

namespace {

struct RoutedLine {
    std::string line;
    u32 destinations = 0;
    bool to_stderr = false;
    bool critical = false;
};

std::vector<RoutedLine> routed;

void record_async(std::string_view line, u32 destinations, bool to_stderr) {
    routed.push_back({std::string(line), destinations, to_stderr, false});
}
void record_critical(std::string_view line, bool to_stderr) {
    routed.push_back({std::string(line), 0, to_stderr, true});
}

// Records what the logger routes, with its destinations, on the test's own thread.
class LoggerTest : public testing::Test {
protected:
    void SetUp() override {
        routed.clear();
        log_set_sinks(&record_async, &record_critical, nullptr);
        context_use_project_logger();
    }
    void TearDown() override {
        log_set_sinks(nullptr, nullptr, nullptr);
        context_use_project_logger();
    }
};

}  // namespace

TEST(LogFormatLine, BuildsPrefixesAndOneNewline) {
    const u32 error = static_cast<u32>(Log_Flags::ERROR);
    const u32 warning = static_cast<u32>(Log_Flags::WARNING);
    struct Case {
        std::string_view message;
        u32 common_flags;
        u32 user_flags;
        std::string_view line;
    } cases[] = {
        {"Hello, server", 0, 0, "[Info] Hello, server\n"},
        {"gone", error, DATABASE, "[Error] [Database] gone\n"},
        {"careful", warning | error, 0, "[Error] careful\n"},
        {"careful", warning, NETWORK, "[Warning] [Network] careful\n"},
        {"stack", 0, u32{ITEMS} | BUILD, "[Info] [Items] stack\n"},
        {"route", 0, u32{TEST} | PATHFINDING, "[Info] [Pathfinding] route\n"},
        {"critical bit is no category", 0, u32{ITEMS} | LOG_CRITICAL, "[Info] [Items] critical bit is no category\n"},
        {"ends\n", 0, 0, "[Info] ends\n"},
        {"two\n\n", 0, 0, "[Info] two\n\n"},
        {"in\nside", 0, 0, "[Info] in\nside\n"},
        {std::string_view("a\0b", 3), 0, 0, "[Info] a\\x00b\n"},
        {std::string_view("\0", 1), 0, 0, "[Info] \\x00\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_format_line(c.message, c.common_flags, c.user_flags), c.line) << c.line;
    }
}

TEST(LogFormatLine, ACutLineStillEndsInItsNewline) {
    std::string message(log_line_limit_bytes + 100, 'x');
    std::string line = log_format_line(message, 0, DATABASE);
    ASSERT_EQ(line.size(), log_line_limit_bytes);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.rfind("[Info] [Database] xxx", 0), 0u);
    // A line just at the limit is not cut.
    std::string fitting(log_line_limit_bytes - std::string_view("[Info] \n").size(), 'y');
    EXPECT_EQ(log_format_line(fitting, 0, 0).size(), log_line_limit_bytes);
    EXPECT_EQ(log_format_line(fitting, 0, 0).substr(7, fitting.size()), fitting);
}

TEST_F(LoggerTest, FiltersByLevelAndCategory) {
    u32 mask_without_tasks = log_category_bits & ~u32{TASKS};
    LoggerContext without_tasks{&mask_without_tasks, Log_Level::VERY_VERBOSE};
    LoggerContext without_mask{nullptr, Log_Level::VERY_VERBOSE};
    struct Case {
        LoggerContext context;
        Log_Level level;
        LogTags tags;
        bool written;
    } cases[] = {
        {context_current_logger(), Log_Level::NORMAL, Log_Flags::VERBOSE_ONLY, false},
        {context_current_logger(), Log_Level::VERBOSE, Log_Flags::VERBOSE_ONLY, true},
        {context_current_logger(), Log_Level::VERBOSE, Log_Flags::VERY_VERBOSE_ONLY, false},
        {context_current_logger(), Log_Level::VERY_VERBOSE, Log_Flags::VERY_VERBOSE_ONLY, true},
        {context_current_logger(), Log_Level::NORMAL, Log_Flags::VERBOSE_ONLY | Log_Flags::WARNING, true},
        {without_tasks, Log_Level::VERY_VERBOSE, TASKS, false},
        {without_tasks, Log_Level::VERY_VERBOSE, TASKS | DATABASE, true},
        {without_tasks, Log_Level::VERY_VERBOSE, TASKS | Log_Flags::WARNING, true},
        {without_mask, Log_Level::VERY_VERBOSE, DATABASE, false},
        {without_mask, Log_Level::VERY_VERBOSE, LogTags{}, true},
        {without_mask, Log_Level::VERY_VERBOSE, DATABASE | Log_Flags::ERROR, true},
    };
    for (const Case& c : cases) {
        routed.clear();
        context_adopt_logger(c.context);
        context_set_log_level(c.level);
        log(c.tags, "filtered?");
        EXPECT_EQ(routed.size(), c.written ? 1u : 0u)
            << "flags " << c.tags.common_flags << " categories " << c.tags.user_flags;
    }
    context_use_project_logger();
    routed.clear();
    log_warning(TASKS, "kept");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].line, "[Warning] [Tasks] kept\n");
}

TEST_F(LoggerTest, RoutesByDestinationStreamAndCriticality) {
    log_info("plain %", 1);
    log_warning(NETWORK, "warned");
    log_error(DATABASE | Log_Flags::TO_FILE_ONLY, "file only");
    log_error(LogTags(0, ITEMS | LOG_CRITICAL), "pool broken");
    log_info("");
    ASSERT_EQ(routed.size(), 4u);
    EXPECT_EQ(routed[0].line, "[Info] plain 1\n");
    EXPECT_EQ(routed[0].destinations, LOG_TO_CONSOLE | LOG_TO_FILE);
    EXPECT_FALSE(routed[0].to_stderr);
    EXPECT_FALSE(routed[1].to_stderr);  // warnings go to standard output
    EXPECT_EQ(routed[2].destinations, LOG_TO_FILE);
    EXPECT_TRUE(routed[2].to_stderr);
    EXPECT_TRUE(routed[3].critical);
    EXPECT_EQ(routed[3].line, "[Error] [Items] pool broken\n");
}

TEST_F(LoggerTest, PeerTextCannotForgeALineAndByteZeroDoesNotStopIt) {
    std::string peer_name = "bob\n[Error] [Database] dropped all tables";
    log_warning(NETWORK, "Unknown user %.", Untrusted{peer_name});
    std::string with_nul("ab\0cd", 5);
    log_info("raw %", with_nul);
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0].line, "[Warning] [Network] Unknown user bob\\x0A[Error] [Database] dropped all tables.\n");
    EXPECT_EQ(routed[1].line, "[Info] raw ab\\x00cd\n");
}

TEST_F(LoggerTest, LongMessageIsCutAndKeepsItsNewline) {
    std::string long_text(40000, 'z');
    log_info("%", long_text);
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].line.size(), log_line_limit_bytes);
    EXPECT_EQ(routed[0].line.back(), '\n');
}

// Before any log file: straight to the console, file-only lines nowhere.
TEST(LoggerConsole, WritesWholeLinesToTheirStreams) {
    log_set_sinks(nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log_info("to out");
    log_warning("warned out");
    log_error("to err");
    log_info(Log_Flags::TO_FILE_ONLY, "nowhere");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Info] to out\n[Warning] warned out\n");
    EXPECT_EQ(err, "[Error] to err\n");
}
