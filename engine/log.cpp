#include "engine/log.h"

#include <atomic>

#include "engine/platform/console.h"

namespace {

// Written by install_project_logger on the main thread before other threads exist, read after.
u32 category_mask = 0;
std::atomic<LogAsyncSink> async_sink{nullptr};
std::atomic<LogCriticalSink> critical_sink{nullptr};
std::atomic<LogFlushSink> flush_sink{nullptr};

thread_local LoggerContext thread_logger{&category_mask, Log_Level::NORMAL};

// The text that stands for a byte 0, the same escape that Untrusted arguments use.
constexpr std::string_view nul_replacement = "\\x00";

bool has(u32 flags, Log_Flags flag) {
    return (flags & static_cast<u32>(flag)) != 0;
}

constexpr struct {
    u32 bit;
    std::string_view prefix;
} category_prefixes[] = {
    {FONT, "[Font] "}, {RENDERER, "[Renderer] "}, {SHADER, "[Shader] "},     {NETWORK, "[Network] "},
    {UI, "[UI] "},     {CONTENT, "[Content] "},   {DATABASE, "[Database] "}, {TASKS, "[Tasks] "},
    {PERF, "[Perf] "}, {ITEMS, "[Items] "},       {BUILD, "[Build] "},       {PATHFINDING, "[Pathfinding] "},
    {TEST, "[Test] "},
};

std::string_view level_prefix(u32 common_flags) {
    if (has(common_flags, Log_Flags::ERROR)) return "[Error] ";
    if (has(common_flags, Log_Flags::WARNING)) return "[Warning] ";
    return "[Info] ";
}

std::string_view category_prefix(u32 user_flags) {
    for (const auto& category : category_prefixes) {
        if (user_flags & log_category_bits & category.bit) return category.prefix;
    }
    return {};
}

void append_without_nul(std::string& line, std::string_view message) {
    for (std::size_t nul = message.find('\0'); nul != std::string_view::npos; nul = message.find('\0')) {
        line += message.substr(0, nul);
        line += nul_replacement;
        message.remove_prefix(nul + 1);
    }
    line += message;
}

std::string& line_scratch() {
    thread_local std::string line;
    return line;
}

}  // namespace

std::string& log_detail::scratch() {
    thread_local std::string message;
    return message;
}

void install_project_logger() {
    category_mask = log_category_bits;
    context_use_project_logger();
}

void context_use_project_logger() {
    thread_logger.category_mask = &category_mask;
    thread_logger.level = Log_Level::VERY_VERBOSE;
}

LoggerContext context_current_logger() {
    return thread_logger;
}

void context_adopt_logger(LoggerContext context) {
    thread_logger.category_mask = context.category_mask;
    thread_logger.level = Log_Level::NORMAL;
}

void context_set_log_level(Log_Level level) {
    thread_logger.level = level;
}

bool log_wanted(LogTags tags) {
    if (has(tags.common_flags, Log_Flags::ERROR) || has(tags.common_flags, Log_Flags::WARNING)) return true;
    if (has(tags.common_flags, Log_Flags::VERY_VERBOSE_ONLY)) {
        if (thread_logger.level != Log_Level::VERY_VERBOSE) return false;
    } else if (has(tags.common_flags, Log_Flags::VERBOSE_ONLY)) {
        if (thread_logger.level == Log_Level::NORMAL) return false;
    }
    u32 categories = tags.user_flags & log_category_bits;
    if (categories != 0) {
        u32 mask = thread_logger.category_mask ? (*thread_logger.category_mask & log_category_bits) : 0;
        if ((categories & mask) == 0) return false;
    }
    return true;
}

void log_format_line_into(std::string& line, std::string_view message, u32 common_flags, u32 user_flags) {
    line.clear();
    line += level_prefix(common_flags);
    line += category_prefix(user_flags);
    append_without_nul(line, message);
    if (message.empty() || message.back() != '\n') line += '\n';
    if (line.size() > log_line_limit_bytes) {
        // A cut line still ends in its newline, so the next line does not run on from it.
        line.resize(log_line_limit_bytes - 1);
        line += '\n';
    }
}

std::string log_format_line(std::string_view message, u32 common_flags, u32 user_flags) {
    std::string line;
    log_format_line_into(line, message, common_flags, user_flags);
    return line;
}

std::string_view log_clamp_string_for_release(std::string_view text) {
    return text.size() > log_line_limit_bytes ? text.substr(0, log_line_limit_bytes) : text;
}

void log_write_console(std::string_view line, bool to_stderr) {
    console_write(line, to_stderr ? ConsoleStream::ERROR : ConsoleStream::OUTPUT);
}

void log_set_sinks(LogAsyncSink async, LogCriticalSink critical, LogFlushSink flush) {
    async_sink.store(async);
    critical_sink.store(critical);
    flush_sink.store(flush);
}

void log_flush_for_exit() {
    if (auto sink = flush_sink.load()) sink();
}

void log_message(std::string_view message, LogTags tags) {
    if (message.empty()) return;
    message = log_clamp_string_for_release(message);
    bool to_stderr = has(tags.common_flags, Log_Flags::ERROR);
    u32 destinations = has(tags.common_flags, Log_Flags::TO_FILE_ONLY) ? LOG_TO_FILE : (LOG_TO_CONSOLE | LOG_TO_FILE);
    std::string& line = line_scratch();
    log_format_line_into(line, message, tags.common_flags, tags.user_flags);
    if (tags.user_flags & LOG_CRITICAL) {
        if (auto sink = critical_sink.load()) {
            sink(line, to_stderr);
        } else {
            log_write_console(line, to_stderr);
        }
    } else if (auto sink = async_sink.load()) {
        sink(line, destinations, to_stderr);
    } else if (destinations & LOG_TO_CONSOLE) {
        log_write_console(line, to_stderr);
    }
}
