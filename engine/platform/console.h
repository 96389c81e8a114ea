// The process's console: standard output and standard error. Any thread may write; a text is
// written whole under one process-wide lock, so lines of different threads never interleave.
#pragma once

#include <string_view>

enum class ConsoleStream { OUTPUT, ERROR };

// Writes the whole text (retrying short writes); a failed write is dropped, since there is nowhere
// left to report it.
void console_write(std::string_view text, ConsoleStream stream);
