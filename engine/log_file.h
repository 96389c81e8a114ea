// The log file and the log worker. While the log file is open, the lines the logger accepts are not
// written by the thread that logs: they are copied into a ring of 4096 entries, and one worker
// thread writes them to the console and to the file, so no simulation, network or database code
// waits for the console or the disk. A line that finds the ring full is dropped and counted, and the
// worker reports the count. Critical lines skip the ring: their own thread writes them to the
// console and the file at once and syncs the file.
//
// The file lives in the game root's "logs" directory (engine/log_folder.h names it). It is created
// exclusively, so two servers under one root never share or empty a file. Once it passes its bound
// the worker closes it and goes on in the next free file of the day, and the folder keeps at most a
// bounded number of the program's files (engine/log_writer.h); a disk that refuses the file's writes
// costs the logging threads nothing, the lines it refused being counted.
//
// The main thread opens and closes; any thread logs. Open before other threads log and close after
// they have ended: the file state is only read in between.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log_folder.h"
#include "engine/log_writer.h"
#include "engine/platform/append_file.h"
#include "engine/platform/semaphore.h"
#include "engine/ring.h"
#include "engine/types.h"

// Opens the log file under `program_name`, starts the worker and installs the logger's sinks. True
// when the log file is open (also when it already was). On failure a warning goes to the console
// and the server runs on with every line on the console. A file is at most `bounds.file_bytes` and
// one line before the next is begun (a smaller bound than `log_file_bytes_min` is the caller's
// mistake), and the folder keeps `bounds.files_kept` of the program's files, the open one included.
bool log_file_open(std::string_view program_name, LogFileBounds bounds = {});
// Stops the worker once it has written every queued line (to the console and the file as each
// line's destinations say: a failed start's last words are always seen), has it write the closing
// banner and closes the file. `echo_to_console` shows the closing banner on the console too.
// Nothing when no log file is open.
void log_file_close(bool echo_to_console);
bool log_file_is_open();
// The path of the file in use (or of the last one, while a new one could not be made); empty when
// the log file is not open.
std::string log_file_path();
// The file lines the disk has refused since their count was last written to the file.
s64 log_file_lines_missing();

// The logger's sinks while the file is open (and after, when queued lines go to the console).
void log_ring_enqueue(std::string_view line, u32 destinations, bool to_standard_error);
void log_write_critical_line_sync(std::string_view line, bool to_standard_error);
// Before a fatal exit, on the calling thread: the queued lines are written and the file is synced.
void log_flush_queued_for_exit();

// One slot of the ring. The line is shared rather than owned because the ring copies entries by
// value: the copy made when the line is queued is the only copy of its bytes.
struct Log_Entry {
    std::shared_ptr<const char[]> line;
    u32 line_size = 0;
    u32 destination_flags = 0;
    bool to_standard_error = false;
    u64 canary = 0;
};
inline constexpr u64 log_entry_canary = 0x514C4F47;
inline constexpr s64 log_ring_capacity = 4096;

// The one queue between the logging threads and the worker. Every field but `wake` and
// `consumer_lock` is read and written under the ring's mutex; queueing a line (the acceptance test,
// the push and the drop count) is one step under it.
struct Log_Ring_Transport {
    ThreadSafeRing<Log_Entry, log_ring_capacity> ring;
    s64 dropped_count = 0;
    bool accepting = false;
    bool stop_requested = false;
    bool console_muted = false;
    bool echo_closing_banner = false;
    // Signalled when a push finds the ring empty and once by the close; the worker drains the ring
    // completely after each wake, so no wake-up is lost.
    std::optional<Semaphore> wake;
    // Held by whoever takes entries and writes them (the worker, or an exit flush), so lines keep
    // their order when the two meet.
    std::mutex consumer_lock;
};

enum class LogEnqueueResult { ACCEPTED = 0, FULL = 1, CLOSED = 2 };

// Empties the ring and clears the flags and the drop count; the ring must hold no entry.
void log_ring_transport_init(Log_Ring_Transport& transport);
LogEnqueueResult log_ring_try_enqueue(Log_Ring_Transport& transport, const Log_Entry& entry);
// Moves up to `at_most` of the oldest entries to the end of `taken`, under one lock; their count.
s64 log_ring_take(Log_Ring_Transport& transport, std::vector<Log_Entry>& taken, s64 at_most);
// An entry holding a heap copy of the line.
Log_Entry log_make_entry(std::string_view line, u32 destinations, bool to_standard_error);
std::string_view log_entry_line(const Log_Entry& entry);
// One pass of the worker: writes every queued entry, then the drop report. True when a stop was
// requested and the ring is empty, so the worker is to end.
bool log_worker_drain(Log_Ring_Transport& transport, LogWriter& writer);
// "[Warning] [Logging] dropped % async log line(s) because the queue was full.\n" to standard error
// unless muted, and to the file; nothing for a count of 0.
void log_worker_report_drops(s64 count, bool console_muted, LogWriter& writer);
