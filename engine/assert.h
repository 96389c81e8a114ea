// Assertions for our own broken invariants. They stay on in release builds: a server that goes on
// with a corrupt item pool or journal would store the corruption. Nothing a client, a file or a
// row contains may reach one; such input is refused with a result instead.
#pragma once

#include <string>

#include "engine/format.h"

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line, const std::string& message);

#define ASSERT(condition, ...)                                                       \
    do {                                                                             \
        if (!(condition)) [[unlikely]] {                                             \
            assertion_failed(#condition, __FILE__, __LINE__, ::format(__VA_ARGS__)); \
        }                                                                            \
    } while (false)
