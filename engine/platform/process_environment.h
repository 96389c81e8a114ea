// The process's environment variables and its exit with a code. Any thread may read a variable;
// nothing in the server changes the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/types.h"

// The variable's value; absent when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// Ends the process at once with `code`, after flushing the standard streams. No destructor and no
// exit handler runs, so threads still running cannot meet torn-down globals; whoever must write
// something out (the log) does so before calling.
[[noreturn]] void exit_process(s32 code);
