// Writing to an open file descriptor of this process. Any thread; whoever owns the descriptor keeps
// it open for the call.
#pragma once

#include <string_view>

// Writes the whole text, resuming after short writes and interrupted calls. False when the system
// refused a write; the part written before stays written.
bool descriptor_write_all(int fd, std::string_view text);
