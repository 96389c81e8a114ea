// The log file in use and its rotation. The log's consumer (the log worker, or the thread of a fatal
// exit that finishes its work) gathers file lines into a batch and writes it; once the file passes
// `file_bytes` it closes with the closing banner, and the next free file of the day opens with the
// opening banner, as a new run's would, the folder keeping at most its `files_kept`. A critical line's
// own thread writes it at once, beside the consumer.
//
// A full disk or a folder that cannot be written stops nothing: the lines the file could not take are
// counted, and once a write goes through again the count is written first, as one line. While lines
// are missing the consumer tries again every `log_file_retry_interval_s`, making a new file if the
// rotation could not, so the count is written even if no line follows.
//
// `lock` guards the file, its path and the counts; the batch and the folder belong to the consumer,
// and a critical line never waits for the folder to be swept.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/log_folder.h"
#include "engine/platform/append_file.h"
#include "engine/types.h"

inline constexpr s64 log_file_bytes_default = 64ll << 20;
inline constexpr s64 log_file_bytes_min = 64ll << 10;
inline constexpr s64 log_files_kept_default = 16;
inline constexpr f64 log_file_retry_interval_s = 1;

struct LogFileBounds {
    s64 file_bytes = log_file_bytes_default;
    s64 files_kept = log_files_kept_default;
};

struct LogWriter {
    std::mutex lock;
    AppendFile file;   // not open while no new file could be made
    std::string path;  // of the file in use, or of the last one
    s64 file_bytes = log_file_bytes_default;
    LogFolder folder;
    // What went into the file in use, banners included: changed under the lock, read by the consumer
    // without it.
    std::atomic<s64> bytes_in_file{0};
    s64 lines_missing = 0;  // file lines not wholly written since the count was last written
    bool torn = false;      // a refused write may have left a line cut short at the file's end
    f64 next_file_attempt_s = 0;
    std::atomic<bool> console_muted{false};  // the count goes to the console too, unless muted

    // The consumer's lines not yet written, and how many they are.
    std::string batch;
    s64 batch_lines = 0;
};

// Makes the first file and writes its opening banner; the error when no file could be made.
AppendFileCreateError log_writer_open(LogWriter& writer, LogFolder folder, s64 file_bytes);
// The consumer: adds a file line to the batch, writing the batch once it is large and rotating once
// the file passes its bound.
void log_writer_add_line(LogWriter& writer, std::string_view line);
// The consumer: writes the batch (and the count of missing lines before it, when some are missing
// and the file takes writes again).
void log_writer_flush(LogWriter& writer);
// The consumer, at the close: writes the batch and the closing banner, syncs and closes the file;
// the banner, for the console.
std::string log_writer_close(LogWriter& writer);
s64 log_writer_lines_missing(LogWriter& writer);

// Any thread: writes the line at once, after the consumer's current write; syncs the file when asked.
void log_writer_write_now(LogWriter& writer, std::string_view line, bool sync);

// "=== <program> log started at <time> ===\n" and "=== <program> log closed at <time> ===\n".
std::string log_opening_banner(std::string_view program_name);
std::string log_closing_banner(std::string_view program_name);
// "[Warning] [Logging] dropped % log line(s) because the log file could not be written.\n"
std::string log_missing_lines_report(s64 count);
// The local time of the banners, "YYYY-MM-DDTHH:MM:SS.mmm".
std::string log_local_time_text();
