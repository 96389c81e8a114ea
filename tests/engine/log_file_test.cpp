#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Waits until the condition holds, for at most a generous bound that only a broken worker reaches.
template <typename Condition>
bool wait_until(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    return condition();
}

void touch(const std::string& path) {
    std::ofstream(path).put('x');
}

bool is_banner(const std::string& line, std::string_view which) {
    return line.rfind("=== server log " + std::string(which) + " at ", 0) == 0 && line.ends_with(" ===");
}

// The lines of a log, each of about 1 KB, so that a file of 64 KiB holds some 60 of them.
constexpr std::string_view filler = "................................................................";
void log_numbered_lines(int first, int count) {
    std::string padding;
    for (int i = 0; i < 15; ++i) padding += filler;
    for (int i = first; i < first + count; ++i) log_info(Log_Flags::TO_FILE_ONLY, "line % %", i, padding);
}
int line_number(const std::string& line) {
    int number = -1;
    std::sscanf(line.c_str(), "[Info] line %d", &number);
    return number;
}

class LogFileTest : public testing::Test {
protected:
    TempDirectory root;
    std::string logs = root.path + "/logs";

    void SetUp() override { set_game_root(root.path); }
    void TearDown() override {
        append_file_set_refusal({});
        log_file_close(false);
    }

    std::vector<std::string> our_files() const {
        std::vector<std::string> ours;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            std::string name = entry.path().filename().string();
            if (log_file_name_is_ours(name, "server")) ours.push_back(logs + "/" + name);
        }
        return ours;
    }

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

TEST(LogFileName, TellsTheProgramsOwnFilesFromAnyOther) {
    for (std::string_view name : {"server_2026-03-07_001.log", "server_2020-12-31_042.log",
                                  "server_2026-03-07_1000.log", "server_2026-03-07_9999.log"}) {
        EXPECT_TRUE(log_file_name_is_ours(name, "server")) << name;
    }
    for (std::string_view name :
         {"other_2026-03-07_001.log", "server_2026-03-07_001.log.old", "server_2026-03-07_01.log",
          "server_2026-03-07_0001.log", "server_2026-03-07_000.log", "server_2026-03-07_10000.log",
          "server_2026-3-07_001.log", "server_2026-03-07_+01.log", "server_x_2026-03-07_001.log", "notes.txt"}) {
        EXPECT_FALSE(log_file_name_is_ours(name, "server")) << name;
    }
}

// With small bounds: each file closes with the closing banner once it has passed its bound, the next
// opens with the opening banner, and the folder keeps the newest files of the server and every file
// that is not one.
TEST_F(LogFileTest, RotatesPastTheBoundAndKeepsTheNewestFiles) {
    constexpr s64 bound_bytes = 64 * 1024;
    std::filesystem::create_directories(logs);
    const std::vector<std::string> not_ours{"other_2020-01-01_001.log", "server_2020-01-01_001.log.old",
                                            "server_2020-01-01_01.log", "notes.txt"};
    for (const std::string& name : not_ours) touch(logs + "/" + name);
    touch(logs + "/server_2020-01-01_001.log");  // an earlier run's: the oldest
    ASSERT_TRUE(log_file_open("server", {bound_bytes, 3}));
    constexpr int lines = 400;  // some six files, within the ring
    log_numbered_lines(0, lines);
    log_file_close(false);

    for (const std::string& name : not_ours) EXPECT_TRUE(std::filesystem::exists(logs + "/" + name)) << name;
    std::vector<std::vector<std::string>> files;
    for (const std::string& path : our_files()) files.push_back(read_lines(path));
    ASSERT_EQ(files.size(), 3u);
    std::ranges::sort(files, {}, [](const auto& file) { return line_number(file.at(1)); });
    int next = line_number(files[0].at(1));
    EXPECT_GT(next, 0);  // the first files are gone
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::vector<std::string>& file = files[f];
        ASSERT_GE(file.size(), 3u);
        EXPECT_TRUE(is_banner(file.front(), "started")) << file.front();
        EXPECT_TRUE(is_banner(file.back(), "closed")) << file.back();
        s64 bytes = 0;
        for (std::size_t i = 0; i + 1 < file.size(); ++i) bytes += static_cast<s64>(file[i].size()) + 1;
        for (std::size_t i = 1; i + 1 < file.size(); ++i) EXPECT_EQ(line_number(file[i]), next++);
        // Passed with its last line, not before; the file in use at the close may be short of it.
        if (f + 1 < files.size()) {
            EXPECT_GT(bytes, bound_bytes);
        }
        EXPECT_LE(bytes - static_cast<s64>(file[file.size() - 2].size()) - 1, bound_bytes);
    }
    EXPECT_EQ(next, lines);
}

