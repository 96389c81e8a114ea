#include "engine/log_writer.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/platform/clock.h"

namespace {

// File lines are written in pieces of this size: one system call per piece rather than per line
// keeps the consumer ahead of a burst.
constexpr std::size_t file_batch_bytes = 64 * 1024;

// Set while this thread holds the writer's lock: a failed assertion in there flushes the log on the
// same thread, and must not lock it again.
thread_local bool writer_lock_held_here = false;

class WriterLock {
public:
    explicit WriterLock(LogWriter& writer) : outer_(!writer_lock_held_here) {
        if (!outer_) return;
        guard_ = std::unique_lock(writer.lock);
        writer_lock_held_here = true;
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock() {
        if (outer_) writer_lock_held_here = false;
    }

private:
    bool outer_;
    std::unique_lock<std::mutex> guard_;
};

// The writes below hold the writer's lock.

DescriptorWrite write_counting_bytes(LogWriter& writer, std::string_view text) {
    DescriptorWrite written = append_file_write(writer.file, text);
    writer.bytes_in_file += static_cast<s64>(written.bytes);
    if (!written.ok && written.bytes > 0) writer.torn = true;
    return written;
}

// The count of missing lines goes first, so that the file says where its gap is.
bool write_missing_lines_report(LogWriter& writer) {
    if (writer.lines_missing == 0) return true;
    std::string report = log_missing_lines_report(writer.lines_missing);
    // A line cut short by the refusal is ended, so the count stands on a line of its own.
    if (!write_counting_bytes(writer, writer.torn ? "\n" + report : report).ok) return false;
    if (!writer.console_muted.load()) log_write_console(report, true);
    writer.lines_missing = 0;
    writer.torn = false;
    return true;
}

void write_lines(LogWriter& writer, std::string_view text, s64 lines) {
    if (!append_file_is_open(writer.file) || !write_missing_lines_report(writer)) {
        writer.lines_missing += lines;
        return;
    }
    if (!text.empty() && !write_counting_bytes(writer, text).ok) writer.lines_missing += lines;
}

AppendFileCreateError open_next_file(LogWriter& writer) {
    LogFolderFile made = log_folder_create_file(writer.folder);
    if (made.error != AppendFileCreateError::NONE) {
        writer.next_file_attempt_s = monotonic_seconds() + log_file_retry_interval_s;
        return made.error;
    }
    writer.file = std::move(made.file);
    writer.path = std::move(made.path);
    writer.bytes_in_file = 0;
    writer.torn = false;
    write_counting_bytes(writer, log_opening_banner(writer.folder.program_name));
    return AppendFileCreateError::NONE;
}

// The file is synced at the log's close only, as the lines of a run are: a rotation is not held up
// by the disk.
void close_file(LogWriter& writer, std::string_view banner, bool sync) {
    append_file_write(writer.file, banner);
    if (sync) append_file_sync(writer.file);
    append_file_close(writer.file);
    writer.bytes_in_file = 0;
}

// Outside the lock, which the folder needs not (only the consumer touches it): removing a file of
// many MiB takes the file system a while, and a critical line does not wait for it.
void remove_oldest_after(LogWriter& writer, AppendFileCreateError opened) {
    if (opened == AppendFileCreateError::NONE) log_folder_remove_oldest(writer.folder, writer.folder.made_here.back());
}

}  // namespace

AppendFileCreateError log_writer_open(LogWriter& writer, LogFolder folder, s64 file_bytes) {
    AppendFileCreateError opened = AppendFileCreateError::NONE;
    {
        WriterLock held(writer);
        writer.folder = std::move(folder);
        writer.file_bytes = file_bytes;
        writer.lines_missing = 0;
        writer.next_file_attempt_s = 0;
        writer.batch.clear();
        writer.batch_lines = 0;
        opened = open_next_file(writer);
    }
    remove_oldest_after(writer, opened);
    return opened;
}

void log_writer_add_line(LogWriter& writer, std::string_view line) {
    writer.batch += line;
    writer.batch_lines += 1;
    bool passes = writer.bytes_in_file + static_cast<s64>(writer.batch.size()) > writer.file_bytes;
    if (passes || writer.batch.size() >= file_batch_bytes) log_writer_flush(writer);
}

void log_writer_flush(LogWriter& writer) {
    // Nothing opened yet: no sweep is due.
    AppendFileCreateError opened = AppendFileCreateError::FAILED;
    {
        WriterLock held(writer);
        if (!append_file_is_open(writer.file) && monotonic_seconds() >= writer.next_file_attempt_s) {
            opened = open_next_file(writer);
        }
        write_lines(writer, writer.batch, writer.batch_lines);
        writer.batch.clear();
        writer.batch_lines = 0;
        if (append_file_is_open(writer.file) && writer.bytes_in_file > writer.file_bytes) {
            close_file(writer, log_closing_banner(writer.folder.program_name), false);
            opened = open_next_file(writer);
        }
    }
    remove_oldest_after(writer, opened);
}

std::string log_writer_close(LogWriter& writer) {
    log_writer_flush(writer);
    WriterLock held(writer);
    std::string banner = log_closing_banner(writer.folder.program_name);
    close_file(writer, banner, true);
    return banner;
}

s64 log_writer_lines_missing(LogWriter& writer) {
    WriterLock held(writer);
    return writer.lines_missing;
}

void log_writer_write_now(LogWriter& writer, std::string_view line, bool sync) {
    WriterLock held(writer);
    write_lines(writer, line, line.empty() ? 0 : 1);
    if (sync) append_file_sync(writer.file);
}

std::string log_opening_banner(std::string_view program_name) {
    return fmt::format("=== {} log started at {} ===\n", program_name, log_local_time_text());
}

std::string log_closing_banner(std::string_view program_name) {
    return fmt::format("=== {} log closed at {} ===\n", program_name, log_local_time_text());
}

std::string log_missing_lines_report(s64 count) {
    return fmt::format("[Warning] [Logging] dropped {} log line(s) because the log file could not be written.\n",
                       count);
}

std::string log_local_time_text() {
    LocalCalendarTime now = local_calendar_now();
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", now.year, now.month, now.day, now.hour, now.minute,
                       now.second, now.millisecond);
}
