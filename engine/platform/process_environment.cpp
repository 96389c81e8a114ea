#include "engine/platform/process_environment.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void exit_process(s32 code) {
    std::fflush(nullptr);
    _exit(code);
}
