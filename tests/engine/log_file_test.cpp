#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/assert.h"
#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/log_file.h"
#include "support/temp_directory.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits until the file holds `text`, for at most a generous bound that only a broken worker reaches.
bool wait_for_text(const std::string& path, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_text(path).find(text) != std::string::npos) return true;
        std::this_thread::yield();
    }
    return false;
}

void touch(const std::string& path) {
    std::ofstream(path).put('x');
}

class LogFileTest : public testing::Test {
protected:
    TempDirectory root;
    std::string logs = root.path + "/logs";

    void SetUp() override { set_game_root(root.path); }
    void TearDown() override { log_file_close(false); }

    std::string today_file(std::string_view program, s32 index) const {
        return logs + "/" + log_file_name(program, log_date_string(), index);
    }
};

}  // namespace

TEST(LogFileName, PadsTheIndexToThreeDigits) {
    EXPECT_EQ(log_file_name("server", "2026-03-07", 1), "server_2026-03-07_001.log");
    EXPECT_EQ(log_file_name("server", "2026-03-07", 42), "server_2026-03-07_042.log");
    EXPECT_EQ(log_file_name("server", "2026-03-07", 1000), "server_2026-03-07_1000.log");
    std::string date = log_date_string();
    ASSERT_EQ(date.size(), 10u);
    EXPECT_EQ(log_local_time_text().substr(0, 11), date + "T");
    EXPECT_EQ(log_local_time_text().size(), 23u);
}

TEST_F(LogFileTest, LinesReachTheFileInOrderBetweenTheBanners) {
    ASSERT_TRUE(log_file_open("server"));
    std::string path = log_file_path();
    EXPECT_EQ(path, today_file("server", 1));
    for (int i = 0; i < 100; ++i) log_info(Log_Flags::TO_FILE_ONLY, "line %", i);
    // The worker writes without waiting for the close.
    EXPECT_TRUE(wait_for_text(path, "[Info] line 99\n"));
    EXPECT_TRUE(log_file_open("ignored"));  // already open: nothing changes
    EXPECT_EQ(log_file_path(), path);
    log_file_close(false);

    std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines.front().rfind("=== server log started at ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("=== server log closed at ", 0), 0u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1], "[Info] line " + std::to_string(i));
}

TEST_F(LogFileTest, CloseWritesEveryQueuedLineAndLaterLinesGoToTheConsole) {
    ASSERT_TRUE(log_file_open("server"));
    std::string path = log_file_path();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i) log_info("queued %", i);
    log_file_close(false);
    log_info("after close");
    log_info(Log_Flags::TO_FILE_ONLY, "written nowhere");
    std::string console = testing::internal::GetCapturedStdout();

    std::string file = read_text(path);
    EXPECT_NE(file.find("[Info] queued 0\n[Info] queued 1\n"), std::string::npos);
    EXPECT_NE(file.find("[Info] queued 999\n=== server log closed at "), std::string::npos);
    // Queued lines reach the console even though the close does not echo its banner there.
    EXPECT_NE(console.find("[Info] queued 999\n"), std::string::npos);
    EXPECT_EQ(console.find("==="), std::string::npos);
    EXPECT_NE(console.find("[Info] after close\n"), std::string::npos);
    EXPECT_EQ(file.find("after close"), std::string::npos);
    EXPECT_EQ(console.find("written nowhere"), std::string::npos);
}

TEST_F(LogFileTest, TakesTheFirstFreeIndexAndNeverEmptiesAFile) {
    std::filesystem::create_directories(logs);
    touch(today_file("server", 2));
    ASSERT_TRUE(log_file_open("server"));
    EXPECT_EQ(log_file_path(), today_file("server", 1));
    log_file_close(false);

    ASSERT_TRUE(log_file_open("server"));
    EXPECT_EQ(log_file_path(), today_file("server", 3));
    log_file_close(false);
    EXPECT_EQ(read_text(today_file("server", 2)), "x");

    ASSERT_TRUE(log_file_open("other"));
    EXPECT_EQ(log_file_path(), today_file("other", 1));
}

TEST_F(LogFileTest, CriticalLinesAreInTheFileWhenTheCallReturns) {
    ASSERT_TRUE(log_file_open("server"));
    testing::internal::CaptureStderr();
    log_error(LogTags(0, ITEMS | LOG_CRITICAL), "pool corrupt");
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "[Error] [Items] pool corrupt\n");
    EXPECT_NE(read_text(log_file_path()).find("[Error] [Items] pool corrupt\n"), std::string::npos);
}

TEST_F(LogFileTest, ExitFlushWritesQueuedLinesOnTheCallingThread) {
    ASSERT_TRUE(log_file_open("server"));
    for (int i = 0; i < 500; ++i) log_info(Log_Flags::TO_FILE_ONLY, "before exit %", i);
    log_flush_for_exit();
    EXPECT_NE(read_text(log_file_path()).find("[Info] before exit 499\n"), std::string::npos);
}

