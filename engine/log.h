// The logger: every layer reports through these calls. A line is a level prefix, at most one
// category prefix and the message, with a newline added unless the message ends in one; there is
// no time stamp.
//
//   log_info(DATABASE, "Loaded % accounts.", count);
//   log_error("Server configuration error: %", error);
//   log_warning(NETWORK, "Peer % sent %.", peer_id, Untrusted{peer_text});
//
// A line that the calling thread's level or the category mask filters out costs one test: the
// message is formatted only after the line is known to be wanted. The message and the line are
// built in per-thread scratch strings, so a call does not touch the heap (a queued line is copied
// once, by the log file). Until the log file opens and after it closes, a line is written straight
// to the console; while it is open, the log worker writes it (engine/log_file.h).
//
// Any thread may log; each thread has its own level (see context_use_project_logger). Text from a
// peer, a file or a row goes in as `Untrusted{text}`, so it cannot end a line early or forge one.
#pragma once

#include <string>
#include <string_view>

#include "engine/format.h"
#include "engine/types.h"

// Level flags of a call (`Log_Flags`).
enum class Log_Flags : u32 {
    NONE = 0,
    ERROR = 1,
    WARNING = 2,
    CONTENT = 4,
    TO_FILE_ONLY = 8,
    VERBOSE_ONLY = 16,
    VERY_VERBOSE_ONLY = 32,
    TOPIC_ONLY = 64,
};

enum class Log_Level : u8 { NORMAL = 0, VERBOSE = 1, VERY_VERBOSE = 2 };

// Category bits of a call's user flags, in the low 16 bits. A line carries the prefix of the first
// of its bits in the order of the prefix table in log.cpp (PATHFINDING before TEST).
enum LogCategory : u32 {
    FONT = 0x1,
    RENDERER = 0x2,
    SHADER = 0x4,
    NETWORK = 0x8,
    UI = 0x10,
    CONTENT = 0x20,
    DATABASE = 0x40,
    TASKS = 0x80,
    PERF = 0x100,
    ITEMS = 0x200,
    BUILD = 0x400,
    TEST = 0x800,
    PATHFINDING = 0x1000,
};

inline constexpr u32 log_category_bits = 0xFFFF;

// Written at once to the console and the log file, bypassing the ring: for the few lines that must
// be on the disk before whatever comes next (the item pool's corruption reports).
inline constexpr u32 LOG_CRITICAL = 0x08000000;

// Where a line goes (`LogDestination`).
inline constexpr u32 LOG_TO_CONSOLE = 0x10000000;
inline constexpr u32 LOG_TO_FILE = 0x20000000;

// The level flags and user flags of one call.
struct LogTags {
    u32 common_flags = 0;
    u32 user_flags = 0;

    constexpr LogTags() = default;
    constexpr LogTags(LogCategory category) : user_flags(category) {}
    constexpr LogTags(Log_Flags flags) : common_flags(static_cast<u32>(flags)) {}
    constexpr LogTags(u32 common, u32 user) : common_flags(common), user_flags(user) {}
};

constexpr LogTags operator|(LogTags a, LogTags b) {
    return {a.common_flags | b.common_flags, a.user_flags | b.user_flags};
}
constexpr LogTags operator|(LogCategory a, LogCategory b) {
    return LogTags(a) | LogTags(b);
}
constexpr LogTags operator|(LogCategory a, Log_Flags b) {
    return LogTags(a) | LogTags(b);
}
constexpr LogTags operator|(Log_Flags a, LogCategory b) {
    return LogTags(a) | LogTags(b);
}
constexpr LogTags operator|(Log_Flags a, Log_Flags b) {
    return LogTags(a) | LogTags(b);
}

// Main thread, first thing: every category on, and the calling thread at the most verbose level.
void install_project_logger();
// A thread that logs in full (a chunk-group thread) calls this when it starts: the process-wide
// category mask and the most verbose level.
void context_use_project_logger();
// A thread started by another (a generation worker) takes its logger but runs at the normal level,
// so its verbose-only lines are dropped. A thread that does neither behaves as one that adopted
// the process-wide mask. A context without a mask drops every information line with a category.
struct LoggerContext {
    const u32* category_mask = nullptr;
    Log_Level level = Log_Level::NORMAL;
};
LoggerContext context_current_logger();
void context_adopt_logger(LoggerContext context);
void context_set_log_level(Log_Level level);

// Whether a line with these tags passes the calling thread's level and category filters.
bool log_wanted(LogTags tags);
// Hands a built message to the calling thread's logger.
void log_message(std::string_view message, LogTags tags);

// The longest line the log writes, its newline included.
inline constexpr std::size_t log_line_limit_bytes = 16384;
// Builds "[Level] [Category] message\n". A byte 0 in the message becomes the text \x00 (a line is
// never stopped or refused for it), and a line longer than the limit is cut so that it still ends
// in its newline.
std::string log_format_line(std::string_view message, u32 common_flags, u32 user_flags);
void log_format_line_into(std::string& line, std::string_view message, u32 common_flags, u32 user_flags);
// The text cut to the limit.
std::string_view log_clamp_string_for_release(std::string_view text);

// Writes a whole line to standard output or standard error in one write, under the console lock.
void log_write_console(std::string_view line, bool to_stderr);

// The sinks that the log file installs when it opens (engine/log_file.h); they stay set for the
// life of the process. Main thread, before other threads log.
using LogAsyncSink = void (*)(std::string_view line, u32 destinations, bool to_stderr);
using LogCriticalSink = void (*)(std::string_view line, bool to_stderr);
using LogFlushSink = void (*)();
void log_set_sinks(LogAsyncSink async_sink, LogCriticalSink critical_sink, LogFlushSink flush_sink);
// Before a fatal exit (a failed assertion, an exit with a code): whatever is still queued reaches
// the console and the file, on the calling thread.
void log_flush_for_exit();

namespace log_detail {
std::string& scratch();
}

template <class... Args>
void log(LogTags tags, FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    if (!log_wanted(tags)) return;
    std::string& message = log_detail::scratch();
    message.clear();
    format_into<Args...>(message, format, args...);
    log_message(message, tags);
}

template <class... Args>
void log_info(FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    log<Args...>(LogTags{}, format, args...);
}
template <class... Args>
void log_info(LogTags tags, FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    log<Args...>(tags, format, args...);
}
template <class... Args>
void log_warning(FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    log<Args...>(Log_Flags::WARNING, format, args...);
}
template <class... Args>
void log_warning(LogTags tags, FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    log<Args...>(tags | Log_Flags::WARNING, format, args...);
}
template <class... Args>
void log_error(FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    log<Args...>(Log_Flags::ERROR, format, args...);
}
template <class... Args>
void log_error(LogTags tags, FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    log<Args...>(tags | Log_Flags::ERROR, format, args...);
}
