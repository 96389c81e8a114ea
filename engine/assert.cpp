#include "engine/assert.h"

#include <cstdlib>

#include "engine/log.h"

void assertion_failed(const char* condition, const char* file, int line, const std::string& message) {
    log_error("Assertion failed: % (%:%): %", condition, file, line, message);
    log_flush_for_exit();
    std::abort();
}
