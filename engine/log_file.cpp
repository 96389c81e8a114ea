#include "engine/log_file.h"

#include <atomic>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "engine/assert.h"
#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/thread.h"

namespace {

// Set while this thread holds the ring's mutex or the consumer lock. A failed assertion in there
// logs and flushes on the same thread, and must neither lock either again nor lose its line.
thread_local bool ring_lock_held_here = false;
thread_local bool consumer_lock_held_here = false;

struct HeldFlag {
    bool& flag;
    explicit HeldFlag(bool& held) : flag(held) { flag = true; }
    ~HeldFlag() { flag = false; }
};

// The process-wide log file. Static destruction closes it, so a process that ends without closing
// (an exit with a code) does not wait forever for a worker that waits for work.
struct LogFileState {
    Log_Ring_Transport transport;
    LogWriter writer;
    std::atomic<bool> is_open{false};
    std::optional<Thread> worker;

    ~LogFileState() { log_file_close(false); }
};

LogFileState state;

void assert_entry_valid(const Log_Entry& entry, std::string_view label) {
    ASSERT(entry.canary == log_entry_canary, "Invalid log entry canary at %: expected=% got=%", label, log_entry_canary,
           entry.canary);
    ASSERT(entry.line_size <= log_line_limit_bytes && (entry.line_size == 0 || entry.line),
           "Invalid log line at % count=% data=%", label, entry.line_size, static_cast<const void*>(entry.line.get()));
}

// Entries taken under one lock of the ring: taking them one by one had the worker and the logging
// threads fight over the mutex for every line.
constexpr s64 entries_taken_at_once = 256;

// The console gets each line whole; the writer gathers the file's lines into larger writes.
void write_entry(const Log_Entry& entry, bool console_muted, LogWriter& writer) {
    std::string_view line = log_entry_line(entry);
    if ((entry.destination_flags & LOG_TO_CONSOLE) && !console_muted) log_write_console(line, entry.to_standard_error);
    if (entry.destination_flags & LOG_TO_FILE) log_writer_add_line(writer, line);
}

// One pass of a consumer that holds the consumer lock; see log_worker_drain.
bool drain_pass(Log_Ring_Transport& transport, LogWriter& writer) {
    bool console_muted = false;
    {
        std::lock_guard guard(transport.ring.mutex);
        console_muted = transport.console_muted;
    }
    writer.console_muted.store(console_muted);
    // A pass that an assertion starts inside another (the worker failing mid-pass) first writes
    // what the outer pass gathered, so no line is lost and the order holds.
    log_writer_flush(writer);
    thread_local std::vector<Log_Entry> taken;
    while (log_ring_take(transport, taken, entries_taken_at_once) > 0) {
        for (const Log_Entry& entry : taken) {
            assert_entry_valid(entry, "log_worker_proc");
            write_entry(entry, console_muted, writer);
        }
        taken.clear();
    }
    log_writer_flush(writer);
    s64 dropped = 0;
    bool stop = false;
    bool empty = false;
    {
        std::lock_guard guard(transport.ring.mutex);
        dropped = std::exchange(transport.dropped_count, 0);
        stop = transport.stop_requested;
        console_muted = transport.console_muted;
        empty = transport.ring.count == 0;
    }
    writer.console_muted.store(console_muted);
    log_worker_report_drops(dropped, console_muted, writer);
    return stop && empty;
}

// Writes where the ring would have: for a line logged while this thread holds the ring's mutex.
void write_unqueued(std::string_view line, u32 destinations, bool to_standard_error) {
    if (destinations & LOG_TO_CONSOLE) log_write_console(line, to_standard_error);
    if ((destinations & LOG_TO_FILE) && state.is_open.load()) log_writer_write_now(state.writer, line, false);
}

void log_ring_fallback_write(std::string_view line, u32 destinations, bool to_standard_error) {
    if (destinations & LOG_TO_CONSOLE) log_write_console(line, to_standard_error);
}

void log_worker_proc() {
    Log_Ring_Transport& transport = state.transport;
    // Emplaced before the worker starts and reset only after it was joined, so this never returns.
    if (!transport.wake) return;
    Semaphore& wake = *transport.wake;
    for (;;) {
        // Lines the disk refused are counted in the file once it takes writes again, even if no
        // line follows to bring the worker back.
        if (log_writer_lines_missing(state.writer) > 0) {
            semaphore_wait_for(wake, log_file_retry_interval_s);
        } else {
            semaphore_wait(wake);
        }
        if (log_worker_drain(transport, state.writer)) break;
    }
    std::string banner = log_writer_close(state.writer);
    bool echo = false;
    {
        std::lock_guard guard(transport.ring.mutex);
        echo = transport.echo_closing_banner;
    }
    if (echo) log_write_console(banner, false);
}

void start_worker() {
    LoggerContext logger = context_current_logger();
    state.worker = thread_start("log worker", [logger] {
        context_adopt_logger(logger);
        log_worker_proc();
    });
    ASSERT(state.worker.has_value(), "log worker thread_init failed");
}

}  // namespace

bool log_file_is_open() {
    return state.is_open.load();
}

std::string log_file_path() {
    if (!state.is_open.load()) return {};
    std::lock_guard guard(state.writer.lock);
    return state.writer.path;
}

s64 log_file_lines_missing() {
    return log_writer_lines_missing(state.writer);
}