TEST_F(LogFileTest, FailedOpeningsWarnOnTheConsoleAndLeaveNoFile) {
    touch(logs);  // a file where the directory should be
    testing::internal::CaptureStdout();
    EXPECT_FALSE(log_file_open("server"));
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "[Warning] [Network] Could not create logs directory at " + logs + ".\n");
    EXPECT_FALSE(log_file_is_open());

    std::filesystem::remove(logs);
    std::filesystem::create_directories(logs);
    for (s32 index = 1; index <= 9999; ++index) touch(today_file("full", index));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(log_file_open("full"));
    console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "[Warning] [Network] Could not find an unused log filename for full.\n");
    EXPECT_FALSE(log_file_is_open());
}

// A ring with no worker: the test is the consumer, so it decides when entries are taken.
TEST(LogRing, AFullRingDropsCountsAndReports) {
    TempDirectory directory;
    auto transport = std::make_unique<Log_Ring_Transport>();
    log_ring_transport_init(*transport);
    transport->wake.emplace(0);
    transport->accepting = true;
    transport->console_muted = true;
    for (s64 i = 0; i < log_ring_capacity; ++i) {
        Log_Entry entry = log_make_entry("[Info] entry " + std::to_string(i) + "\n", LOG_TO_FILE, false);
        ASSERT_EQ(log_ring_try_enqueue(*transport, entry), LogEnqueueResult::ACCEPTED);
    }
    Log_Entry extra = log_make_entry("[Info] one too many\n", LOG_TO_FILE, false);
    EXPECT_EQ(log_ring_try_enqueue(*transport, extra), LogEnqueueResult::FULL);
    EXPECT_EQ(transport->dropped_count, 1);

    AppendFileCreate created = append_file_create_new(directory.path + "/ring.log");
    ASSERT_EQ(created.error, AppendFileCreateError::NONE);
    EXPECT_FALSE(log_worker_drain(*transport, created.file));
    EXPECT_EQ(transport->dropped_count, 0);
    append_file_close(created.file);

    std::vector<std::string> lines = read_lines(directory.path + "/ring.log");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(log_ring_capacity) + 1);
    for (s64 i = 0; i < log_ring_capacity; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], "[Info] entry " + std::to_string(i));
    }
    EXPECT_EQ(lines.back(), "[Warning] [Logging] dropped 1 async log line(s) because the queue was full.");

    transport->accepting = false;
    EXPECT_EQ(log_ring_try_enqueue(*transport, extra), LogEnqueueResult::CLOSED);
}

// Every line of several threads is written or counted as dropped, and each thread's lines keep
// their order.
TEST_F(LogFileTest, LinesOfManyThreadsAreWrittenOrCounted) {
    ASSERT_TRUE(log_file_open("server"));
    std::string path = log_file_path();
    constexpr int threads = 4;
    constexpr int lines_per_thread = 3000;
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t) {
        loggers.emplace_back([t] {
            for (int i = 0; i < lines_per_thread; ++i) log_info(Log_Flags::TO_FILE_ONLY, "t% %", t, i);
        });
    }
    for (auto& logger : loggers) logger.join();
    testing::internal::CaptureStderr();
    log_file_close(false);
    testing::internal::GetCapturedStderr();

    int written = 0;
    long dropped = 0;
    std::vector<int> last(threads, -1);
    for (const std::string& line : read_lines(path)) {
        int t = 0;
        int i = 0;
        if (std::sscanf(line.c_str(), "[Info] t%d %d", &t, &i) == 2) {
            ASSERT_GT(i, last[static_cast<std::size_t>(t)]) << line;
            last[static_cast<std::size_t>(t)] = i;
            ++written;
        }
        long count = 0;
        if (std::sscanf(line.c_str(), "[Warning] [Logging] dropped %ld", &count) == 1) dropped += count;
    }
    EXPECT_EQ(written + dropped, threads * lines_per_thread);
}

// The reason for a fatal stop reaches the log file even though the worker never gets to it.
TEST(LogFileDeathTest, AFailedAssertionFlushesTheQueue) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    std::filesystem::path root = std::filesystem::temp_directory_path() / "server_log_death_test";
    std::filesystem::remove_all(root);
    EXPECT_DEATH(
        {
            set_game_root(root.string());
            log_file_open("death");
            log_info("last words");
            ASSERT(false, "broken invariant %", 7);
        },
        "broken invariant 7");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root / "logs")) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::string text = read_text(files[0]);
    EXPECT_NE(text.find("[Info] last words\n[Error] Assertion failed: "), std::string::npos) << text;
    EXPECT_NE(text.find("broken invariant 7"), std::string::npos);
    std::filesystem::remove_all(root);
}
