// Writing to an open file descriptor of this process. Any thread; whoever owns the descriptor keeps
// it open for the call.
#pragma once

#include <cstddef>
#include <string_view>

struct DescriptorWrite {
    bool ok = false;        // the whole text was written
    std::size_t bytes = 0;  // written before the system refused, when it did
};

// Writes the whole text, resuming after short writes and interrupted calls. The part written before
// a refusal stays written.
DescriptorWrite descriptor_write(int fd, std::string_view text);
bool descriptor_write_all(int fd, std::string_view text);