bool log_file_open(std::string_view program_name, LogFileBounds bounds) {
    if (state.is_open.load()) return true;
    std::string directory = game_path("logs");
    if (!create_directories(directory)) {
        log_warning(NETWORK, "Could not create logs directory at %.", directory);
        return false;
    }
    LogFolder folder{directory, std::string(program_name), bounds.files_kept, {}};
    AppendFileCreateError error = log_writer_open(state.writer, std::move(folder), bounds.file_bytes);
    if (error == AppendFileCreateError::EXISTS) {
        log_warning(NETWORK, "Could not find an unused log filename for %.", program_name);
        return false;
    }
    if (error != AppendFileCreateError::NONE) {
        log_warning(NETWORK, "Could not open log file %.", state.writer.path);
        return false;
    }
    log_ring_transport_init(state.transport);
    state.transport.wake.emplace(0);
    start_worker();
    state.is_open.store(true);
    {
        std::lock_guard guard(state.transport.ring.mutex);
        state.transport.accepting = true;
    }
    log_set_sinks(&log_ring_enqueue, &log_write_critical_line_sync, &log_flush_queued_for_exit);
    return true;
}

void log_file_close(bool echo_to_console) {
    if (!state.is_open.load()) return;
    Log_Ring_Transport& transport = state.transport;
    {
        std::lock_guard guard(transport.ring.mutex);
        transport.accepting = false;
        transport.echo_closing_banner = echo_to_console;
        transport.stop_requested = true;
    }
    if (transport.wake) semaphore_signal(*transport.wake);
    state.is_open.store(false);
    if (state.worker) thread_join(*state.worker);
    state.worker.reset();
    transport.wake.reset();
}

void log_ring_enqueue(std::string_view line, u32 destinations, bool to_standard_error) {
    if (ring_lock_held_here) {
        write_unqueued(line, destinations, to_standard_error);
        return;
    }
    Log_Entry entry = log_make_entry(line, destinations, to_standard_error);
    if (log_ring_try_enqueue(state.transport, entry) == LogEnqueueResult::CLOSED) {
        log_ring_fallback_write(line, destinations, to_standard_error);
    }
}

void log_write_critical_line_sync(std::string_view line, bool to_standard_error) {
    if (line.empty()) return;
    log_write_console(line, to_standard_error);
    if (state.is_open.load()) log_writer_write_now(state.writer, line, true);
}

void log_flush_queued_for_exit() {
    if (!state.is_open.load()) return;
    // Holding the ring's mutex, this thread can take nothing from it: what is queued is lost, but
    // the line that brought us here was written unqueued. Holding the consumer lock, it is the
    // worker failing mid-pass, and finishes the pass itself.
    if (consumer_lock_held_here) {
        drain_pass(state.transport, state.writer);
    } else if (!ring_lock_held_here) {
        log_worker_drain(state.transport, state.writer);
    }
    log_writer_write_now(state.writer, {}, true);
}

void log_ring_transport_init(Log_Ring_Transport& transport) {
    HeldFlag held(ring_lock_held_here);
    thread_safe_ring_init(transport.ring, "Async log ring");
    std::lock_guard guard(transport.ring.mutex);
    transport.dropped_count = 0;
    transport.accepting = false;
    transport.stop_requested = false;
    transport.console_muted = false;
    transport.echo_closing_banner = false;
}

LogEnqueueResult log_ring_try_enqueue(Log_Ring_Transport& transport, const Log_Entry& entry) {
    std::lock_guard guard(transport.ring.mutex);
    HeldFlag held(ring_lock_held_here);
    if (!transport.accepting) return LogEnqueueResult::CLOSED;
    RingPush push = thread_safe_ring_try_push_locked(transport.ring, entry);
    if (!push.pushed) {
        transport.dropped_count += 1;
        return LogEnqueueResult::FULL;
    }
    // Signalled under the mutex: the close clears `accepting` under it before it lets the
    // semaphore go, so no signal reaches a destroyed semaphore.
    if (push.was_empty && transport.wake) semaphore_signal(*transport.wake);
    return LogEnqueueResult::ACCEPTED;
}

s64 log_ring_take(Log_Ring_Transport& transport, std::vector<Log_Entry>& taken, s64 at_most) {
    std::lock_guard guard(transport.ring.mutex);
    HeldFlag held(ring_lock_held_here);
    s64 count = 0;
    for (; count < at_most; ++count) {
        RingPop<Log_Entry> pop = thread_safe_ring_try_pop_locked(transport.ring);
        if (!pop.popped) break;
        taken.push_back(std::move(pop.entry));
    }
    return count;
}

Log_Entry log_make_entry(std::string_view line, u32 destinations, bool to_standard_error) {
    line = log_clamp_string_for_release(line);
    Log_Entry entry;
    if (!line.empty()) {
        auto copy = std::make_shared_for_overwrite<char[]>(line.size());
        std::memcpy(copy.get(), line.data(), line.size());
        entry.line = std::move(copy);
    }
    entry.line_size = static_cast<u32>(line.size());
    entry.destination_flags = destinations;
    entry.to_standard_error = to_standard_error;
    entry.canary = log_entry_canary;
    return entry;
}

std::string_view log_entry_line(const Log_Entry& entry) {
    return entry.line ? std::string_view(entry.line.get(), entry.line_size) : std::string_view{};
}

bool log_worker_drain(Log_Ring_Transport& transport, LogWriter& writer) {
    std::lock_guard consumer(transport.consumer_lock);
    HeldFlag held(consumer_lock_held_here);
    return drain_pass(transport, writer);
}

void log_worker_report_drops(s64 count, bool console_muted, LogWriter& writer) {
    if (count == 0) return;
    // Built here, not by the logger: "[Logging]" is no category, and the logger would queue it.
    std::string line =
        fmt::format("[Warning] [Logging] dropped {} async log line(s) because the queue was full.\n", count);
    if (!console_muted) log_write_console(line, true);
    log_writer_add_line(writer, line);
    log_writer_flush(writer);
}