// A full disk: the lines it refuses are counted, and the count is written as soon as the file takes
// writes again, before any later line.
TEST_F(LogFileTest, LinesAFullDiskRefusesAreCountedOnceItTakesThemAgain) {
    ASSERT_TRUE(log_file_open("server"));
    std::string path = log_file_path();
    log_info(Log_Flags::TO_FILE_ONLY, "before");
    ASSERT_TRUE(wait_for_text(path, "[Info] before\n"));
    append_file_set_refusal({.writes = true});
    for (int i = 0; i < 50; ++i) log_info(Log_Flags::TO_FILE_ONLY, "refused %", i);
    ASSERT_TRUE(wait_until([] { return log_file_lines_missing() == 50; })) << log_file_lines_missing();
    testing::internal::CaptureStderr();
    append_file_set_refusal({});
    const std::string report =
        "[Warning] [Logging] dropped 50 log line(s) because the log file could not be written.\n";
    // No further line is needed to bring the count out; the console has it once it is no longer owed.
    EXPECT_TRUE(wait_until([] { return log_file_lines_missing() == 0; }));
    EXPECT_NE(read_text(path).find(report), std::string::npos);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
    log_info(Log_Flags::TO_FILE_ONLY, "after");
    log_file_close(false);
    std::string text = read_text(path);
    EXPECT_NE(text.find("[Info] before\n" + report + "[Info] after\n=== server log closed at "), std::string::npos)
        << text;
    EXPECT_EQ(text.find("refused"), std::string::npos);
}

// A folder that cannot be written when the file is to be begun anew: the old file still closes with
// its banner, the lines meanwhile are counted, and the next file opens with its banner and the count.
TEST_F(LogFileTest, AFolderThatRefusesTheNextFileLosesOnlyTheLinesMeanwhile) {
    ASSERT_TRUE(log_file_open("server", {64 * 1024, 4}));
    std::string first = log_file_path();
    append_file_set_refusal({.creations = true});
    constexpr int lines = 100;  // past the bound after some 60
    log_numbered_lines(0, lines);
    auto written_to_first = [&] {
        std::vector<std::string> file = read_lines(first);
        return std::ranges::count_if(file, [](const std::string& line) { return line_number(line) >= 0; });
    };
    ASSERT_TRUE(wait_until([&] { return written_to_first() + log_file_lines_missing() == lines; }));
    std::vector<std::string> closed = read_lines(first);
    EXPECT_TRUE(is_banner(closed.front(), "started"));
    EXPECT_TRUE(is_banner(closed.back(), "closed"));
    EXPECT_EQ(our_files().size(), 1u);

    testing::internal::CaptureStderr();
    append_file_set_refusal({});
    const s64 missing = lines - written_to_first();
    ASSERT_TRUE(wait_until([&] { return log_file_lines_missing() == 0; }));
    testing::internal::GetCapturedStderr();
    std::string next = log_file_path();
    EXPECT_NE(next, first);
    log_numbered_lines(lines, 1);
    log_file_close(false);
    std::vector<std::string> file = read_lines(next);
    ASSERT_EQ(file.size(), 4u);
    EXPECT_TRUE(is_banner(file[0], "started"));
    EXPECT_EQ(file[1], "[Warning] [Logging] dropped " + std::to_string(missing) +
                           " log line(s) because the log file could not be written.");
    EXPECT_EQ(line_number(file[2]), lines);
    EXPECT_TRUE(is_banner(file[3], "closed"));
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

    LogWriter writer;
    ASSERT_EQ(log_writer_open(writer, LogFolder{directory.path, "ring", 1, {}}, log_file_bytes_default),
              AppendFileCreateError::NONE);
    EXPECT_FALSE(log_worker_drain(*transport, writer));
    EXPECT_EQ(transport->dropped_count, 0);
    log_writer_close(writer);

    // The opening banner, the entries, the report and the closing banner.
    std::vector<std::string> lines = read_lines(writer.path);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(log_ring_capacity) + 3);
    for (s64 i = 0; i < log_ring_capacity; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], "[Info] entry " + std::to_string(i));
    }
    EXPECT_EQ(lines[lines.size() - 2], "[Warning] [Logging] dropped 1 async log line(s) because the queue was full.");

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
