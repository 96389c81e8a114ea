#include "support/log_capture.h"

#include <mutex>

#include "engine/assert.h"
#include "engine/log.h"

namespace {

std::mutex capture_lock;
std::vector<std::string> captured;
bool capturing = false;

void catch_line(std::string_view line) {
    std::lock_guard guard(capture_lock);
    captured.emplace_back(line);
}

void catch_async(std::string_view line, u32, bool) {
    catch_line(line);
}
void catch_critical(std::string_view line, bool) {
    catch_line(line);
}

}  // namespace

LogCapture::LogCapture() {
    std::lock_guard guard(capture_lock);
    ASSERT(!capturing, "Only one LogCapture at a time");
    capturing = true;
    captured.clear();
    log_set_sinks(&catch_async, &catch_critical, nullptr);
}

LogCapture::~LogCapture() {
    log_set_sinks(nullptr, nullptr, nullptr);
    std::lock_guard guard(capture_lock);
    capturing = false;
    captured.clear();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard guard(capture_lock);
    return captured;
}

void LogCapture::clear() {
    std::lock_guard guard(capture_lock);
    captured.clear();
}
